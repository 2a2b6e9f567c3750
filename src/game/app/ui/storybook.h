#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/app/ui/action.h"
#include "game/app/ui/story.h"
#include "runtime/world/player_bridge.h"

namespace quorvel::game {

// The storybook runs by itself on timers: each page shows for 2 s + its narration's length
// + 1 s, and its narration starts 1.9 s after the page is turned to. The player cannot turn
// pages; the last page running out starts the new game or raises the interlude's script event.
struct Storybook {
    using Clock = std::chrono::steady_clock;

    // The pages in the book: the new-game story at first, then the interlude being shown; a
    // page-less interlude empties it.
    std::vector<StoryPage> pages;
    std::optional<std::string> event;  // raised when an interlude ends
    std::optional<std::int32_t> interlude;
    std::optional<std::uint32_t> new_game_slot;  // while the new-game story runs
    std::size_t page = 0;  // may run past the last page, which stays shown then
    std::optional<Clock::time_point> narration_at;
    std::optional<Clock::time_point> advance_at;

    // Turns to page `index` at `now` and sets its two deadlines.
    void start_page(std::size_t index, Clock::time_point now);
    // The page shown: the current one, or the last when the index ran past it; none while
    // the book has no pages.
    [[nodiscard]] const StoryPage* shown_page() const;
    // Clears both deadlines: the book stands still.
    void stop() {
        narration_at.reset();
        advance_at.reset();
    }
};

// What one step of the storybook asks of the menu around it.
struct StoryStep {
    // The menu's pending action after the step: as it was, replaced by `action`, or none.
    enum class Pending : std::uint8_t { Keep, Set, Clear };
    Pending pending = Pending::Keep;
    std::optional<Action> action;
    bool close_menu = false;
};

// The interlude whose third page branches, and the player's collection it asks for.
inline constexpr std::int32_t card_reward_interlude = 6;
inline constexpr std::uint8_t card_reward_cards = 24;
inline constexpr std::int32_t card_reward_beans = 250;
inline constexpr std::int32_t card_reward_card = 100;

// The storybook's timers at `now`, once a frame: when the page's time is up it turns the page
// (on interlude 6 the third page leads past the next three unless the player owns 24 cards
// and 250 beans, which earns card 100) or, past the last page, ends the book; otherwise it
// starts the narration when its moment has come. At most one of the two acts in a step.
[[nodiscard]] StoryStep step_storybook(Storybook& book, const world::PlayerUiState& player,
                                       Storybook::Clock::time_point now);

// The interlude that shows the credits, and Quorvel's own credit lines: headings, names and
// empty separators, drawn from the top until their area is full.
inline constexpr std::int32_t credits_interlude = 16;
[[nodiscard]] std::span<const std::string_view> credit_lines();

}  // namespace quorvel::game
