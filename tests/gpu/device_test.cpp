/*
 * Exercises adapter selection, the range allocator, the device's object counters and real drawing
 * on the software Vulkan driver. The adapter and allocator tests need no device. The Device tests
 * use GpuTest, which gives each test its own instance and device: they record passes on a command
 * encoder, submit them and read the target back. Every pass is either closed by its block or ended
 * with end() before its encoder is submitted. The triangle test draws through colored_pipeline,
 * which takes one per-vertex buffer for position and colour and one per-instance buffer for an
 * offset.
 */
#include <array>
#include <cstdlib>
#include <span>

#include <gtest/gtest.h>

#include "gpu/detail/range_allocator.h"
#include "gpu_fixture.h"
#include "shaders/colored_frag.h"
#include "shaders/colored_vert.h"

namespace quorvel::gpu::testing {
namespace {

// Expected texels: the triangle pass clears to {0, 0, 0, 1}, which reads back as black in
// rgba8unorm, and the front triangle's vertex colour reads back as red.
constexpr Rgba black{0, 0, 0, 255};
constexpr Rgba red{255, 0, 0, 255};

// The driver is pinned before Instance::create, so the only adapter on offer is the software one.
// Refuse must then fail with NoAdapter rather than fall back to that adapter. The allowed adapter
// must report the cube-array feature, which the fixture's request_device requires.
TEST(Adapter, SoftwareAdapterIsRefusedUnlessAllowed) {
    use_software_driver();
    auto instance = Instance::create({});
    if (!instance) GTEST_SKIP() << "no Vulkan: " << instance.error().message();
    const auto refused = instance->request_adapter({.software = SoftwareAdapter::Refuse});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<NoAdapter>()) << refused.error().message();
    const auto allowed = instance->request_adapter({.software = SoftwareAdapter::Allow});
    ASSERT_TRUE(allowed) << allowed.error().message();
    EXPECT_TRUE(allowed->info().software);
    EXPECT_TRUE(allowed->features().texture_cube_array);
    EXPECT_GE(allowed->limits().max_texture_dimension_2d, 4096u);
}

// Trace: a takes [0, 100); b needs 256-alignment, so it takes [256, 356); c is 4-aligned and 100
// is a multiple of 4, so it fits in the gap at [100, 150).
TEST(RangeAllocator, AlignsSplitsAndMergesRanges) {
    detail::RangeAllocator ranges{1024};
    const auto a = ranges.allocate(100, 1);
    const auto b = ranges.allocate(100, 256);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, 0u);
    EXPECT_EQ(*b, 256u);  // aligned past a, leaving a gap
    const auto c = ranges.allocate(50, 4);  // fits in the gap
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, 100u);
    // No 1024-byte contiguous run is free while a, b and c are held.
    EXPECT_FALSE(ranges.allocate(1024, 1));
    // Offset 257 was never the start of a handed-out range, so the free is rejected.
    EXPECT_FALSE(ranges.free(b.value() + 1, 10)) << "a range never handed out";
    EXPECT_TRUE(ranges.free(*a, 100));
    EXPECT_FALSE(ranges.free(*a, 100)) << "freed twice";
    EXPECT_TRUE(ranges.free(*b, 100));
    EXPECT_TRUE(ranges.free(*c, 50));
    EXPECT_TRUE(ranges.unused());
    // Everything merged back into one range.
    const auto whole = ranges.allocate(1024, 1024);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*whole, 0u);
    // A zero-size request is refused.
    EXPECT_FALSE(ranges.allocate(0, 1));
    EXPECT_FALSE(ranges.allocate(8, 3)) << "alignment not a power of two";
}

// Fixture alias, so that these tests are reported as Device.*.
class Device : public GpuTest {};

