#include "game/app/ui/game_ui.h"

namespace quorvel::game {

// The league, the report card, the folio and the storybook show their backgrounds only, until
// their pages are built (each in a file of its own, which replaces this one).

void GameUi::brellball_page(const MenuPainter& /*ui*/) {}
void GameUi::report_page(const MenuPainter& /*ui*/) {}
void GameUi::folio_page(const MenuPainter& /*ui*/) {}
void GameUi::storybook_page(const MenuPainter& /*ui*/) {}

}  // namespace quorvel::game
