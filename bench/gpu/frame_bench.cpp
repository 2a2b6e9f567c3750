/*
 * Times whole 640 × 480 frames on a software Vulkan driver in three cases: a frame that only
 * clears, a thousand draws of a small grid mesh, and a full-screen pass sampling a texture.
 * scene() lazily builds one device with its targets, buffers, pipelines and bind group and keeps
 * them for the whole process. frame() records a pass that clears colour and depth, adds that
 * case's work and submits. It then blocks until the GPU is idle, so each timed frame includes the
 * GPU's work. run() reports frames per second and the ratio to the clear-only frame.
 */
#include <cmath>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "gpu/device.h"
#include "shaders/fullscreen_vert.h"
#include "shaders/mesh_frag.h"
#include "shaders/mesh_vert.h"
#include "shaders/sample_frag.h"

namespace quorvel {
namespace {

using namespace gpu;

// Unwraps a gpu result, or throws std::runtime_error with the error's message.
template <typename T>
T must(std::expected<T, Error> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}

constexpr std::uint32_t width = 640;
constexpr std::uint32_t height = 480;

// One device on the software driver and everything the frames draw, made once per process.
struct Scene {
    // Aggregate-initialized at the end of scene() in exactly this member order, so reordering the
    // fields means reordering that list. Members are destroyed in reverse, so the instance and
    // device outlive every object made from them.
    Instance instance;
    Device device;
    Texture target;
    TextureView target_view;
    Texture depth;
    TextureView depth_view;
    Buffer mesh;
    Buffer indices;
    // Index count from grid_indices: 36 quads × 6 = 216.
    std::uint32_t index_count;
    // A layout with no bind groups, used by the mesh pipeline, which reads only its vertex buffer.
    PipelineLayout empty_layout;
    RenderPipeline mesh_pipeline;
    Texture source;
    TextureView source_view;
    Sampler sampler;
    BindGroupLayout source_layout;
    BindGroup source_group;
    PipelineLayout source_pipeline_layout;
    RenderPipeline fullscreen_pipeline;
};

// An icosphere-sized mesh: a 6 x 6 grid of quads, 72 triangles.
std::vector<float> grid_vertices() {
    // 7 × 7 = 49 vertices with x and y in [0, 1] and z at 0.5. Each has three floats, matching the
    // 12-byte stride of the mesh pipeline.
    std::vector<float> out;
    for (int y = 0; y <= 6; ++y)
        for (int x = 0; x <= 6; ++x)
            out.insert(out.end(), {x / 6.0f, y / 6.0f, 0.5f});
    return out;
}

std::vector<std::uint32_t> grid_indices() {
    std::vector<std::uint32_t> out;
    for (std::uint32_t y = 0; y < 6; ++y)
        for (std::uint32_t x = 0; x < 6; ++x) {
            // i is a quad's top-left vertex in a row of seven: i + 1 is to its right, i + 7 below
            // it and i + 8 diagonal. For y = 1, x = 2, i = 9 gives 9, 10, 17, 9, 17, 16.
            const std::uint32_t i = y * 7 + x;
            out.insert(out.end(), {i, i + 1, i + 8, i, i + 8, i + 7});
        }
    return out;
}

Scene& scene() {
    // A filled optional returns at once, so the setup below runs only on the first call in the
    // process.
    static std::optional<Scene> made;
    if (made) return *made;
    // With overwrite 0, a VK_ICD_FILENAMES already in the environment is kept; otherwise the
    // loader is pointed at this manifest path.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    auto instance = must(Instance::create({}));
    // Allow lets request_adapter return a software adapter.
    auto adapter = must(instance.request_adapter({.software = SoftwareAdapter::Allow}));
    auto device = must(adapter.request_device({.label = "Quorvel bench device"}));
    auto target = must(device.create_texture(
        {.label = "Quorvel bench target",
         .size = {width, height, 1},
         .format = TextureFormat::Bgra8Unorm,
         .usage = TextureUsage::RenderAttachment}));
    auto target_view = target.create_view();
    auto depth = must(device.create_texture({.label = "Quorvel bench depth",
                                             .size = {width, height, 1},
                                             .format = TextureFormat::Depth32Float,
                                             .usage = TextureUsage::RenderAttachment}));
    auto depth_view = depth.create_view();
    const auto vertices = grid_vertices();
    const auto indices = grid_indices();
    auto mesh = must(device.create_buffer_init({.label = "Quorvel bench mesh",
                                                .contents = std::as_bytes(std::span{vertices}),
                                                .usage = BufferUsage::Vertex}));
    auto index_buffer = must(device.create_buffer_init(
        {.label = "Quorvel bench indices",
         .contents = std::as_bytes(std::span{indices}),
         .usage = BufferUsage::Index}));
    auto empty_layout = must(device.create_pipeline_layout({.label = "Quorvel bench layout"}));
    auto mesh_vs = must(device.create_shader_module({.label = "mesh.vert", .spirv = mesh_vert_spv}));
    auto mesh_fs = must(device.create_shader_module({.label = "mesh.frag", .spirv = mesh_frag_spv}));
    auto mesh_pipeline = must(device.create_render_pipeline(
        {.label = "Quorvel bench mesh pipeline",
         .layout = &empty_layout,
         .vertex = {.module = &mesh_vs,
                    .buffers = {{.array_stride = 12,
                                 .attributes = {{VertexFormat::Float32x3, 0, 0}}}}},
         .primitive = {.cull_mode = CullMode::Back},
         .depth_stencil = DepthStencilState{.depth_write_enabled = true,
                                            .depth_compare = CompareFunction::LessEqual},
         .fragment = FragmentState{.module = &mesh_fs,
                                   .targets = {{.format = TextureFormat::Bgra8Unorm}}}}));

    // 640 × 480 × 4 = 1,228,800 bytes, four per texel.
    std::vector<std::byte> pixels(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = std::byte(i * 7 % 251);
    auto source = must(device.create_texture_with_data({.label = "Quorvel bench source",
                                                        .size = {width, height, 1},
                                                        .usage = TextureUsage::TextureBinding},
                                                       pixels));
    auto source_view = source.create_view();
    auto sampler = must(device.create_sampler({.label = "Quorvel bench sampler",
                                               .mag_filter = FilterMode::Linear,
                                               .min_filter = FilterMode::Linear}));
    // Binding 0 is the texture and binding 1 the sampler, both for the fragment stage. They match
    // the bind group entries below, which supply the view and the sampler.
    auto source_layout = must(device.create_bind_group_layout(
        {.label = "Quorvel bench source layout",
         .entries = {{0, ShaderStage::Fragment, TextureBindingLayout{}},
                     {1, ShaderStage::Fragment, SamplerBindingLayout{}}}}));
    auto source_group = must(device.create_bind_group({.label = "Quorvel bench source group",
                                                       .layout = &source_layout,
                                                       .entries = {{0, &source_view},
                                                                   {1, &sampler}}}));
    auto source_pipeline_layout = must(device.create_pipeline_layout(
        {.label = "Quorvel bench source pipeline layout",
         .bind_group_layouts = {&source_layout}}));
    auto fullscreen_vs = must(
        device.create_shader_module({.label = "fullscreen.vert", .spirv = fullscreen_vert_spv}));
    auto sample_fs =
        must(device.create_shader_module({.label = "sample.frag", .spirv = sample_frag_spv}));
    // No vertex buffers are declared, so the full-screen pass's draw(3) issues three vertices with
    // no buffer bound.
    auto fullscreen_pipeline = must(device.create_render_pipeline(
        {.label = "Quorvel bench full-screen pipeline",
         .layout = &source_pipeline_layout,
         .vertex = {.module = &fullscreen_vs},
         .fragment = FragmentState{.module = &sample_fs,
                                   .targets = {{.format = TextureFormat::Bgra8Unorm}}}}));
    // The arguments follow Scene's field order; index_count is narrowed from the vector's size.
    made.emplace(Scene{std::move(instance), std::move(device), std::move(target),
                       std::move(target_view), std::move(depth), std::move(depth_view),
                       std::move(mesh), std::move(index_buffer),
                       static_cast<std::uint32_t>(indices.size()), std::move(empty_layout),
                       std::move(mesh_pipeline), std::move(source), std::move(source_view),
                       std::move(sampler), std::move(source_layout), std::move(source_group),
                       std::move(source_pipeline_layout), std::move(fullscreen_pipeline)});
    return *made;
}

// Clear records only the clearing pass, which every frame has and which is the floor.
enum class Work { Clear, Draws, Fullscreen };

// Records, submits and waits for one 640 x 480 frame.
void frame(Work work) {
    auto& s = scene();
    s.device.begin_frame(1);
    auto encoder = s.device.create_command_encoder({.label = "Quorvel bench frame"});
    {
        // Colour is cleared to opaque black each frame, and depth is attached so the mesh
        // pipeline's depth test has a target.
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel bench pass",
             .color_attachments = {{.view = &s.target_view, .clear_value = {0, 0, 0, 1}}},
             .depth_stencil_attachment = {{.view = &s.depth_view}}});
        if (work == Work::Draws) {
            pass.set_pipeline(s.mesh_pipeline);
            pass.set_vertex_buffer(0, s.mesh);
            pass.set_index_buffer(s.indices);
            // A thousand separate draws of all 216 indices, one instance each, with the loop index
            // passed as the last argument.
            for (std::uint32_t i = 0; i < 1000; ++i) pass.draw_indexed(s.index_count, 1, 0, 0, i);
        }
    }
    if (work == Work::Fullscreen) {
        auto pass = encoder.begin_render_pass(
            {.label = "Quorvel bench full-screen pass",
             .color_attachments = {{.view = &s.target_view, .load_op = LoadOp::Load}}});
        pass.set_pipeline(s.fullscreen_pipeline);
        pass.set_bind_group(0, s.source_group);
        pass.draw(3);
    }
    // A failed submit throws, ending the benchmark instead of timing work that never ran.
    if (!s.device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
    // Waiting here makes each frame's time include the GPU's work and keeps frames from queuing up
    // behind each other.
    s.device.poll(PollType::Wait);
}

void run(benchmark::State& state, Work work) {
    for (auto _ : state) frame(work);
    // kIsRate divides the iteration count by the elapsed time: 500 frames in 2 s gives 250 fps.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    // The floor: a frame that only clears the same target.
    state.counters["x_floor"] = bench::median_ns([&] { frame(work); }) /
                                bench::median_ns([] { frame(Work::Clear); });
}

void BM_ClearOnlyFrame(benchmark::State& state) { run(state, Work::Clear); }
void BM_ThousandDrawsOfASmallMesh(benchmark::State& state) { run(state, Work::Draws); }
void BM_FullscreenPass(benchmark::State& state) { run(state, Work::Fullscreen); }
// Real time is used because the time spent waiting in poll for the driver's work may not show as
// the thread's CPU time.
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ThousandDrawsOfASmallMesh)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FullscreenPass)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