// The pass records nothing but its clear. Clear channels are 0..1 floats, so green 1.0 is stored
// as 255 in each of the 64 * 64 = 4096 texels.
TEST_F(Device, ClearsAndReadsBack) {
    auto texture = target(64, 64);
    auto view = texture.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel clear test"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel clear pass",
             .color_attachments = {{.view = &view, .clear_value = {0.0, 1.0, 0.0, 1.0}}}});
    }
    submit(encoder);
    const auto pixels = read_rgba(texture);
    ASSERT_EQ(pixels.size(), 64u * 64u);
    for (const auto& p : pixels) ASSERT_EQ(p, (Rgba{0, 255, 0, 255}));
}

// created_objects only ever increases, so the test compares it against its value at the start.
TEST_F(Device, CountsTheObjectsItMakesButNotCommandsOrWrites) {
    const auto start = device().created_objects();
    auto buffer = must(device().create_buffer(
        {.label = "Quorvel counted buffer",
         .size = 16,
         .usage = BufferUsage::CopyDst | BufferUsage::Uniform}));
    auto texture = target(4, 4);
    const auto view = texture.create_view();
    // The three objects are the buffer, the texture from target() and its view.
    EXPECT_EQ(device().created_objects(), start + 3);
    // Recording and submitting work, and writing what exists, makes no object.
    const std::array<float, 4> zeros{};
    queue().write_buffer(buffer, 0, std::as_bytes(std::span{zeros}));
    auto encoder = device().create_command_encoder({.label = "Quorvel counted frame"});
    // The pass is ended at once and draws nothing; only its attachment load and store happen.
    encoder.begin_render_pass(
        {.label = "Quorvel counted pass", .color_attachments = {{.view = &view}}}).end();
    submit(encoder);
    EXPECT_EQ(device().created_objects(), start + 3);
}

// Unlike created_objects, live_objects falls again once an object is released.
TEST_F(Device, LiveObjectsLastUntilTheirOwnersAndUnsubmittedWorkLetGo) {
    const auto start = device().live_objects();
    // Held in optionals so that they can be dropped in the middle of the test while the encoder
    // still refers to them.
    auto texture = std::optional{target(4, 4)};
    auto view = std::optional{texture->create_view()};
    EXPECT_EQ(device().live_objects(), start + 2);
    auto encoder = device().create_command_encoder({.label = "Quorvel live frame"});
    encoder
        .begin_render_pass(
            {.label = "Quorvel live pass", .color_attachments = {{.view = &*view}}})
        .end();
    view.reset();
    texture.reset();
    // The recorded pass keeps the view, and the view keeps the texture, so resetting the optionals
    // releases nothing yet.
    EXPECT_EQ(device().live_objects(), start + 2) << "the recorded pass still holds both";
    submit(encoder);
    // By the time submit returns, the test expects both objects to be gone, with no poll in
    // between.
    EXPECT_EQ(device().live_objects(), start);
}

// 12 bytes of position followed by 4 bytes of colour make sizeof 16. The colour attribute's offset
// of 12 and the array stride both depend on this layout.
struct Vertex {
    float x, y, z;
    std::uint8_t color[4];
};

// A pipeline drawing the colored vertex layout into one rgba8unorm target.
RenderPipeline colored_pipeline(gpu::Device& device, const ShaderModule& vs,
                                const ShaderModule& fs, const PipelineLayout& layout,
                                PrimitiveState primitive = {},
                                std::optional<DepthStencilState> depth = std::nullopt) {
    // Slot 0 advances per vertex and feeds locations 0 and 1. Slot 1 advances per instance with an
    // 8-byte stride and feeds location 2. These locations must match the inputs of the shaders
    // passed in.
    return must(device.create_render_pipeline(
        {.label = "Quorvel colored pipeline",
         .layout = &layout,
         .vertex = {.module = &vs,
                    .buffers = {{.array_stride = sizeof(Vertex),
                                 .attributes = {{VertexFormat::Float32x3, 0, 0},
                                                {VertexFormat::Unorm8x4, 12, 1}}},
                                {.array_stride = 8,
                                 .step_mode = VertexStepMode::Instance,
                                 .attributes = {{VertexFormat::Float32x2, 0, 2}}}}},
         .primitive = primitive,
         .depth_stencil = depth,
         .fragment = FragmentState{.module = &fs, .targets = {{.format = TextureFormat::Rgba8Unorm}}}}));
}

