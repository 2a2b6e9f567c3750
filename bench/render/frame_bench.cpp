/*
 * Times whole frames on a GPU device that may be a software adapter: a clear-only frame, a classic
 * frame over a wall of lit quads at several surface counts, the same wall with a mirror, a warp
 * portal and a sky backdrop, and a full scene reload. shared_gpu creates the instance, device and
 * a 320 by 240 output target once. renderer and renderer_with_views cache one renderer per surface
 * count. Each frame begins a device frame, records into a fresh encoder, submits and waits, so
 * timings include the GPU finishing. x_floor divides each result by a simpler frame.
 */
#include <cmath>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "gpu/device.h"
#include "render/renderer/renderer.h"

namespace quorvel {
namespace {

// The size of the output target and the extent every frame renders.
constexpr std::uint32_t width = 320, height = 240;

template <typename T, typename E>
T must(std::expected<T, E> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}

// The device and the output target every frame draws into.
struct Gpu {
    gpu::Instance instance;
    gpu::Device device;
    gpu::Texture output;
    gpu::TextureView output_view;
};

Gpu& shared_gpu() {
    // Created on the first call, and every later call returns the same device and target.
    static std::optional<Gpu> made;
    if (made) return *made;
    // The last argument 0 leaves an existing value alone, so a driver already chosen in the
    // environment wins.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    auto instance = must(gpu::Instance::create({}));
    auto adapter = must(instance.request_adapter({.software = gpu::SoftwareAdapter::Allow}));
    auto device = must(adapter.request_device({.label = "Quorvel bench device"}));
    auto output = must(device.create_texture({.label = "Quorvel bench output",
                                              .size = {width, height, 1},
                                              .format = gpu::TextureFormat::Rgba8Unorm,
                                              .usage = gpu::TextureUsage::RenderAttachment}));
    auto view = output.create_view();
    // The optional is filled only after every step has succeeded, so a throw leaves it empty and
    // the next call tries again.
    made.emplace(Gpu{std::move(instance), std::move(device), std::move(output), std::move(view)});
    return *made;
}

scene::TextureImage checker(std::uint8_t shade) {
    scene::TextureImage image;
    // A 16 by 16 image, 256 texels of four bytes.
    image.width = image.height = image.logical_width = image.logical_height = 16;
    for (std::uint32_t i = 0; i < 256; ++i) {
        // With i = 16r + c, i / 16 + i = 17r + c has the parity of r + c, so texels alternate: i =
        // 0 is white, and i = 1 and i = 16 take the shade.
        const std::uint8_t v = (i / 16 + i) % 2 ? shade : 255;
        image.rgba.insert(image.rgba.end(), {v, v, v, 255});
    }
    return image;
}

// Appends a lit quad on `surface`, corners in order.
void add_quad(scene::RenderScene& out, std::size_t surface, const glm::vec3 (&corners)[4]) {
    auto& mesh = out.mesh;
    // New corners are numbered from the current end so the indices below point at them.
    const auto base = static_cast<std::uint32_t>(mesh.positions.size());
    for (const auto& c : corners) {
        mesh.positions.push_back(c);
        // Every quad in this file lies in a plane of constant x at positive x, and this normal
        // faces back toward the eye at the origin.
        mesh.normals.push_back({-1, 0, 0});
        // Texture coordinates come straight from y and z, and every corner samples the middle of
        // lightmap 0.
        mesh.uvs.push_back({c.y, c.z});
        mesh.lightmap_uvs.push_back({8, 8});
        mesh.lightmap_indices.push_back(0);
        mesh.colors.push_back(glm::vec3{1.0f});
        mesh.vertex_surfaces.push_back(surface);
    }
    // Two triangles, (0, 1, 2) and (0, 2, 3), cover the quad.
    mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    // One surface entry per triangle, matching the two triangles above.
    mesh.triangle_surfaces.insert(mesh.triangle_surfaces.end(), {surface, surface});
}

// Appends a quad on a new material of its own.
void quad(scene::RenderScene& out, scene::SurfaceMaterial material, const glm::vec3 (&corners)[4]) {
    out.materials.push_back(material);
    // The surface index is the material just pushed.
    add_quad(out, out.materials.size() - 1, corners);
}

// `surfaces` small lit quads spread over a wall in front of the eye, on 8 textures and 32
// materials (every fourth blended), all in one lightmap.
scene::RenderScene level(std::size_t surfaces) {
    scene::RenderScene out;
    // Eight textures, with shades 0, 30, up to 210.
    for (std::uint8_t t = 0; t < 8; ++t) out.textures.push_back(checker(static_cast<std::uint8_t>(t * 30)));
    // Every byte is 200, the alpha included.
    map::LightmapImage lightmap{.rgba = std::vector<std::uint8_t>(16 * 16 * 4, 200), .width = 16, .height = 16};
    out.lightmap_images.push_back(lightmap);
    // Materials 3, 7, up to 31 are translucent, 8 of the 32.
    for (std::size_t m = 0; m < 32; ++m)
        out.materials.push_back({.texture = m % 8,
                                 .blend = m % 4 == 3 ? scene::BlendKind::Translucent
                                                     : scene::BlendKind::Opaque});
    // Quads fill a square grid row by row, e.g. 500 gives a side of 23 and a step near 87, 5,000
    // gives 71 and 20,000 gives 142.
    const auto side = static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(surfaces))));
    const float step = 2000.0f / static_cast<float>(side);
    for (std::size_t s = 0; s < surfaces; ++s) {
        const float y = -1000.0f + static_cast<float>(s % side) * step;
        const float z = -900.0f + static_cast<float>(s / side) * step;
        // Surfaces cycle through the 32 materials, so each material carries many quads.
        add_quad(out, s % 32, {{800, y, z}, {800, y + step, z}, {800, y + step, z + step},
                               {800, y, z + step}});
    }
    return out;
}

