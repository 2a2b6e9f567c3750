// The game program in its window (run under a display: xvfb-run -a, on the software driver):
//
// - start-up: the real quorvel-game on the sample game, from the process start to its first
//   presented frame (a test hook ends it there), several runs;
// - one steady frame of the sample level at a 640 x 480 internal frame, split into the world's
//   tick, the scene's animation, texture and particle steps, the renderer, the GUI pass and the
//   presentation pass with acquire and present, against the renderer alone in the same run
//   (x_renderer: the whole frame over the renderer; the goal is under 1.15);
// - BM_Frame/1 and BM_Frame/16: one whole frame as the window application runs it
//   (Graphics::render, each frame simulating 1/60 s), with one simulation step and with
//   sixteen (a fast-forward key held): the median CPU milliseconds of each part (world: input
//   and steps; bridge: listener, HUD and scene updates; renderer: recording the scene; GUI:
//   layout and painting; presentation: the presentation pass, submit and present) and the GPU
//   objects created per steady frame (the goal is 0);
// - BM_ScreenshotReadback: the copy of a frame, its blocking read-back and the BMP file, at
//   640 x 480 and 1920 x 1080.

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "game/app/graphics.h"
#include "game/app/screenshots.h"
#include "scene/loader/texture_tick.h"
#include "scene/runtime/actions.h"
#include "support/sample_game.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quorvel {
namespace {

namespace fs = std::filesystem;

const fs::path& sample_map() {
    static const support::TempDir dir;
    static const fs::path map = [] {
        support::write_sample_game(dir.path() / "Sample");
        return dir.path() / "Sample" / "Maps" /
               (std::string{support::sample_game::hall_map} + ".unr");
    }();
    return map;
}

// A settings folder whose Quorvel.ini asks for a 640 x 480 window and internal frame.
const fs::path& small_settings() {
    static const support::TempDir dir;
    static const bool written = [] {
        dir.write("Quorvel.ini",
                  "[Quorvel.Renderer]\nResolutionX=640\nResolutionY=480\nWindowSizeX=640\n"
                  "WindowSizeY=480\n");
        return true;
    }();
    (void)written;
    return dir.path();
}

// The sample level's Graphics in a 640 x 480 window, or none without a display.
struct Level {
    std::optional<gui::EventLoop> loop;
    std::unique_ptr<game::Graphics> graphics;
};

Level open_level() {
    setenv("QUORVEL_SETTINGS_DIR", small_settings().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    Level level;
    auto loop = gui::EventLoop::create();
    if (!loop) return level;
    level.loop.emplace(std::move(*loop));
    auto scene = bench::must(scene::LoadedScene::load(sample_map()));
    auto window = std::make_shared<gui::Window>(
        bench::must(level.loop->create_window({.title = "Quorvel", .width = 640, .height = 480})));
    level.graphics = bench::must(game::Graphics::create(window, std::move(scene), std::nullopt,
                                                        std::nullopt, std::nullopt, false));
    level.graphics->fixed_frame_seconds = 1.0f / 60.0f;
    return level;
}

void BM_StartupToFirstFrame(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    const auto map = sample_map().string();
    std::vector<std::string> env_text;
    for (char** entry = environ; *entry; ++entry) env_text.emplace_back(*entry);
    env_text.push_back("QUORVEL_TEST_EXIT_AFTER_FRAMES=1");
    env_text.push_back("QUORVEL_SETTINGS_DIR=" + small_settings().string());
    env_text.push_back("SDL_AUDIODRIVER=dummy");
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);
    std::string program = QUORVEL_BENCH_GAME_PROGRAM, level = "--level", path = map;
    char* argv[] = {program.data(), level.data(), path.data(), nullptr};
    for (auto _ : state) {
        pid_t pid = -1;
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()) != 0) {
            state.SkipWithError("quorvel-game could not be started");
            return;
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("quorvel-game failed");
            return;
        }
    }
}
BENCHMARK(BM_StartupToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

void BM_SteadyFrame(benchmark::State& state) {
    auto level = open_level();
    if (!level.graphics) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    auto& g = *level.graphics;
    auto& device = g.surface.device();
    constexpr float dt = 1.0f / 60.0f;
    struct DropHost final : scene::ActionHost {
        std::expected<void, std::string> host_action(world::ActorAction) override { return {}; }
    } host;

    const auto world = [&] {
        (void)g.runtime.set_player_input({});
        auto batch = g.runtime.tick(dt);
        (void)scene::apply_runtime_actions(g.scene, g.runtime, std::move(batch.actions), host);
    };
    const auto scene_steps = [&] {
        (void)g.scene.tick_animations_with_completions(dt);
        (void)scene::tick_textures(g.scene, dt);
        g.scene.tick_particles(dt);
    };
    const auto renderer_alone = [&] {
        device.begin_frame();
        auto encoder = device.create_command_encoder({.label = "bench renderer"});
        const auto size = g.presentation.size();
        g.renderer.render(device.queue(), encoder, g.presentation.target_view(), g.camera,
                          g.brightness, g.contrast, g.scene.actors[g.player_actor].location,
                          {size.width, size.height, 1}, glm::vec4{0, 0, 0, 1});
        (void)device.queue().submit(encoder.finish());
        device.poll(gpu::PollType::Wait);
    };
    const auto gui_alone = [&] {
        device.begin_frame();
        auto encoder = device.create_command_encoder({.label = "bench GUI"});
        const auto size = g.presentation.size();
        g.gui_state.begin_frame(g.presentation.gui_frame(1.0f, dt));
        g.gui_state.end_frame();
        (void)g.gui_renderer.paint(device, encoder, g.presentation.target_view(), size.width,
                                   size.height, g.gui_state);
        (void)device.queue().submit(encoder.finish());
        device.poll(gpu::PollType::Wait);
    };
    const auto whole_draw = [&] {
        (void)g.draw_frame();
        device.poll(gpu::PollType::Wait);
    };
    for (int i = 0; i < 5; ++i) whole_draw();  // warm caches and the swapchain
    double world_ns = 0, scene_ns = 0, renderer_ns = 0, gui_ns = 0, draw_ns = 0;
    for (auto _ : state) {
        world_ns = bench::median_ns(world, 15);
        scene_ns = bench::median_ns(scene_steps, 15);
        renderer_ns = bench::median_ns(renderer_alone, 15);
        gui_ns = bench::median_ns(gui_alone, 15);
        draw_ns = bench::median_ns(whole_draw, 15);
    }
    state.counters["world_ms"] = world_ns / 1e6;
    state.counters["scene_ms"] = scene_ns / 1e6;
    state.counters["renderer_ms"] = renderer_ns / 1e6;
    state.counters["gui_ms"] = gui_ns / 1e6;
    // The drawn frame less the renderer and the GUI: the presentation pass, acquire and present.
    state.counters["presentation_ms"] = (draw_ns - renderer_ns - gui_ns) / 1e6;
    state.counters["x_renderer"] = (world_ns + scene_ns + draw_ns) / renderer_ns;
}
BENCHMARK(BM_SteadyFrame)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

constexpr std::array<const char*, game::frame_part_count> part_names{
    "world_ms", "bridge_ms", "renderer_ms", "gui_ms", "presentation_ms", "screenshots_ms"};

void BM_Frame(benchmark::State& state) {
    auto level = open_level();
    if (!level.graphics) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    auto& g = *level.graphics;
    if (state.range(0) == 16) g.input.set_key(gui::Key::KeyF, false);
    auto& device = g.surface.device();
    // Warm the caches, the swapchain and the GUI's buffers.
    for (int i = 0; i < 10; ++i) {
        (void)g.render();
        device.poll(gpu::PollType::Wait);
    }
    constexpr int frames = 31;
    std::array<std::vector<double>, game::frame_part_count> parts;
    std::vector<double> wholes;
    const auto objects_before = device.created_objects();
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            const auto before = g.part_times;
            const auto start = std::chrono::steady_clock::now();
            (void)g.render();
            wholes.push_back(
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count());
            for (std::size_t p = 0; p < game::frame_part_count; ++p)
                parts[p].push_back(
                    std::chrono::duration<double, std::milli>(g.part_times[p] - before[p]).count());
            // The GPU's own time is not the frame's CPU time: it finishes between frames.
            device.poll(gpu::PollType::Wait);
        }
    }
    const auto median = [](std::vector<double> values) {
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    };
    for (std::size_t p = 0; p < game::frame_part_count; ++p)
        state.counters[part_names[p]] = median(parts[p]);
    state.counters["frame_ms"] = median(wholes);
    state.counters["gpu_objects_per_frame"] =
        static_cast<double>(device.created_objects() - objects_before) / frames;
}
BENCHMARK(BM_Frame)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_ScreenshotReadback(benchmark::State& state) {
    auto level = open_level();
    if (!level.graphics) {
        state.SkipWithError("no display: run under xvfb-run -a");
        return;
    }
    auto& device = level.graphics->surface.device();
    const auto width = static_cast<std::uint32_t>(state.range(0));
    const auto height = static_cast<std::uint32_t>(state.range(1));
    const auto frame = bench::must(device.create_texture(
        {.label = "bench frame",
         .size = {width, height, 1},
         .format = gpu::TextureFormat::Bgra8Unorm,
         .usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::RenderAttachment}));
    const support::TempDir folder;
    const std::vector<game::ScreenshotRequest> requests{std::nullopt};
    for (auto _ : state) {
        auto encoder = device.create_command_encoder({.label = "bench screenshot"});
        auto readbacks =
            bench::must(game::prepare_screenshots(requests, encoder, device, frame, width, height,
                                                  gpu::TextureFormat::Bgra8Unorm, folder.path()));
        (void)device.queue().submit(encoder.finish());
        const auto written = bench::must(game::write_screenshot(device, readbacks.front()));
        state.PauseTiming();
        fs::remove(written);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ScreenshotReadback)
    ->Args({640, 480})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20)
    ->UseRealTime();

}  // namespace
}  // namespace quorvel
