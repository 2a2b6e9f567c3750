/*
 * Times the modern post-processing chain on the software GPU driver at 320 by 180. It covers
 * bloom, two ambient occlusion modes, two antialiasing modes, all of them together, and a sunlit
 * room with volumetric light. setup builds everything once per process: a half-float HDR image, a
 * depth target filled from a synthetic room-corner depth image, and a blit pipeline that copies
 * the HDR image into a chain's scene target. Each benchmark builds its own ModernRenderer chains
 * from that shared setup and times frame, which copies, renders, submits and waits. It then
 * reports the ratio of its median frame time to a chain with every feature off.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "software_gpu.h"
#include "sunlit_room.h"
#include "gpu/device.h"
#include "render/renderer/modern/post.h"
#include "render/renderer/target.h"
#include "shaders/test_blit_frag.h"
#include "shaders/test_depth_frag.h"
#include "shaders/test_fullscreen_vert.h"

namespace quorvel {
namespace {

using namespace render;

using bench::must;

// The HDR image, depth image, output texture, depth target and every chain are all made at this
// one size.
constexpr std::uint32_t width = 320;
constexpr std::uint32_t height = 180;
// Shared by depth_image's depth mapping and by the Camera handed to the chain in frame.
constexpr float near = 1.0f, far = 1000.0f;

// Builds IEEE half-precision bits by moving the sign from bit 31 to bit 15, rebiasing the exponent
// from 127 to 15 and dropping the low 13 mantissa bits, so it truncates rather than rounds.
// Example: 6.0f has exponent field 129 and mantissa 0x400000, giving exponent 17 and mantissa
// 0x200, so 0x4400 | 0x200 = 0x4600.
std::uint16_t half(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = int((bits >> 23) & 0xffu) - 127 + 15;
    // A rebiased exponent of zero or less flushes to a signed zero; no subnormals are produced.
    if (exponent <= 0) return std::uint16_t(sign);
    // Values too large for a half become a signed infinity.
    if (exponent >= 31) return std::uint16_t(sign | 0x7c00u);
    return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | ((bits & 0x7fffffu) >> 13));
}

// An HDR image with a soft gradient, hard-edged bright bars (bloom and AA have work) and a
// depth image of a room corner (AO has work), both uploaded once.
std::vector<std::uint16_t> hdr_image() {
    std::vector<std::uint16_t> out;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // Slanted bars six pixels wide repeat every 64 columns, shifting one column every
            // three rows: for y = 0 columns 0 to 5 are bar, for y = 3 columns 63 and 0 to 4.
            const bool bar = (x + y / 3) % 64 < 6;
            // Bars sit at 6.0, far above the 0.05 to 0.65 range of the left-to-right gradient.
            const float v = bar ? 6.0f : 0.05f + 0.6f * float(x) / width;
            // Four halves per pixel in RGBA order with alpha 1, matching the Rgba16Float upload in
            // setup; the vector ends with 320 × 180 × 4 entries.
            for (float c : {v, v * 0.8f, v * 0.6f, 1.0f}) out.push_back(half(c));
        }
    return out;
}

std::vector<float> depth_image() {
    std::vector<float> out;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            // down runs from -1 at the top row to 1 at the bottom through pixel centres; side runs
            // from 0 at the centre column to 1 at either edge.
            const float down = 2.0f * (y + 0.5f) / height - 1.0f;
            const float side = std::abs(2.0f * (x + 0.5f) / width - 1.0f);
            float d = 100.0f;
            // The nearest of a floor (30 / down, only below the centre row), side walls (60 /
            // side) and a back wall at 100 is kept; e.g. down = 0.5, side = 0.2 gives min(100, 60,
            // 300) = 60.
            if (down > 0.0f) d = std::min(d, 30.0f / down);
            if (side > 0.0f) d = std::min(d, 60.0f / side);
            // Maps distance to a depth value of 0 at near and 1 at far; the back wall at 100
            // stores 1000 × 99 / (100 × 999) ≈ 0.991.
            out.push_back(far * (d - near) / (d * (far - near)));
        }
    return out;
}

// One device on the software driver with the uploaded images and what copies them into the
// chain's targets, made once per process.
struct Setup {
    // Declared before device, so as a member it is destroyed after it.
    gpu::Instance instance;
    gpu::Device device;
    gpu::Texture hdr;
    gpu::TextureView hdr_view;
    // Filled once by setup's depth pass and afterwards only read; every chain and every frame
    // takes its view.
    DepthTarget depth;
    gpu::Texture output;
    gpu::TextureView output_view;
    // One layout, a single unfilterable float texture at binding 0 for the fragment stage, serves
    // both the HDR group and setup's depth group.
    gpu::BindGroupLayout layout;
    gpu::PipelineLayout pipeline_layout;
    gpu::RenderPipeline blit;
    // Binds hdr_view at binding 0 for the blit pipeline used in frame.
    gpu::BindGroup hdr_group;
};

// Builds everything on the first call and returns the same object afterwards; if a must or the
// submit throws, made stays empty and a later call starts over.
Setup& setup() {
    static std::optional<Setup> made;
    if (made) return *made;
    auto [instance, device] = bench::software_gpu();
    const auto pixels = hdr_image();
    auto hdr = must(device.create_texture_with_data(
        {.label = "Quorvel bench HDR image",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::Rgba16Float,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst},
        std::as_bytes(std::span{pixels})));
    const auto depths = depth_image();
    auto depth_values = must(device.create_texture_with_data(
        {.label = "Quorvel bench depth image",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::R32Float,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst},
        std::as_bytes(std::span{depths})));
    // The chain's final output, created only as a render attachment and never read back here.
    auto output = must(device.create_texture(
        {.label = "Quorvel bench output",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::RenderAttachment}));
    auto layout = must(device.create_bind_group_layout(
        {.label = "Quorvel bench source layout",
         .entries = {{.binding = 0,
                      .visibility = gpu::ShaderStage::Fragment,
                      .type = gpu::TextureBindingLayout{
                          .sample_type = gpu::TextureSampleType::UnfilterableFloat}}}}));
    auto pipeline_layout = must(device.create_pipeline_layout(
        {.label = "Quorvel bench source pipeline layout", .bind_group_layouts = {&layout}}));
    auto vertex = must(device.create_shader_module(
        {.label = "Quorvel bench vertex", .spirv = test_fullscreen_vert_spv}));
    auto blit_shader = must(
        device.create_shader_module({.label = "Quorvel bench blit", .spirv = test_blit_frag_spv}));
    auto depth_shader = must(device.create_shader_module(
        {.label = "Quorvel bench depth fill", .spirv = test_depth_frag_spv}));
    // Writes an Rgba16Float colour target, the format frame draws into through chain.scene().view.
    auto blit = must(device.create_render_pipeline(
        {.label = "Quorvel bench blit pipeline",
         .layout = &pipeline_layout,
         .vertex = {.module = &vertex},
         .fragment = gpu::FragmentState{
             .module = &blit_shader, .targets = {{.format = gpu::TextureFormat::Rgba16Float}}}}));
    // Depth-only, with no colour targets; with compare Always every fragment writes, so the depth
    // shader's output replaces whatever the target held.
    auto fill = must(device.create_render_pipeline(
        {.label = "Quorvel bench depth pipeline",
         .layout = &pipeline_layout,
         .vertex = {.module = &vertex},
         .depth_stencil = gpu::DepthStencilState{.depth_write_enabled = true,
                                                 .depth_compare = gpu::CompareFunction::Always},
         .fragment = gpu::FragmentState{.module = &depth_shader, .targets = {}}}));
    auto depth = must(DepthTarget::create(device, {width, height, 1}, true));
    const auto depth_values_view = depth_values.create_view();
    auto depth_group = must(device.create_bind_group(
        {.label = "Quorvel bench depth group",
         .layout = &layout,
         .entries = {{.binding = 0, .resource = &depth_values_view}}}));
    // The depth fill runs once: a single fullscreen draw of three vertices through the shared
    // vertex shader.
    auto encoder = device.create_command_encoder({.label = "Quorvel bench depth fill"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel bench depth pass",
             .depth_stencil_attachment =
                 gpu::RenderPassDepthStencilAttachment{.view = &depth.view()}});
        pass.set_pipeline(fill);
        pass.set_bind_group(0, depth_group);
        pass.draw(3);
    }
    // Waiting before returning ensures the fill has finished before its locals (the depth values
    // texture, its view and its group) go out of scope.
    if (!device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
    device.poll(gpu::PollType::Wait);
    auto hdr_view = hdr.create_view();
    auto hdr_group = must(device.create_bind_group(
        {.label = "Quorvel bench HDR group",
         .layout = &layout,
         .entries = {{.binding = 0, .resource = &hdr_view}}}));
    auto output_view = output.create_view();
    // Aggregate initialisation is positional, so this list must follow Setup's field order.
    made.emplace(Setup{std::move(instance), std::move(device), std::move(hdr),
                       std::move(hdr_view), std::move(depth), std::move(output),
                       std::move(output_view), std::move(layout), std::move(pipeline_layout),
                       std::move(blit), std::move(hdr_group)});
    return *made;
}

// Only bloom, ambient occlusion and antialiasing vary; every other setting is fixed, with
// volumetric light off and AgX tone mapping.
RendererSettings settings(bool bloom, AmbientOcclusion ao, Antialiasing aa) {
    return {.mode = RendererMode::Modern,
            .detail_textures = false,
            .crt = false,
            .bloom = bloom,
            .volumetric = false,
            .tone_mapper = ToneMapper::AgX,
            .ambient_occlusion = ao,
            .antialiasing = aa};
}

// One frame: the HDR image copied into the scene target, then the chain; submitted and
// waited for.
void frame(Setup& s, ModernRenderer& chain) {
    // Both passes go into one encoder, so the copy is recorded before the chain reads the scene
    // target.
    auto encoder = s.device.create_command_encoder({.label = "Quorvel bench frame"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel bench copy pass",
             .color_attachments = {{.view = &chain.scene().view}}});
        pass.set_pipeline(s.blit);
        pass.set_bind_group(0, s.hdr_group);
        // Three vertices with no vertex buffer: one fullscreen triangle from the shared vertex
        // shader.
        pass.draw(3);
    }
    // Renders into output_view and reads the depth target filled in setup; the Camera uses the
    // same near and far as depth_image.
    chain.render(s.device.queue(), encoder, s.output_view, 0.5f, 1.0f,
                 Camera{.fov_y = 1.2f, .near = near, .far = far}, s.depth.view());
    if (!s.device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
    // Blocking here makes each call include the GPU work, so timings cover whole frames.
    s.device.poll(gpu::PollType::Wait);
}

// Every chain renders to Rgba8Unorm at the shared size, matching output, and defaults to an empty
// scene.
ModernRenderer chain(Setup& s, const RendererSettings& settings,
                     const scene::RenderScene& scene = {}) {
    return must(ModernRenderer::create(s.device, gpu::TextureFormat::Rgba8Unorm,
                                       {width, height, 1}, settings, s.depth.view(), scene));
}

// A modern frame at 320 x 180 with one feature (or all) on; `x_off` is its time over the
// same frame with every feature off, measured in the same run.
void BM_ModernFrame(benchmark::State& state, RendererSettings wanted) {
    // Both chains share one device and one set of images, differing only in settings; for
    // everything_off the ratio compares two identical chains.
    auto& s = setup();
    auto on = chain(s, wanted);
    auto off = chain(s, settings(false, AmbientOcclusion::Off, Antialiasing::Off));
    // The timed loop runs only the chain with features on; x_off then takes fresh medians of both
    // chains outside the loop.
    for (auto _ : state) frame(s, on);
    state.counters["x_off"] =
        bench::median_ns([&] { frame(s, on); }) / bench::median_ns([&] { frame(s, off); });
}

// A sunlit room (16 sky openings, 32 shaft portals) at 320 x 180 with every modern feature on,
// volumetric light included, over the same room with every feature off.
void BM_SunlitRoom(benchmark::State& state) {
    auto& s = setup();
    const auto room = bench::sunlit_room(16);
    auto everything = settings(true, AmbientOcclusion::XeGtao, Antialiasing::Smaa);
    everything.volumetric = true;
    auto on = chain(s, everything, room);
    auto off = chain(s, settings(false, AmbientOcclusion::Off, Antialiasing::Off), room);
    const Camera view{.position = {0, 50, 0}, .fov_y = 1.2f, .near = near, .far = far};
    // prepare_frame runs in every measured frame, so its cost is part of both the on and off
    // timings.
    const auto sunlit = [&](ModernRenderer& c) {
        c.prepare_frame(s.device.queue(), view, {width, height, 1}, 0.0f);
        frame(s, c);
    };
    for (auto _ : state) sunlit(on);
    state.counters["x_off"] =
        bench::median_ns([&] { sunlit(on); }) / bench::median_ns([&] { sunlit(off); });
}
// Wall-clock time includes the waits inside frame, which the calling thread's CPU time may not.
BENCHMARK(BM_SunlitRoom)->UseRealTime()->Unit(benchmark::kMillisecond);

using AO = AmbientOcclusion;
using AA = Antialiasing;
// Each capture passes its settings to BM_ModernFrame and is reported under the capture's name;
// everything_on turns on bloom, XeGtao and SMAA together.
BENCHMARK_CAPTURE(BM_ModernFrame, everything_off, settings(false, AO::Off, AA::Off))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModernFrame, bloom, settings(true, AO::Off, AA::Off))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModernFrame, ssao, settings(false, AO::Ssao, AA::Off))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModernFrame, xegtao, settings(false, AO::XeGtao, AA::Off))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModernFrame, fxaa, settings(false, AO::Off, AA::Fxaa))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModernFrame, smaa, settings(false, AO::Off, AA::Smaa))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ModernFrame, everything_on, settings(true, AO::XeGtao, AA::Smaa))
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
