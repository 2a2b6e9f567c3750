/*
 * Lays out the front-end pages of GameUi: the main menu, the save-slot page and the three yes/no
 * boxes, and starts a new game. Pages never act directly. They change page through go, raise one
 * of the flags confirm_exit, confirm_replace or confirm_quit_game, or store a request in
 * pending_action for the caller to take. Each confirmation function draws its box through
 * question_box every frame and clears its own flag when answered.
 */
#include "game/app/ui/game_ui.h"

#include <fmt/format.h>

namespace quorvel::game {

namespace {

// The question of a box and its two answers; which one was clicked.
enum class Answer : std::uint8_t { None, Yes, No };

// Draws a dark panel with the question centred in it and two buttons side by side. If both buttons
// report a click in the same frame, Yes wins. None means neither was clicked this frame, so the
// caller leaves its box open.
Answer question_box(const MenuPainter& ui, const Labels& labels, std::string_view question) {
    ui.fill(140.0f, 170.0f, 360.0f, 130.0f, rgba(0, 0, 0, 225), 6.0f);
    ui.text(question, 320.0f, 205.0f, 18.0f, menu_color::white, TextAnchor::Centre);
    const bool yes = menu_button(ui, labels.main_menu_09, 205.0f, 245.0f);
    const bool no = menu_button(ui, labels.main_menu_10, 335.0f, 245.0f);
    return yes ? Answer::Yes : no ? Answer::No : Answer::None;
}

}  // namespace

// The Options button records Main as the options page's return target before switching, so leaving
// the options comes back here. Exit only raises the confirmation box.
void GameUi::main_page(const MenuPainter& ui) {
    if (menu_button(ui, labels.main_menu_03, 265.0f, 360.0f)) go(Page::SaveSlots);
    if (menu_button(ui, labels.main_menu_04, 265.0f, 382.0f)) {
        options_return = Page::Main;
        go(Page::Options);
    }
    if (menu_button(ui, labels.main_menu_05, 265.0f, 404.0f)) go(Page::BrellballLeague);
    if (menu_button(ui, labels.main_menu_06, 265.0f, 426.0f)) confirm_exit = true;
}

// Six-slot grid: slots 0-2 on the upper row, the rest on the lower, columns 174 units apart. For
// example, slot 4 sits at x = 78 + 174 * 1 = 252, y = 264, with its number "5" 24 units above. A
// slot without a thumbnail shows the empty-slot picture.
void GameUi::slot_page(const MenuPainter& ui) {
    ui.text(labels.select_game_01, 320.0f, 30.0f, 18.0f, menu_color::magenta, TextAnchor::Centre);
    for (std::size_t slot = 0; slot < save_slot_count; ++slot) {
        const float x = 78.0f + 174.0f * static_cast<float>(slot % 3);
        const float y = slot < 3 ? 90.0f : 264.0f;
        ui.text(fmt::to_string(slot + 1), x, y - 24.0f, 16.0f, menu_color::white);
        const UiTexture& picture =
            save_thumbnails[slot] ? *save_thumbnails[slot] : textures.save_slot_empty;
        const bool used = slot_exists[slot];
        if (textured_button(ui, picture, picture,
                            used ? labels.select_game_03 : labels.select_game_02, x, y)) {
            // A used slot only becomes selected and offers its load and replace buttons below. An
            // empty slot starts a new game in it at once.
            if (used)
                selected_slot = slot;
            else
                start_new_game_story(static_cast<std::uint32_t>(slot), m_now);
        }
    }
    if (selected_slot) {
        if (menu_button(ui, labels.select_game_03, 170.0f, 408.0f))
            pending_action = Action{Action::LoadSlot{static_cast<std::uint32_t>(*selected_slot)}};
        if (menu_button(ui, labels.select_game_04, 300.0f, 408.0f)) confirm_replace = true;
    }
    // The return button also drops the selection, so the load and replace buttons are gone when
    // the page is next opened.
    if (textured_button(ui, textures.return_up, textures.return_over, "", 565.0f, 431.0f)) {
        go(Page::Main);
        selected_slot.reset();
    }
}

// Quit leaves confirm_exit set, so the box keeps showing while the quit request is handled. No
// just closes it.
void GameUi::exit_confirmation(const MenuPainter& ui) {
    switch (question_box(ui, labels, labels.main_menu_08)) {
    // The box stays until the program has ended.
    case Answer::Yes: pending_action = Action{Action::Quit{}}; break;
    case Answer::No: confirm_exit = false; break;
    case Answer::None: break;
    }
}

// Yes starts a new game over the selected slot, replacing its save. Without a selection it only
// closes the box.
void GameUi::replace_confirmation(const MenuPainter& ui) {
    switch (question_box(ui, labels, labels.select_game_05)) {
    case Answer::Yes:
        if (selected_slot) start_new_game_story(static_cast<std::uint32_t>(*selected_slot), m_now);
        confirm_replace = false;
        break;
    case Answer::No: confirm_replace = false; break;
    case Answer::None: break;
    }
}

// Yes requests the front-end map, startup.unr, which is_startup_map recognises, and closes the
// box.
void GameUi::quit_game_confirmation(const MenuPainter& ui) {
    switch (question_box(ui, labels, labels.report_buttons_05)) {
    case Answer::Yes:
        pending_action = Action{Action::OpenMap{"startup.unr"}};
        confirm_quit_game = false;
        break;
    case Answer::No: confirm_quit_game = false; break;
    case Answer::None: break;
    }
}

// With the intro skipped, the new-game request is stored at once. Otherwise the storybook is reset
// to the new-game story (no interlude, first page, no pending event) and remembers the slot for
// when the story ends.
void GameUi::start_new_game_story(std::uint32_t slot, Clock::time_point now) {
    if (gameplay.skip_intro) {
        pending_action = Action{Action::NewGame{slot}};
        return;
    }
    // The intro story plays in the storybook, which starts the game when it ends.
    story.interlude.reset();
    story.page = 0;
    story.new_game_slot = slot;
    story.event.reset();
    go(Page::Storybook);
    // With no story pages, the first page counts as zero length.
    const std::chrono::nanoseconds first_page =
        story.pages.empty() ? std::chrono::nanoseconds{} : story.pages.front().duration;
    // Narration starts 1.9 s after now. The page advances 2 s plus the first page's duration plus
    // 1 s after now. For example, a 5 s first page advances at now + 8 s, and with no pages at now
    // + 3 s.
    story.narration_at = now + std::chrono::seconds{2} - std::chrono::milliseconds{100};
    story.advance_at = now + std::chrono::seconds{2} + first_page + std::chrono::seconds{1};
}

}  // namespace quorvel::game
