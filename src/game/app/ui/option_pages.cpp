/*
 * Draws two GameUi menu pages each frame: the main options page and the gameplay tweaks page. Each
 * widget helper returns true on the frame the player acts on it. The page then updates its own
 * member (a slider value or a toggle) and posts one Action in pending_action. Because
 * pending_action is assigned, not queued, a later widget acted on in the same frame replaces an
 * earlier one's action. The gameplay page edits its gameplay settings in place and posts them only
 * when its return button is pressed.
 */
#include "game/app/ui/game_ui.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace quorvel::game {

namespace {

// A volume slider's position as the 0..255 the game stores.
std::uint8_t volume_byte(float value) {
    // Example: 0.5 gives round(127.5) = 128. Slider values outside 0..1 are clamped to 0 or 255
    // before the cast, so the conversion cannot wrap.
    return static_cast<std::uint8_t>(std::clamp(std::round(value * 255.0f), 0.0f, 255.0f));
}

// The controls list: a key and the name of what it does, one row each.
struct ControlRow {
    float y;
    std::string_view keys;
    // This is a pointer to a member of OptionLabels. It lets the table stay constexpr while the
    // label text is read from the current option_labels when the page is drawn.
    std::string OptionLabels::* name;
};
// y is the top of each row's button in page units. The action's name is drawn 8 units lower, at x
// 484, beside the button.
constexpr ControlRow control_rows[] = {
    {87.0f, "W or Up", &OptionLabels::options_21},
    {125.0f, "S or Down", &OptionLabels::options_22},
    {165.0f, "A or Left", &OptionLabels::options_23},
    {201.0f, "D or Right", &OptionLabels::options_24},
    {239.0f, "Space or Right Mouse", &OptionLabels::options_25},
    {279.0f, "Left Mouse or Alt", &OptionLabels::options_26},
    {317.0f, "Z", &OptionLabels::flying_02},
    {357.0f, "X", &OptionLabels::flying_03},
};

}  // namespace

void GameUi::options_page(const MenuPainter& ui) {
    using menu_color::blue;
    using menu_color::purple;
    const OptionLabels& l = option_labels;
    const UiTextures& t = textures;
    constexpr auto left = TextAnchor::LeftCentre;
    constexpr auto centre = TextAnchor::Centre;

    ui.text(l.options_01, 320.0f, 27.0f, 18.0f, purple, centre);
    ui.text(l.options_16, 374.0f, 59.0f, 10.0f, blue, centre);
    ui.text(l.video_text, 172.0f, 72.0f, 10.0f, blue, centre);

    ui.text("Graphics Settings", 45.0f, 133.0f, 10.0f, purple, left);
    if (option_button(ui, t.option_hover, "Open", 159.0f, 125.0f)) go(Page::Graphics);
    ui.text("Gameplay Tweaks", 45.0f, 173.0f, 10.0f, purple, left);
    if (option_button(ui, t.option_hover, "Open", 159.0f, 165.0f)) go(Page::Gameplay);

    ui.text(l.options_17, 45.0f, 279.0f, 10.0f, purple, left);
    // The slider keeps its 0..1 position in sensitivity, which is mapped linearly onto 0.2..10.0.
    // For example, 0.5 gives 0.2 + 4.9 = 5.1.
    if (option_slider(ui, t.slider_hover, t.slider_knob, sensitivity, 271.0f))
        pending_action = Action{Action::SetSensitivity{0.2f + 9.8f * sensitivity}};
    ui.text(l.options_10, 159.0f, 298.0f, 10.0f, purple, centre);
    ui.text(l.options_07, 293.0f, 298.0f, 10.0f, purple, centre);

    ui.text(l.options_13, 212.0f, 326.0f, 10.0f, blue, centre);
    ui.text(l.options_14, 45.0f, 360.0f, 10.0f, purple, left);
    if (option_slider(ui, t.slider_hover, t.slider_knob, music_volume, 352.0f))
        pending_action = Action{Action::SetMusicVolume{volume_byte(music_volume)}};
    ui.text(l.options_15, 45.0f, 397.0f, 10.0f, purple, left);
    if (option_slider(ui, t.slider_hover, t.slider_knob, sound_volume, 389.0f))
        pending_action = Action{Action::SetSoundVolume{volume_byte(sound_volume)}};

    // The controls, shown but not changeable: a click on a row does nothing.
    for (const ControlRow& row : control_rows) {
        (void)option_button(ui, t.option_hover, row.keys, 329.0f, row.y);
        ui.text(l.*row.name, 484.0f, row.y + 8.0f, 10.0f, purple, left);
    }

    // option_checkbox only reports the click. The flip happens here, and the new value is then
    // posted.
    if (option_checkbox(ui, t.tick_off, t.tick_on, l.auto_jump_text, purple, auto_jump, 329.0f,
                        397.0f)) {
        auto_jump = !auto_jump;
        pending_action = Action{Action::SetAutoJump{auto_jump}};
    }
    if (option_checkbox(ui, t.tick_off, t.tick_on, l.flying_04, purple, invert_broom_pitch,
                        329.0f, 417.0f)) {
        invert_broom_pitch = !invert_broom_pitch;
        pending_action = Action{Action::SetInvertBroomPitch{invert_broom_pitch}};
    }

    // Goes back to whichever page opened the options, as stored in options_return. The report page
    // sets it to ReportCard.
    if (textured_button(ui, t.return_up, t.return_over, "", 565.0f, 431.0f)) go(options_return);
}

void GameUi::gameplay_page(const MenuPainter& ui) {
    // The panel is filled first, so the title and the switches are drawn on top of it.
    ui.fill(25.0f, 39.0f, 590.0f, 390.0f, menu_color::panel, 6.0f);
    ui.text("Gameplay Tweaks", 320.0f, 25.0f, 18.0f, menu_color::gold, TextAnchor::Centre);
    struct Switch {
        float y;
        std::string_view label;
        bool GameplaySettings::* flag;
    };
    constexpr Switch switches[] = {
        {110.0f, "Skip Intro", &GameplaySettings::skip_intro},
        {170.0f, "Jump to Skip Cutscenes", &GameplaySettings::jump_skips_cutscenes},
        {230.0f, "Auto Learn Spells", &GameplaySettings::auto_learn_spells},
        {290.0f, "Instant Pickup Wizard Cards", &GameplaySettings::instant_pickup_wizard_cards},
    };
    // The switches change the copy; it is saved when the page is left.
    for (const Switch& item : switches) {
        // This is a reference into the gameplay member, so flipping it changes the stored settings
        // directly.
        bool& flag = gameplay.*item.flag;
        if (option_checkbox(ui, textures.tick_off, textures.tick_on, item.label,
                            menu_color::parchment, flag, 120.0f, item.y))
            flag = !flag;
    }
    if (textured_button(ui, textures.return_up, textures.return_over, "", 565.0f, 431.0f)) {
        go(Page::Options);
        // Only this return press posts the settings. Every switch flipped while the page was open
        // is sent here together.
        pending_action = Action{Action::SaveGameplay{gameplay}};
    }
}

}  // namespace quorvel::game
