/*
 * Turns three kinds of world action into changes to the menus and tells the shell what followed:
 * whether a menu page is now open, the action needs nothing more, or the action is not the menus'
 * to handle. A failure of the interlude or the unlock is passed on unchanged through QUORVEL_TRY,
 * and nothing after it runs.
 */
#include "game/app/ui/world_actions.h"

#include "base/try.h"

namespace quorvel::game {

std::expected<MenuWorldAction, Error> apply_menu_world_action(GameUi& ui,
                                                              const world::ActorAction& action,
                                                              gui::TextureRegistry& registry,
                                                              GameUi::Clock::time_point now) {
    using world::ActorAction;
    if (const auto* interlude = action.get_if<ActorAction::StartStorybookInterlude>()) {
        QUORVEL_TRY(ui.start_storybook_interlude(interlude->value, interlude->page, registry, now));
        // menu_open is read after the call, so an interlude that ended at once and left the menu
        // closed reports Done rather than OpenedPage.
        return ui.menu_open ? MenuWorldAction::OpenedPage : MenuWorldAction::Done;
    }
    if (const auto* unlock = action.get_if<ActorAction::UnlockBrellball>()) {
        QUORVEL_TRY(ui.unlock_brellball(unlock->level));
        return MenuWorldAction::Done;
    }
    if (const auto* match = action.get_if<ActorAction::FinishBrellballMatch>()) {
        ui.finish_brellball_match(match->score, match->other_score);
        // Reported as OpenedPage without reading menu_open.
        return MenuWorldAction::OpenedPage;
    }
    // Any other action is left to the caller.
    return MenuWorldAction::NotForMenus;
}

}  // namespace quorvel::game
