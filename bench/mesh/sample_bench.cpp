/*
 * Times how long 50 actors sharing one skeletal character take to sample a pose, and to sample
 * skinned vertices, for each frame. Actors writes a mesh and a walk animation through the package
 * writer and decodes both back. actors() keeps that one instance for both benchmarks. run calls
 * the given sampler once per actor in each iteration, and each actor gets a phase offset from the
 * others that advances every frame. It also counts allocations over the timed loop and divides a
 * median pass by floor_ns, a bare one-matrix transform of every point.
 */
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "allocation_counter.h"
#include "mesh/types.h"
#include "support/mesh_writer.h"

namespace quorvel {
namespace {

constexpr int actor_count = 50;
constexpr int bone_count = 60;
// Point indices are cast to 16 bits below, so this count must stay within the uint16_t range.
constexpr int point_count = 2000;
constexpr int keys_per_track = 12;

// One skeletal character shared by 50 actors: a chain of 60 bones, 2,000 points in a strip of
// triangles, pulled by two bones each, and a walk whose 60 tracks hold a rotation and a position
// per key.
struct Actors {
    mesh::Mesh mesh;
    mesh::SkeletalAnimation animation;

    Actors() {
        support::MeshRecord record;
        record.class_name = "SkeletalMesh";
        // A strip of triangles over consecutive points, one wedge per point.
        support::LodSpec lod;
        for (int p = 0; p < point_count; ++p)
            lod.wedges.push_back({static_cast<std::uint16_t>(p), 0, 0});
        for (int p = 0; p + 2 < point_count; ++p)
            lod.faces.push_back({static_cast<std::uint16_t>(p), static_cast<std::uint16_t>(p + 1),
                                 static_cast<std::uint16_t>(p + 2), 0});
        record.lod = std::move(lod);
        support::SkinSpec skin;
        for (int p = 0; p < point_count; ++p) {
            // Points step 0.01 radians along a unit circle, and their height cycles 0 to 59 with
            // the index.
            const float a = static_cast<float>(p) * 0.01f;
            skin.points.push_back({std::cos(a), std::sin(a), static_cast<float>(p % 60)});
        }
        for (int b = 0; b < bone_count; ++b) {
            // The orientation is built from the sine and cosine of half, which grows by 0.02 per
            // bone.
            const float half = 0.02f * static_cast<float>(b);
            // Bone 0 names itself as parent and every other bone hangs from the one before, so the
            // bones form one chain.
            skin.bones.push_back({.name = "Bone" + std::to_string(b),
                                  .orientation = {0.0f, std::sin(half), 0.0f, std::cos(half)},
                                  .position = {0.0f, 0.0f, 1.0f},
                                  .parent = static_cast<std::uint32_t>(b == 0 ? 0 : b - 1)});
        }
        // Bone b pulls the points whose index falls in its two neighbouring slices.
        for (int b = 0; b < bone_count; ++b) {
            // The weight offset is kept in 16 bits, and the whole list ends at 4,000 entries, two
            // per point.
            const auto first = static_cast<std::uint16_t>(skin.weights.size());
            for (int p = 0; p < point_count; ++p) {
                // The slice ranges from 0 to 59, about 33 points each, e.g. p = 1999 gives 119940
                // / 2000 = 59.
                const int slice = p * bone_count / point_count;
                // A point in slice s lands in bones s and s + 1, and slice 59 wraps to bone 0, so
                // every point has exactly two bones.
                if (slice == b || slice + 1 == b || (b == 0 && slice == bone_count - 1)) {
                    skin.weights.push_back({static_cast<std::uint16_t>(p), 32767});
                    skin.local_points.push_back({0.1f, 0.2f, 0.3f});
                }
            }
            // Each bone records where its weights start and how many there are, about 67 for each
            // bone.
            skin.weight_ranges.push_back(
                {first, static_cast<std::uint16_t>(skin.weights.size() - first)});
        }
        record.skin = std::move(skin);
        support::MeshPackageWriter writer;
        // The returned index is what decode uses below to find this mesh in the written file.
        const auto index = writer.mesh(std::move(record));

        support::AnimationRecord walk;
        support::MoveSpec move{.track_time = 1.0f};
        for (int b = 0; b < bone_count; ++b) {
            // Letter case differs from the mesh: matching folds it on every track.
            walk.bones.push_back({.name = "BONE" + std::to_string(b)});
            move.bone_indices.push_back(static_cast<std::uint32_t>(b));
            move.tracks.push_back({.rotations = keys_per_track,
                                   .positions = keys_per_track,
                                   .times = keys_per_track,
                                   .position_scale = 4.0f,
                                   .time_scale = 1.0f / 128.0f});
            for (int k = 0; k < keys_per_track; ++k) {
                // The sum is never negative, so v stays in [-10000, 9999] and fits int16, e.g. b =
                // 1, k = 1 gives 3978 - 10000 = -6022.
                const auto v = static_cast<std::int16_t>((b * 977 + k * 3001) % 20000 - 10000);
                walk.rotations.push_back({v, static_cast<std::int16_t>(v / 2), 1000});
                // The last component shrinks with the key: k = 0 gives 32767 and k = 11 gives
                // 2730.
                walk.positions.push_back({v, 0, static_cast<std::int16_t>(32767 / (k + 1))});
                // The first key sits at time zero and every later key gets 10.
                walk.times.push_back(k == 0 ? 0 : 10);
            }
        }
        // A single move drives all 60 bones through bone_indices 0 to 59.
        walk.moves = {move};
        walk.sequences = {{.name = "Walk", .frame_count = 30}};
        const auto anim_index = writer.animation(walk);

        const auto file = writer.open("Actors.u");
        // value() takes success for granted, so a failed decode stops the benchmark before any
        // timing.
        mesh = mesh::Mesh::decode(file, index).value();
        animation = mesh::SkeletalAnimation::decode(file, anim_index).value();
    }
};

const Actors& actors() {
    // The instance is built on first use, which happens before run starts timing, and both
    // benchmarks then share it.
    static const Actors instance;
    return instance;
}

// Actors are spread by actor / 50 and frames cycle every 60, e.g. actor 25 at frame 30 gives 0.5 +
// 0.5 = 1.0, and the largest value is about 1.96.
float phase_of(int actor, std::uint64_t frame) {
    return static_cast<float>(actor) / actor_count + static_cast<float>(frame % 60) / 60.0f;
}

// The least a pose can cost: every point moved once by one matrix into a fresh list.
double floor_ns(const mesh::SkeletalMesh& skin) {
    // The identity matrix leaves the points unchanged, but every point still pays one multiply and
    // one push.
    const glm::mat4 m = glm::mat4{1.0f};
    // One measured call covers all 50 actors, the same work as one iteration of run.
    return bench::median_ns([&] {
        for (int a = 0; a < actor_count; ++a) {
            std::vector<glm::vec3> out;
            out.reserve(skin.points.size());
            for (const auto& p : skin.points) out.push_back(glm::vec3{m * glm::vec4{p, 1.0f}});
            benchmark::DoNotOptimize(out.data());
        }
    });
}

template <typename Call>
void run(benchmark::State& state, Call call) {
    const auto& a = actors();
    std::uint64_t frame = 0;
    // frame is captured by reference, so both the timed loop and the later median keep advancing
    // the phase.
    const auto all_actors = [&] {
        for (int actor = 0; actor < actor_count; ++actor)
            benchmark::DoNotOptimize(call(a, phase_of(actor, frame)));
        ++frame;
    };
    // The count spans the whole timed loop and is divided by the number of sampler calls below.
    const std::uint64_t before = bench::allocation_count();
    std::uint64_t rounds = 0;
    for (auto _ : state) {
        all_actors();
        ++rounds;
    }
    const double calls = static_cast<double>(rounds * actor_count);
    state.counters["allocs_per_call"] = static_cast<double>(bench::allocation_count() - before) / calls;
    // kIsRate divides by elapsed time, which gives actors sampled per second.
    state.counters["actors"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
    // A ratio of 1 would mean a pass of sampling costs no more than one bare transform of every
    // point per actor.
    state.counters["x_floor"] = bench::median_ns(all_actors, 5) / floor_ns(*a.mesh.skeletal);
}

// What the scene bridge pays per animated actor per frame, for 50 actors.
void BM_SamplePose(benchmark::State& state) {
    run(state, [](const Actors& a, float phase) {
        return a.animation.sample_pose(*a.mesh.skeletal, 0, true, phase);
    });
}

// The same with the vertex normals the renderer needs.
void BM_SampleSkeletalVertices(benchmark::State& state) {
    run(state, [](const Actors& a, float phase) {
        return a.mesh.sample_skeletal_vertices(a.animation, 0, true, phase);
    });
}

BENCHMARK(BM_SamplePose)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleSkeletalVertices)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
