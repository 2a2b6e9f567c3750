/*
 * Sampling tests for comparison sampling from depth array layers and cube-array faces, for a pass
 * that samples the same depth texture it tests against read-only, and for a
 * compute-to-compute-to-fragment chain on a 3D texture. The Sampling fixture's `clear_layer` sets
 * one depth layer by recording a pass that only clears. Its `fullscreen` builds a pipeline from
 * the full-screen vertex shader with one color target and no depth state. Each test records all
 * clears, dispatches and draws on a single encoder and submits once, so results depend on passes
 * running in recorded order.
 */
#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "shaders/double_volume_comp.h"
#include "shaders/fill_volume_comp.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/sample_depth_frag.h"
#include "shaders/sample_volume_frag.h"
#include "shaders/shadow_probe_frag.h"

namespace quorvel::gpu::testing {
namespace {

// Fixture whose helpers record into a caller-owned encoder or build pipelines. It adds no state of
// its own.
class Sampling : public GpuTest {
protected:
    // Clears one layer of a depth texture to `depth` through a single-layer view.
    void clear_layer(CommandEncoder& encoder, const Texture& texture, std::uint32_t layer,
                     float depth) {
        // The attachment view is narrowed to one array layer so the clear touches only that layer.
        auto view = texture.create_view(
            {.label = "Quorvel depth layer", .base_array_layer = layer, .array_layer_count = 1});
        // The pass records no draws; its only effect is the depth clear to `depth`. The pass ends
        // when this function returns, while the encoder stays with the caller for later passes.
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel depth layer clear",
             .depth_stencil_attachment = {{.view = &view, .depth_clear_value = depth}}});
    }

    RenderPipeline fullscreen(const PipelineLayout& layout, const ShaderModule& fragment,
                              std::vector<ConstantEntry> constants, TextureFormat format) {
        // Builds a new vertex module on every call and sets no vertex constants. Callers that need
        // a depth choose their own vertex stage, as `at_depth` does.
        auto vertex = shader(fullscreen_vert_spv, "shaders/fullscreen");
        return must(device().create_render_pipeline(
            {.label = "Quorvel full-screen pipeline",
             .layout = &layout,
             .vertex = {.module = &vertex},
             .fragment = FragmentState{.module = &fragment,
                                       .constants = std::move(constants),
                                       .targets = {{.format = format}}}}));
    }
};

