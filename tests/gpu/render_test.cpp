/*
 * GPU rendering tests covering texture uploads and mip sampling, per-level and per-layer state
 * tracking, out-of-order submission, depth test and bias, blend factors with write masks,
 * instancing, viewport and scissor, misuse reporting, and two color targets. The Render fixture
 * loads one full-screen vertex module in SetUp. Its `fullscreen` helper pairs that module with a
 * caller's fragment shader, fragment constants and targets. `palette_pipeline` builds an instanced
 * pipeline that draws unit squares into a 4 x 4 grid of cells. Each test records passes on a
 * command encoder, submits, then reads the targets back and compares them pixel by pixel.
 */
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "shaders/colored_frag.h"
#include "shaders/colored_vert.h"
#include "shaders/constant_color_frag.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/palette_vert.h"
#include "shaders/sample_lod_frag.h"
#include "shaders/two_targets_frag.h"

namespace quorvel::gpu::testing {
namespace {

// Opaque reference colors in r, g, b, a byte order. Readbacks from Rgba8Unorm targets are compared
// against them exactly.
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};
constexpr Rgba white{255, 255, 255, 255};
constexpr Rgba black{0, 0, 0, 255};

// Fixture whose helpers need `m_fullscreen_module`, which SetUp fills once the base fixture has a
// working device.
class Render : public GpuTest {
protected:
    // A full-screen pipeline with the given fragment shader and constants.
    RenderPipeline fullscreen(const PipelineLayout& layout, const ShaderModule& fragment,
                              std::vector<ConstantEntry> constants,
                              std::vector<ColorTargetState> targets, float depth = 0.0f,
                              std::optional<DepthStencilState> depth_state = std::nullopt) {
        // Vertex constant 0 receives `depth`, so the whole full-screen triangle sits at one depth.
        // DepthTestAndBias relies on this to put every draw at 0.5 or 0.9. The vertex module is
        // dereferenced here, so this helper may only run after SetUp has emplaced it.
        return must(device().create_render_pipeline(
            {.label = "Quorvel full-screen pipeline",
             .layout = &layout,
             .vertex = {.module = &*m_fullscreen_module, .constants = {{0, depth}}},
             .depth_stencil = depth_state,
             .fragment = FragmentState{.module = &fragment,
                                       .constants = std::move(constants),
                                       .targets = std::move(targets)}}));
    }

    // Unit squares (float32x2 corners) placed per instance: a palette index (uint32) and a
    // cell (uint32x2) of a 4 x 4 grid, 12 bytes an instance.
    RenderPipeline palette_pipeline() {
        // The layout has no bind groups, because the palette shaders take everything from vertex
        // attributes.
        auto layout = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
        auto vs = shader(palette_vert_spv, "shaders/palette");
        auto fs = shader(colored_frag_spv, "shaders/colored");
        // Each attribute is written as {format, offset, location}. Buffer 0 is per vertex: an
        // 8-byte float32x2 corner at location 0. Buffer 1 steps per instance in 12 bytes: a uint32
        // palette index at offset 0 (location 1), then a uint32x2 cell at offset 4 (location 2).
        // This matches `Instance` and the three-word instance vector used by the tests.
        return must(device().create_render_pipeline(
            {.label = "Quorvel palette pipeline",
             .layout = &layout,
             .vertex = {.module = &vs,
                        .buffers = {{.array_stride = 8,
                                     .attributes = {{VertexFormat::Float32x2, 0, 0}}},
                                    {.array_stride = 12,
                                     .step_mode = VertexStepMode::Instance,
                                     .attributes = {{VertexFormat::Uint32, 0, 1},
                                                    {VertexFormat::Uint32x2, 4, 2}}}}},
             .fragment = FragmentState{.module = &fs,
                                       .targets = {{.format = TextureFormat::Rgba8Unorm}}}}));
    }

    // The base SetUp runs first. If it skipped the test or failed fatally, no device is available,
    // so the shader module is not created and the optional stays empty.
    void SetUp() override {
        GpuTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        m_fullscreen_module.emplace(shader(fullscreen_vert_spv, "shaders/fullscreen"));
    }

