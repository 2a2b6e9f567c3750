/*
 * Times one GPU frame on a software Vulkan driver that clears a 1280 x 720 target, either alone or
 * followed by painting a fixed GUI frame through the Painter. bench_state builds the device,
 * target, GUI context and painter on first use. It lays out a single frame of clipped shapes and
 * checks its vertex and command counts before any timing, and every later frame repaints that same
 * draw data. run makes one warm-up frame, times frames in the loop, and then reports objects
 * created per frame, frames per second, and the ratio to a clear-only frame.
 */
#include <cstdlib>
#include <optional>
#include <stdexcept>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "bench_util.h"
#include "gpu/device.h"
#include "gui/context.h"
#include "gui/painter.h"

namespace quorvel {
namespace {

using bench::must;

constexpr std::uint32_t width = 1280;
constexpr std::uint32_t height = 720;
// At 1280 x 720 the 20 x 10 grid gives cells of 64 x 72 pixels, and each cell's own clip rectangle
// keeps its shapes in a separate draw command.
constexpr int columns = 20, rows = 10;  // 200 clip rectangles: 200 draw commands

// One device on the software driver, a 1280 x 720 target, and a GUI frame laid out once:
// in each of 200 cells, clipped to the cell, five rectangles and a pentagon (25 vertices).
struct Bench {
    gpu::Instance instance;
    gpu::Device device;
    gpu::Texture target;
    gpu::TextureView target_view;
    gui::GuiContext gui;
    gui::Painter painter;
};

Bench& bench_state() {
    // The first call builds and lays out everything, and later calls return the same Bench, so the
    // layout and its checks run once per process.
    static std::optional<Bench> made;
    if (made) return *made;
    // An overwrite flag of 0 keeps any ICD path already set in the environment; otherwise the
    // Vulkan loader is pointed at the software driver's file.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    auto instance = must(gpu::Instance::create({}));
    auto adapter = must(instance.request_adapter({.software = gpu::SoftwareAdapter::Allow}));
    auto device = must(adapter.request_device({.label = "Quorvel GUI bench device"}));
    auto target = must(device.create_texture({.label = "Quorvel GUI bench target",
                                              .size = {width, height, 1},
                                              .format = gpu::TextureFormat::Bgra8Unorm,
                                              .usage = gpu::TextureUsage::RenderAttachment}));
    auto target_view = target.create_view();
    auto gui = must(gui::GuiContext::create());
    auto painter = must(gui::Painter::create(device, gpu::TextureFormat::Bgra8Unorm));
    made.emplace(Bench{std::move(instance), std::move(device), std::move(target),
                       std::move(target_view), std::move(gui), std::move(painter)});

    auto& b = *made;
    // A first, empty frame is begun and ended around the style change, so the frame laid out next
    // starts with AntiAliasedFill already off.
    b.gui.begin_frame({.width = width, .height = height});
    // Plain triangles: no anti-aliasing fringe, so the vertex count is exact.
    ImGui::GetStyle().AntiAliasedFill = false;
    b.gui.end_frame();
    b.gui.begin_frame({.width = width, .height = height});
    ImDrawList& list = *ImGui::GetBackgroundDrawList();
    const float cell_w = float(width) / columns, cell_h = float(height) / rows;
    for (int i = 0; i < columns * rows; ++i) {
        // Worked example: i = 23 is column 3, row 1, so the corner is (192, 72).
        const ImVec2 corner{(i % columns) * cell_w, (i / columns) * cell_h};
        // The clip stops 4 pixels short of the next cell on both axes.
        list.PushClipRect(corner, {corner.x + cell_w - 4, corner.y + cell_h - 4});
        // Each filled rectangle is a quad of 4 vertices and the pentagon adds 5, so a cell holds
        // 20 + 5 = 25 vertices and 200 cells hold 5,000.
        for (int r = 0; r < 5; ++r)
            list.AddRectFilled({corner.x + 4.0f * r, corner.y + 6.0f * r},
                               {corner.x + 40.0f + 4.0f * r, corner.y + 20.0f + 6.0f * r},
                               IM_COL32(40 * r, 255 - 30 * r, 128, 200));
        list.AddNgonFilled({corner.x + 48, corner.y + 50}, 14.0f, IM_COL32(250, 200, 60, 160), 5);
        list.PopClipRect();
    }
    const ImDrawData& data = b.gui.end_frame();
    int commands = 0;
    for (int i = 0; i < data.CmdListsCount; ++i)
        for (const auto& command : data.CmdLists[i]->CmdBuffer) commands += command.ElemCount > 0;
    // The check throws on the first call, so no timing runs on a frame of a different shape.
    if (data.TotalVtxCount != 5000 || commands != 200)
        throw std::runtime_error("the GUI frame is not 5,000 vertices in 200 draw commands");
    return b;
}

// Records, submits and waits for one frame: the target cleared, then the GUI painted.
void frame(bool paint) {
    auto& b = bench_state();
    b.device.begin_frame(1);
    auto encoder = b.device.create_command_encoder({.label = "Quorvel GUI bench frame"});
    encoder
        .begin_render_pass({.label = "Quorvel GUI bench clear",
                            .color_attachments = {{.view = &b.target_view}}})
        .end();
    // Short-circuit evaluation means the painter is never called when paint is false, which leaves
    // only the clearing pass.
    if (paint && !b.painter.paint(b.device, encoder, b.target_view, width, height, b.gui))
        throw std::runtime_error("paint failed");
    if (!b.device.queue().submit(encoder.finish())) throw std::runtime_error("submit failed");
    // Waiting keeps each timed frame's GPU work inside its own iteration, so frames never overlap.
    b.device.poll(gpu::PollType::Wait);
}

void run(benchmark::State& state, bool paint) {
    frame(paint);  // uploads the font atlas and makes the buffers
    // The count is taken after the warm-up frame, so the one-time font and buffer creation stays
    // out of objects_per_frame.
    const auto made = bench_state().device.created_objects();
    for (auto _ : state) frame(paint);
    state.counters["objects_per_frame"] =
        static_cast<double>(bench_state().device.created_objects() - made) /
        static_cast<double>(state.iterations());
    // kIsRate divides the iteration count by elapsed time, which gives frames per second.
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
    // The floor: a frame that only clears the same target.
    state.counters["x_floor"] = bench::median_ns([&] { frame(paint); }) /
                                bench::median_ns([] { frame(false); });
}

void BM_ClearOnlyFrame(benchmark::State& state) { run(state, false); }
void BM_Gui5000VerticesIn200Commands(benchmark::State& state) { run(state, true); }
// Wall-clock time is used because most of each frame is spent waiting on the device, not in this
// thread's CPU time.
BENCHMARK(BM_ClearOnlyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Gui5000VerticesIn200Commands)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
