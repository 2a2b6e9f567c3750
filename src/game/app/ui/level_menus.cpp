#include "game/app/ui/level_menus.h"

namespace quorvel::game {

namespace {

// The league, with its matchday and generator, kept while another level loads.
class CarriedLeague final : public CarriedMenuState {
public:
    explicit CarriedLeague(const BrellballLeague& league) : league{league} {}
    BrellballLeague league;
};

}  // namespace

std::unique_ptr<CarriedMenuState> LevelMenus::take_carried_state() {
    return std::make_unique<CarriedLeague>(m_ui.league);
}

void LevelMenus::restore_carried_state(std::unique_ptr<CarriedMenuState> state) {
    if (const auto* carried = dynamic_cast<const CarriedLeague*>(state.get()))
        m_ui.league = carried->league;
}

}  // namespace quorvel::game
