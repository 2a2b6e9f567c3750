#pragma once

#include <memory>
#include <optional>

#include "game/app/menus.h"
#include "game/app/ui/game_ui.h"

namespace quorvel::game {

// The menus of one played level as the shell sees them: its GameUi behind the GameMenus
// interface, timed by the steady clock. What it carries to the next level is the league.
class LevelMenus final : public GameMenus {
public:
    explicit LevelMenus(GameUi ui) : m_ui{std::move(ui)} {}

    [[nodiscard]] bool open() const override { return m_ui.menu_open; }
    [[nodiscard]] bool front_end() const override { return m_ui.front_end; }
    bool escape() override { return m_ui.escape(); }
    void open_report_card() override { m_ui.open_report_card(); }

    void layout(gui::GuiContext& gui) override { m_ui.ui(gui, GameUi::Clock::now()); }
    void set_player_state(world::PlayerUiState state) override {
        m_ui.set_player_state(std::move(state), GameUi::Clock::now());
    }
    [[nodiscard]] std::optional<Action> take_action() override { return m_ui.take_action(); }
    void graphics_settings_changed(const GraphicsSettings& settings) override {
        m_ui.graphics = settings;
    }

    [[nodiscard]] std::unique_ptr<CarriedMenuState> take_carried_state() override;
    void restore_carried_state(std::unique_ptr<CarriedMenuState> state) override;

    // The menu state itself, for the shell's tests.
    [[nodiscard]] GameUi& state() { return m_ui; }

private:
    GameUi m_ui;
};

}  // namespace quorvel::game