TEST_F(Sampling, ComparisonFromDepthArrayLayerAndCubeArrayFace) {
    const auto depth_usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding;
    // Two 4 x 4 depth layers, cleared below to 0.25 and 0.75.
    auto layers = must(device().create_texture({.label = "Quorvel depth layers",
                                                .size = {4, 4, 2},
                                                .format = TextureFormat::Depth32Float,
                                                .usage = depth_usage}));
    // Twelve layers make two cubes of six faces each.
    auto cubes = must(device().create_texture({.label = "Quorvel depth cubes",
                                               .size = {4, 4, 12},
                                               .format = TextureFormat::Depth32Float,
                                               .usage = depth_usage}));
    auto encoder = device().create_command_encoder({.label = "Quorvel shadow test"});
    clear_layer(encoder, layers, 0, 0.25f);
    clear_layer(encoder, layers, 1, 0.75f);
    // Layer 6 is face 0 of cube 1 and gets 0.25. Layer 9 is face 3 of cube 1 and gets 0.75. Every
    // other face gets 1.0.
    for (std::uint32_t layer = 0; layer < 12; ++layer)
        clear_layer(encoder, cubes, layer, layer == 6 ? 0.25f : layer == 9 ? 0.75f : 1.0f);

    auto group_layout = must(device().create_bind_group_layout(
        {.label = "Quorvel shadow layout",
         .entries = {{0, ShaderStage::Fragment,
                      TextureBindingLayout{TextureSampleType::Depth, TextureViewDimension::D2Array}},
                     {1, ShaderStage::Fragment,
                      TextureBindingLayout{TextureSampleType::Depth,
                                           TextureViewDimension::CubeArray}},
                     {2, ShaderStage::Fragment,
                      SamplerBindingLayout{SamplerBindingType::Comparison}}}}));
    auto layout = must(device().create_pipeline_layout(
        {.label = "Quorvel shadow pipeline layout", .bind_group_layouts = {&group_layout}}));
    // Comparison sampler with less-or-equal and linear filtering. Each 4 x 4 layer is cleared
    // uniformly, so filtering cannot mix different depths within a layer.
    auto sampler = must(device().create_sampler({.label = "Quorvel shadow sampler",
                                                 .mag_filter = FilterMode::Linear,
                                                 .min_filter = FilterMode::Linear,
                                                 .compare = CompareFunction::LessEqual}));
    auto layers_view = layers.create_view(
        {.label = "Quorvel depth layers", .dimension = TextureViewDimension::D2Array});
    auto cubes_view = cubes.create_view(
        {.label = "Quorvel depth cubes", .dimension = TextureViewDimension::CubeArray});
    auto group = must(device().create_bind_group(
        {.label = "Quorvel shadow bind group",
         .layout = &group_layout,
         .entries = {{0, &layers_view}, {1, &cubes_view}, {2, &sampler}}}));
    auto pipeline = fullscreen(layout, shader(shadow_probe_frag_spv, "shaders/shadow_probe"), {},
                               TextureFormat::Rgba8Unorm);
    // One pixel per probe. The shadow_probe shader decides which layer or face and which reference
    // each of the 8 pixels uses.
    auto result = target(8, 1);
    auto result_view = result.create_view();
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel shadow probes", .color_attachments = {{.view = &result_view}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    submit(encoder);
    const auto pixels = read_rgba(result);
    // less-or-equal: lit (1) where the reference is at most the stored depth.
    const std::uint8_t expected[8] = {0, 255, 0, 255, 0, 255, 255, 0};
    // A probe's red channel is 255 when lit and 0 when not, so each pixel is compared against one
    // byte of `expected`.
    for (int probe = 0; probe < 8; ++probe)
        EXPECT_EQ(pixels[std::size_t(probe)].r, expected[probe]) << "probe " << probe;
}

TEST_F(Sampling, PassTestsAgainstTheDepthItSamples) {
    // Depth 0.5 everywhere, then a pass that tests against it read-only while its fragments
    // read the same texture: the near quad (0.25) shows the stored depth, the far one (0.75)
    // is hidden.
    auto depth = target(8, 8, TextureFormat::Depth32Float);
    auto depth_view = depth.create_view();
    // The depth texture is sampled with a non-filtering sampler, which is what a depth sample type
    // is paired with here.
    auto group_layout = must(device().create_bind_group_layout(
        {.label = "Quorvel depth read layout",
         .entries = {{0, ShaderStage::Fragment, TextureBindingLayout{TextureSampleType::Depth}},
                     {1, ShaderStage::Fragment,
                      SamplerBindingLayout{SamplerBindingType::NonFiltering}}}}));
    auto layout = must(device().create_pipeline_layout(
        {.label = "Quorvel depth read pipeline layout", .bind_group_layouts = {&group_layout}}));
    auto sampler = must(device().create_sampler({.label = "Quorvel depth read sampler"}));
    auto group = must(device().create_bind_group({.label = "Quorvel depth read group",
                                                  .layout = &group_layout,
                                                  .entries = {{0, &depth_view}, {1, &sampler}}}));
    auto vertex = shader(fullscreen_vert_spv, "shaders/fullscreen");
    auto fragment = shader(sample_depth_frag_spv, "shaders/sample_depth");
    // Vertex constant 0 places the full-screen triangle at depth z. Depth writes are off, so these
    // pipelines only test against the stored depth.
    const auto at_depth = [&](float z) {
        return must(device().create_render_pipeline(
            {.label = "Quorvel depth read pipeline",
             .layout = &layout,
             .vertex = {.module = &vertex, .constants = {{0, z}}},
             .depth_stencil = DepthStencilState{.depth_write_enabled = false,
                                                .depth_compare = CompareFunction::LessEqual},
             .fragment = FragmentState{.module = &fragment,
                                       .targets = {{.format = TextureFormat::Rgba8Unorm}}}}));
    };
    auto near = at_depth(0.25f);
    auto far = at_depth(0.75f);
    auto near_color = target(8, 8), far_color = target(8, 8);
    auto near_view = near_color.create_view(), far_view = far_color.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel depth read test"});
    // Sets the whole single-layer depth target to 0.5 before either read pass.
    clear_layer(encoder, depth, 0, 0.5f);
    // Each pass marks the depth attachment read-only, which lets the same texture also be sampled
    // through `group`.
    for (auto [pipeline, view] : {std::pair{&near, &near_view}, std::pair{&far, &far_view}}) {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel depth read pass",
             .color_attachments = {{.view = view, .clear_value = {0, 0, 0, 1}}},
             .depth_stencil_attachment = {{.view = &depth_view, .depth_read_only = true}}});
        pass.set_pipeline(*pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    submit(encoder);
    // Near: 0.25 <= 0.5 passes, and the shader writes the sampled 0.5, so 0.5 * 255 = 127.5 is
    // stored as 128. Far: 0.75 fails, so the black clear stays and red is 0.
    for (const auto& p : read_rgba(near_color)) ASSERT_EQ(p.r, 128);
    for (const auto& p : read_rgba(far_color)) ASSERT_EQ(p.r, 0);
    // Read-only attachment use and disabled depth writes leave every texel at 0.5.
    for (const float d : read_floats(depth)) ASSERT_EQ(d, 0.5f);
}