// Front faces are counter-clockwise and back faces are culled, so only the first triangle may be
// drawn.
TEST_F(Device, TriangleLandsWhereClipSpaceYUpPutsIt) {
    // Counter-clockwise in y-up clip space, covering the top-left corner of the target.
    const std::vector<Vertex> vertices{{-1, 1, 0, {255, 0, 0, 255}},
                                       {-1, 0, 0, {255, 0, 0, 255}},
                                       {0, 1, 0, {255, 0, 0, 255}}};
    // The same triangle wound clockwise, over the bottom-right corner: culled as a back face.
    const std::vector<Vertex> back{{1, -1, 0, {0, 0, 255, 255}},
                                   {0, -1, 0, {0, 0, 255, 255}},
                                   {1, 0, 0, {0, 0, 255, 255}}};
    // One zero offset for slot 1, so neither triangle is moved.
    const std::vector<float> no_offset{0.0f, 0.0f};
    auto front_buffer = must(device().create_buffer_init(
        {.label = "Quorvel front", .contents = bytes_of(vertices), .usage = BufferUsage::Vertex}));
    auto back_buffer = must(device().create_buffer_init(
        {.label = "Quorvel back", .contents = bytes_of(back), .usage = BufferUsage::Vertex}));
    auto offsets = must(device().create_buffer_init(
        {.label = "Quorvel offsets", .contents = bytes_of(no_offset), .usage = BufferUsage::Vertex}));
    auto vs = shader(colored_vert_spv, "Quorvel colored vertex");
    auto fs = shader(colored_frag_spv, "Quorvel colored fragment");
    auto layout = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
    auto pipeline = colored_pipeline(device(), vs, fs, layout,
                                     {.front_face = FrontFace::Ccw, .cull_mode = CullMode::Back});

    auto texture = target(64, 64);
    auto view = texture.create_view();
    auto encoder = device().create_command_encoder({.label = "Quorvel triangle test"});
    {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel triangle pass",
             .color_attachments = {{.view = &view, .clear_value = {0, 0, 0, 1}}}});
        pass.set_pipeline(pipeline);
        // Slot 1 is bound once and stays bound across both draws; only slot 0 is swapped.
        pass.set_vertex_buffer(1, offsets);
        pass.set_vertex_buffer(0, front_buffer);
        pass.draw(3);
        pass.set_vertex_buffer(0, back_buffer);
        pass.draw(3);
    }
    submit(encoder);
    const auto pixels = read_rgba(texture);
    // Texels come back row 0 first and tightly packed, so the index is y * 64 + x.
    const auto at = [&](int x, int y) { return pixels[std::size_t(y) * 64 + std::size_t(x)]; };
    EXPECT_EQ(at(0, 0), red) << "texel row 0 is the top of clip space";
    // Pixel (10, 10) samples clip x = -1 + 10.5/32 ≈ -0.67 and y = 1 - 10.5/32 ≈ 0.67. This lies
    // inside the triangle, since 0.67 ≥ x + 1 ≈ 0.33.
    EXPECT_EQ(at(10, 10), red);
    // Clip x ≈ 0.27 here, which is right of the triangle's x ≤ 0.
    EXPECT_EQ(at(40, 10), black);
    // Clip y ≈ -0.27 here, which is below the triangle's y ≥ 0.
    EXPECT_EQ(at(10, 40), black);
    EXPECT_EQ(at(63, 63), black) << "the clockwise triangle is culled";
    // Nothing is drawn in the bottom-left quadrant, so it keeps the clear colour.
    EXPECT_EQ(at(0, 63), black);
}

}  // namespace
}  // namespace quorvel::gpu::testing
