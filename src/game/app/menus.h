#pragma once

#include <memory>
#include <optional>

#include "game/app/graphics_settings.h"
#include "game/app/ui/action.h"
#include "gui/context.h"
#include "runtime/world/player_bridge.h"

namespace quorvel::game {

// State of the menus that outlives one level when another level is loaded (the sport
// league's matchday and generator). The menus define what it holds; the shell only carries it
// from the old level's menus to the new one's.
class CarriedMenuState {
public:
    virtual ~CarriedMenuState() = default;
};

// What the window application and the frame ask of the menus and HUD: whether they hold the
// keyboard and mouse, their answer to Escape, and once a frame the layout, the player's state
// going in and the chosen action coming out. The menus join Graphics through this interface
// (its `ui` member).
class GameMenus {
public:
    virtual ~GameMenus() = default;

    // The menu shows and takes the input (the front end counts as open).
    [[nodiscard]] virtual bool open() const = 0;
    // The title screen's front end, which cannot be closed with Escape.
    [[nodiscard]] virtual bool front_end() const = 0;
    // Escape while the menu is open: goes back a page or closes the menu; true when it closed.
    virtual bool escape() = 0;
    // Escape during play: opens the menu on the report-card page, to which the options pages
    // also return.
    virtual void open_report_card() = 0;

    // Lays out the menu or the HUD, between the GUI's begin_frame() and end_frame().
    virtual void layout(gui::GuiContext& gui) = 0;
    // The world's HUD snapshot of this frame.
    virtual void set_player_state(world::PlayerUiState state) = 0;
    // What the menu asked for in the frame laid out last, taken out; none when nothing.
    [[nodiscard]] virtual std::optional<Action> take_action() = 0;
    // The game changed its graphics settings itself (a console command): the menus edit these
    // from now on.
    virtual void graphics_settings_changed(const GraphicsSettings& settings) = 0;

    // The state carried to the next level's menus, taken out of these; none when there is none.
    [[nodiscard]] virtual std::unique_ptr<CarriedMenuState> take_carried_state() = 0;
    virtual void restore_carried_state(std::unique_ptr<CarriedMenuState> state) = 0;
};

}  // namespace quorvel::game
