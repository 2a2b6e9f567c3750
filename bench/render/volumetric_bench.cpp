#include <optional>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "software_gpu.h"
#include "sunlit_room.h"
#include "gpu/device.h"
#include "render/renderer/modern/post.h"
#include "render/renderer/modern/volumetric.h"
#include "render/renderer/renderer.h"
#include "render/renderer/target.h"

namespace quorvel {
namespace {

using namespace render;

using bench::must;

constexpr std::uint32_t width = 320;
constexpr std::uint32_t height = 180;

// One device on the software driver with a cleared scene depth and an HDR target.
struct Setup {
    gpu::Instance instance;
    gpu::Device device;
    DepthTarget depth;
    gpu::Texture hdr;
    gpu::TextureView hdr_view;
};

Setup& setup() {
    static std::optional<Setup> made;
    if (made) return *made;
    auto [instance, device] = bench::software_gpu({.texture_cube_array = true});
    auto depth = must(DepthTarget::create(device, {width, height, 1}, true));
    auto hdr = must(device.create_texture(
        {.label = "Quorvel bench HDR scene",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::Rgba16Float,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment}));
    auto encoder = device.create_command_encoder({.label = "Quorvel bench clear"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel bench clear pass",
             .depth_stencil_attachment =
                 gpu::RenderPassDepthStencilAttachment{.view = &depth.view()}});
    }
    if (!device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
    device.poll(gpu::PollType::Wait);
    auto hdr_view = hdr.create_view();
    made.emplace(Setup{std::move(instance), std::move(device), std::move(depth), std::move(hdr),
                       std::move(hdr_view)});
    return *made;
}

// A room 2000 wide with pillars (shadow casters) and `lamps` lamps shown by a source texture,
// spread more than 64 apart so each is a fixture of its own, all in front of the camera.
scene::RenderScene room(std::size_t lamps) {
    scene::RenderScene s;
    s.materials.push_back({});
    s.textures.push_back({.rgba = {255, 200, 120, 255}, .width = 1, .height = 1,
                          .logical_width = 1, .logical_height = 1});
    auto& mesh = s.mesh;
    const auto quad = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        for (const auto& p : {a, b, c, d}) {
            mesh.positions.push_back(p);
            mesh.uvs.push_back({0, 0});
        }
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        mesh.triangle_surfaces.insert(mesh.triangle_surfaces.end(), {0, 0});
    };
    // Played game's axes: x forward, y left-right, z up. Floor, ceiling and 64 pillar faces.
    quad({0, -1000, -100}, {2000, -1000, -100}, {2000, 1000, -100}, {0, 1000, -100});
    quad({0, -1000, 300}, {2000, -1000, 300}, {2000, 1000, 300}, {0, 1000, 300});
    for (int i = 0; i < 64; ++i) {
        const float x = 200.0f + 25.0f * i, y = (i % 8 - 4) * 200.0f;
        quad({x, y, -100}, {x, y + 20, -100}, {x, y + 20, 300}, {x, y, 300});
    }
    for (std::size_t i = 0; i < lamps; ++i) {
        const float x = 150.0f + 100.0f * static_cast<float>(i % 8);
        const float y = -400.0f + 200.0f * static_cast<float>(i / 8);
        if (s.lightmaps.empty()) s.lightmaps.emplace_back();
        s.lightmaps[0].lights.push_back({.sprite_texture = 0,
                                         .owner = i,
                                         .position = scene::to_render_axes({x, y, 100}),
                                         .brightness = 200,
                                         .saturation = 255,
                                         .volume_brightness = 8,
                                         .volume_radius = 7});
    }
    return s;
}

const Camera camera{.position = {0, 50, 100}, .fov_y = 1.5f, .near = 1.0f, .far = 4000.0f};

// One frame: prepare, shadows and the additive pass; submitted and waited for. Returns the
// passes recorded.
std::uint32_t frame(VolumetricRenderer& volumetric) {
    auto& s = setup();
    volumetric.prepare_frame(s.device.queue(), camera, {width, height, 1}, 0.0f);
    auto encoder = s.device.create_command_encoder({.label = "Quorvel bench frame"});
    const auto passes = volumetric.render(encoder, s.hdr_view, s.depth.view());
    if (!s.device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
    s.device.poll(gpu::PollType::Wait);
    return passes;
}

// A frame that re-renders all 20 point-shadow cubes (a change of the casters everywhere) over
// a steady frame of the same scene, which renders none.
void BM_PointShadowCubes(benchmark::State& state) {
    auto& s = setup();
    const auto scene = room(20);
    auto volumetric = must(VolumetricRenderer::create(s.device, {width, height, 1},
                                                      s.depth.view(), scene));
    const auto first = [&] {
        // The floor lifted and put back: its box touches every cube.
        auto moved = scene;
        moved.mesh.positions[0].z += 1.0f;
        (void)volumetric.update(s.device.queue(), moved);
        (void)volumetric.update(s.device.queue(), scene);
        return frame(volumetric);
    };
    const std::uint32_t first_passes = frame(volumetric);
    const std::uint32_t steady_passes = frame(volumetric);
    for (auto _ : state) frame(volumetric);
    state.counters["first_frame_passes"] = first_passes;
    state.counters["steady_passes"] = steady_passes;
    state.counters["x_steady"] =
        bench::median_ns([&] { first(); }) / bench::median_ns([&] { frame(volumetric); });
}
BENCHMARK(BM_PointShadowCubes)->Unit(benchmark::kMillisecond);

// Steady frames with 0, 8 and 32 light volumes (the first 20 shadowed), over the frame with
// none.
void BM_LightVolumes(benchmark::State& state) {
    auto& s = setup();
    auto volumetric = must(VolumetricRenderer::create(
        s.device, {width, height, 1}, s.depth.view(), room(static_cast<std::size_t>(state.range(0)))));
    auto none = must(
        VolumetricRenderer::create(s.device, {width, height, 1}, s.depth.view(), room(0)));
    frame(volumetric);
    for (auto _ : state) frame(volumetric);
    state.counters["volumes"] = volumetric.unshadowed_count() + volumetric.shadowed_count();
    state.counters["x_none"] =
        bench::median_ns([&] { frame(volumetric); }) / bench::median_ns([&] { frame(none); });
}
BENCHMARK(BM_LightVolumes)->Arg(0)->Arg(8)->Arg(32)->Unit(benchmark::kMillisecond);

// Steady frames of a sunlit room with 0, 8, 32 and 128 sky portals (two per opening): the
// occlusion queries, the sun layers, the fog march and composite, window light and motes, over
// the same room without sky. A steady frame must create no GPU object.
void BM_SkyShafts(benchmark::State& state) {
    auto& s = setup();
    const auto portals = static_cast<std::uint32_t>(state.range(0));
    const Camera view{.position = {0, 50, 0}, .fov_y = 1.5f, .near = 1.0f, .far = 3000.0f};
    const auto sunlit_frame = [&](VolumetricRenderer& volumetric) {
        volumetric.prepare_frame(s.device.queue(), view, {width, height, 1}, 0.0f);
        auto encoder = s.device.create_command_encoder({.label = "Quorvel bench frame"});
        const auto passes = volumetric.render(encoder, s.hdr_view, s.depth.view());
        if (!s.device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
        s.device.poll(gpu::PollType::Wait);
        return passes;
    };
    auto volumetric = must(VolumetricRenderer::create(s.device, {width, height, 1}, s.depth.view(),
                                                      bench::sunlit_room(portals / 2)));
    auto none = must(VolumetricRenderer::create(s.device, {width, height, 1}, s.depth.view(),
                                                bench::sunlit_room(0)));
    sunlit_frame(volumetric);
    sunlit_frame(volumetric);
    const auto objects = s.device.created_objects();
    const auto steady_passes = sunlit_frame(volumetric);
    state.counters["objects_per_steady_frame"] =
        static_cast<double>(s.device.created_objects() - objects);
    for (auto _ : state) sunlit_frame(volumetric);
    state.counters["steady_passes"] = steady_passes;
    state.counters["visible_portals"] = volumetric.sun_shadow().visible_portals();
    state.counters["x_none"] = bench::median_ns([&] { sunlit_frame(volumetric); }) /
                               bench::median_ns([&] { sunlit_frame(none); });
}
BENCHMARK(BM_SkyShafts)->Arg(0)->Arg(8)->Arg(32)->Arg(128)->Unit(benchmark::kMillisecond);

// The sunlit room with 8 openings, 8 lamps shown by a source texture, `tiles` floor tiles and
// a mover: a door of two quads (four triangles) standing in the middle of the room. Every vertex names its
// surface and has lightmap coordinates, as a whole renderer needs.
struct MoverRoom {
    scene::RenderScene scene;
    std::size_t door_first_vertex = 0;
};

MoverRoom mover_room(std::size_t tiles) {
    auto s = bench::sunlit_room(8);
    scene::TextureImage lamp;
    lamp.rgba = {255, 200, 120, 255};
    lamp.width = lamp.height = lamp.logical_width = lamp.logical_height = 1;
    s.textures.push_back(std::move(lamp));
    const std::size_t lamp_texture = s.textures.size() - 1;
    for (std::size_t i = 0; i < 8; ++i) {
        if (s.lightmaps.empty()) s.lightmaps.emplace_back();
        s.lightmaps[0].lights.push_back(
            {.sprite_texture = lamp_texture,
             .visibility = {255},
             .visibility_width = 1,
             .visibility_height = 1,
             .owner = 100 + i,
             .position = scene::to_render_axes({300.0f + 150.0f * float(i), -300, 100}),
             .brightness = 200,
             .saturation = 255,
             .volume_brightness = 8,
             .volume_radius = 7});
    }
    auto& mesh = s.mesh;
    const auto quad = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        for (const auto& p : {a, b, c, d}) {
            mesh.positions.push_back(p);
            mesh.uvs.push_back({0, 0});
        }
        mesh.indices.insert(mesh.indices.end(),
                            {base, base + 1, base + 2, base, base + 2, base + 3});
        mesh.triangle_surfaces.insert(mesh.triangle_surfaces.end(), {0, 0});
    };
    // Floor tiles: level geometry that every update walks, moved or not.
    for (std::size_t i = 0; i < tiles; ++i) {
        const float x = 10.0f * float(i % 200), y = -1000.0f + 10.0f * float(i / 200);
        quad({x, y, -99}, {x + 10, y, -99}, {x + 10, y + 10, -99}, {x, y + 10, -99});
    }
    const std::size_t door = mesh.positions.size();
    quad({600, -100, -100}, {600, 100, -100}, {600, 100, 200}, {600, -100, 200});
    quad({620, -100, -100}, {620, 100, -100}, {620, 100, 200}, {620, -100, 200});
    mesh.vertex_surfaces.assign(mesh.positions.size(), 0);
    mesh.lightmap_uvs.assign(mesh.positions.size(), glm::vec2{0.0f});
    for (std::size_t t = 0; t < mesh.triangle_surfaces.size(); ++t)
        for (std::size_t k = 0; k < 3; ++k)
            mesh.vertex_surfaces[mesh.indices[3 * t + k]] = mesh.triangle_surfaces[t];
    return {std::move(s), door};
}

// Renderer::update_scene in the modern look with volumetric light while a mover slides to and
// fro: vertices, sun-shadow casters (every layer marked for redrawing), point-shadow change
// bounds and the light volumes' check, in a level of 0 or 5,000 more floor tiles. The volume
// count holds, so no GPU object may be created. Over the same update with the mover standing
// still.
void BM_MoverUpdate(benchmark::State& state) {
    auto& s = setup();
    auto [scene, door] = mover_room(static_cast<std::size_t>(state.range(0)));
    auto renderer = must(Renderer::create(
        s.device, gpu::TextureFormat::Rgba8Unorm, scene, {width, height, 1},
        {.mode = RendererMode::Modern,
         .detail_textures = false,
         .crt = false,
         .bloom = false,
         .volumetric = true,
         .tone_mapper = ToneMapper::AgX,
         .ambient_occlusion = AmbientOcclusion::Off,
         .antialiasing = Antialiasing::Off}));
    if (!renderer.modern() || !renderer.modern()->volumetric())
        throw std::runtime_error("no volumetric light");
    float step = 10.0f;
    const auto update = [&](float by) {
        for (std::size_t v = door; v < door + 8; ++v) scene.mesh.positions[v].y += by;
        if (!renderer.update_scene(s.device.queue(), scene))
            throw std::runtime_error("the moved mover did not fit in place");
        s.device.poll(gpu::PollType::Wait);
    };
    const auto move = [&] {
        update(step);
        step = -step;
    };
    const auto objects = s.device.created_objects();
    for (auto _ : state) move();
    state.counters["gpu_objects_per_update"] =
        static_cast<double>(s.device.created_objects() - objects) /
        static_cast<double>(state.iterations());
    state.counters["x_still"] =
        bench::median_ns(move) / bench::median_ns([&] { update(0.0f); });
}
BENCHMARK(BM_MoverUpdate)->Arg(0)->Arg(5'000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
