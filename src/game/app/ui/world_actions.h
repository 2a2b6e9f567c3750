#pragma once

#include <expected>

#include "game/app/menus.h"
#include "game/app/ui/game_ui.h"
#include "game/error.h"
#include "gui/textures.h"
#include "runtime/world/action.h"

namespace quorvel::game {

// Carries out the world's StartStorybookInterlude (the storybook, its pages uploaded into
// `registry` and timed from `now`), UnlockBrellball and FinishBrellballMatch on the menus.
// A page-less interlude ends at once and opens nothing. Errors: those of
// GameUi::start_storybook_interlude and GameUi::unlock_brellball; the shell stops the batch.
[[nodiscard]] std::expected<MenuWorldAction, Error> apply_menu_world_action(
    GameUi& ui, const world::ActorAction& action, gui::TextureRegistry& registry,
    GameUi::Clock::time_point now);

}  // namespace quorvel::game
