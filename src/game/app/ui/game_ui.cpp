/*
 * Recognises the front-end map and builds a GameUi from the installation. load opens a package
 * store for the game root and settings directory. From it, load reads the picture catalogue, the
 * new-game story, the texts and the player's settings, and it copies the game's settings into the
 * menu's own copies. It then reads the save slots' flags and thumbnails and the unlock level, and
 * decides from the map path whether this level is the front end. Any required item that fails to
 * load ends the whole load with that error.
 */
#include "game/app/ui/game_ui.h"

#include <utility>

#include "base/ascii.h"
#include "base/try.h"
#include "package/resolver.h"

namespace quorvel::game {

// For example, "maps/Startup.unr" gives the stem "Startup" and is the front-end map.
// "maps/startup/" has no file name, so its last folder "startup" is used. A path without a stem is
// never the front end.
bool is_startup_map(const std::filesystem::path& map) {
    // A trailing separator names the folder before it, as it does for the file stem.
    const auto name = map.has_filename() ? map.filename() : map.parent_path().filename();
    const auto stem = package::file_stem(name);
    return stem && base::ascii_iequals(*stem, "startup");
}

std::expected<GameUi, Error> GameUi::load(gui::GuiContext& gui, const MenuPaths& paths,
                                          const MenuSettings& settings) {
    auto store =
        package::PackageStore::scan_game_root_with_settings_dir(paths.game_root, paths.settings_dir);
    // A store that cannot be scanned is reported as MenuPackages, wrapping the store's error.
    if (!store) return fail(failure::MenuPackages{std::move(store.error())});
    gui::TextureRegistry& registry = gui.textures();

    GameUi ui;
    ui.textures = QUORVEL_TRY(load_ui_textures(registry, *store));
    // The new-game interlude's page list is needed before its story pictures can be loaded.
    const auto new_game = QUORVEL_TRY(interlude_pages(new_game_interlude));
    ui.story.pages = QUORVEL_TRY(load_story_pages(registry, *store, new_game));
    ui.labels = QUORVEL_TRY(load_labels(*store));
    ui.option_labels = QUORVEL_TRY(load_option_labels(*store));
    ui.card_names = QUORVEL_TRY(load_card_names(*store));
    ui.card_objective = game::card_objective(*store);

    const PlayerSettings player = load_player_settings(*store);
    ui.sensitivity = player.sensitivity;
    ui.auto_jump = player.auto_jump;
    ui.invert_broom_pitch = player.invert_broom_pitch;
    ui.graphics = settings.graphics;
    ui.gameplay = settings.gameplay;
    ui.music_volume = settings.music_volume;
    ui.sound_volume = settings.sound_volume;

    ui.slot_exists = save_slot_flags(paths.saves_dir);
    // Each slot's thumbnail loader is given the flags read just before, and the thumbnail stays
    // empty when it cannot be loaded.
    for (std::size_t slot = 0; slot < save_slot_count; ++slot)
        ui.save_thumbnails[slot] =
            load_save_thumbnail(registry, ui.slot_exists, paths.game_root, paths.saves_dir, slot);

    ui.unlock_level =
        QUORVEL_TRY(starting_unlock_level(*store, paths.game_root, paths.saves_dir));
    // The front-end map opens with the menu already shown, and front_end never changes afterwards.
    ui.front_end = ui.menu_open = is_startup_map(paths.map_path);
    ui.game_root = paths.game_root;
    ui.settings_dir = paths.settings_dir;
    return ui;
}

}  // namespace quorvel::game
