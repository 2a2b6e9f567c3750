/*
 * Times rewriting and uploading every vertex of a synthetic level through render::SceneVertices on
 * the software GPU driver, for 100,000 and 400,000 vertices. device makes one shared device per
 * process, and level builds the scene. BM_UpdateVertices nudges one position each iteration so
 * every update sees a changed scene. It then reports the bytes moved and the ratio of its time to
 * a plain CPU copy of the same size.
 */
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "gpu/device.h"
#include "render/renderer/vertex.h"

namespace quorvel {
namespace {

// Unwraps a std::expected, turning any error into a std::runtime_error carrying the error's
// message.
template <typename T, typename E>
T must(std::expected<T, E> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}

// One device on the software driver, made once per process.
gpu::Device& device() {
    // Both are function statics constructed instance first, so at exit the device is destroyed
    // before the instance it came from.
    static std::optional<gpu::Instance> instance;
    static std::optional<gpu::Device> made;
    if (made) return *made;
    // With overwrite 0, a VK_ICD_FILENAMES already set in the environment takes precedence over
    // this path.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    instance.emplace(must(gpu::Instance::create({})));
    auto adapter = must(instance->request_adapter({.software = gpu::SoftwareAdapter::Allow}));
    made.emplace(must(adapter.request_device({.label = "Quorvel bench device"})));
    return *made;
}

// A level-like scene: `count` vertices on surfaces of 64 vertices each, every fourth lit.
scene::RenderScene level(std::size_t count) {
    scene::RenderScene out;
    auto& mesh = out.mesh;
    out.textures.push_back({});
    out.textures.back().width = out.textures.back().logical_width = 128;
    out.textures.back().height = out.textures.back().logical_height = 128;
    for (std::size_t i = 0; i < count; ++i) {
        const float f = static_cast<float>(i);
        // A new material starts every 64 vertices and each vertex names the newest one; material k
        // has opacity 0.5 when k % 3 == 0. Example: vertex 130 is on material 2, which is opaque.
        if (i % 64 == 0)
            out.materials.push_back({.texture = 0, .opacity = (i / 64) % 3 == 0 ? 0.5f : 1.0f});
        mesh.positions.push_back({f, f * 0.5f, 1.0f});
        mesh.normals.push_back({0.0f, 0.0f, 1.0f});
        mesh.plane_normals.push_back({0.0f, 0.0f, 1.0f});
        mesh.uvs.push_back({f, f});
        mesh.lightmap_uvs.push_back({1.0f, 1.0f});
        // Only every fourth vertex points at lightmap 0; the rest have none.
        mesh.lightmap_indices.push_back(i % 4 == 0 ? std::optional<std::size_t>{0} : std::nullopt);
        mesh.colors.push_back({0.7f, 0.7f, 0.7f});
        mesh.vertex_surfaces.push_back(out.materials.size() - 1);
    }
    // One zeroed 16 × 16 lightmap image and one empty lightmap entry back the index 0 used above.
    out.lightmap_images.push_back({.rgba = std::vector<std::uint8_t>(16 * 16 * 4), .width = 16,
                                   .height = 16});
    out.lightmaps.push_back({});
    return out;
}

// One scene update of every vertex: the CPU rewrite and the upload, waited for, as a frame
// that moved actors pays it.
void BM_UpdateVertices(benchmark::State& state) {
    auto& gpu = device();
    auto scene = level(static_cast<std::size_t>(state.range(0)));
    const auto atlas = must(render::build_lightmap_atlas(scene.lightmap_images, 4096));
    auto vertices = must(render::SceneVertices::create(gpu, scene, atlas, true));
    const auto update = [&] {
        if (!vertices.update(gpu.queue(), scene)) throw std::runtime_error("update refused");
        auto encoder = gpu.create_command_encoder({.label = "Quorvel bench update"});
        // An empty command buffer is submitted and waited for, so each call ends only after the
        // queue has processed what update enqueued.
        if (!gpu.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
        gpu.poll(gpu::PollType::Wait);
    };
    for (auto _ : state) {
        // Changing one position each iteration keeps any update from seeing an unchanged scene.
        scene.mesh.positions[0].x += 1.0f;
        update();
    }
    // The full vertex array, e.g. 100,000 × sizeof(render::Vertex), used by both counters and by
    // the memcpy floor.
    const std::size_t bytes = vertices.vertices().size() * sizeof(render::Vertex);
    state.counters["bytes_per_frame"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    // Floor: copying the same bytes once on the CPU, measured in this run.
    std::vector<std::byte> from(bytes), to(bytes);
    state.counters["x_floor"] =
        bench::median_ns(update) / bench::median_ns([&] {
            std::memcpy(to.data(), from.data(), bytes);
            benchmark::DoNotOptimize(to.data());
        });
}

// Real time is used because update blocks on the device.
BENCHMARK(BM_UpdateVertices)->Arg(100'000)->Arg(400'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
