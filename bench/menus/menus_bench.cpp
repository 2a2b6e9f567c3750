#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "bench_util.h"
#include "game/app/ui/game_ui.h"
#include "game/app/ui/images.h"
#include "gui/context.h"
#include "runtime/world/player_bridge.h"
#include "support/menu_catalogue.h"
#include "support/temp_dir.h"

namespace quorvel {
namespace {

// The sample game's whole menu catalogue, drawn in full, in a game folder of its own.
struct Catalogue {
    support::TempDir dir;
    std::filesystem::path root = dir.path() / "Game";
    support::MenuCatalogueWriter writer{support::MenuDetail::Full};
    Catalogue() {
        support::write_menu_game(root, writer);
        std::filesystem::create_directories(dir.path() / "settings" / "Saves");
    }
    game::MenuPaths paths() const {
        return {root, root / "Maps/Gatehouse.unr", dir.path() / "settings",
                dir.path() / "settings" / "Saves"};
    }
};

const Catalogue& catalogue() {
    static const Catalogue made;
    return made;
}

// GameUi::load of the whole catalogue, against decoding the same textures (palette lookup,
// pixels to RGBA) without uploading them or building anything else, in the same run.
void BM_MenuLoad(benchmark::State& state) {
    const Catalogue& c = catalogue();
    auto gui = gui::GuiContext::create().value();
    auto& registry = gui.textures();
    std::uint64_t textures = 0, bytes = 0;
    const auto load = [&] {
        auto ui = game::GameUi::load(gui, c.paths(), {});
        if (!ui) state.SkipWithError(ui.error().message().c_str());
        textures = 0;
        bytes = 0;
        for (const auto& upload : registry.take_uploads()) {
            ++textures;
            bytes += upload.image().pixels.size();
        }
        benchmark::DoNotOptimize(ui);
    };
    const auto decode_only = [&] {
        auto store = package::PackageStore::scan_game_root_with_settings_dir(
                         c.root, c.paths().settings_dir)
                         .value();
        for (const auto& asset : c.writer.assets()) {
            // The new-game story's art is all the load decodes of the story pictures.
            const bool new_game_art = asset.kind == support::MenuAssetKind::StoryArt &&
                                      (asset.name.starts_with("StoryBookTest.Default.3_") ||
                                       asset.name.starts_with("StoryBookTest.Default.6_6_"));
            if (asset.kind != support::MenuAssetKind::Texture && !new_game_art) continue;
            auto image = game::load_color_image(store, asset.name, true);
            benchmark::DoNotOptimize(image);
        }
    };
    for (auto _ : state) load();
    const double load_ns = bench::median_ns(load, 5);
    const double decode_ns = bench::median_ns(decode_only, 5);
    state.counters["load_ms"] = load_ns / 1e6;
    state.counters["decode_ms"] = decode_ns / 1e6;
    state.counters["textures"] = static_cast<double>(textures);
    state.counters["upload_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.counters["x_decode_floor"] = load_ns / decode_ns;
}
BENCHMARK(BM_MenuLoad)->Unit(benchmark::kMillisecond)->Iterations(3);

// What one UI frame lays out: the menus' pages over the full catalogue at the default internal
// frame of 1024 x 768, or the HUD with every panel showing. Reports the CPU time of the layout
// (begin_frame to end_frame) and the size of the draw data it makes.
enum class UiScene : std::uint8_t { Main, SaveSlots, Graphics, GraphicsList, Hud };

void BM_MenuFrame(benchmark::State& state) {
    const auto scene = static_cast<UiScene>(state.range(0));
    auto gui = gui::GuiContext::create({.fonts = game::menu_font_options()}).value();
    auto ui = bench::must(game::GameUi::load(gui, catalogue().paths(), {}));
    ui.menu_open = scene != UiScene::Hud;
    ui.page = scene == UiScene::Main        ? game::Page::Main
              : scene == UiScene::SaveSlots ? game::Page::SaveSlots
                                            : game::Page::Graphics;
    if (scene == UiScene::GraphicsList) ui.open_combo = 0;
    const auto now = game::GameUi::Clock::now();
    if (scene == UiScene::Hud) {
        using Boss = world::BossHealthUiState;
        world::PlayerUiState hud;
        ui.set_player_state(hud, now);
        hud.life_potion_fraction = 0.4f;
        hud.fire_seeds = hud.stars = hud.player_house_points = 5;
        hud.beans = 14;
        hud.countdown = 0.5f;
        hud.boss_health = Boss{Boss::GorrakHeads{}};
        hud.warning = world::WarningUiState{"The gate is locked: find the key first", true};
        hud.hud_game = world::HudGameUiState{40, 80, 0.0f, true, false};
        hud.letter = "Dear friend, the league starts on the first day of the new term; bring "
                     "your broom and your best boots.";
        ui.set_player_state(std::move(hud), now);
    }
    const gui::FrameInput screen{.width = 1024, .height = 768};
    const auto frame = [&]() -> const ImDrawData& {
        gui.begin_frame(screen);
        ui.ui(gui, now);
        return gui.end_frame();
    };
    for (int i = 0; i < 3; ++i) frame();  // windows and fonts settle
    for (auto _ : state) benchmark::DoNotOptimize(&frame());
    const ImDrawData& data = frame();
    std::size_t commands = 0;
    for (int i = 0; i < data.CmdListsCount; ++i)
        commands += static_cast<std::size_t>(data.CmdLists[i]->CmdBuffer.Size);
    state.counters["vertices"] = data.TotalVtxCount;
    state.counters["draw_commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_MenuFrame)
    ->ArgName("scene")
    ->DenseRange(0, 4)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel
