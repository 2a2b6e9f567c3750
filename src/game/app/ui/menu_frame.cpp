/*
 * Draws each frame of the in-game interface: ui picks the menu when it is open, and otherwise the
 * HUD unless this is the front end. menu paints the page's background tiles clipped to the fitted
 * frame, then the page's controls in their own window, then the graphics page's open list and any
 * confirmation boxes over them. hud draws health, recently changed counters, the countdown, boss
 * bar, warning, catch mini-game and letter from the last PlayerUiState. set_player_state stores
 * that state and compares it with the previous one to start five-second highlights, while escape,
 * open_report_card and go change the page and the open state between frames.
 */
#include "game/app/ui/game_ui.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <type_traits>

#include <fmt/format.h>
#include <imgui.h>

namespace quorvel::game {

namespace {

// How long a HUD counter shows after its value changed.
constexpr auto highlight_time = std::chrono::seconds{5};

// The widest a warning may be before it is laid out smaller, and its sizes in that order.
constexpr float warning_max_width = 608.0f;
// The sizes are tried in this order: the first whose text fits is used, or else the last.
constexpr float warning_sizes[] = {18.0f, 14.0f, 12.0f};

// The background tiles of each page, three to a row.
std::span<const UiTexture> background_tiles(const UiTextures& t, Page page, std::size_t folio) {
    // Each page maps to its own tile set, and the three option pages share one.
    switch (page) {
    case Page::Main: return t.main_background;
    case Page::SaveSlots: return t.slot_background;
    case Page::Options:
    case Page::Graphics:
    case Page::Gameplay: return t.options_background;
    case Page::BrellballLeague: return t.league_background;
    case Page::ReportCard: return t.report_background;
    // The folio's page of the hero's own card has its own background.
    case Page::Folio: return folio == 6 ? t.folio_hero_background : t.folio_background;
    case Page::Storybook: return t.story_background;
    }
    // This is reached only for a value outside the enum; an empty span draws no tiles.
    return {};
}

// A fraction clamped to 0..1; not a number counts as 0.
float fraction(float value) { return std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f); }

// The part `width` of a head picture that shows: `always` units of it, and the rest in
// proportion to the fill.
void boss_head(const MenuPainter& hud, const UiTexture& head, float fill, float always, float x,
               float y) {
    const float w = head.width;
    // always is capped at the picture's width, so a narrow picture shows in full at any fill.
    const float a = std::min(w, always);
    // Example: width 200, always 38 and fill 0.5 give 38 + 162 * 0.5 = 119 units shown.
    const float shown = a + (w - a) * fraction(fill);
    // The texture is cut at the same fraction as the width, so the shown part is not stretched; a
    // zero-width picture uses the whole texture instead of dividing by zero.
    hud.picture(head, x, y, shown, head.height, {0.0f, 0.0f}, {w > 0.0f ? shown / w : 1.0f, 1.0f});
}

}  // namespace

void GameUi::ui(gui::GuiContext& gui, Clock::time_point now) {
    m_now = now;
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const ImVec2 min = viewport.WorkPos;
    const ImVec2 max{min.x + viewport.WorkSize.x, min.y + viewport.WorkSize.y};
    // The menu and the HUD never draw in the same frame, and the front end with its menu closed
    // draws neither.
    if (menu_open)
        menu(gui.fonts(), min, max);
    else if (!front_end)
        hud(gui.fonts(), min, max, now);
}

void GameUi::menu(const gui::Fonts& fonts, ImVec2 min, ImVec2 max) {
    const MenuFrame frame = MenuFrame::fit(min, max);

    // Black over the whole content rectangle, so that bars beside the frame stay black, then
    // the page's tiles cut at the frame's edge.
    ImDrawList& background = *ImGui::GetBackgroundDrawList();
    background.AddRectFilled(min, max, menu_color::black);
    // The clip keeps tiles from spilling into the black bars around the frame.
    background.PushClipRect(frame.origin, frame.max(), true);
    const MenuPainter back{frame, &background, &fonts};
    const auto tiles = background_tiles(textures, page, folio_index);
    // Tiles are 256 units square, three to a row, so tile 4 lands at (256, 256).
    for (std::size_t i = 0; i < tiles.size(); ++i)
        back.picture(tiles[i], static_cast<float>(i % 3) * 256.0f,
                     static_cast<float>(i / 3) * 256.0f);
    // On the main page, the title logo's pieces follow in 256-unit steps from x = 74.
    if (page == Page::Main)
        for (std::size_t j = 0; j < textures.title_logo.size(); ++j)
            back.picture(textures.title_logo[j], 74.0f + 256.0f * static_cast<float>(j), 243.0f);
    background.PopClipRect();

    {
        // The window lives only in this block, so the page's controls are finished before the list
        // and question boxes are drawn.
        const MenuWindow controls{"game ui controls", frame.origin,
                                  frame.size(menu_frame_width, menu_frame_height),
                                  MenuLayer::Page};
        const MenuPainter ui{frame, controls.draw_list(), &fonts};
        switch (page) {
        case Page::Main: main_page(ui); break;
        case Page::SaveSlots: slot_page(ui); break;
        case Page::Options: options_page(ui); break;
        case Page::Graphics: graphics_page(ui); break;
        case Page::Gameplay: gameplay_page(ui); break;
        case Page::BrellballLeague: brellball_page(ui); break;
        case Page::ReportCard: report_page(ui); break;
        case Page::Folio: folio_page(ui); break;
        case Page::Storybook: storybook_page(ui); break;
        }
    }
    // An open list lies over the controls of its page and takes the clicks inside it.
    if (page == Page::Graphics && open_combo) graphics_list(frame, fonts);

    // The question boxes, over whatever page is shown.
    const auto question = [&](const char* name, void (GameUi::*box)(const MenuPainter&)) {
        // Every box shares one rectangle, 360 by 130 at (140, 170), on the overlay layer, and each
        // uses its own window name.
        const MenuWindow window{name, frame.point(140.0f, 170.0f), frame.size(360.0f, 130.0f),
                                MenuLayer::Overlay};
        (this->*box)(MenuPainter{frame, window.draw_list(), &fonts});
    };
    // When several flags are set at once, their boxes are drawn in this order.
    if (confirm_exit) question("game ui exit confirmation", &GameUi::exit_confirmation);
    if (confirm_replace) question("game ui replace confirmation", &GameUi::replace_confirmation);
    if (confirm_quit_game)
        question("game ui quit game confirmation", &GameUi::quit_game_confirmation);
}

void GameUi::hud(const gui::Fonts& fonts, ImVec2 min, ImVec2 max, Clock::time_point now) {
    const MenuFrame frame = MenuFrame::fit(min, max);
    // The HUD window covers the whole content rectangle, while positions inside it go through the
    // fitted frame.
    const MenuWindow window{"game hud", min, {max.x - min.x, max.y - min.y}, MenuLayer::Hud};
    const MenuPainter hud{frame, window.draw_list(), &fonts};
    const UiTextures& t = textures;
    const world::PlayerUiState& state = player_state;

    // Health: the empty bar covers the full one from the top, as much as is missing.
    hud.picture(t.health_full, 0.0f, 0.0f);
    // Example: a fraction of 0.25 and a 100-high empty bar give 75 rows of the empty bar drawn
    // over the full one.
    const float missing = (1.0f - fraction(state.life_potion_fraction)) * t.health_empty.height;
    // At full health nothing is missing, so the empty bar is skipped.
    if (missing > 0.0f)
        hud.picture(t.health_empty, 0.0f, 0.0f, t.health_empty.width, missing, {0.0f, 0.0f},
                    {1.0f, missing / t.health_empty.height});

    // The counters that changed lately.
    const std::int32_t values[] = {state.fire_seeds, state.stars, state.player_house_points,
                                   state.beans};
    // House points and beans share x = 480, so the jar and its count draw where the house points
    // do.
    constexpr float columns[] = {160.0f, 320.0f, 480.0f, 480.0f};
    for (std::size_t i = 0; i < 4; ++i) {
        // A counter shows only while the highlight time set by set_player_state lies ahead; a
        // counter that never changed has no time and is not drawn.
        if (!highlight_until[i] || now >= *highlight_until[i]) continue;
        const UiTexture& icon = t.counter_icons[i];
        const float x = columns[i];
        hud.picture(icon, x, 4.0f);
        // Moves the number left by about half its width, for one digit or for more.
        const float shift = values[i] < 10 ? 5.0f : 10.0f;
        hud.text(fmt::to_string(values[i]), x + icon.width / 2 - shift,
                 4.0f + 5.0f + icon.height / 2, 14.0f, menu_color::black);
        if (i == 3) {
            // The jar fills at 4, 7, 10 and 13 beans.
            const std::int32_t shown = std::min(state.beans, 15);
            for (std::int32_t k = 1; k <= 4; ++k)
                if (shown > 3 * k)
                    hud.picture(t.beans[static_cast<std::size_t>(k - 1)], 480.0f, 4.0f);
        }
    }

    // Countdown: the fill sinks from the top and always reaches the bottom edge.
    if (state.countdown) {
        const float w = t.timer_full.width, h = t.timer_full.height;
        // Anchored to the lower right corner, 8 units in from the edges of the 640 by 480 frame.
        const ImVec2 at{632.0f - w, 472.0f - h};
        hud.picture(t.timer_empty, at.x, at.y);
        const float f = fraction(*state.countdown);
        const float inner = std::max(h - 20.0f, 0.0f);
        // Example: height 120 and fraction 0.5 give inner 100, top 61 and fill 59. top + fill
        // always equals inner + 20, which is the picture's height whenever that is at least 20.
        const float top = (1.0f - f) * inner + 11.0f;
        const float fill = inner * f + 9.0f;
        // A zero-height picture would divide by zero in the texture coordinates.
        if (h > 0.0f)
            hud.picture(t.timer_full, at.x, at.y + top, w, fill, {0.0f, top / h},
                        {1.0f, (top + fill) / h});
    }

    // Boss bar.
    if (state.boss_health) {
        const UiTexture& bar = t.enemy_bar_empty;
        std::visit(
            [&]<typename Kind>(const Kind& boss) {
                if constexpr (std::is_same_v<Kind, world::BossHealthUiState::GorrakHeads>) {
                    const float awake_width = t.gorrak_awake.width;
                    // The three heads sit 8 units from the left, centred, and 8 units from the
                    // right, measured by the awake picture's width.
                    const float xs[] = {8.0f, (640.0f - awake_width) / 2, 632.0f - awake_width};
                    for (std::size_t i = 0; i < 3; ++i) {
                        const auto& head = boss.heads[i];
                        const UiTexture& picture = head.asleep ? t.gorrak_asleep : t.gorrak_awake;
                        // Each bar sits with its middle 36 units above the bottom edge.
                        const float y = 480.0f - 36.0f - picture.height / 2;
                        hud.picture(bar, xs[i], y);
                        // A Gorrak head always shows 38 units, and the rest according to its
                        // timer.
                        boss_head(hud, picture, head.timer_fraction, 38.0f, xs[i], y);
                    }
                } else {
                    // The boss kind picks the head picture, and any kind that is neither
                    // HealthPoints nor HitCount uses vesprin_head.
                    const UiTexture& head =
                        std::is_same_v<Kind, world::BossHealthUiState::HealthPoints>
                            ? t.ozmarec_head
                        : std::is_same_v<Kind, world::BossHealthUiState::HitCount>
                            ? t.skellit_head
                            : t.vesprin_head;
                    const float y = 480.0f - 36.0f - head.height / 2;
                    hud.picture(bar, 8.0f, y);
                    // These bosses always show 97 units of their head.
                    boss_head(hud, head, boss.fraction, 97.0f, 8.0f, y);
                }
            },
            state.boss_health->kind);
    }

    // Warning: smaller type for a long text, on a dark band.
    if (state.warning && state.warning->shown) {
        const std::string& text = state.warning->text;
        float size = warning_sizes[0];
        ImVec2 extent = hud.measure(text, size);
        // Stops at the first size under 608 units wide, or at 12 when none fits.
        for (std::size_t i = 1; i < std::size(warning_sizes) && extent.x > warning_max_width;
             ++i) {
            size = warning_sizes[i];
            extent = hud.measure(text, size);
        }
        // Centred across the 640-unit frame, 16 units from the top, with an 8-unit
        // half-transparent band around it.
        const ImVec2 at{320.0f - extent.x / 2, 16.0f};
        hud.fill(at.x - 8.0f, at.y - 8.0f, extent.x + 16.0f, extent.y + 16.0f,
                 rgba(0, 0, 0, 128));
        hud.text(text, at.x, at.y, size, menu_color::white);
    }

    // The catch mini-game: the bar, the hand and what it is after.
    if (state.hud_game) {
        const world::HudGameUiState& game = *state.hud_game;
        const float bar_x = (640.0f - t.hand_bar.width) / 2;
        hud.picture(t.hand_bar, bar_x, 416.0f);
        hud.picture(t.bar_tip, bar_x + t.hand_bar.width, 416.0f);
        // After a grab the hand holds what was caught. While grab_time runs without a catch, the
        // hand is closed. Otherwise it is open while the target is before the catch position, and
        // half-open from there on.
        const UiTexture& hand =
            game.grabbed ? (game.flying_keys ? t.closed_hand_key : t.closed_hand_glimmet)
            : game.grab_time > 0.0f                   ? t.closed_hand
            : game.target_position < game.catch_position ? t.open_hand
                                                         : t.half_open_hand;
        hud.picture(hand, bar_x - 92.0f, 405.0f);
        // The target is drawn only until it is grabbed, at its position along the bar shifted 64
        // units left.
        if (!game.grabbed)
            hud.picture(game.flying_keys ? t.key : t.glimmet,
                        bar_x + static_cast<float>(game.target_position) - 64.0f, 416.0f);
    }

    // A letter, over everything.
    if (state.letter) {
        // The letter uses the foreground draw list, so it lies over the HUD window.
        const MenuPainter letter{MenuFrame::fit(min, max), ImGui::GetForegroundDrawList(),
                                 &fonts};
        letter.picture(t.letters[0], 64.0f, 112.0f);
        letter.picture(t.letters[1], 320.0f, 112.0f);
        letter.text(*state.letter, 144.0f, 212.0f, 14.0f, menu_color::black,
                    TextAnchor::TopLeft, 354.0f);
    }
}

void GameUi::set_player_state(world::PlayerUiState state, Clock::time_point now) {
    // The first snapshot has nothing to compare with, so it starts no highlights.
    if (snapshot_received) {
        const world::PlayerUiState& old = player_state;
        const bool changed[] = {old.fire_seeds != state.fire_seeds, old.stars != state.stars,
                                old.player_house_points != state.player_house_points,
                                old.beans != state.beans};
        // Each changed counter shows for five seconds from now, and a further change while it
        // shows extends that time.
        for (std::size_t i = 0; i < 4; ++i)
            if (changed[i]) highlight_until[i] = now + highlight_time;
    }
    player_state = std::move(state);
    snapshot_received = true;
}

bool GameUi::escape() {
    // Escape always closes the exit and quit questions, but leaves the replace question as it is.
    confirm_exit = false;
    confirm_quit_game = false;
    // On the graphics or gameplay page, escape queues saving that page's settings and returns to
    // the options page, keeping the menu open.
    if (page == Page::Graphics || page == Page::Gameplay) {
        pending_action = page == Page::Graphics ? Action{Action::SaveGraphics{graphics}}
                                                : Action{Action::SaveGameplay{gameplay}};
        go(Page::Options);
        return false;
    }
    // In the front end, the story timers and the pending new-game slot are cleared and the main
    // page is shown, with the menu left open.
    if (front_end) {
        story.event.reset();
        story.new_game_slot.reset();
        story.narration_at.reset();
        story.advance_at.reset();
        go(Page::Main);
        return false;
    }
    // The storybook keeps the menu open; only the remaining cases close it and return true.
    if (page == Page::Storybook) return false;
    menu_open = false;
    return true;
}

void GameUi::open_report_card() {
    menu_open = true;
    go(Page::ReportCard);
    options_return = Page::ReportCard;
}

void GameUi::go(Page to) {
    page = to;
    // Any open list belongs to the page being left, so every page change closes it.
    open_combo.reset();
}

}  // namespace quorvel::game
