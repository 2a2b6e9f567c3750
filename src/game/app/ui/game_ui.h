#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "audio/clip.h"
#include "game/app/gameplay_settings.h"
#include "game/app/graphics_settings.h"
#include "game/app/ui/catalogue.h"
#include "game/app/ui/images.h"
#include "game/app/ui/labels.h"
#include "game/app/ui/league.h"
#include "game/app/ui/story.h"
#include "game/app/ui/thumbnails.h"
#include "game/error.h"
#include "gui/context.h"
#include "runtime/world/player_bridge.h"

namespace quorvel::game {

// The menu's current page.
enum class Page : std::uint8_t {
    Main,
    SaveSlots,
    Options,
    Graphics,
    Gameplay,
    BrellballLeague,
    ReportCard,
    Folio,
    Storybook,
};

// What a page asks the game to do; the menu keeps at most one, and the frame driver takes it
// after the menu's pass.
struct Action {
    struct Quit {};
    struct LoadSlot { std::uint32_t slot; };
    struct OpenMap { std::string map; };  // a map file beside the current one
    struct NewGame { std::uint32_t slot; };
    struct PlayNarration { audio::AudioClip clip; };
    struct AddCard { std::int32_t card; };
    struct TriggerEvent { std::string event; };
    struct Resume {};
    struct PreviewGraphics { GraphicsSettings settings; };
    struct SaveGraphics { GraphicsSettings settings; };
    struct SaveGameplay { GameplaySettings settings; };
    struct SetSensitivity { float sensitivity; };  // 0.2..10.0
    struct SetMusicVolume { std::uint8_t volume; };
    struct SetSoundVolume { std::uint8_t volume; };
    struct SetAutoJump { bool on; };
    struct SetInvertBroomPitch { bool on; };
    using Kind = std::variant<Quit, LoadSlot, OpenMap, NewGame, PlayNarration, AddCard,
                              TriggerEvent, Resume, PreviewGraphics, SaveGraphics, SaveGameplay,
                              SetSensitivity, SetMusicVolume, SetSoundVolume, SetAutoJump,
                              SetInvertBroomPitch>;
    Kind kind;
};

// Where the menus read from: the played game's folder, the map about to be shown, the
// settings directory and its Saves folder.
struct MenuPaths {
    std::filesystem::path game_root;
    std::filesystem::path map_path;
    std::filesystem::path settings_dir;
    std::filesystem::path saves_dir;
};

// The settings the menus start from, as the game holds them (volumes as fractions 0..1).
struct MenuSettings {
    GraphicsSettings graphics;
    GameplaySettings gameplay;
    float music_volume = 0.0f;
    float sound_volume = 0.0f;
};

// Whether a map is the front-end map: its file stem (the name without its last extension) is
// "startup" in any ASCII case.
[[nodiscard]] bool is_startup_map(const std::filesystem::path& map);

// The whole state of the front-end menus and of the HUD for one played level: every picture
// and text, the save slots, the new-game story, the latest HUD snapshot, the menu's copies of
// the settings, the league and the current page. Built whole by load() from the installation
// or not at all; owned by the game's per-level state. Its textures live in the registry of the
// GUI context it was loaded with, which must outlive it; pages are given the context anew.
class GameUi {
public:
    // Reads everything from the installation through a package store of its own, released
    // when load returns. Every shipped picture and text is required and the first missing one
    // is the error; only the save-slot pictures, the card objective, the player's settings and
    // the stored unlock level fall back to defaults. On failure every texture uploaded so far
    // is released. Errors: MenuPackages and those of the catalogue, the labels, the story
    // pages and the unlock level.
    [[nodiscard]] static std::expected<GameUi, Error> load(gui::GuiContext& gui,
                                                           const MenuPaths& paths,
                                                           const MenuSettings& settings);

    // Save-slot page.
    std::optional<std::size_t> selected_slot;
    std::optional<std::size_t> open_combo;  // the graphics page's open drop-down list
    SaveSlotFlags slot_exists{};
    std::array<std::optional<UiTexture>, save_slot_count> save_thumbnails;

    UiTextures textures;
    Labels labels;
    OptionLabels option_labels;
    std::map<std::int32_t, std::string> card_names;
    std::string card_objective;  // empty when the game has none

    std::filesystem::path game_root;
    std::filesystem::path settings_dir;

    // The storybook: the new-game story at first, then the interlude being shown.
    struct Storybook {
        std::vector<StoryPage> pages;
        std::optional<std::string> event;  // raised when an interlude ends
        std::optional<std::int32_t> interlude;
        std::optional<std::uint32_t> new_game_slot;
        std::size_t page = 0;
        std::optional<std::chrono::steady_clock::time_point> narration_at;
        std::optional<std::chrono::steady_clock::time_point> advance_at;
    };
    Storybook story;

    world::PlayerUiState player_state;
    // When the HUD's four counters last changed, to highlight them for a while.
    std::array<std::optional<std::chrono::steady_clock::time_point>, 4> highlight_until;
    bool snapshot_received = false;

    std::size_t folio_page = 0;
    std::optional<std::int32_t> folio_card;

    // The menu's copies of the settings, edited by the pages and sent back with an Action.
    float sensitivity = 0.5f;  // slider position 0..1
    float music_volume = 0.0f;
    float sound_volume = 0.0f;
    bool auto_jump = false;
    bool invert_broom_pitch = false;
    GraphicsSettings graphics;
    GameplaySettings gameplay;

    BrellballLeague league;
    std::uint8_t unlock_level = 0;

    bool menu_open = false;
    bool front_end = false;  // the front-end map: the menu is the game; never changes
    bool confirm_exit = false;
    bool confirm_quit_game = false;
    bool confirm_replace = false;
    Page options_return = Page::Main;
    Page page = Page::Main;
    std::optional<Action> pending_action;

private:
    GameUi() = default;
};

}  // namespace quorvel::game
