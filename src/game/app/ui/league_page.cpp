/*
 * Draws the Brellball page from the league's current screen and turns its buttons into league
 * calls or map-opening actions. The choice screen offers broom practice and a new league, each of
 * which acts only at its unlock level. The other screens show the coming pairings, the last
 * results, or the final's winner, and draw_brellball_standings adds the table. The arrow buttons
 * at the bottom call BrellballLeague::back and next, and a map they return becomes pending_action.
 * finish_brellball_match brings the menu back to this page after a match, and unlock_brellball
 * raises and stores the unlock level.
 */
#include <chrono>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "game/app/ui/game_ui.h"

namespace quorvel::game {

namespace {

// The three sizes of every house logo.
enum LogoSize : std::size_t { medium = 0, small = 1, tiny = 2 };

// The two columns of the match screens and the middle between them.
constexpr float left_column = 192.0f;
// Pairings are laid out with the first team centred on left_column, the second on right_column and
// the versus picture on middle.
constexpr float right_column = 448.0f;
constexpr float middle = 320.0f;

constexpr float heading_y = 85.0f;
constexpr float heading_size = 18.0f;

// The map of broom practice, open from unlock level 1.
constexpr std::string_view broom_practice_map = "Lev_Tut2.unr";

// A picture with its centre on (x, y).
void centred(const MenuPainter& ui, const UiTexture& picture, float x, float y) {
    // Example: a 64-wide picture centred at x = 192 starts at 160.
    ui.picture(picture, x - picture.width / 2, y - picture.height / 2);
}

void heading(const MenuPainter& ui, std::string_view text) {
    ui.text(text, middle, heading_y, heading_size, menu_color::white, TextAnchor::Centre);
}

// The text with its first "#" replaced by the number.
std::string with_number(std::string_view text, std::size_t number) {
    const auto hash = text.find('#');
    // Text without "#" comes back unchanged, and only the first "#" is replaced, so "Day #/#" with
    // 3 gives "Day 3/#".
    if (hash == std::string_view::npos) return std::string{text};
    return fmt::format("{}{}{}", text.substr(0, hash), number, text.substr(hash + 1));
}

// The results and final screens get no back button, since BrellballLeague::back leaves them as
// they are.
bool has_back(LeagueScreen screen) {
    return screen == LeagueScreen::Choice || screen == LeagueScreen::Intro ||
           screen == LeagueScreen::NextMatch;
}

// The choice screen has no next button; its two pictures are its way on.
bool has_next(LeagueScreen screen) { return screen != LeagueScreen::Choice; }

}  // namespace

void GameUi::brellball_page(const MenuPainter& ui) {
    const UiTextures& t = textures;
    const OptionLabels& text = option_labels;
    // Each house's logos are indexed by LogoSize.
    const auto logo = [&](std::size_t team, LogoSize size) -> const UiTexture& {
        return t.house_logos[team][size];
    };

    switch (league.screen) {
    case LeagueScreen::Choice: {
        // A locked picture is still a button, but clicking it does nothing, because the level
        // check follows the click.
        const UiTexture& broom = unlock_level >= 1 ? t.broom : t.broom_locked;
        if (textured_button(ui, broom, broom, "", left_column - broom.width / 2, 160.0f) &&
            unlock_level >= 1)
            pending_action = Action{Action::OpenMap{std::string{broom_practice_map}}};
        const UiTexture& cup = unlock_level >= 2 ? t.league : t.league_locked;
        // A new league is seeded from the wall clock; start discards any league in progress and
        // shows the intro.
        if (textured_button(ui, cup, cup, "", right_column - cup.width / 2, 160.0f) &&
            unlock_level >= 2)
            league.start(league_seed(std::chrono::system_clock::now()));
        ui.text(text.brellball_02, left_column, 290.0f, heading_size, menu_color::white,
                TextAnchor::Centre);
        ui.text(text.brellball_03, right_column, 290.0f, heading_size, menu_color::white,
                TextAnchor::Centre);
        break;
    }
    case LeagueScreen::Intro:
        heading(ui, text.brellball_07);
        ui.text(text.brellball_08, 120.0f, 130.0f, 16.0f, menu_color::white, TextAnchor::TopLeft,
                400.0f);
        break;
    case LeagueScreen::NextMatch: {
        const LeagueMatchday* day = league.coming_matchday();
        // Before the final, the heading carries the matchday number counted from 1. Once the
        // league is over there is no coming matchday, so the final's heading and pairing are
        // shown, with no second row.
        heading(ui, day ? with_number(text.brellball_09, league.matchday + 1)
                        : std::string{text.brellball_14});
        const auto first = day ? day->first : league.final_pairing;
        centred(ui, logo(first[0], medium), left_column, 185.0f);
        centred(ui, logo(first[1], medium), right_column, 185.0f);
        centred(ui, t.versus, middle, 185.0f);
        if (day) {
            const auto second = day->second;
            centred(ui, logo(second[0], medium), left_column, 335.0f);
            centred(ui, logo(second[1], medium), right_column, 335.0f);
            centred(ui, t.versus, middle, 335.0f);
        }
        break;
    }
    case LeagueScreen::Results: {
        heading(ui, fmt::format("{} {}", text.brellball_10, league.matchday + 1));
        // The matchday just played; before any, the first row (all zero).
        const std::size_t row = league.last_played_row();
        const LeagueMatchday& day = league_schedule[row];
        const auto& scores = league.results[row];
        // Draws one pairing's two logos at height y, with its two scores taken from the given
        // column and the one after it.
        const auto pairing_row = [&](const std::array<std::size_t, 2>& teams, std::size_t column,
                                     float y) {
            centred(ui, logo(teams[0], small), left_column, y);
            centred(ui, logo(teams[1], small), right_column, y);
            ui.text(fmt::to_string(scores[column]), 246.0f, y, 16.0f, menu_color::white,
                    TextAnchor::Centre);
            ui.text(fmt::to_string(scores[column + 1]), 394.0f, y, 16.0f, menu_color::white,
                    TextAnchor::Centre);
            centred(ui, t.versus_small, middle, y);
        };
        // The first pairing's scores are columns 0-1 and the second's are 2-3, as finish_match
        // stores them.
        pairing_row(day.first, 0, 140.0f);
        pairing_row(day.second, 2, 200.0f);
        draw_brellball_standings(ui);
        break;
    }
    case LeagueScreen::Final:
        heading(ui, text.brellball_15);
        // final_winner reads the final's row; the Final screen is set only by finish_match, once
        // that row is written.
        centred(ui, logo(league.final_winner(), medium), middle, 175.0f);
        ui.text(text.brellball_16, middle, 240.0f, heading_size, menu_color::white,
                TextAnchor::Centre);
        draw_brellball_standings(ui);
        break;
    }

    // The buttons of the screen shown: a back button that changes the screen leaves the next
    // button of this frame in place.
    const LeagueScreen shown = league.screen;
    // The order of the && matters: back is called only when the button was clicked, and
    // go(Page::Main) only when back leaves the page, which it does only from the choice screen.
    if (has_back(shown) &&
        textured_button(ui, t.left_arrow_up, t.left_arrow_over, "", 4.0f, 436.0f) &&
        league.back())
        go(Page::Main);
    // next returns a map only from the next-match screen; on the other screens it just changes the
    // league's screen.
    if (has_next(shown) &&
        textured_button(ui, t.right_arrow_up, t.right_arrow_over, "", 572.0f, 436.0f))
        if (const auto map = league.next())
            pending_action = Action{Action::OpenMap{std::string{*map}}};
}

void GameUi::draw_brellball_standings(const MenuPainter& ui) const {
    constexpr float size = 12.0f;
    constexpr float columns[] = {370.0f, 410.0f, 450.0f};
    // A rule under the column titles, scaled with the frame.
    ui.list->AddLine(ui.frame.point(250.0f, 248.0f), ui.frame.point(490.0f, 248.0f),
                     menu_color::white, ui.frame.scale);
    const OptionLabels& text = option_labels;
    const std::string_view titles[] = {text.brellball_11, text.brellball_12, text.brellball_13};
    for (std::size_t i = 0; i < 3; ++i)
        ui.text(titles[i], columns[i], 245.0f, size, menu_color::white);
    for (std::size_t place = 0; place < league.standings.size(); ++place) {
        const std::size_t team = league.standings[place];
        // Places are 35 units apart: first place's logo is centred at 285 and its numbers at 270,
        // fourth place's at 390 and 375.
        const float y = 35.0f * static_cast<float>(place);
        centred(ui, textures.house_logos[team][tiny], left_column, 285.0f + y);
        const BrellballLeague::Team& record = league.teams[team];
        // Wins, losses and points, in the order of the title columns.
        const std::int32_t values[] = {record.wins, record.losses, record.points};
        for (std::size_t i = 0; i < 3; ++i)
            ui.text(fmt::to_string(values[i]), columns[i], 270.0f + y, size, menu_color::white);
    }
}

void GameUi::finish_brellball_match(std::int32_t player_score, std::int32_t opponent_score) {
    // The match is recorded first, then the menu reopens on the league page, which shows the
    // screen finish_match chose.
    league.finish_match(player_score, opponent_score);
    menu_open = true;
    go(Page::BrellballLeague);
}

std::expected<void, Error> GameUi::unlock_brellball(std::uint8_t level) {
    // Forwards this UI's stored level, game root and settings directory; the level changes only
    // after a successful write.
    return raise_unlock_level(unlock_level, level, game_root, settings_dir);
}

}  // namespace quorvel::game