// Fills a 3D texture in one compute dispatch, doubles it into a second 3D texture in another
// dispatch of the same pass, then samples one slice of the first into a 2D target.
TEST_F(Sampling, ComputeWritesVolumeThenFragmentsSampleIt) {
    auto volume = must(device().create_texture(
        {.label = "Quorvel test volume",
         .size = {8, 8, 4},
         .dimension = TextureDimension::D3,
         .format = TextureFormat::Rgba16Float,
         .usage = TextureUsage::StorageBinding | TextureUsage::TextureBinding}));
    // A single float read by the fill shader. The result below shows up as alpha 0.5.
    const std::vector<float> scale{0.5f};
    auto scale_buffer = must(device().create_buffer_init(
        {.label = "Quorvel scale", .contents = bytes_of(scale), .usage = BufferUsage::Storage}));
    auto compute_layout = must(device().create_bind_group_layout(
        {.label = "Quorvel volume compute layout",
         .entries = {{0, ShaderStage::Compute,
                      StorageTextureBindingLayout{TextureFormat::Rgba16Float,
                                                  TextureViewDimension::D3}},
                     {1, ShaderStage::Compute,
                      BufferBindingLayout{BufferBindingType::ReadOnlyStorage}}}}));
    auto volume_view = volume.create_view();
    auto compute_group = must(device().create_bind_group(
        {.label = "Quorvel volume compute bind group",
         .layout = &compute_layout,
         .entries = {{0, &volume_view}, {1, BufferBinding{.buffer = &scale_buffer}}}}));
    auto compute_pipeline_layout = must(device().create_pipeline_layout(
        {.label = "Quorvel volume compute pipeline layout",
         .bind_group_layouts = {&compute_layout}}));
    auto compute_shader = shader(fill_volume_comp_spv, "shaders/fill_volume");
    auto compute_pipeline = must(device().create_compute_pipeline(
        {.label = "Quorvel volume compute pipeline",
         .layout = &compute_pipeline_layout,
         .compute = {.module = &compute_shader}}));

    auto sample_layout = must(device().create_bind_group_layout(
        {.label = "Quorvel volume sample layout",
         .entries = {{0, ShaderStage::Fragment,
                      TextureBindingLayout{TextureSampleType::Float, TextureViewDimension::D3}},
                     {1, ShaderStage::Fragment, SamplerBindingLayout{}}}}));
    auto sampler = must(device().create_sampler({.label = "Quorvel volume sampler"}));
    auto sample_group = must(device().create_bind_group({.label = "Quorvel volume sample group",
                                                         .layout = &sample_layout,
                                                         .entries = {{0, &volume_view},
                                                                     {1, &sampler}}}));
    auto sample_pipeline_layout = must(device().create_pipeline_layout(
        {.label = "Quorvel volume sample pipeline layout",
         .bind_group_layouts = {&sample_layout}}));
    // Fragment constant 0 (an int32) selects the slice to sample. The check below expects slice 2
    // of 4.
    auto sample_pipeline =
        fullscreen(sample_pipeline_layout, shader(sample_volume_frag_spv, "shaders/sample_volume"),
                   {{0, std::int32_t{2}}}, TextureFormat::Rgba16Float);

    // A second dispatch of the same pass samples what the first wrote.
    auto doubled = must(device().create_texture(
        {.label = "Quorvel doubled volume",
         .size = {8, 8, 4},
         .dimension = TextureDimension::D3,
         .format = TextureFormat::Rgba16Float,
         .usage = TextureUsage::StorageBinding | TextureUsage::CopySrc}));
    auto doubled_view = doubled.create_view();
    // The doubling stage samples `volume` and writes `doubled`. Both use the same view and sampler
    // as the fragment stage.
    auto double_layout = must(device().create_bind_group_layout(
        {.label = "Quorvel double layout",
         .entries = {{0, ShaderStage::Compute,
                      TextureBindingLayout{TextureSampleType::Float, TextureViewDimension::D3}},
                     {1, ShaderStage::Compute, SamplerBindingLayout{}},
                     {2, ShaderStage::Compute,
                      StorageTextureBindingLayout{TextureFormat::Rgba16Float,
                                                  TextureViewDimension::D3}}}}));
    auto double_group = must(device().create_bind_group(
        {.label = "Quorvel double bind group",
         .layout = &double_layout,
         .entries = {{0, &volume_view}, {1, &sampler}, {2, &doubled_view}}}));
    auto double_pipeline_layout = must(device().create_pipeline_layout(
        {.label = "Quorvel double pipeline layout", .bind_group_layouts = {&double_layout}}));
    auto double_shader = shader(double_volume_comp_spv, "shaders/double_volume");
    auto double_pipeline = must(device().create_compute_pipeline(
        {.label = "Quorvel double pipeline",
         .layout = &double_pipeline_layout,
         .compute = {.module = &double_shader}}));

    auto result = target(8, 8, TextureFormat::Rgba16Float);
    auto result_view = result.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel volume test"});
    {
        // Both dispatches are in one compute pass. The second reads `volume` only after the first
        // has written it, as the doubled values below confirm.
        auto pass = encoder.begin_compute_pass({.label = "Quorvel volume fill"});
        pass.set_pipeline(compute_pipeline);
        pass.set_bind_group(0, compute_group);
        pass.dispatch_workgroups(1, 1);
        pass.set_pipeline(double_pipeline);
        pass.set_bind_group(0, double_group);
        pass.dispatch_workgroups(1, 1);
    }
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel volume sample pass", .color_attachments = {{.view = &result_view}}});
        pass.set_pipeline(sample_pipeline);
        pass.set_bind_group(0, sample_group);
        pass.draw(3);
    }
    submit(encoder);
    // The texel at (x, y) of slice 2 holds x/8, y/8, 2/4 and the scale 0.5. For example, x = 4
    // gives red 0.5. These multiples of 1/8 are exact in half floats, so exact float comparison
    // works.
    const auto floats = read_floats(result);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto* texel = &floats[std::size_t(y * 8 + x) * 4];
            ASSERT_FLOAT_EQ(texel[0], x / 8.0f);
            ASSERT_FLOAT_EQ(texel[1], y / 8.0f);
            ASSERT_FLOAT_EQ(texel[2], 2 / 4.0f) << "slice 2 of 4";
            ASSERT_FLOAT_EQ(texel[3], 0.5f);
        }
    // Slice 3 of the doubled volume holds twice the fill values: blue is 2 * 3/4 = 1.5 and alpha
    // is 2 * 0.5 = 1.0. Half floats hold these exactly.
    const auto slice3 = read_floats(doubled, 0, 3);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const auto* texel = &slice3[std::size_t(y * 8 + x) * 4];
            ASSERT_FLOAT_EQ(texel[0], 2 * x / 8.0f);
            ASSERT_FLOAT_EQ(texel[1], 2 * y / 8.0f);
            ASSERT_FLOAT_EQ(texel[2], 2 * 3 / 4.0f);
            ASSERT_FLOAT_EQ(texel[3], 1.0f);
        }
}

}  // namespace
}  // namespace quorvel::gpu::testing
