/*
 * Times decoding a vertex-animated mesh from a package and sampling its one sequence.
 * VertexCharacter writes a mesh of 400 vertices per frame over 120 frames into a package, and
 * keeps both the opened file and its raw bytes. Each benchmark builds its own static copy on first
 * call. Decoding is compared with summing the raw bytes, and sampling with copying one frame's
 * vertices and normals.
 */
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "mesh/types.h"
#include "support/mesh_writer.h"

namespace quorvel {
namespace {

// A vertex-animated character of 400 vertices, 700 triangles and 120 frames: the decoder
// unpacks 48,000 vertices and computes every frame's normals.
struct VertexCharacter {
    package::Package file;
    std::size_t index = 0;
    std::vector<std::byte> bytes;

    VertexCharacter() {
        constexpr int frame_vertices = 400, frames = 120, triangles = 700;
        support::MeshRecord record;
        for (int f = 0; f < frames; ++f)
            for (int v = 0; v < frame_vertices; ++v)
                record.vertices.push_back(
                    support::pack_vertex(v % 40 - 20 + f % 3, v / 40 - 5, (v * 7 + f) % 200 - 100));
        for (int t = 0; t < triangles; ++t)
            record.triangles.push_back(
                {.vertices = {static_cast<std::uint16_t>(t % frame_vertices),
                              static_cast<std::uint16_t>((t + 1) % frame_vertices),
                              static_cast<std::uint16_t>((t + 40) % frame_vertices)}});
        record.frame_vertices = frame_vertices;
        record.animation_frames = frames;
        record.sequences = {{.name = "Run", .frame_count = frames}};
        support::MeshPackageWriter writer;
        index = writer.mesh(std::move(record));
        bytes = writer.bytes();
        file = writer.open("Character.u");
    }
};

void BM_DecodeVertexMesh(benchmark::State& state) {
    static const VertexCharacter c;
    const auto decode = [&] { benchmark::DoNotOptimize(mesh::Mesh::decode(c.file, c.index)); };
    const auto floor = [&] { benchmark::DoNotOptimize(bench::sum(c.bytes)); };
    for (auto _ : state) decode();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * c.bytes.size()));
    state.counters["x_floor"] = bench::median_ns(decode, 3) / bench::median_ns(floor, 3);
}

// Per animated actor per frame for vertex animation: blend two frames and their normals.
void BM_SampleVertexSequence(benchmark::State& state) {
    static const VertexCharacter c;
    // value() throws if decoding fails, so the benchmark stops before any timing.
    static const mesh::Mesh decoded = mesh::Mesh::decode(c.file, c.index).value();
    float phase = 0.0f;
    const auto sample = [&] {
        benchmark::DoNotOptimize(decoded.sample_sequence_vertices(decoded.sequences[0], phase));
        // The phase advances on every call, so consecutive samples never ask for the same phase.
        phase += 0.013f;
    };
    // The floor: one pass copying a frame's vertices and normals.
    const auto floor = [&] {
        // Only the first frame_vertices entries are copied, which is one frame's worth of vertices
        // and normals.
        std::vector<glm::vec3> v(decoded.vertices.begin(),
                                 decoded.vertices.begin() + decoded.frame_vertices);
        std::vector<glm::vec3> n(decoded.normals.begin(),
                                 decoded.normals.begin() + decoded.frame_vertices);
        benchmark::DoNotOptimize(v.data());
        benchmark::DoNotOptimize(n.data());
    };
    for (auto _ : state) sample();
    state.counters["x_floor"] = bench::median_ns(sample, 9) / bench::median_ns(floor, 9);
}

BENCHMARK(BM_DecodeVertexMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SampleVertexSequence)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
