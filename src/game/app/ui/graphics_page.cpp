/*
 * Draws the graphics settings page and its drop-down lists. graphics_page edits the menu's copy of
 * the graphics settings. Changes made there and in the lists are sent at once as a PreviewGraphics
 * request, and the whole set is sent as SaveGraphics on return. A list button only toggles
 * open_combo. While a list is open, graphics_list draws it in an overlay window at that list's
 * top, highlights the hovered or current row, and writes a clicked row's value back into the
 * settings. That write casts the row index to the setting's enum, so each name table must follow
 * its enum's value order. Modern and classic pipelines show different rows, and the depth and
 * tone-mapper lists share one row position.
 */
#include "game/app/ui/game_ui.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "game/app/ui/options_background.h"

namespace quorvel::game {

namespace {

// The page's drop-down lists, by their index in `GameUi::open_combo`.
enum List : std::size_t {
    // The enumerators index list_tops and are stored in open_combo, so their order must match
    // list_tops.
    ResolutionList,
    PipelineList,
    DepthList,
    ToneMapperList,
    OcclusionList,
    AntialiasingList,
};

// Where each list's top lies: 18 units below its button.
constexpr std::array<float, 6> list_tops{100.0f, 135.0f, 170.0f, 170.0f, 296.0f, 338.0f};
// Matches the x and width of every list button, so an open list lines up under its button.
constexpr float list_x = 205.0f;
constexpr float list_width = 330.0f;
// Each row's height; a list is this times its entry count plus 6 units of padding.
constexpr float row_height = 17.0f;

// Each table is in its enum's value order, because graphics_list turns a chosen row index straight
// into the enum value.
constexpr std::array<std::string_view, 2> pipeline_names{"Classic", "Modern"};
constexpr std::array<std::string_view, 2> depth_names{"32 Bit", "16 Bit (Emulated)"};
constexpr std::array<std::string_view, 3> tone_mapper_names{"AgX", "Reinhard", "ACES"};
constexpr std::array<std::string_view, 3> occlusion_names{"Off", "SSAO", "XeGTAO"};
constexpr std::array<std::string_view, 3> antialiasing_names{"Off", "FXAA", "SMAA"};

// The preset labels in the presets' order.
constexpr std::array<std::string_view, std::size(resolution_presets)> preset_labels{
    "512x384 (Classic)",         "640x480 (Classic)",         "800x600 (Classic)",
    "1024x768 (Classic)",        "1280x960 (Enhanced 4:3)",   "1600x1200 (Enhanced 4:3)",
    "1920x1440 (Enhanced 4:3)",  "2560x1920 (Enhanced 4:3)",  "1280x720 (Widescreen)",
    "1920x1080 (Widescreen)",    "2560x1440 (Widescreen)",    "3840x2160 (Widescreen)",
};

// The brightness and contrast of the current tone mapper: each mapper keeps its own pair.
struct TonePair {
    float& brightness;
    float& contrast;
};
// Returns references into settings, so writing through the pair changes the current mapper's own
// values. Reinhard, and any value not named in the switch, uses the Reinhard pair.
TonePair tone_pair(GraphicsSettings& settings) {
    switch (settings.renderer.tone_mapper) {
    case render::ToneMapper::AgX: return {settings.agx_brightness, settings.agx_contrast};
    case render::ToneMapper::Aces: return {settings.aces_brightness, settings.aces_contrast};
    case render::ToneMapper::Reinhard: break;
    }
    return {settings.reinhard_brightness, settings.reinhard_contrast};
}

// Turns an enum value into its row index.
std::size_t index_of(auto value) { return static_cast<std::size_t>(value); }

// The name a list shows for a value; none for a value outside the list.
template <std::size_t N>
std::string_view name_in(const std::array<std::string_view, N>& names, auto value) {
    // A value past the table's end shows an empty label instead of reading outside the array.
    return index_of(value) < N ? names[index_of(value)] : std::string_view{};
}

// A position of a value range on its slider, 0..1.
float slider_position(float value, float low, float span) {
    // For example, value 0.6 with low 0.2 and span 0.8 gives 0.5. Values outside the range pin the
    // knob to an end.
    return std::clamp((value - low) / span, 0.0f, 1.0f);
}

// A value of low..low + span on a graphics slider at y, with its reset to `fallback` beside
// it; true when either changed the value.
bool ranged_slider(const MenuPainter& ui, const UiTexture& knob, float& value, float low,
                   float span, float fallback, float y) {
    // The slider works in positions 0..1 and converts back to low + span * position only when
    // dragged.
    float position = slider_position(value, low, span);
    bool changed = false;
    if (graphics_slider(ui, knob, position, y)) {
        value = low + span * position;
        changed = true;
    }
    // The reset button is checked after the drag, so a reset in the same frame wins.
    if (graphics_slider_reset(ui, y, value)) {
        value = fallback;
        changed = true;
    }
    return changed;
}

}  // namespace

// The current size is looked up after any custom entry is appended, so it is always found. For
// example, 1366x768 matches none of the twelve presets and becomes entry 12, "1366x768 (Custom)",
// with current = 12.
OfferedResolutions offered_resolutions(Resolution current) {
    OfferedResolutions list{graphics_resolutions()};
    const auto found = std::ranges::find(list.choices, current, &ResolutionChoice::size);
    if (found == list.choices.end())
        list.choices.push_back(
            {current, fmt::format("{}x{} (Custom)", current.width, current.height)});
    list.current = static_cast<std::size_t>(
        std::ranges::find(list.choices, current, &ResolutionChoice::size) - list.choices.begin());
    return list;
}

// Pairs each preset with its label by index; the label table is sized by the preset array.
std::vector<ResolutionChoice> graphics_resolutions() {
    std::vector<ResolutionChoice> out;
    for (std::size_t i = 0; i < preset_labels.size(); ++i)
        out.push_back({resolution_presets[i], std::string{preset_labels[i]}});
    return out;
}

// defaults supplies each slider's reset value. toggle closes the list when the same button is
// clicked again and otherwise switches straight to the clicked list.
void GameUi::graphics_page(const MenuPainter& ui) {
    using menu_color::parchment;
    constexpr auto left = TextAnchor::LeftCentre;
    const GraphicsSettings defaults{};
    const auto toggle = [&](List list) {
        open_combo = open_combo == list ? std::nullopt : std::optional<std::size_t>{list};
    };

    ui.fill(25.0f, 39.0f, 590.0f, 390.0f, menu_color::panel, 6.0f);
    ui.text("Graphics Settings", 320.0f, 25.0f, 18.0f, menu_color::gold, TextAnchor::Centre);
    ui.text("Display", 320.0f, 62.0f, 10.0f, menu_color::gold, TextAnchor::Centre);

    // Recomputed every frame, so a custom size appears only while it is the current one.
    const OfferedResolutions resolutions = offered_resolutions(graphics.resolution);
    ui.text(option_labels.options_02, 72.0f, 90.0f, 10.0f, parchment, left);
    if (graphics_button(ui, resolutions.choices[resolutions.current].label, 205.0f, 82.0f,
                        330.0f))
        toggle(ResolutionList);

    render::RendererSettings& renderer = graphics.renderer;
    ui.text("Render Pipeline", 72.0f, 125.0f, 10.0f, parchment, left);
    if (graphics_button(ui, name_in(pipeline_names, renderer.mode), 205.0f, 117.0f, 330.0f))
        toggle(PipelineList);

    // The modern pipeline offers the tone mapper, its own brightness and contrast, occlusion,
    // anti-aliasing, bloom and volumetrics. The classic pipeline offers colour depth, its own
    // brightness and the CRT effect.
    if (renderer.mode == render::RendererMode::Modern) {
        ui.text("Tone Mapper", 72.0f, 160.0f, 10.0f, parchment, left);
        if (graphics_button(ui, name_in(tone_mapper_names, renderer.tone_mapper), 205.0f,
                            152.0f, 330.0f))
            toggle(ToneMapperList);

        // A default set carrying the current tone mapper, so tone_pair(reset) yields that mapper's
        // default brightness and contrast for the reset buttons.
        GraphicsSettings reset = defaults;
        reset.renderer.tone_mapper = renderer.tone_mapper;
        const TonePair tone = tone_pair(graphics);
        ui.text(option_labels.options_04, 72.0f, 202.0f, 10.0f, parchment, left);
        // Brightness spans 0.2..1.0 and contrast 0.5..2.0, both written through tone into the
        // current mapper's pair.
        if (ranged_slider(ui, textures.slider_knob, tone.brightness, 0.2f, 0.8f,
                          tone_pair(reset).brightness, 194.0f))
            preview_graphics();
        ui.text("Contrast", 72.0f, 244.0f, 10.0f, parchment, left);
        if (ranged_slider(ui, textures.slider_knob, tone.contrast, 0.5f, 1.5f,
                          tone_pair(reset).contrast, 236.0f))
            preview_graphics();

        ui.text("Ambient Occlusion", 72.0f, 286.0f, 10.0f, parchment, left);
        if (graphics_button(ui, name_in(occlusion_names, renderer.ambient_occlusion), 205.0f,
                            278.0f, 330.0f))
            toggle(OcclusionList);
        ui.text("Anti-Aliasing", 72.0f, 328.0f, 10.0f, parchment, left);
        if (graphics_button(ui, name_in(antialiasing_names, renderer.antialiasing), 205.0f,
                            320.0f, 330.0f))
            toggle(AntialiasingList);

        // A click flips the setting and previews it. The checkbox itself only reports the click.
        if (option_checkbox(ui, textures.tick_off, textures.tick_on, "Bloom", parchment,
                            renderer.bloom, 205.0f, 355.0f)) {
            renderer.bloom = !renderer.bloom;
            preview_graphics();
        }
        if (option_checkbox(ui, textures.tick_off, textures.tick_on, "Volumetrics", parchment,
                            renderer.volumetric, 365.0f, 355.0f)) {
            renderer.volumetric = !renderer.volumetric;
            preview_graphics();
        }
    } else {
        ui.text(option_labels.options_03, 72.0f, 160.0f, 10.0f, parchment, left);
        if (graphics_button(ui, name_in(depth_names, graphics.color_depth), 205.0f, 152.0f,
                            330.0f))
            toggle(DepthList);

        ui.text(option_labels.options_04, 72.0f, 207.0f, 10.0f, parchment, left);
        if (ranged_slider(ui, textures.slider_knob, graphics.classic_brightness, 0.2f, 0.8f,
                          defaults.classic_brightness, 199.0f))
            preview_graphics();
        ui.text("Darker", 205.0f, 226.0f, 10.0f, parchment, TextAnchor::Centre);
        ui.text("Brighter", 535.0f, 226.0f, 10.0f, parchment, TextAnchor::Centre);

        if (option_checkbox(ui, textures.tick_off, textures.tick_on, "CRT Effect", parchment,
                            renderer.crt, 205.0f, 263.0f)) {
            renderer.crt = !renderer.crt;
            preview_graphics();
        }
    }

    // Leaving the page always requests a save of the whole graphics set, whether or not anything
    // changed.
    if (textured_button(ui, textures.return_up, textures.return_over, "", 565.0f, 431.0f)) {
        go(Page::Options);
        pending_action = Action{Action::SaveGraphics{graphics}};
    }
}

// Requires open_combo to hold a value. Builds the open list's labels and its current row, draws
// it, and applies at most one clicked row per frame.
void GameUi::graphics_list(const MenuFrame& frame, const gui::Fonts& fonts) {
    const std::size_t list = *open_combo;
    std::vector<std::string> labels;
    std::size_t current = 0;
    std::optional<OfferedResolutions> resolutions;
    // Copies a name table into labels and uses the setting's enum value as the current row.
    const auto names = [&](auto table, auto value) {
        labels.assign(table.begin(), table.end());
        current = index_of(value);
    };
    render::RendererSettings& renderer = graphics.renderer;
    switch (list) {
    case ResolutionList:
        resolutions = offered_resolutions(graphics.resolution);
        for (const ResolutionChoice& choice : resolutions->choices) labels.push_back(choice.label);
        current = resolutions->current;
        break;
    case PipelineList: names(pipeline_names, renderer.mode); break;
    case DepthList: names(depth_names, graphics.color_depth); break;
    case ToneMapperList: names(tone_mapper_names, renderer.tone_mapper); break;
    case OcclusionList: names(occlusion_names, renderer.ambient_occlusion); break;
    // Every index past OcclusionList is treated as the anti-aliasing list.
    default: names(antialiasing_names, renderer.antialiasing); break;
    }

    // The clamp keeps an out-of-range list index on the last entry of list_tops.
    const float top = list_tops[std::min(list, list_tops.size() - 1)];
    // For example, a three-entry list is 17 * 3 + 6 = 57 units tall.
    const float height = row_height * static_cast<float>(labels.size()) + 6.0f;
    // A window of its own on the overlay layer, so the list is drawn over the page.
    const MenuWindow window{"game ui list", frame.point(list_x, top),
                            frame.size(list_width, height), MenuLayer::Overlay};
    const MenuPainter ui{frame, window.draw_list(), &fonts};
    ui.fill(list_x, top, list_width, height, menu_color::list_panel, 4.0f);

    const auto rows = graphics_combo_list(labels, {.scale = frame.scale,
                                                   .origin = frame.origin,
                                                   .x = list_x,
                                                   .y = top,
                                                   .row_height = row_height,
                                                   .width = list_width});
    const auto hovered = std::ranges::find_if(rows, &ComboRow::hovered);
    // The hovered row is highlighted; with none hovered, the current value's row is.
    const std::size_t highlighted =
        hovered != rows.end() ? static_cast<std::size_t>(hovered - rows.begin()) : current;
    // A current index past the rows, from a value outside its table, gets no highlight.
    if (highlighted < rows.size())
        ui.list->AddRectFilled(rows[highlighted].min, rows[highlighted].max,
                               menu_color::list_highlight);
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Rows start 3 units below the top, and each label is centred vertically at half a row
        // (8.5 units).
        const float row_top = top + 3.0f + row_height * static_cast<float>(i);
        ui.text(labels[i], list_x + 10.0f, row_top + 8.5f, 10.0f, menu_color::black,
                TextAnchor::LeftCentre);
        if (rows[i].hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }

    // Only the first clicked row counts. With no click the list stays open and nothing changes.
    const auto clicked = std::ranges::find_if(rows, &ComboRow::clicked);
    if (clicked == rows.end()) return;
    const std::size_t chosen = static_cast<std::size_t>(clicked - rows.begin());
    switch (list) {
    // resolutions was filled above for this list, so the chosen entry, including a custom one,
    // maps to its size.
    case ResolutionList: graphics.resolution = resolutions->choices[chosen].size; break;
    case PipelineList: renderer.mode = static_cast<render::RendererMode>(chosen); break;
    case DepthList: graphics.color_depth = static_cast<ColorDepth>(chosen); break;
    case ToneMapperList: renderer.tone_mapper = static_cast<render::ToneMapper>(chosen); break;
    case OcclusionList:
        renderer.ambient_occlusion = static_cast<render::AmbientOcclusion>(chosen);
        break;
    default: renderer.antialiasing = static_cast<render::Antialiasing>(chosen); break;
    }
    // Choosing a row closes the list and previews the new settings.
    open_combo.reset();
    preview_graphics();
}

}  // namespace quorvel::game