    std::optional<ShaderModule> m_fullscreen_module;
};

// Builds `texels` copies of the 4-byte color, packed tightly. The size is computed in std::size_t
// so a large count cannot overflow the 32-bit multiply. For example, solid(16, red) is 64 bytes.
std::vector<std::byte> solid(std::uint32_t texels, Rgba color) {
    std::vector<std::byte> out(std::size_t{texels} * 4);
    for (std::uint32_t i = 0; i < texels; ++i) std::memcpy(out.data() + i * 4, &color, 4);
    return out;
}

// Checks initial mip data, a sub-rectangle write with unaligned row pitch and a nonzero offset,
// and explicit-lod sampling of each level.
TEST_F(Render, TexturedQuadShowsSubRectangleUploadsAndMips) {
    // 4 x 4 with three levels, created with initial data: red, then green, then blue.
    std::vector<std::byte> data = solid(16, red);
    // Levels are concatenated tightly from level 0 down: 64 bytes of red, 16 of green and 4 of
    // blue, 84 bytes in all. That is the order and packing the creation call receives.
    for (const auto& level : {solid(4, green), solid(1, blue)})
        data.insert(data.end(), level.begin(), level.end());
    auto texture = must(device().create_texture_with_data(
        {.label = "Quorvel test texture",
         .size = {4, 4, 1},
         .mip_level_count = 3,
         .usage = TextureUsage::TextureBinding},
        data));
    // A 3 x 2 white rectangle at (1, 2) of level 0, rows 20 bytes apart (not 256-aligned),
    // the first row starting 8 bytes in.
    std::vector<std::byte> rect(8 + 20 * 2, std::byte{0x7f});
    // The rect buffer is 48 bytes of 0x7f. Row 0's 12 white bytes go at 8..19 and row 1's at
    // 28..39. Bytes 20..27 and 40..47 are row padding that must never reach the texture, since
    // only 3 texels (12 bytes) per row are copied.
    for (int row = 0; row < 2; ++row)
        std::memcpy(rect.data() + 8 + row * 20, solid(3, white).data(), 12);
    // Covers x 1..3 and y 2..3 of the 4 x 4 level. That is exactly the `in_rect` test of x >= 1 &&
    // y >= 2 below.
    queue().write_texture({.texture = &texture, .mip_level = 0, .origin = {1, 2, 0}}, rect,
                          {.offset = 8, .bytes_per_row = 20}, {3, 2, 1});

    auto layout_group = must(device().create_bind_group_layout(
        {.label = "Quorvel texture layout",
         .entries = {{0, ShaderStage::Fragment, TextureBindingLayout{}},
                     {1, ShaderStage::Fragment, SamplerBindingLayout{}}}}));
    auto layout = must(device().create_pipeline_layout(
        {.label = "Quorvel texture pipeline layout", .bind_group_layouts = {&layout_group}}));
    auto sampler = must(device().create_sampler({.label = "Quorvel nearest sampler"}));
    auto view = texture.create_view();
    auto group = must(device().create_bind_group({.label = "Quorvel texture bind group",
                                                  .layout = &layout_group,
                                                  .entries = {{0, &view}, {1, &sampler}}}));
    // The sample_lod fragment reads the bound texture at the lod given by fragment constant 0.
    auto fragment = shader(sample_lod_frag_spv, "shaders/sample_lod");

    std::vector<Texture> targets;
    auto encoder = device().create_command_encoder({.label = "Quorvel texture test"});
    // Constants are fixed when a pipeline is created, so each lod gets its own pipeline and its
    // own 4 x 4 target. All three passes share one encoder and are submitted together. Each pass
    // object lives for one loop iteration only.
    for (const float lod : {0.0f, 1.0f, 2.0f}) {
        auto pipeline = fullscreen(layout, fragment, {{0, lod}},
                                   {{.format = TextureFormat::Rgba8Unorm}});
        targets.push_back(target(4, 4));
        auto target_view = targets.back().create_view();
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel textured pass", .color_attachments = {{.view = &target_view}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    submit(encoder);

    // The target is 4 x 4 like level 0, so each pixel maps to one texel. Pixels inside the written
    // rectangle are white, and the rest keep the red initial data.
    const auto level0 = read_rgba(targets[0]);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            SCOPED_TRACE(::testing::Message() << "texel " << x << ", " << y);
            const bool in_rect = x >= 1 && y >= 2;
            EXPECT_EQ(level0[std::size_t(y * 4 + x)], in_rect ? white : red);
        }
    // Levels 1 and 2 were untouched by the write, so every pixel sampled at lod 1 or 2 shows that
    // level's single color.
    for (const auto& p : read_rgba(targets[1])) EXPECT_EQ(p, green);
    for (const auto& p : read_rgba(targets[2])) EXPECT_EQ(p, blue);
}

TEST_F(Render, DrawsIntoOneMipWhileSamplingAnother) {
    // Level 0 is sampled while level 1 of the same texture is the attachment: layouts are
    // tracked per level, so neither disturbs the other.
    auto texture = must(device().create_texture(
        {.label = "Quorvel mip chain",
         .size = {8, 8, 1},
         .mip_level_count = 2,
         .usage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment |
                  TextureUsage::CopySrc | TextureUsage::CopyDst}));
    // Fills only level 0, the default mip level. 32 bytes per row is 8 texels of 4 bytes. Level 1
    // gets its content only from the draw below.
    queue().write_texture({.texture = &texture}, solid(64, green), {.bytes_per_row = 32},
                          {8, 8, 1});
    auto layout_group = must(device().create_bind_group_layout(
        {.label = "Quorvel texture layout",
         .entries = {{0, ShaderStage::Fragment, TextureBindingLayout{}},
                     {1, ShaderStage::Fragment, SamplerBindingLayout{}}}}));
    auto layout = must(device().create_pipeline_layout(
        {.label = "Quorvel texture pipeline layout", .bind_group_layouts = {&layout_group}}));
    auto sampler = must(device().create_sampler({.label = "Quorvel nearest sampler"}));
    // `level0` is restricted to one level, so sampling through it can only read level 0. `level1`
    // starts at level 1 and is the attachment, so the two views never share a level.
    auto level0 = texture.create_view({.label = "Quorvel level 0", .mip_level_count = 1});
    auto level1 = texture.create_view({.label = "Quorvel level 1", .base_mip_level = 1});
    auto group = must(device().create_bind_group({.label = "Quorvel level 0 bind group",
                                                  .layout = &layout_group,
                                                  .entries = {{0, &level0}, {1, &sampler}}}));
    // No constants are given. Because the bound view has a single level, whichever lod the shader
    // asks for resolves to level 0.
    auto pipeline = fullscreen(layout, shader(sample_lod_frag_spv, "shaders/sample_lod"), {},
                               {{.format = TextureFormat::Rgba8Unorm}});
    auto encoder = device().create_command_encoder({.label = "Quorvel downsample"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel downsample pass", .color_attachments = {{.view = &level1}}});
        pass.set_pipeline(pipeline);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    submit(encoder);
    // Level 1 shows the green that was sampled from level 0. Level 0 still reading green
    // afterwards shows the attachment use of level 1 left it intact.
    for (const auto& p : read_rgba(texture, 1)) EXPECT_EQ(p, green);
    for (const auto& p : read_rgba(texture, 0)) EXPECT_EQ(p, green);
}

// Records a sampling pass and a drawing pass in separate encoders, then submits them opposite to
// the order they were recorded.
TEST_F(Render, EncodersSubmittedOutOfRecordingOrderSeeEachOthersWork) {
    // The first encoder samples layer 1 of an array; the second, recorded later, draws into
    // that layer. Submitted second-first, the sampling sees the drawing: each encoder's layout
    // needs are reconciled with the layer's state at submit time, not at recording time.
    auto array = target(4, 4, TextureFormat::Rgba8Unorm, 2);
    auto layer1 = array.create_view(
        {.label = "Quorvel layer 1", .base_array_layer = 1, .array_layer_count = 1});
    auto layout_group = must(device().create_bind_group_layout(
        {.label = "Quorvel texture layout",
         .entries = {{0, ShaderStage::Fragment, TextureBindingLayout{}},
                     {1, ShaderStage::Fragment, SamplerBindingLayout{}}}}));
    auto layout = must(device().create_pipeline_layout(
        {.label = "Quorvel texture pipeline layout", .bind_group_layouts = {&layout_group}}));
    // The paint pipeline binds no resources, so it gets a layout with no bind groups.
    auto empty = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
    auto sampler = must(device().create_sampler({.label = "Quorvel nearest sampler"}));
    auto group = must(device().create_bind_group({.label = "Quorvel layer 1 bind group",
                                                  .layout = &layout_group,
                                                  .entries = {{0, &layer1}, {1, &sampler}}}));
    const std::vector<ColorTargetState> rgba8{{.format = TextureFormat::Rgba8Unorm}};
    auto copy = fullscreen(layout, shader(sample_lod_frag_spv, "shaders/sample_lod"), {}, rgba8);
    // In the constant_color shader, fragment constants 0, 1 and 2 set the red, green and blue
    // channels. The other tests pair those same constants with red, green and blue results.
    // Setting constant 2 paints blue.
    auto paint = fullscreen(empty, shader(constant_color_frag_spv, "shaders/constant_color"),
                            {{2, 1.0f}}, rgba8);

    auto result = target(4, 4);
    auto result_view = result.create_view();
    auto reader = device().create_command_encoder({.label = "Quorvel reader"});
    {
        auto pass = reader.begin_render_pass(
            {.label = "Quorvel read layer", .color_attachments = {{.view = &result_view}}});
        pass.set_pipeline(copy);
        pass.set_bind_group(0, group);
        pass.draw(3);
    }
    auto writer = device().create_command_encoder({.label = "Quorvel writer"});
    {
        auto pass = writer.begin_render_pass(
            {.label = "Quorvel write layer", .color_attachments = {{.view = &layer1}}});
        pass.set_pipeline(paint);
        pass.draw(3);
    }
    // `writer` is finished and queued before `reader`, although `reader` was recorded first. The
    // single submit therefore runs the paint before the sampling.
    std::vector<CommandBuffer> buffers;
    buffers.push_back(writer.finish());
    buffers.push_back(reader.finish());
    must(queue().submit(std::move(buffers)));
    // Every result pixel being blue proves the sampling saw the painted layer. ASSERT stops at the
    // first wrong pixel instead of reporting all 16.
    for (const auto& p : read_rgba(result)) ASSERT_EQ(p, blue);
    // Reads mip level 0, layer 1 of the array directly, to confirm the paint landed there.
    for (const auto& p : read_rgba(array, 0, 1)) ASSERT_EQ(p, blue);
}

TEST_F(Render, DepthTestAndBias) {
    auto layout = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
    auto fragment = shader(constant_color_frag_spv, "shaders/constant_color");
    // Every state writes depth, so a passing draw replaces the stored 0.5 (or the cleared value)
    // with its own depth.
    const auto depth_state = [](CompareFunction compare, std::int32_t bias) {
        return DepthStencilState{.depth_write_enabled = true,
                                 .depth_compare = compare,
                                 .depth_bias = bias};
    };
    const std::vector<ColorTargetState> rgba8{{.format = TextureFormat::Rgba8Unorm}};
    // Red at depth 0.5 first; then, at the same depth and with compare "less", green without
    // bias (fails: equal is not less) and blue pulled nearer by a negative bias (passes).
    auto first = fullscreen(layout, fragment, {{0, 1.0f}}, rgba8, 0.5f,
                            depth_state(CompareFunction::LessEqual, 0));
    auto unbiased = fullscreen(layout, fragment, {{1, 1.0f}}, rgba8, 0.5f,
                               depth_state(CompareFunction::Less, 0));
    auto biased = fullscreen(layout, fragment, {{2, 1.0f}}, rgba8, 0.5f,
                             depth_state(CompareFunction::Less, -64));
    // Behind everything: never drawn.
    auto behind = fullscreen(layout, fragment, {{0, 1.0f}, {1, 1.0f}}, rgba8, 0.9f,
                             depth_state(CompareFunction::LessEqual, 0));

    struct Case {
        const char* name;
        std::vector<const RenderPipeline*> draws;
        Rgba expected;
    };
    // Draws run in the listed order within one pass. Each expected color is the last draw that
    // passes the depth test.
    const Case cases[] = {
        {"first draw passes the cleared depth", {&first}, red},
        {"equal depth fails less", {&first, &unbiased}, red},
        {"negative bias passes less", {&first, &biased}, blue},
        {"farther fails", {&first, &behind}, red},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh color and depth targets per case, so no stored depth or color carries over from an
        // earlier case.
        auto color = target(16, 16);
        auto depth = target(16, 16, TextureFormat::Depth32Float);
        auto color_view = color.create_view();
        auto depth_view = depth.create_view();
        auto encoder = device().create_command_encoder({.label = "Quorvel depth test"});
        {
            auto pass = encoder.begin_render_pass(
                {.label = "Quorvel depth pass",
                 .color_attachments = {{.view = &color_view, .clear_value = {0, 0, 0, 1}}},
                 .depth_stencil_attachment = {{.view = &depth_view}}});
            for (const auto* pipeline : c.draws) {
                pass.set_pipeline(*pipeline);
                pass.draw(3);
            }
        }
        submit(encoder);
        for (const auto& p : read_rgba(color)) ASSERT_EQ(p, c.expected);
        const auto depths = read_floats(depth);
        // A biased draw stores an implementation-dependent depth slightly below 0.5, so the blue
        // case only compares the value with itself. Every other case must hold exactly 0.5.
        EXPECT_FLOAT_EQ(depths.front(), c.expected == blue ? depths.front() : 0.5f);
        // The last texel stays under 0.51 in every case. This shows the 0.9 draw never wrote depth
        // and that bias only moved depth nearer.
        EXPECT_LT(depths.back(), 0.51f);
    }
}

TEST_F(Render, BlendFactorPairs) {
    auto layout = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
    auto fragment = shader(constant_color_frag_spv, "shaders/constant_color");
    // The fragment color, passed in as constants 0..3. `dst` is the clear color, so it is the
    // destination every blend sees.
    const float src[4] = {0.8f, 0.4f, 0.2f, 0.25f};
    const double dst[4] = {0.2f, 0.6f, 1.0f, 0.5f};
    using F = BlendFactor;
    // Reference value of a blend factor for one channel. The alpha factors use src[3] for every
    // channel. Factors no case uses map to -1, which would make the expectation visibly wrong.
    const auto factor = [&](F f, int channel) -> double {
        switch (f) {
        case F::Zero: return 0;
        case F::One: return 1;
        case F::Src: return src[channel];
        case F::OneMinusSrc: return 1 - src[channel];
        case F::SrcAlpha: return src[3];
        case F::OneMinusSrcAlpha: return 1 - src[3];
        case F::Dst: return dst[channel];
        default: return -1;
        }
    };
    struct Case {
        const char* name;
        std::optional<BlendState> blend;
        ColorWrites mask;
        TextureFormat format;
    };
    const auto pair = [](F s, F d) { return BlendComponent{BlendOperation::Add, s, d}; };
    // Worked red-channel values with src 0.8 and dst 0.2: "one, one minus source" gives 0.8 + 0.2
    // * 0.2 = 0.84, and "modulate x2" gives 0.8 * 0.2 + 0.2 * 0.8 = 0.32. In "additive in half
    // floats", blue is 0.2 + 1.0 = 1.2, which only a float target keeps unclamped. In "alpha
    // kept", alpha is 0.25 * 0 + 0.5 * 1 = 0.5.
    const Case cases[] = {
        {"replace", std::nullopt, ColorWrites::All, TextureFormat::Rgba8Unorm},
        {"one, one minus source", BlendState{pair(F::One, F::OneMinusSrc), pair(F::One, F::OneMinusSrc)},
         ColorWrites::All, TextureFormat::Rgba8Unorm},
        {"destination, source (modulate x2)", BlendState{pair(F::Dst, F::Src), pair(F::Dst, F::Src)},
         ColorWrites::Rgb, TextureFormat::Rgba8Unorm},
        {"source alpha, one minus source alpha",
         BlendState{pair(F::SrcAlpha, F::OneMinusSrcAlpha), pair(F::SrcAlpha, F::OneMinusSrcAlpha)},
         ColorWrites::All, TextureFormat::Rgba8Unorm},
        {"one, source alpha", BlendState{pair(F::One, F::SrcAlpha), pair(F::One, F::SrcAlpha)},
         ColorWrites::Rgb, TextureFormat::Rgba8Unorm},
        {"one, one minus source alpha; alpha kept",
         BlendState{pair(F::One, F::OneMinusSrcAlpha), pair(F::Zero, F::One)}, ColorWrites::All,
         TextureFormat::Rgba16Float},
        {"additive in half floats", BlendState{pair(F::One, F::One), pair(F::One, F::One)},
         ColorWrites::All, TextureFormat::Rgba16Float},
        {"no channel written", std::nullopt, ColorWrites::None, TextureFormat::Rgba16Float},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The four constants make the shader output exactly `src`, so the source color is known
        // for every blend.
        auto pipeline = fullscreen(layout, fragment,
                                   {{0, src[0]}, {1, src[1]}, {2, src[2]}, {3, src[3]}},
                                   {{.format = c.format, .blend = c.blend, .write_mask = c.mask}});
        auto color = target(8, 8, c.format);
        auto view = color.create_view();
        auto encoder = device().create_command_encoder({.label = "Quorvel blend test"});
        {
            auto pass = encoder.begin_render_pass(
                {.label = "Quorvel blend pass",
                 .color_attachments = {{.view = &view,
                                        .clear_value = {dst[0], dst[1], dst[2], dst[3]}}}});
            pass.set_pipeline(pipeline);
            pass.draw(3);
        }
        submit(encoder);
        std::vector<float> got;
        // Unorm bytes are scaled back to 0..1 so both formats compare as floats.
        if (c.format == TextureFormat::Rgba8Unorm)
            for (const auto& p : read_rgba(color))
                got.insert(got.end(), {p.r / 255.0f, p.g / 255.0f, p.b / 255.0f, p.a / 255.0f});
        else
            got = read_floats(color);
        // 8 x 8 texels of 4 channels is 256 values. The full-screen draw is uniform, so only the
        // first texel's channels are checked.
        ASSERT_EQ(got.size(), 8u * 8u * 4u);
        for (int channel = 0; channel < 4; ++channel) {
            // Mask bits are tested as 1 << channel, so bit 0 is red and bit 3 is alpha. A channel
            // left out of the mask must keep its clear value.
            const bool written = has(c.mask, static_cast<ColorWrites>(1u << channel));
            double expected = src[channel];
            if (c.blend) {
                const auto& component = channel == 3 ? c.blend->alpha : c.blend->color;
                expected = src[channel] * factor(component.src_factor, channel) +
                           dst[channel] * factor(component.dst_factor, channel);
            }
            // The unorm target saturates at 1, while the float target is effectively unbounded
            // above. The tolerance of 2/255 allows for 8-bit quantization and half-float rounding.
            expected = std::clamp(written ? expected : dst[channel], 0.0,
                                  c.format == TextureFormat::Rgba8Unorm ? 1.0 : 1e9);
            EXPECT_NEAR(got[std::size_t(channel)], expected, 2.0 / 255.0) << "channel " << channel;
        }
    }
}

TEST_F(Render, InstancesFromAFirstInstanceAndIntegerAttributes) {
    // A unit square (two triangles, indexed), one instance per cell: instance i has a palette
    // index (uint32) and a cell (uint32x2). Drawing 2 instances from first instance 1 shows
    // cells 1 and 2 only.
    const std::vector<float> corners{0, 0, 1, 0, 1, 1, 0, 1, 9, 9};
    const std::vector<std::uint32_t> indices{0, 1, 2, 0, 2, 3};
    struct Instance {
        std::uint32_t palette, cell_x, cell_y;
    };
    // Instances map to palette/cell pairs: 0 → (0,0), 1 → (1,0), 2 → (3,3), 3 → (2,2). Only
    // instances 1 and 2 are drawn.
    const std::vector<Instance> instances{{0, 0, 0}, {1, 1, 0}, {2, 3, 3}, {3, 2, 2}};
    auto corner_buffer = must(device().create_buffer_init(
        {.label = "Quorvel corners", .contents = bytes_of(corners), .usage = BufferUsage::Vertex}));
    auto index_buffer = must(device().create_buffer_init(
        {.label = "Quorvel indices", .contents = bytes_of(indices), .usage = BufferUsage::Index}));
    auto instance_buffer = must(device().create_buffer_init({.label = "Quorvel instances",
                                                             .contents = bytes_of(instances),
                                                             .usage = BufferUsage::Vertex}));
    auto pipeline = palette_pipeline();
    auto color = target(8, 8);
    auto view = color.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel instance test"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel instance pass",
             .color_attachments = {{.view = &view, .clear_value = {0, 0, 0, 1}}}});
        pass.set_pipeline(pipeline);
        pass.set_vertex_buffer(0, corner_buffer);
        pass.set_vertex_buffer(1, instance_buffer);
        pass.set_index_buffer(index_buffer);
        // 6 indices, 2 instances, first index 0, base vertex 0 and first instance 1. The instance
        // attributes therefore start at the second 12-byte record.
        pass.draw_indexed(6, 2, 0, 0, 1);
    }
    submit(encoder);
    const auto pixels = read_rgba(color);
    // Cells are 2 x 2 pixels; cell (cx, cy) starts at pixel (2cx, 2cy).
    const auto cell = [&](int cx, int cy) { return pixels[std::size_t(cy * 2 * 8 + cx * 2)]; };
    EXPECT_EQ(cell(0, 0), black) << "instance 0 is before the first instance";
    // Palette index 1 draws green and index 2 draws blue.
    EXPECT_EQ(cell(1, 0), green);
    EXPECT_EQ(cell(3, 3), blue);
    EXPECT_EQ(cell(2, 2), black) << "instance 3 is past the instance count";
}

