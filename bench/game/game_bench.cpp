// The game program's files: loading and saving a full Quorvel.ini through the engine console
// (against one atomic write of the same file), and saving a level's snapshot to disk (against
// writing the same bytes with one write(2)).
//
// The level is a world-kit level of 500 authored actors with 40 properties each, standing in
// for the sample game's start level.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "game/app/gameplay_settings.h"
#include "game/app/graphics_settings.h"
#include "game/app/save_files.h"
#include "game/settings_fixture.h"
#include "package/atomic_write.h"
#include "runtime/world/save/game.h"
#include "runtime/world/wide_level.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

// Holds the renderer and gameplay sections the two settings types load and save. It is also the
// exact text the floor writes in one atomic write.
constexpr std::string_view full_ini =
    "[Quorvel.GameData]\nRoot=/home/player/Games/Played\nLanguage=int\n"
    "[Quorvel.Renderer]\nResolutionX=1920\nResolutionY=1080\nWindowSizeX=1600\n"
    "WindowSizeY=900\nRenderer=Modern\nDetailTextures=true\n"
    "[Quorvel.Renderer.Classic]\nBrightness=0.55\nColorMode=32Bit\nCRTEffect=false\n"
    "[WinDrv.WindowsClient]\nScreenFlashes=true\n"
    "[Quorvel.Renderer.Modern]\nToneMapper=AgX\nReinhardBrightness=0.66\n"
    "ReinhardContrast=1.05\nACESBrightness=0.64\nACESContrast=0.75\nAgXBrightness=0.6\n"
    "AgXContrast=0.9\nAmbientOcclusion=XeGTAO\nAntiAliasing=SMAA\nBloom=true\n"
    "VolumetricLighting=true\n"
    "[Quorvel.Gameplay]\nSkipIntro=false\nJumpSkipsCutscenes=true\nAutoLearnSpells=false\n"
    "InstantPickupWizardCards=false\n";

void BM_SettingsLoadSave(benchmark::State& state) {
    // The fixture owns the console and the ini path, and it outlives every lambda below that
    // captures it by reference.
    const game::test::SettingsFixture f{full_ini};
    const auto cycle = [&] {
        const auto graphics = game::GraphicsSettings::load(*f.console);
        const auto gameplay = game::GameplaySettings::load(*f.console);
        if (!graphics.save(*f.console) || !gameplay.save(*f.console))
            state.SkipWithError("settings could not be saved");
    };
    const auto floor = [&] {
        if (!package::write_derived_file_atomically(f.ini_path(), full_ini))
            state.SkipWithError("Quorvel.ini could not be written");
    };
    const auto load = [&] {
        benchmark::DoNotOptimize(game::GraphicsSettings::load(*f.console));
        benchmark::DoNotOptimize(game::GameplaySettings::load(*f.console));
    };
    for (auto _ : state) cycle();
    // Nine more full cycles after the timed loop, each loading and then saving both settings.
    state.counters["us"] = bench::median_ns(cycle) / 1e3;
    state.counters["load_us"] = bench::median_ns(load) / 1e3;
    // median_ns(cycle) runs nine more cycles instead of reusing the value above. A 900 µs cycle
    // over a 300 µs write gives 3.
    state.counters["x_one_atomic_write"] = bench::median_ns(cycle) / bench::median_ns(floor);
}
// Real time is used because the cost includes file system calls, whose waiting may not show as the
// thread's CPU time.
BENCHMARK(BM_SettingsLoadSave)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_SaveStartLevelToDisk(benchmark::State& state) {
    // 500 actors with 40 properties each. level.bytes is what the byte counters and the plain
    // writes below use.
    const bench::WideLevel level{500, 40, "Maps/Start.unr"};
    const support::TempDir dir;
    const auto map = level.folder.map_path("Start");
    const auto saves = dir.path() / "Saves";
    const auto save = [&] {
        // Each run saves slot 1 of the same Saves folder in the temporary directory.
        if (!game::save_game(*level.world, map, saves, 1))
            state.SkipWithError("the level could not be saved");
    };
    const auto plain = dir.path() / "plain.usa";
    const auto one_write = [&] {
        // O_TRUNC makes each run rewrite the file from empty. Without fsync, write(2) may return
        // while the data is still only in the page cache.
        const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, level.bytes.data(), level.bytes.size()));
        ::close(fd);
    };
    // Where the time goes: taking the snapshot, and flushing the bytes to the disk.
    const auto capture = [&] {
        benchmark::DoNotOptimize(world::save_game(*level.world, "Maps/Start.unr"));
    };
    // This is the same write followed by fsync, so the save is compared both with a cached write
    // and with one that reaches the disk.
    const auto one_write_flushed = [&] {
        const int fd = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        benchmark::DoNotOptimize(::write(fd, level.bytes.data(), level.bytes.size()));
        ::fsync(fd);
        ::close(fd);
    };
    for (auto _ : state) save();
    // Five runs, not the default nine, because each save takes milliseconds.
    const double ns = bench::median_ns(save, 5);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(level.bytes.size()));
    state.counters["save_bytes"] = static_cast<double>(level.bytes.size());
    state.counters["ms"] = ns / 1e6;
    // For example, 20 MB saved in 100 ms gives 200.
    state.counters["MB_per_s"] = static_cast<double>(level.bytes.size()) / (ns / 1e9) / 1e6;
    state.counters["x_one_write"] = ns / bench::median_ns(one_write);
    state.counters["x_one_write_fsync"] = ns / bench::median_ns(one_write_flushed, 5);
    // This is the in-memory snapshot alone, with no file written, and it separates capture time
    // from writing time.
    state.counters["capture_ms"] = bench::median_ns(capture, 5) / 1e6;
}
BENCHMARK(BM_SaveStartLevelToDisk)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvel
