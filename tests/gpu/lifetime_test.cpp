/*
 * Checks when queue writes, dropped objects, occlusion queries and buffer mappings take effect
 * relative to submits, polls and begin_frame. The Lifetime fixture builds a fullscreen pipeline
 * whose fragment colour comes from a uniform buffer bound at group 0. Its fill helper records one
 * pass that draws that colour into a texture. Each test interleaves recording, writing and
 * submitting in a chosen order, then reads the targets back with read_rgba, whose poll(Wait) lets
 * the work finish. Tests of misuse set m_expect_messages, so that validation messages are
 * collected and counted instead of failing the test.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "gpu_fixture.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/uniform_color_frag.h"

namespace quorvel::gpu::testing {
namespace {

// A uniform channel of 1.0 reads back as 255 in the rgba8unorm targets.
constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba blue{0, 0, 255, 255};

class Lifetime : public GpuTest {
protected:
    // A pipeline that fills its target with the colour of a uniform buffer (group 0).
    struct UniformFill {
        // Kept alongside the pipeline because tests create their bind groups from this layout.
        BindGroupLayout group_layout;
        PipelineLayout layout;
        RenderPipeline pipeline;
    };

    UniformFill uniform_fill() {
        auto group_layout = must(device().create_bind_group_layout(
            {.label = "Quorvel colour layout",
             .entries = {{0, ShaderStage::Fragment, BufferBindingLayout{}}}}));
        auto layout = must(device().create_pipeline_layout(
            {.label = "Quorvel colour pipeline layout", .bind_group_layouts = {&group_layout}}));
        // The shader modules are locals; only the three members are returned to the caller.
        auto vertex = shader(fullscreen_vert_spv, "shaders/fullscreen");
        auto fragment = shader(uniform_color_frag_spv, "shaders/uniform_color");
        auto pipeline = must(device().create_render_pipeline(
            {.label = "Quorvel colour pipeline",
             .layout = &layout,
             .vertex = {.module = &vertex},
             .fragment = FragmentState{.module = &fragment,
                                       .targets = {{.format = TextureFormat::Rgba8Unorm}}}}));
        // Every member is moved out, because the struct's members are objects that are held
        // directly.
        return {std::move(group_layout), std::move(layout), std::move(pipeline)};
    }

    // The view is local, yet the pass still refers to it after this function returns; the
    // live-objects test shows that a recorded pass keeps its view alive.
    void fill(CommandEncoder& encoder, const Texture& texture, const UniformFill& fill,
              const BindGroup& group) {
        auto view = texture.create_view();
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel fill pass", .color_attachments = {{.view = &view}}});
        pass.set_pipeline(fill.pipeline);
        pass.set_bind_group(0, group);
        // Three vertices with no vertex buffer bound; the vertex shader alone places them.
        pass.draw(3);
    }
};

// Four floats make 16 bytes, the size of the uniform buffers and of their bind-group binding.
std::vector<float> rgba(float r, float g, float b) { return {r, g, b, 1.0f}; }

// Expected order: the red write is carried by the first submit, the green write by the second, and
// the blue write by the submit of early. So a submit sees the writes made before it, whenever its
// encoder was recorded.
TEST_F(Lifetime, QueueWritesLandBeforeLaterSubmitsOnly) {
    const auto fill_state = uniform_fill();
    auto color = must(device().create_buffer({.label = "Quorvel colour",
                                              .size = 16,
                                              .usage = BufferUsage::Uniform |
                                                       BufferUsage::CopyDst}));
    auto group = must(device().create_bind_group(
        {.label = "Quorvel colour bind group",
         .layout = &fill_state.group_layout,
         .entries = {{0, BufferBinding{.buffer = &color}}}}));
    // Three 4x4 targets: first, second and third.
    auto first = target(4, 4), second = target(4, 4), third = target(4, 4);

    // Recorded before the write that precedes its submit: it still sees that write.
    auto early = device().create_command_encoder({.label = "Quorvel early encoder"});
    fill(early, third, fill_state, group);

    queue().write_buffer(color, 0, bytes_of(rgba(1, 0, 0)));
    auto encoder = device().create_command_encoder({.label = "Quorvel first frame"});
    fill(encoder, first, fill_state, group);
    submit(encoder);
    // The first frame may still be running: this write must not reach it.
    queue().write_buffer(color, 0, bytes_of(rgba(0, 1, 0)));
    auto next = device().create_command_encoder({.label = "Quorvel second frame"});
    fill(next, second, fill_state, group);
    submit(next);
    queue().write_buffer(color, 0, bytes_of(rgba(0, 0, 1)));
    submit(early);

    for (const auto& p : read_rgba(first)) ASSERT_EQ(p, red);
    for (const auto& p : read_rgba(second)) ASSERT_EQ(p, green);
    for (const auto& p : read_rgba(third)) ASSERT_EQ(p, blue);
}

// Two cases: objects dropped after their frame is submitted, and objects dropped before it is even
// submitted. In both, the draw must still see the colour.
TEST_F(Lifetime, ObjectsDroppedWhileInUseLiveUntilTheirWorkEnds) {
    const auto fill_state = uniform_fill();
    auto result = target(4, 4);
    auto other = target(4, 4);
    {
        // Dropped after submit, while the frame may still run.
        auto color = must(device().create_buffer_init({.label = "Quorvel short-lived colour",
                                                       .contents = bytes_of(rgba(0, 1, 0)),
                                                       .usage = BufferUsage::Uniform}));
        auto group = must(device().create_bind_group(
            {.label = "Quorvel short-lived bind group",
             .layout = &fill_state.group_layout,
             .entries = {{0, BufferBinding{.buffer = &color}}}}));
        auto encoder = device().create_command_encoder({.label = "Quorvel in-flight frame"});
        fill(encoder, result, fill_state, group);
        submit(encoder);
    }
    // Held in an optional so that the encoder outlives the block that drops its buffer and bind
    // group.
    std::optional<CommandEncoder> pending;
    {
        // Dropped before the commands that use them are even submitted.
        auto color = must(device().create_buffer_init({.label = "Quorvel unsubmitted colour",
                                                       .contents = bytes_of(rgba(0, 0, 1)),
                                                       .usage = BufferUsage::Uniform}));
        auto group = must(device().create_bind_group(
            {.label = "Quorvel unsubmitted bind group",
             .layout = &fill_state.group_layout,
             .entries = {{0, BufferBinding{.buffer = &color}}}}));
        pending.emplace(device().create_command_encoder({.label = "Quorvel later frame"}));
        fill(*pending, other, fill_state, group);
    }
    device().begin_frame();
    submit(*pending);
    device().begin_frame();
    // Green and blue can only appear if the dropped buffers were kept until their frames ran.
    for (const auto& p : read_rgba(result)) ASSERT_EQ(p, green);
    for (const auto& p : read_rgba(other)) ASSERT_EQ(p, blue);
    // An encoder dropped without submitting gives everything back too.
    auto color = must(device().create_buffer_init({.label = "Quorvel dropped colour",
                                                   .contents = bytes_of(rgba(1, 0, 0)),
                                                   .usage = BufferUsage::Uniform}));
    auto dropped = device().create_command_encoder({.label = "Quorvel dropped encoder"});
    fill(dropped, other, fill_state,
         must(device().create_bind_group({.label = "Quorvel dropped bind group",
                                          .layout = &fill_state.group_layout,
                                          .entries = {{0, BufferBinding{.buffer = &color}}}})));
}

// The depth is cleared to 0.5. The near pipeline places its triangle at 0.25, which passes
// LessEqual. The far pipeline places it at 0.75, which fails. Neither writes depth, so the second
// draw is still tested against 0.5.
TEST_F(Lifetime, OcclusionQueriesResolvedAndMappedAFrameLater) {
    auto depth = target(16, 16, TextureFormat::Depth32Float);
    auto depth_view = depth.create_view();
    auto layout = must(device().create_pipeline_layout({.label = "Quorvel empty layout"}));
    auto vertex = shader(fullscreen_vert_spv, "shaders/fullscreen");
    const auto depth_only = [&](float z) {
        return must(device().create_render_pipeline(
            {.label = "Quorvel occlusion pipeline",
             .layout = &layout,
             .vertex = {.module = &vertex, .constants = {{0, z}}},
             .depth_stencil = DepthStencilState{.depth_write_enabled = false,
                                                .depth_compare = CompareFunction::LessEqual}}));
    };
    auto near = depth_only(0.25f);
    auto far = depth_only(0.75f);
    // Three queries resolve into three 64-bit counts: 3 * 8 = 24 bytes for the resolve buffer and
    // for the read-back buffer.
    auto queries = must(device().create_query_set({.label = "Quorvel queries", .count = 3}));
    auto resolve = must(device().create_buffer({.label = "Quorvel query resolve",
                                                .size = 24,
                                                .usage = BufferUsage::QueryResolve |
                                                         BufferUsage::CopySrc}));
    auto readback = must(device().create_buffer({.label = "Quorvel query readback",
                                                 .size = 24,
                                                 .usage = BufferUsage::MapRead |
                                                          BufferUsage::CopyDst}));

    auto encoder = device().create_command_encoder({.label = "Quorvel occlusion frame"});
    {
        // This pass only clears the depth to 0.5 and draws nothing.
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel depth clear",
             .depth_stencil_attachment = {{.view = &depth_view, .depth_clear_value = 0.5f}}});
    }
    {
        // The pass only tests against the depth it loads; query 2 is never begun.
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel occlusion pass",
             .depth_stencil_attachment = {{.view = &depth_view, .depth_load_op = LoadOp::Load}},
             .occlusion_query_set = &queries});
        pass.set_pipeline(near);
        pass.begin_occlusion_query(0);
        pass.draw(3);
        pass.end_occlusion_query();
        pass.set_pipeline(far);
        pass.begin_occlusion_query(1);
        pass.draw(3);
        pass.end_occlusion_query();
    }
    // All three queries are resolved, including query 2, which was never begun.
    encoder.resolve_query_set(queries, 0, 3, resolve, 0);
    encoder.copy_buffer_to_buffer(resolve, 0, readback, 0, 24);
    submit(encoder);

    std::optional<MapStatus> status;
    // The map is requested after the submit.
    readback.map_async(MapMode::Read, 0, 24, [&](MapStatus s) { status = s; });
    EXPECT_FALSE(status) << "completion only comes from a later poll";
    // The next frame polls without waiting; the result arrives at the latest once it is done.
    auto next = device().create_command_encoder({.label = "Quorvel next frame"});
    {
        auto pass = next.begin_render_pass(
            {.label = "Quorvel next pass",
             .depth_stencil_attachment = {{.view = &depth_view}}});
    }
    submit(next);
    // A non-blocking poll. The test then requires the callback to have run by the time
    // begin_frame(1) returns.
    device().poll(PollType::Poll);
    device().begin_frame(1);
    ASSERT_EQ(status, MapStatus::Success);
    std::uint64_t counts[3];
    const auto range = readback.mapped_range(0, 24);
    ASSERT_EQ(range.size(), 24u);
    std::memcpy(counts, range.data(), 24);
    readback.unmap();
    // The target is 16x16, so 256 samples pass when one texel is one sample.
    EXPECT_EQ(counts[0], 16u * 16u) << "every sample of the near quad passes";
    EXPECT_EQ(counts[1], 0u) << "the far quad is hidden";
    EXPECT_EQ(counts[2], 0u) << "a query never written reads as zero";
}

// A queue write reaches the GPU only with a later submit, and a map request made before that
// submit waits for it.
TEST_F(Lifetime, MappingWaitsForAQueueWriteNotYetSubmitted) {
    auto readback = must(device().create_buffer({.label = "Quorvel written readback",
                                                 .size = 16,
                                                 .usage = BufferUsage::MapRead |
                                                          BufferUsage::CopyDst}));
    // The buffer is MapRead | CopyDst, so it can take the queue write and be mapped afterwards.
    queue().write_buffer(readback, 0, bytes_of(rgba(1, 2, 3)));
    std::optional<MapStatus> status;
    readback.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
    device().poll(PollType::Wait);
    EXPECT_FALSE(status) << "the write is not submitted yet";
    // An empty submit is enough to carry the pending write.
    must(queue().submit(std::vector<CommandBuffer>{}));  // carries the queue writes
    device().poll(PollType::Wait);
    ASSERT_EQ(status, MapStatus::Success);
    std::vector<float> values(4);
    std::memcpy(values.data(), readback.mapped_range().data(), 16);
    // Four floats, 1, 2, 3 and 1, fill the 16-byte buffer exactly.
    EXPECT_EQ(values, rgba(1, 2, 3));
    readback.unmap();
}

// The first part shows that unmapping before the poll aborts a pending map. The second part makes
// two deliberate errors and counts the validation messages each one produces.
TEST_F(Lifetime, MappingCanBeAbortedAndMisuseIsReported) {
    auto readback = must(device().create_buffer({.label = "Quorvel readback",
                                                 .size = 16,
                                                 .usage = BufferUsage::MapRead |
                                                          BufferUsage::CopyDst}));
    std::optional<MapStatus> status;
    readback.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
    readback.unmap();
    device().poll(PollType::Wait);
    EXPECT_EQ(status, MapStatus::Aborted);

    m_expect_messages = true;
    auto uniform = must(device().create_buffer(
        {.label = "Quorvel small uniform", .size = 16, .usage = BufferUsage::Uniform |
                                                                BufferUsage::CopyDst}));
    // Writing 16 bytes at offset 8 runs to byte 24 of a 16-byte buffer, which gives one message
    // naming the buffer's label.
    queue().write_buffer(uniform, 8, bytes_of(rgba(1, 1, 1)));
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("Quorvel small uniform"), std::string::npos) << m_messages[0];
    status.reset();
    // This buffer lacks MapRead usage, so the request ends Aborted with no poll at all and adds a
    // second message.
    uniform.map_async(MapMode::Read, 0, 16, [&](MapStatus s) { status = s; });
    EXPECT_EQ(status, MapStatus::Aborted);
    EXPECT_EQ(m_messages.size(), 2u);
}

}  // namespace
}  // namespace quorvel::gpu::testing
