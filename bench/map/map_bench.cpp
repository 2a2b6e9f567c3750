/*
 * Times decoding and triangulating a large synthetic BSP model, and colouring an actor's vertices
 * by its lights. SyntheticLevel writes 50,000 quad nodes on 5,000 surfaces into a package once;
 * level() caches it, and it keeps the raw model payload. Each benchmark runs its work in the loop,
 * then reports its median against a floor: summing the payload, allocating memory the size of the
 * mesh, or one simple pass over the vertices.
 */
#include "bench_util.h"
#include "map/mesh.h"
#include "map/model.h"
#include "map/vertex_lighting.h"
#include "package/package.h"
#include "support/map_writer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace quorvel {
namespace {

constexpr std::int32_t node_count = 50'000;
constexpr std::int32_t nodes_per_surface = 10;

// A balanced tree of 50,000 quads on 5,000 lightmapped surfaces: the size of a large level.
struct SyntheticLevel {
    // The model's serialized bytes are kept so the decode floor reads exactly the bytes that
    // decode reads.
    std::vector<std::byte> payload;
    package::Package package;
    std::size_t model_index = 0;

    SyntheticLevel() {
        support::MapWriter map;
        support::ModelSpec desc;
        desc.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        for (std::int32_t i = 0; i < node_count; ++i) {
            const float x = static_cast<float>(i % 500) * 64.0f;
            const float y = static_cast<float>(i / 500) * 64.0f;
            // For each corner the pool entry is pushed before its point, with the current point
            // count, so pool entry 4*i+k refers to point 4*i+k.
            for (const auto& [dx, dy] : {std::pair{0, 0}, {64, 0}, {64, 64}, {0, 64}}) {
                desc.vertex_pool.push_back({static_cast<std::int32_t>(desc.points.size()), 0});
                desc.points.push_back({x + static_cast<float>(dx), y + static_cast<float>(dy), 0});
            }
            support::NodeSpec node;
            node.plane = {0, 0, 1, static_cast<float>(i % 7)};
            node.vertex_pool_start = 4 * i;
            // Ten consecutive nodes share a surface: nodes 0 to 9 use surface 0, and nodes 49,990
            // to 49,999 use surface 4,999.
            node.surface = i / nodes_per_surface;
            // The tree uses heap layout, with the children of node i at 2i+1 and 2i+2; node 24,999
            // gets back 49,999 and front -1, because 50,000 is out of range.
            node.back = 2 * i + 1 < node_count ? 2 * i + 1 : -1;
            node.front = 2 * i + 2 < node_count ? 2 * i + 2 : -1;
            node.vertex_count = 4;
            node.leaves = {i, i};
            desc.nodes.push_back(node);
        }
        for (std::int32_t s = 0; s < node_count / nodes_per_surface; ++s) {
            support::SurfaceSpec surface;
            // A surface's base point is the first corner of its first node; for example, s = 3
            // starts at node 30, which is point 120.
            surface.base_point = 4 * s * nodes_per_surface;
            surface.normal = 0;
            surface.texture_u = 1;
            surface.texture_v = 2;
            surface.lightmap = s;
            desc.surfaces.push_back(surface);
            desc.lightmaps.push_back({.shadow_offset = 0, .pan = {0, 0, 0}, .width = 16,
                                      .height = 16, .u_scale = 16, .v_scale = 16,
                                      .light_list_offset = -1});
        }
        desc.zones.resize(4);
        payload = support::model_payload(map.package(), desc);
        // object returns a one-based reference, and decode takes the zero-based index.
        model_index = static_cast<std::size_t>(map.object("Model", "World", payload) - 1);
        package = *package::Package::from_bytes(map.bytes(), "Synthetic.u");
    }
};

const SyntheticLevel& level() {
    static const SyntheticLevel instance;
    return instance;
}

void BM_DecodeModel(benchmark::State& state) {
    const auto& l = level();
    const auto decode = [&] { benchmark::DoNotOptimize(map::Model::decode(l.package, l.model_index)); };
    const auto floor = [&] { benchmark::DoNotOptimize(bench::sum(l.payload)); };
    for (auto _ : state) decode();
    // Bytes per second are counted over the payload size, so the figure matches the sum floor.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * l.payload.size()));
    state.counters["x_floor"] = bench::median_ns(decode, 3) / bench::median_ns(floor, 3);
}

void BM_TriangulateModel(benchmark::State& state) {
    const auto& l = level();
    const auto model = *map::Model::decode(l.package, l.model_index);
    const auto triangulate = [&] { benchmark::DoNotOptimize(model.triangulate()); };
    // Floor: filling fresh memory the size of the mesh once; first touches of new pages
    // dominate both.
    const auto mesh = *model.triangulate();
    const std::size_t vertices = mesh.positions.size();
    const std::size_t triangles = mesh.triangle_nodes.size();
    // On a typical 64-bit build a vertex is 4*12 + 2*8 + 8 + 16 = 88 bytes and a triangle is 12 +
    // 16 = 28 bytes.
    const std::size_t mesh_bytes =
        vertices * (4 * sizeof(glm::vec3) + 2 * sizeof(glm::vec2) + sizeof(std::size_t) +
                    sizeof(std::optional<std::size_t>)) +
        triangles * (3 * sizeof(std::uint32_t) + 2 * sizeof(std::size_t));
    const auto floor = [&] {
        std::vector<std::byte> fresh(mesh_bytes);
        benchmark::DoNotOptimize(fresh.data());
    };
    for (auto _ : state) triangulate();
    state.counters["x_floor"] = bench::median_ns(triangulate, 3) / bench::median_ns(floor, 3);
}

// 100,000 vertices of an actor lit by 8 lights, all in reach.
void BM_VertexColor(benchmark::State& state) {
    map::ActorVertexLighting actor;
    actor.ambient = glm::vec3{0.1f};
    actor.scale_glow = 1.0f;
    // Eight lights are placed along x from 0 to 70, each with radius 1,000, and the eighth is a
    // dark light.
    for (int i = 0; i < 8; ++i)
        actor.lights.push_back({.export_index = static_cast<std::size_t>(i),
                                .location = {static_cast<float>(i * 10), 50, 40},
                                .color = {0.3f, 0.2f, 0.1f},
                                .radius = 1000,
                                .light_hue = 0,
                                .light_saturation = 255,
                                .light_effect = 0,
                                .dark_light = i == 7});
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    for (int i = 0; i < 100'000; ++i) {
        const float a = static_cast<float>(i) * 0.01f;
        // Vertices sit on a radius-30 circle with z cycling from 0 to 99, and normals point out
        // from the axis; 1,000 radians of angle wind round about 159 times.
        positions.push_back({std::cos(a) * 30, std::sin(a) * 30, static_cast<float>(i % 100)});
        normals.push_back({std::cos(a), std::sin(a), 0});
    }
    std::vector<glm::vec3> colors(positions.size());
    const auto shade = [&] {
        for (std::size_t i = 0; i < positions.size(); ++i)
            colors[i] = actor.color(positions[i], normals[i], false);
        benchmark::DoNotOptimize(colors.data());
    };
    // Floor: one pass writing each vertex's position and normal sum.
    const auto floor = [&] {
        for (std::size_t i = 0; i < positions.size(); ++i) colors[i] = positions[i] + normals[i];
        benchmark::DoNotOptimize(colors.data());
    };
    for (auto _ : state) shade();
    // Items are vertices, so the rate reads as vertices coloured per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * positions.size()));
    state.counters["x_floor"] = bench::median_ns(shade, 3) / bench::median_ns(floor, 3);
}

BENCHMARK(BM_DecodeModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TriangulateModel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VertexColor)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
