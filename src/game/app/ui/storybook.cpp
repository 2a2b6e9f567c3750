/*
 * Drives the storybook menu page. start_storybook_interlude loads an interlude's pages into the
 * shared Storybook and turns to page 0. Each frame, storybook_page calls step_storybook, applies
 * the returned StoryStep to the menu's pending action and open state, then draws the shown page
 * and, for the credits interlude, the credit lines. start_page sets a page's two deadlines
 * together: one for starting narration and one for turning the page. step_storybook checks the
 * turning deadline first, and returns as soon as it fires.
 */
#include "game/app/ui/storybook.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/try.h"
#include "game/app/ui/game_ui.h"
#include "package/resolver.h"

namespace quorvel::game {

namespace {

using namespace std::chrono_literals;

// A page is turned to, its narration starts a little before 2 s, and it stays for its
// narration plus a second on either side.
constexpr auto narration_delay = 2s - 100ms;
constexpr auto page_lead = 2s;
constexpr auto page_tail = 1s;

// The corners of the page picture's four 256-unit pieces, and where its text runs.
const ImVec2 art_corners[] = {{92.0f, 42.0f}, {348.0f, 42.0f}, {92.0f, 298.0f},
                              {348.0f, 298.0f}};
// Top-left of the narration text in frame units; text_wrap is the width at which its lines wrap.
const ImVec2 text_corner{108.0f, 381.0f};
constexpr float text_size = 14.0f;
constexpr float text_wrap = 413.0f;

// The credits: a column centred on x = 320 from y = 50, as many lines as fit into 350 units.
constexpr float credits_centre = 320.0f;
constexpr float credits_top = 50.0f;
constexpr float credits_height = 350.0f;

constexpr std::string_view credits[] = {
    "Quorvel",
    "",
    "Program entry and window",
    "The Quorvel developers",
    "",
    "Packages and decoders",
    "The Quorvel developers",
    "",
    "Script interpreter and world",
    "The Quorvel developers",
    "",
    "Movement and collision",
    "The Quorvel developers",
    "",
    "Renderer, classic and modern",
    "The Quorvel developers",
    "",
    "Audio and mixer",
    "The Quorvel developers",
    "",
    "Menus and storybook",
    "The Quorvel developers",
    "",
    "Launcher",
    "The Quorvel developers",
    "",
    "Tests and sample game",
    "The Quorvel developers",
    "",
    "Built with",
    "SDL2",
    "Vulkan, volk and Mesa",
    "Dear ImGui",
    "GLM",
    "spdlog and fmt",
    "libsndfile",
    "stb_image",
    "DejaVu fonts",
    "GoogleTest and Google Benchmark",
    "",
    "Story, pictures and narration",
    "from your own copy of the played game",
    "",
    "Thank you for playing",
};

}  // namespace

// An index past the last page counts as having no narration, so its turning deadline falls 3 s
// after `now`.
void Storybook::start_page(std::size_t index, Clock::time_point now) {
    page = index;
    const std::chrono::nanoseconds duration = index < pages.size() ? pages[index].duration
                                                                    : std::chrono::nanoseconds{};
    narration_at = now + narration_delay;
    advance_at = now + page_lead + duration + page_tail;
}

const StoryPage* Storybook::shown_page() const {
    if (pages.empty()) return nullptr;
    // min keeps a page index that ran past the end, as step_storybook leaves it when the book
    // finishes, on the last page, so the final picture stays drawn.
    return &pages[std::min(page, pages.size() - 1)];
}

StoryStep step_storybook(Storybook& book, const world::PlayerUiState& player,
                         Storybook::Clock::time_point now) {
    StoryStep step;
    // When the turning deadline fires, the step returns without checking the narration deadline.
    // start_page has replaced both deadlines in that case anyway.
    if (book.advance_at && now >= *book.advance_at) {
        std::size_t next = book.page + 1;
        // On interlude 6, leaving index 2 branches. A player short of either cards or beans jumps
        // to index 6, passing indices 3 to 5; otherwise the book goes on to index 3 and the step
        // asks for card 100. For example, 30 cards and 200 beans still jump to index 6.
        if (book.interlude == card_reward_interlude && book.page == 2) {
            if (player.wizard_card_count < card_reward_cards || player.beans < card_reward_beans) {
                next = 6;
            } else {
                next = 3;
                step.pending = StoryStep::Pending::Set;
                step.action = Action{Action::AddCard{card_reward_card}};
            }
        }
        if (next < book.pages.size()) {
            book.start_page(next, now);
            return step;
        }
        // Running past the last page leaves page equal to pages.size(), which shown_page clamps. A
        // new-game slot is handled before a waiting event.
        book.page = next;
        if (book.new_game_slot) {
            step.pending = StoryStep::Pending::Set;
            step.action = Action{Action::NewGame{*book.new_game_slot}};
            book.new_game_slot.reset();
            // stop clears both deadlines, so later frames neither turn pages nor start narration.
            book.stop();
        } else if (book.event) {
            step.pending = StoryStep::Pending::Set;
            step.action = Action{Action::TriggerEvent{std::move(*book.event)}};
            step.close_menu = true;
            book.event.reset();
            // Clearing the interlude also ends the credits drawing, which storybook_page does only
            // while the interlude is credits_interlude.
            book.interlude.reset();
            book.stop();
        }
        // Otherwise the last page stays until something else ends the book.
        return step;
    }
    // Fires once per page, because the deadline is reset before acting. A page without a clip sets
    // Clear, so whatever action was pending is dropped rather than kept.
    if (book.narration_at && now >= *book.narration_at) {
        book.narration_at.reset();
        const StoryPage* page = book.shown_page();
        if (page && page->narration) {
            step.pending = StoryStep::Pending::Set;
            step.action = Action{Action::PlayNarration{*page->narration}};
        } else {
            step.pending = StoryStep::Pending::Clear;
        }
    }
    return step;
}

std::span<const std::string_view> credit_lines() { return credits; }

// The event is stored before anything loads, so both the empty path and the loaded path can raise
// it at the end. new_game_slot is cleared so the end raises the event instead of starting a new
// game.
std::expected<void, Error> GameUi::start_storybook_interlude(std::int32_t number,
                                                             std::string event,
                                                             gui::TextureRegistry& registry,
                                                             Clock::time_point now) {
    const auto lines = QUORVEL_TRY(interlude_pages(number));
    story.page = 0;
    story.interlude = number;
    story.new_game_slot.reset();
    story.event = std::move(event);

    if (lines.empty()) {
        // Nothing to show: the interlude ends at once.
        story.pages.clear();
        story.stop();
        story.interlude.reset();
        menu_open = false;
        // pending_action is reset first, so with no event nothing stays pending; with an event,
        // the event replaces whatever was pending.
        pending_action.reset();
        if (story.event) pending_action = Action{Action::TriggerEvent{std::move(*story.event)}};
        story.event.reset();
        return {};
    }

    // A package store is scanned on each call that has pages and lives only for this call. A scan
    // failure is wrapped as MenuPackages before menu_open or the page changes.
    auto store =
        package::PackageStore::scan_game_root_with_settings_dir(game_root, settings_dir);
    if (!store) return fail(failure::MenuPackages{std::move(store.error())});
    story.pages = QUORVEL_TRY(load_story_pages(registry, *store, lines));
    menu_open = true;
    go(Page::Storybook);
    // Page 0 starts only after every page has loaded, but its deadlines count from the `now`
    // passed in, not from when loading ended.
    story.start_page(0, now);
    return {};
}

void GameUi::storybook_page(const MenuPainter& ui) {
    // The step runs before drawing, so a page turned this frame is drawn this frame.
    StoryStep step = step_storybook(story, player_state, m_now);
    switch (step.pending) {
    case StoryStep::Pending::Keep: break;
    case StoryStep::Pending::Set: pending_action = std::move(step.action); break;
    case StoryStep::Pending::Clear: pending_action.reset(); break;
    }
    if (step.close_menu) menu_open = false;

    if (const StoryPage* page = story.shown_page()) {
        for (std::size_t piece = 0; piece < page->art.size(); ++piece)
            if (page->art[piece])
                ui.picture(*page->art[piece], art_corners[piece].x, art_corners[piece].y);
        if (!page->text.empty())
            ui.text(page->text, text_corner.x, text_corner.y, text_size, menu_color::white,
                    TextAnchor::TopLeft, text_wrap);
    }

    if (story.interlude != credits_interlude) return;
    // The height of a sample line sets the spacing, and the count is how many whole lines fit in
    // credits_height. For example, a 16-unit line gives floor(350 / 16) = 21 lines, so the later
    // credit lines are not drawn.
    const float line_height = ui.measure("Final Results", text_size).y;
    // A zero or negative line height draws no lines instead of dividing by zero.
    const float fitting = line_height > 0.0f ? std::floor(credits_height / line_height) : 0.0f;
    const std::size_t count =
        std::min(credit_lines().size(), static_cast<std::size_t>(std::max(fitting, 0.0f)));
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view line = credit_lines()[i];
        const float width = ui.measure(line, text_size).x;
        // Each line is centred on credits_centre by subtracting half its measured width. Empty
        // separators still take up a line's height.
        ui.text(line, credits_centre - width / 2, credits_top + line_height * static_cast<float>(i),
                text_size, menu_color::white);
    }
}

}  // namespace quorvel::game
