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
#include <utility>
#include <variant>
#include <vector>

#include <imgui.h>

#include "game/app/gameplay_settings.h"
#include "game/app/graphics_settings.h"
#include "game/app/ui/action.h"
#include "game/app/ui/catalogue.h"
#include "game/app/ui/images.h"
#include "game/app/ui/labels.h"
#include "game/app/ui/league.h"
#include "game/app/ui/story.h"
#include "game/app/ui/thumbnails.h"
#include "game/app/ui/widgets.h"
#include "game/error.h"
#include "gui/context.h"
#include "runtime/world/player_bridge.h"

namespace quorvel::game {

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

    using Clock = std::chrono::steady_clock;

    // Lays out one frame: the menu when it is open, else (outside the front end) the HUD; in
    // the front end with the menu shut, nothing. Call between the GUI's begin_frame() and
    // end_frame(); `now` is the frame's time (HUD highlights, the intro story's timers).
    void ui(gui::GuiContext& gui, Clock::time_point now);
    // Stores the world's HUD snapshot of this frame. A counter that differs from the previous
    // snapshot (fire seeds, stars, house points, beans) shows for 5 s from `now`; the first
    // snapshot starts none.
    void set_player_state(world::PlayerUiState state, Clock::time_point now);
    // Escape while the menu is open: the graphics and gameplay pages go back to the options
    // and ask to save; in the front end every page goes back to the main page; in play the
    // menu closes (the storybook cannot be left). True exactly when it closed the menu.
    bool escape();
    // Escape in play: opens the menu on the report card, to which the options also return.
    void open_report_card();
    // Begins a new game in `slot`: at once when the intro is skipped, else through the intro
    // story in the storybook, which asks for the game when it ends.
    void start_new_game_story(std::uint32_t slot, Clock::time_point now);
    // The request a page made, taken out.
    [[nodiscard]] std::optional<Action> take_action() { return std::exchange(pending_action, {}); }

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

    std::size_t folio_index = 0;  // the folio's page shown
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

    // The page bodies and the overlays drawn over them, in frame units.
    void menu(const gui::Fonts& fonts, ImVec2 min, ImVec2 max);
    void hud(const gui::Fonts& fonts, ImVec2 min, ImVec2 max, Clock::time_point now);
    void main_page(const MenuPainter& ui);
    void slot_page(const MenuPainter& ui);
    void options_page(const MenuPainter& ui);
    void gameplay_page(const MenuPainter& ui);
    void graphics_page(const MenuPainter& ui);
    void brellball_page(const MenuPainter& ui);
    void report_page(const MenuPainter& ui);
    void folio_page(const MenuPainter& ui);
    void storybook_page(const MenuPainter& ui);
    // The graphics page's open drop-down list, in a window of its own over the page.
    void graphics_list(const MenuFrame& frame, const gui::Fonts& fonts);
    void exit_confirmation(const MenuPainter& ui);
    void replace_confirmation(const MenuPainter& ui);
    void quit_game_confirmation(const MenuPainter& ui);
    // Goes to a page; every page change closes the graphics page's drop-down list.
    void go(Page to);
    void preview_graphics() { pending_action = Action{Action::PreviewGraphics{graphics}}; }

    Clock::time_point m_now{};  // the time of the frame being laid out
};

// The graphics page's resolutions: every preset with its label, in the presets' order.
struct ResolutionChoice {
    Resolution size;
    std::string label;
};
[[nodiscard]] std::vector<ResolutionChoice> graphics_resolutions();

// The resolutions the graphics page offers for a current size: the presets and, when the
// size is none of them, the size itself as "<w>x<h> (Custom)"; and which entry is current.
struct OfferedResolutions {
    std::vector<ResolutionChoice> choices;
    std::size_t current = 0;
};
[[nodiscard]] OfferedResolutions offered_resolutions(Resolution current);

}  // namespace quorvel::game