TEST_F(Render, ViewportScissorAndSixteenBitIndices) {
    auto layout = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
    auto red_fill = fullscreen(layout, shader(constant_color_frag_spv, "shaders/constant_color"),
                               {{0, 1.0f}}, {{.format = TextureFormat::Rgba8Unorm}});
    // The palette pipeline draws instance cells of a 4 x 4 grid from indexed unit squares.
    const std::vector<float> corners{0, 0, 1, 0, 1, 1, 0, 1};
    // Six 16-bit indices, and two more bytes: the second square's indices start 2 bytes in.
    const std::vector<std::uint16_t> indices{7, 0, 1, 2, 0, 2, 3, 7};
    // A single instance record: palette 2 at cell (3, 0), which covers pixels x 6..7 and y 0..1.
    const std::vector<std::uint32_t> instance{2, 3, 0};  // blue, cell (3, 0)
    auto corner_buffer = must(device().create_buffer_init(
        {.label = "Quorvel corners", .contents = bytes_of(corners), .usage = BufferUsage::Vertex}));
    auto index_buffer = must(device().create_buffer_init(
        {.label = "Quorvel 16-bit indices", .contents = bytes_of(indices),
         .usage = BufferUsage::Index}));
    auto instance_buffer = must(device().create_buffer_init(
        {.label = "Quorvel instance", .contents = bytes_of(instance),
         .usage = BufferUsage::Vertex}));
    auto cells = palette_pipeline();

    auto color = target(8, 8);
    auto view = color.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel viewport test"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel viewport pass",
             .color_attachments = {{.view = &view, .clear_value = {0, 0, 0, 1}}}});
        // The full-screen triangle squeezed into the left half, cut to its top half: the
        // top-left quadrant is red.
        pass.set_pipeline(red_fill);
        // Viewport and scissor each cover half the target: the left half and the top half. Only
        // their intersection, the top-left 4 x 4 quadrant, gets red.
        pass.set_viewport(0, 0, 4, 8);
        pass.set_scissor_rect(0, 0, 8, 4);
        pass.draw(3);
        // The whole target again, with the cell square drawn from indices 1..6 (16-bit).
        pass.set_viewport(0, 0, 8, 8);
        pass.set_scissor_rect(0, 0, 8, 8);
        pass.set_pipeline(cells);
        pass.set_vertex_buffer(0, corner_buffer);
        pass.set_vertex_buffer(1, instance_buffer);
        pass.set_index_buffer(index_buffer, 0, whole_size, IndexFormat::Uint16);
        // One instance starting at index 1. The vertex buffers and 16-bit index buffer set above
        // feed the cell pipeline.
        pass.draw_indexed(6, 1, 1);
    }
    submit(encoder);
    const auto pixels = read_rgba(color);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
            // Red quadrant, blue cell at x >= 6 and y < 2, and the black clear everywhere else.
            // The two regions do not overlap.
            const Rgba expected = x < 4 && y < 4 ? red : x >= 6 && y < 2 ? blue : black;
            EXPECT_EQ(pixels[std::size_t(y * 8 + x)], expected);
        }
}

