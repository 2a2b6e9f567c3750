/*
 * Backs the ModernTest fixture. SetUp builds a shared full-screen vertex shader, blit and
 * depth-fill fragment shaders, and one single-texture bind group layout. blit and fill_depth reuse
 * these to draw three vertices over a whole target. The upload helpers pack CPU texels into
 * sampled textures, converting HDR floats to half precision on the way, and read_hdr unpacks the
 * same layout back. probe_shadow builds its own depth-comparison pipeline on each call and returns
 * one lit value per probe. SetUp must run before any helper, and TearDown releases the shared
 * objects before the base fixture's teardown.
 */
#include "modern_fixture.h"

#include <cstring>

#include "shaders/cube_probe_frag.h"
#include "shaders/layer_probe_frag.h"
#include "shaders/test_blit_frag.h"
#include "shaders/test_depth_frag.h"
#include "shaders/test_fullscreen_vert.h"

namespace quorvel::render::testing {

using gpu::testing::must;

namespace {

// Converts by moving bit fields: the sign moves from bit 31 to bit 15 and the exponent is rebiased
// from 127 to 15, so 1.0f (exponent field 127, mantissa 0) becomes 0x3c00.
std::uint16_t float_to_half(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = int((bits >> 23) & 0xffu) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7fffffu;
    // Any value below half's smallest normal, 2^-14, comes out as a signed zero.
    if (exponent <= 0) return std::uint16_t(sign);  // tests use no subnormals
    // Exponents past half's range, values from 2^16 up, saturate to signed infinity.
    if (exponent >= 31) return std::uint16_t(sign | 0x7c00u);
    // Round to nearest, ties away: enough for test images.
    mantissa += 0x1000u;
    // Adding 0x1000, half of the 13 bits dropped below, does the rounding. If that carries out of
    // the 23-bit mantissa (0x7ff000 + 0x1000 = 0x800000), the value rounds up to the next power of
    // two with a zero half mantissa, and an exponent of 30 carries into 31, the infinity pattern.
    if (mantissa & 0x800000u) return std::uint16_t(sign | ((exponent + 1) << 10));
    // Keeps the top 10 of the 23 mantissa bits.
    return std::uint16_t(sign | (std::uint32_t(exponent) << 10) | (mantissa >> 13));
}

}  // namespace

// Perspective depth that is 0 at d = n and 1 at d = f; for n = 1, f = 100 and d = 15 it gives 100
// × 14 / (15 × 99) ≈ 0.943.
float depth_of(float d, float n, float f) { return f * (d - n) / (d * (f - n)); }

// Round-trips through float_to_half, so tests can compare expected values exactly with what an
// rgba16float texture holds.
float half_precision(float value) { return gpu::testing::half_to_float(float_to_half(value)); }

void ModernTest::SetUp() {
    GpuTest::SetUp();
    // When the base fixture skipped the test or failed fatally, every optional below stays empty.
    if (IsSkipped() || HasFatalFailure()) return;
    m_vertex = shader(test_fullscreen_vert_spv, "test full-screen vertex");
    m_blit = shader(test_blit_frag_spv, "test blit");
    m_depth = shader(test_depth_frag_spv, "test depth fill");
    // One fragment-visible texture at binding 0 and no sampler, so the shaders read texels
    // directly; unfilterable float admits the r32float sources fill_depth reads as well as
    // rgba16float and rgba8 ones.
    m_layout = must(device().create_bind_group_layout(
        {.label = "test source layout",
         .entries = {{.binding = 0,
                      .visibility = gpu::ShaderStage::Fragment,
                      .type = gpu::TextureBindingLayout{
                          .sample_type = gpu::TextureSampleType::UnfilterableFloat}}}}));
    // Shared by blit and fill_depth; probe_shadow builds its own pipeline layout.
    m_pipeline_layout = must(device().create_pipeline_layout(
        {.label = "test source pipeline layout", .bind_group_layouts = {&*m_layout}}));
}

void ModernTest::TearDown() {
    // Released before GpuTest::TearDown runs, in the reverse of their creation order.
    m_pipeline_layout.reset();
    m_layout.reset();
    m_depth.reset();
    m_blit.reset();
    m_vertex.reset();
    GpuTest::TearDown();
}

gpu::Texture ModernTest::upload_hdr(std::uint32_t width, std::uint32_t height,
                                    const std::vector<Hdr>& texels) {
    std::vector<std::uint16_t> halves;
    // Four halves per texel in r, g, b, a order, 8 bytes per texel, matching Rgba16Float; texels
    // must hold width × height entries, rows from the top.
    for (const auto& t : texels)
        for (float v : {t.r, t.g, t.b, t.a}) halves.push_back(float_to_half(v));
    return must(device().create_texture_with_data(
        {.label = "test HDR image",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::Rgba16Float,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst},
        gpu::testing::bytes_of(halves)));
}

gpu::Texture ModernTest::upload_rgba(std::uint32_t width, std::uint32_t height,
                                     const std::vector<gpu::testing::Rgba>& texels) {
    // Texels go up as given, four unorm bytes each.
    return must(device().create_texture_with_data(
        {.label = "test colour image",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::Rgba8Unorm,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst},
        gpu::testing::bytes_of(texels)));
}

gpu::Texture ModernTest::upload_floats(std::uint32_t width, std::uint32_t height,
                                       const std::vector<float>& values) {
    // One 32-bit float per texel; fill_depth reads these as its source values.
    return must(device().create_texture_with_data(
        {.label = "test float image",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::R32Float,
         .usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst},
        gpu::testing::bytes_of(values)));
}

void ModernTest::blit(const gpu::Texture& source, const gpu::TextureView& target,
                      gpu::TextureFormat format) {
    // Built on each call because the colour target format comes from the caller.
    auto pipeline = must(device().create_render_pipeline(
        {.label = "test blit pipeline",
         .layout = &*m_pipeline_layout,
         .vertex = {.module = &*m_vertex},
         .fragment = gpu::FragmentState{.module = &*m_blit, .targets = {{.format = format}}}}));
    // A default view of the whole source, bound at binding 0 of the shared layout.
    const auto view = source.create_view();
    auto group = must(device().create_bind_group({.label = "test blit group",
                                                  .layout = &*m_layout,
                                                  .entries = {{.binding = 0, .resource = &view}}}));
    auto encoder = device().create_command_encoder({.label = "test blit"});
    {
        // The braces end the pass before the encoder is submitted.
        auto pass = encoder.begin_render_pass(
            {.label = "test blit pass", .color_attachments = {{.view = &target}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        // Three vertices and no vertex buffer; the full-screen vertex shader places them.
        pass.draw(3);
    }
    submit(encoder);
}

void ModernTest::fill_depth(const gpu::Texture& source, const DepthTarget& depth) {
    // Depth compare Always with writes on, so every fragment replaces what the depth target held;
    // with no colour targets the pass writes depth only.
    auto pipeline = must(device().create_render_pipeline(
        {.label = "test depth pipeline",
         .layout = &*m_pipeline_layout,
         .vertex = {.module = &*m_vertex},
         .depth_stencil = gpu::DepthStencilState{.depth_write_enabled = true,
                                                 .depth_compare = gpu::CompareFunction::Always},
         .fragment = gpu::FragmentState{.module = &*m_depth, .targets = {}}}));
    const auto view = source.create_view();
    auto group = must(device().create_bind_group({.label = "test depth group",
                                                  .layout = &*m_layout,
                                                  .entries = {{.binding = 0, .resource = &view}}}));
    auto encoder = device().create_command_encoder({.label = "test depth fill"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "test depth pass",
             .depth_stencil_attachment =
                 gpu::RenderPassDepthStencilAttachment{.view = &depth.view()}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    submit(encoder);
}

std::vector<Hdr> ModernTest::read_hdr(const gpu::Texture& texture) {
    // Eight bytes per texel as four halves. The loop stops before any trailing bytes short of a
    // whole texel, and an empty read gives an empty vector.
    const auto bytes = read_texture(texture);
    std::vector<Hdr> out;
    for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
        std::uint16_t h[4];
        std::memcpy(h, bytes.data() + i, 8);
        out.push_back({gpu::testing::half_to_float(h[0]), gpu::testing::half_to_float(h[1]),
                       gpu::testing::half_to_float(h[2]), gpu::testing::half_to_float(h[3])});
    }
    return out;
}

std::vector<float> ModernTest::probe_shadow(Probe kind, const gpu::TextureView& maps,
                                            const gpu::Sampler& sampler,
                                            const std::vector<glm::vec4>& probes) {
    // The probe uniform buffer always holds 32 vec4s (512 bytes). Shorter lists are padded with
    // copies of the last probe, which needs the empty list refused first.
    constexpr std::size_t most = 32;
    if (probes.empty() || probes.size() > most) throw std::runtime_error("1 to 32 probes");
    auto padded = probes;
    padded.resize(most, probes.back());
    const auto probe_buffer = must(device().create_buffer_init(
        {.label = "test shadow probes",
         .contents = gpu::testing::bytes_of(padded),
         .usage = gpu::BufferUsage::Uniform}));
    // Cube probes read a cube-array view, layer probes a 2-D array view; the view passed in as
    // maps has to match this dimension.
    const auto dimension = kind == Probe::Cube ? gpu::TextureViewDimension::CubeArray
                                               : gpu::TextureViewDimension::D2Array;
    const auto fragment_stage = gpu::ShaderStage::Fragment;
    // Binding 0 is the depth maps, 1 the comparison sampler and 2 the probe uniform buffer, all
    // read in the fragment stage.
    auto layout = must(device().create_bind_group_layout(
        {.label = "test shadow probe layout",
         .entries = {{0, fragment_stage,
                      gpu::TextureBindingLayout{gpu::TextureSampleType::Depth, dimension}},
                     {1, fragment_stage,
                      gpu::SamplerBindingLayout{gpu::SamplerBindingType::Comparison}},
                     {2, fragment_stage, gpu::BufferBindingLayout{}}}}));
    auto group = must(device().create_bind_group(
        {.label = "test shadow probe group",
         .layout = &layout,
         .entries = {{0, &maps},
                     {1, &sampler},
                     {2, gpu::BufferBinding{.buffer = &probe_buffer}}}}));
    auto pipeline_layout = must(device().create_pipeline_layout(
        {.label = "test shadow probe pipeline layout", .bind_group_layouts = {&layout}}));
    const auto fragment = kind == Probe::Cube ? shader(cube_probe_frag_spv, "test cube probe")
                                              : shader(layer_probe_frag_spv, "test layer probe");
    auto pipeline = must(device().create_render_pipeline(
        {.label = "test shadow probe pipeline",
         .layout = &pipeline_layout,
         .vertex = {.module = &*m_vertex},
         .fragment = gpu::FragmentState{.module = &fragment, .targets = {{}}}}));
    // One output texel per probe in a single row, so texel i answers probe i; padded entries get
    // no texel.
    auto output = target(static_cast<std::uint32_t>(probes.size()), 1);
    const auto output_view = output.create_view();
    auto encoder = device().create_command_encoder({.label = "test shadow probe"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "test shadow probe pass", .color_attachments = {{.view = &output_view}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    submit(encoder);
    std::vector<float> lit;
    // Each texel's red byte is scaled to 0..1, so 255 reads as 1.0 (lit) and 0 as 0.0 (shadowed).
    for (const auto& texel : read_rgba(output)) lit.push_back(texel.r / 255.0f);
    return lit;
}

}  // namespace quorvel::render::testing
