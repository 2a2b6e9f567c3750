#pragma once

#include <memory>

namespace quorvel::game {

// State of the menus that outlives one level when another level is loaded (the sport
// league's matchday and generator). The menus define what it holds; the shell only carries it
// from the old level's menus to the new one's.
class CarriedMenuState {
public:
    virtual ~CarriedMenuState() = default;
};

// What the window application asks of the menus and HUD: whether they hold the keyboard and
// mouse, and their answer to Escape. The menus join Graphics through this interface (its `ui`
// member); until a level has menus, the game plays with the menu closed.
// The per-frame side (laying out the HUD and pages, the player's state going in, the chosen
// action coming out) is added with the menus themselves.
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

    // The state carried to the next level's menus, taken out of these; none when there is none.
    [[nodiscard]] virtual std::unique_ptr<CarriedMenuState> take_carried_state() = 0;
    virtual void restore_carried_state(std::unique_ptr<CarriedMenuState> state) = 0;
};

}  // namespace quorvel::game
