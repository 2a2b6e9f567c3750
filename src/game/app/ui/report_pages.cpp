#include <algorithm>
#include <optional>
#include <string>

#include <fmt/format.h>
#include <imgui.h>

#include "game/app/ui/game_ui.h"

namespace quorvel::game {

namespace {

// The captions of the report card and the folio's page counter.
constexpr ImU32 caption_magenta = rgba(215, 0, 215);

// The sand columns rise from this line, up to 256 units for a house at the maximum.
constexpr float sand_floor = 381.0f;
constexpr float sand_height = 256.0f;

// The folio's pages: six of four cards, then the hero's own card alone.
constexpr std::size_t folio_last_page = 6;
constexpr std::size_t cards_per_folio_page = 4;

// The share of its column a house fills: its points over the maximum, 0 to 1; nothing without
// a positive maximum.
float sand_fraction(std::int32_t points, std::int32_t max_points) {
    if (max_points <= 0) return 0.0f;
    return std::clamp(static_cast<float>(points) / static_cast<float>(max_points), 0.0f, 1.0f);
}

// An invisible click target over the rectangle (x0, y0)..(x1, y1), identified by `id` in the
// page's window.
struct ClickArea {
    bool clicked = false;
    bool hovered = false;
};
ClickArea click_area(const MenuPainter& ui, const char* id, float x0, float y0, float x1,
                     float y1) {
    ImGui::SetCursorScreenPos(ui.frame.point(x0, y0));
    ClickArea area;
    area.clicked = ImGui::InvisibleButton(id, ui.frame.size(x1 - x0, y1 - y0));
    area.hovered = ImGui::IsItemHovered();
    if (area.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    return area;
}

}  // namespace

void GameUi::report_page(const MenuPainter& ui) {
    const UiTextures& t = textures;
    const world::PlayerUiState& s = player_state;

    // The house-points race: Corvethorn, Bramblecote, Dunmire, Aldermark.
    const struct {
        std::int32_t points;
        const UiTexture& sand;
        float x;
        ImVec2 number;
    } houses[] = {
        {s.corvethorn_house_points, t.sands[0], 87.0f, {206.0f, 227.0f}},
        {s.bramblecote_house_points, t.sands[1], 151.0f, {270.0f, 227.0f}},
        {s.dunmire_house_points, t.sands[2], 215.0f, {334.0f, 227.0f}},
        {s.aldermark_house_points, t.sands[3], 280.0f, {399.0f, 227.0f}},
    };
    for (const auto& house : houses) {
        const float f = sand_fraction(house.points, s.max_points_per_house);
        const float height = sand_height * f;
        // The column shows the bottom part of its picture.
        if (height > 0.0f)
            ui.picture(house.sand, house.x, sand_floor - height, 256.0f, height, {0.0f, 1.0f - f},
                       {1.0f, 1.0f});
        ui.text(fmt::to_string(house.points), house.number.x, house.number.y, 10.0f,
                menu_color::black);
    }

    // Badges: beans, cards, the player's own points.
    const struct {
        const UiTexture& badge;
        float x;
        std::string text;
    } badges[] = {
        {t.badges[0], 31.0f, fmt::to_string(s.beans)},
        {t.badges[1], 246.0f, fmt::format("{}/25", s.wizard_card_count)},
        {t.badges[2], 466.0f, fmt::to_string(s.player_house_points)},
    };
    for (const auto& badge : badges) {
        ui.picture(badge.badge, badge.x, 62.0f);
        ui.text(badge.text, badge.x + 65.0f, 141.0f, 18.0f, menu_color::black, TextAnchor::Centre);
    }

    // Quit game, the options, the folio.
    const auto button = [&](std::size_t colour, float x, std::string_view caption) {
        const bool clicked =
            textured_button(ui, t.buttons[colour][0], t.buttons[colour][1], "", x, 354.0f);
        ui.text(caption, x + 32.0f, 426.0f, 16.0f, caption_magenta, TextAnchor::Centre);
        return clicked;
    };
    const auto open_folio = [&] {
        folio_index = 0;
        folio_card.reset();
        go(Page::Folio);
    };
    if (button(0, 107.0f, labels.report_buttons_04)) confirm_quit_game = true;
    if (button(1, 286.0f, labels.main_menu_04)) {
        options_return = Page::ReportCard;
        go(Page::Options);
    }
    if (button(2, 450.0f, labels.report_buttons_01)) open_folio();
    if (click_area(ui, "report card badge", 246.0f, 62.0f, 374.0f, 190.0f).clicked) open_folio();

    const ClickArea resume = click_area(ui, "resume game", 485.0f, 0.0f, 585.0f, 120.0f);
    ui.text(labels.report_buttons_03, 535.0f, 60.0f, 16.0f,
            resume.hovered ? menu_color::white : caption_magenta, TextAnchor::Centre);
    if (resume.clicked) {
        menu_open = false;
        pending_action = Action{Action::Resume{}};
    }
}

void GameUi::folio_page(const MenuPainter& ui) {
    const UiTextures& t = textures;
    const auto& slots = player_state.wizard_cards;
    folio_index = std::min(folio_index, folio_last_page);
    const std::size_t p = folio_index;
    const auto pictures = [&](const std::optional<std::int32_t>& card) -> const CardTextures* {
        if (!card) return nullptr;
        const auto found = t.card_pictures.find(*card);
        return found == t.card_pictures.end() ? nullptr : &found->second;
    };

    ui.text(labels.report_buttons_01, 320.0f, 14.0f, 18.0f, menu_color::purple,
            TextAnchor::Centre);

    // The big card: the hero's own on the last page, else the one picked.
    const std::optional<std::int32_t> shown = p == folio_last_page ? slots.back() : folio_card;
    const CardTextures* big = pictures(shown);
    ui.picture(big ? big->big : t.card_missing_big, 182.0f, 31.0f);

    if (p < folio_last_page) {
        const ImVec2 corners[cards_per_folio_page] = {
            {49.0f, 130.0f}, {49.0f, 268.0f}, {449.0f, 131.0f}, {451.0f, 268.0f}};
        for (std::size_t k = 0; k < cards_per_folio_page; ++k) {
            const std::optional<std::int32_t> card = slots[cards_per_folio_page * p + k];
            const CardTextures* small = pictures(card);
            const UiTexture& picture = small ? small->small : t.card_missing_small;
            // An empty slot clears the big card.
            if (textured_button(ui, picture, picture, "", corners[k].x, corners[k].y))
                folio_card = card;
        }
    }

    std::string_view text;
    const auto name = shown ? card_names.find(*shown) : card_names.end();
    if (name != card_names.end())
        text = name->second;
    else if (p == folio_last_page)
        text = card_objective;
    if (!text.empty())
        ui.text(text, 211.0f, 315.0f, 14.0f, menu_color::purple, TextAnchor::TopLeft, 210.0f);

    if (folio_index > 0 &&
        textured_button(ui, t.left_arrow_up, t.left_arrow_over, "", 80.0f, 400.0f))
        --folio_index;
    if (folio_index < folio_last_page &&
        textured_button(ui, t.right_arrow_up, t.right_arrow_over, "", 485.0f, 400.0f))
        ++folio_index;
    ui.text(fmt::format("{} / 7", folio_index + 1), 305.0f, 440.0f, 14.0f, caption_magenta,
            TextAnchor::Centre);
    if (textured_button(ui, t.return_up, t.return_over, "", 565.0f, 431.0f)) go(Page::ReportCard);
}

}  // namespace quorvel::game