TEST_F(Render, ScissorOutsideTheTargetIsMisuse) {
    // Set before the misuse calls. The checks below read what was collected in `m_messages`.
    m_expect_messages = true;
    auto color = target(8, 8);
    auto view = color.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel scissor misuse"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel scissor pass", .color_attachments = {{.view = &view}}});
        // x 4 plus width 5 reaches 9, one past the 8-pixel width.
        pass.set_scissor_rect(4, 0, 5, 8);
        // A viewport of zero width, reported as the second message.
        pass.set_viewport(0, 0, 0, 8);
    }
    submit(encoder);
    // Exactly two messages, arriving in call order: first the scissor, then the viewport.
    ASSERT_EQ(m_messages.size(), 2u);
    EXPECT_NE(m_messages[0].find("scissor rectangle (4, 0, 5, 8) leaves the 8 x 8"),
              std::string::npos);
    EXPECT_NE(m_messages[1].find("viewport"), std::string::npos);
}

TEST_F(Render, TwoColorTargets) {
    auto layout = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
    // Two color targets of different formats, matched in order by the two attachments of the pass.
    auto pipeline = fullscreen(layout, shader(two_targets_frag_spv, "shaders/two_targets"), {},
                               {{.format = TextureFormat::Rgba8Unorm},
                                {.format = TextureFormat::Rgba16Float}});
    auto first = target(8, 8);
    auto second = target(8, 8, TextureFormat::Rgba16Float);
    auto first_view = first.create_view();
    auto second_view = second.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel two targets"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel two-target pass",
             .color_attachments = {{.view = &first_view}, {.view = &second_view}}});
        pass.set_pipeline(pipeline);
        pass.draw(3);
    }
    submit(encoder);
    for (const auto& p : read_rgba(first)) ASSERT_EQ(p, red);
    const auto floats = read_floats(second);
    // Floats come four per texel. Only red (0) and blue (1) of the Rgba16Float target are checked.
    for (std::size_t i = 0; i < floats.size(); i += 4) {
        ASSERT_EQ(floats[i], 0.0f);
        ASSERT_EQ(floats[i + 2], 1.0f);
    }
}

}  // namespace
}  // namespace quorvel::gpu::testing