// The level with a mirror on the left, a warp portal on the right (leading 3000 units along
// the wall) and a fake-backdrop strip at the top showing a sky zone: every extra view at once.
scene::RenderScene level_with_views(std::size_t surfaces) {
    auto out = level(surfaces);
    quad(out, {.texture = 0, .two_sided = true, .mirrored = true},
         {{700, -900, -300}, {700, -300, -300}, {700, -300, 300}, {700, -900, 300}});
    // The size before the push is the index the portal's material and surface are about to get.
    const std::size_t portal = out.materials.size();
    quad(out, {.texture = 1, .portal = true, .two_sided = true},
         {{700, 300, -300}, {700, 900, -300}, {700, 900, 300}, {700, 300, 300}});
    const auto frame_at = [](glm::vec3 origin) {
        return scene::WarpCoordinates{origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    };
    // The destination frame sits 3,000 units further along y than the portal's own frame.
    out.warp_portals.push_back({.surface = portal,
                                .plane = {-1, 0, 0, -700},
                                .coordinates = frame_at({700, 600, 0}),
                                .destination_coordinates = frame_at({700, 3600, 0}),
                                .zone_on_back = true});
    quad(out, {.texture = 2, .two_sided = true, .blend = scene::BlendKind::FakeBackdrop},
         {{700, -1000, 500}, {700, 1000, 500}, {700, 1000, 700}, {700, -1000, 700}});
    out.sky_zone = map::SkyZone{.location = {0, 0, 20000}, .rotation = {}};
    return out;
}

// Classic mode with bloom, CRT, volumetrics, ambient occlusion and antialiasing all off.
constexpr render::RendererSettings classic{.mode = render::RendererMode::Classic,
                                           .detail_textures = true,
                                           .crt = false,
                                           .bloom = false,
                                           .volumetric = false,
                                           .tone_mapper = render::ToneMapper::AgX,
                                           .ambient_occlusion = render::AmbientOcclusion::Off,
                                           .antialiasing = render::Antialiasing::Off};

// Every renderer draws on the one shared device in the target's format and size.
render::Renderer build(const scene::RenderScene& scene) {
    return must(render::Renderer::create(shared_gpu().device, gpu::TextureFormat::Rgba8Unorm,
                                         scene, {width, height, 1}, classic));
}

render::Renderer& renderer(std::size_t surfaces) {
    // std::map never moves its elements on insert, so references handed out earlier stay valid.
    static std::map<std::size_t, render::Renderer> made;
    if (auto it = made.find(surfaces); it != made.end()) return it->second;
    // A renderer is built only on a cache miss, so later runs of the same count skip the build.
    return made.emplace(surfaces, build(level(surfaces))).first->second;
}

render::Renderer& renderer_with_views(std::size_t surfaces) {
    static std::map<std::size_t, render::Renderer> made;
    if (auto it = made.find(surfaces); it != made.end()) return it->second;
    return made.emplace(surfaces, build(level_with_views(surfaces))).first->second;
}

// Waiting after submit keeps the GPU's work inside whatever time is being measured.
void submit(gpu::CommandEncoder& encoder) {
    auto& g = shared_gpu();
    // The submit result is checked, and a falsy one throws.
    if (!g.device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
    g.device.poll(gpu::PollType::Wait);
}

// One classic frame: planned, recorded, submitted and waited for.
void classic_frame(render::Renderer& r) {
    auto& g = shared_gpu();
    g.device.begin_frame(1);
    // A fresh encoder is made for each frame.
    auto encoder = g.device.create_command_encoder({.label = "Quorvel bench frame"});
    benchmark::DoNotOptimize(r.render(g.device.queue(), encoder, g.output_view,
                                      render::Camera{.position = {0, 0, 0}}, 0.5f, 1.0f, {0, 0, 0},
                                      {width, height, 1}, {0, 0, 0, 1}));
    submit(encoder);
}

void clear_frame() {
    auto& g = shared_gpu();
    g.device.begin_frame(1);
    auto encoder = g.device.create_command_encoder({.label = "Quorvel bench clear"});
    // A pass with no draws only clears the output to opaque black.
    encoder.begin_render_pass({.label = "Quorvel bench clear",
                               .color_attachments = {{.view = &g.output_view, .clear_value = {0, 0, 0, 1}}}})
        .end();
    submit(encoder);
}

void BM_ClassicFrame(benchmark::State& state) {
    // Built or fetched before the timed loop, so construction is never timed.
    auto& r = renderer(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) classic_frame(r);
    // Floor: a frame that only clears the same output.
    state.counters["x_floor"] =
        bench::median_ns([&] { classic_frame(r); }) / bench::median_ns(clear_frame);
}

// The same level with a mirror, a warp portal and a sky zone: three more views per frame.
void BM_FrameWithEveryView(benchmark::State& state) {
    const auto surfaces = static_cast<std::size_t>(state.range(0));
    auto& r = renderer_with_views(surfaces);
    for (auto _ : state) classic_frame(r);
    // Floor: the plain frame of the same level.
    auto& plain = renderer(surfaces);
    state.counters["x_floor"] = bench::median_ns([&] { classic_frame(r); }) /
                                bench::median_ns([&] { classic_frame(plain); });
}

// A rebuild of the level with every view, as a change that does not fit in place asks for.
void BM_ReloadScene(benchmark::State& state) {
    // The scene is built once and handed again to every reload.
    const auto scene = level_with_views(static_cast<std::size_t>(state.range(0)));
    auto r = build(scene);
    auto& device = shared_gpu().device;
    const auto reload = [&] {
        // A failed reload throws rather than being timed as a fast one.
        if (!r.reload_scene(device, scene)) throw std::runtime_error("reload failed");
        device.poll(gpu::PollType::Wait);
    };
    // Objects created before the loop are subtracted so that only those made by reloads count.
    const auto objects = device.created_objects();
    for (auto _ : state) reload();
    state.counters["pipelines"] = static_cast<double>(r.pipeline_count());
    // Averaged over iterations: GPU objects made by one reload.
    state.counters["gpu_objects"] = static_cast<double>(device.created_objects() - objects) /
                                    static_cast<double>(state.iterations());
    // Floor: one classic frame of the same level.
    state.counters["x_floor"] =
        bench::median_ns(reload, 5) / bench::median_ns([&] { classic_frame(r); });
}

void BM_ClearOnlyFrame(benchmark::State& state) {
    for (auto _ : state) clear_frame();
}

// Real time is used because the frame work is waited for, not spent on this thread's CPU.
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ClassicFrame)->Arg(500)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameWithEveryView)->Arg(5'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReloadScene)->Arg(5'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
