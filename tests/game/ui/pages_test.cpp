#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "menu_probe.h"

namespace quorvel::game {
namespace {

using test::MenuDriver;
using test::menu_on;
using test::test_picture;

// The request's payload when it is of kind T.
template <typename T>
std::optional<T> as(const std::optional<Action>& action) {
    if (const T* payload = action ? std::get_if<T>(&action->kind) : nullptr) return *payload;
    return std::nullopt;
}

// Where to click the centre of a menu button at (x, y).
constexpr float menu_x(float x) { return x + 70.0f; }
constexpr float menu_y(float y) { return y + 12.5f; }

TEST(MainPage, ButtonsLeadToThePagesAndTheExitBoxStays) {
    GameUi ui = menu_on(Page::Main);
    MenuDriver driver{ui};
    driver.run();
    EXPECT_FALSE(driver.click(menu_x(265), menu_y(360)));
    EXPECT_EQ(ui.page, Page::SaveSlots);

    ui.page = Page::Main;
    (void)driver.click(menu_x(265), menu_y(426));
    EXPECT_TRUE(ui.confirm_exit);
    // Yes asks to quit and leaves the box up until the program has ended.
    EXPECT_TRUE(as<Action::Quit>(driver.click(menu_x(205), menu_y(245))));
    EXPECT_TRUE(ui.confirm_exit);
    EXPECT_TRUE(driver.run().fill(rgba(0, 0, 0, 225)));
    // The page beneath the box still reacts outside it.
    (void)driver.click(menu_x(265), menu_y(382));
    EXPECT_EQ(ui.page, Page::Options);
    EXPECT_EQ(ui.options_return, Page::Main);
    EXPECT_TRUE(ui.confirm_exit);
    // No closes it.
    (void)driver.click(menu_x(335), menu_y(245));
    EXPECT_FALSE(ui.confirm_exit);
    EXPECT_FALSE(driver.run().fill(rgba(0, 0, 0, 225)));
}

// The save-slot page with slot pictures of 150 x 120 units, so that the lower row reaches
// under the question box's buttons; slot 0 holds a save.
GameUi slot_page_ui() {
    GameUi ui = menu_on(Page::SaveSlots);
    ui.textures.save_slot_empty = test_picture("empty slot", 150, 120);
    ui.slot_exists[0] = true;
    return ui;
}

TEST(SlotPage, AnEmptySlotStartsANewGameThroughTheStoryUnlessSkipped) {
    for (const bool skip : {false, true}) {
        GameUi ui = slot_page_ui();
        ui.gameplay.skip_intro = skip;
        ui.selected_slot = 0;
        MenuDriver driver{ui};
        driver.run();
        const auto action = driver.click(78 + 75, 264 + 60);  // slot 4, index 3
        if (skip) {
            const auto game = as<Action::NewGame>(action);
            ASSERT_TRUE(game);
            EXPECT_EQ(game->slot, 3u);
            EXPECT_EQ(ui.page, Page::SaveSlots);
            EXPECT_FALSE(ui.story.new_game_slot);
        } else {
            EXPECT_FALSE(action);
            EXPECT_EQ(ui.page, Page::Storybook);
            EXPECT_EQ(ui.story.new_game_slot, 3u);
            EXPECT_EQ(ui.story.page, 0u);
            ASSERT_TRUE(ui.story.narration_at);
            EXPECT_EQ(*ui.story.narration_at, driver.now + std::chrono::milliseconds{1900});
        }
        EXPECT_EQ(ui.selected_slot, 0u) << "an empty slot leaves the selection";
    }
}

TEST(SlotPage, AnOccupiedSlotIsLoadedOrReplacedAndTheBoxTakesItsOwnClicks) {
    GameUi ui = slot_page_ui();
    ui.gameplay.skip_intro = true;
    MenuDriver driver{ui};
    driver.run();
    EXPECT_FALSE(driver.click(78 + 75, 90 + 60));
    EXPECT_EQ(ui.selected_slot, 0u);
    const auto load = as<Action::LoadSlot>(driver.click(menu_x(170), menu_y(408)));
    ASSERT_TRUE(load);
    EXPECT_EQ(load->slot, 0u);

    (void)driver.click(menu_x(300), menu_y(408));
    ASSERT_TRUE(ui.confirm_replace);
    // Yes lies over the top of empty slot 5 (index 4, from y = 264): the box answers, and the
    // slot under it starts nothing.
    const auto game = as<Action::NewGame>(driver.click(260, 267));
    ASSERT_TRUE(game);
    EXPECT_EQ(game->slot, 0u);
    EXPECT_FALSE(ui.confirm_replace);

    // The back arrow forgets the selection.
    const UiTexture& back = ui.textures.return_up;
    (void)driver.click(565 + back.width / 2, 431 + back.height / 2);
    EXPECT_EQ(ui.page, Page::Main);
    EXPECT_FALSE(ui.selected_slot);
}

// Each slot carries its own number above it and, on its picture, "Load" when it holds a save
// and "New Game" when it does not; a slot's thumbnail is drawn in its own place.
TEST(SlotPage, EachSlotShowsItsOwnCaptionsAndPicture) {
    test::pointer_away();
    GameUi ui = slot_page_ui();
    ui.slot_exists = {true, false, false, true, false, true};
    ui.save_thumbnails[0] = test_picture("thumbnail of slot 1", 150, 120);
    ui.save_thumbnails[3] = test_picture("thumbnail of slot 4", 150, 120);
    MenuDriver driver{ui};
    const test::DrawProbe shown = test::probe(driver);
    for (std::size_t slot = 0; slot < 6; ++slot) {
        SCOPED_TRACE(slot);
        const float x = 78.0f + 174.0f * static_cast<float>(slot % 3);
        const float y = slot < 3 ? 90.0f : 264.0f;
        const auto number = shown.text(std::to_string(slot + 1));
        ASSERT_FALSE(number.empty());
        EXPECT_TRUE(std::ranges::any_of(number, [&](const test::DrawnText& run) {
            return std::abs(run.min.x - x) < 3.0f && std::abs(run.min.y - (y - 24.0f)) < 6.0f;
        }));
        const char* caption = ui.slot_exists[slot] ? "Load" : "New Game";
        EXPECT_TRUE(std::ranges::any_of(shown.text(caption), [&](const test::DrawnText& run) {
            return std::abs(run.centre().x - (x + 75.0f)) < 2.0f &&
                   std::abs(run.centre().y - (y + 60.0f)) < 4.0f;
        })) << caption;
        const std::string picture = slot == 0 || slot == 3
                                        ? fmt::format("thumbnail of slot {}", slot + 1)
                                        : "empty slot";
        EXPECT_TRUE(std::ranges::any_of(shown.named(picture), [&](const auto& drawn) {
            return drawn.min.x == x && drawn.min.y == y;
        })) << picture;
    }
}

TEST(SlotPage, ReplacingWithoutASelectionOnlyClosesTheBox) {
    GameUi ui = slot_page_ui();
    ui.confirm_replace = true;
    MenuDriver driver{ui};
    driver.run();
    EXPECT_FALSE(driver.click(menu_x(205), menu_y(245)));
    EXPECT_FALSE(ui.confirm_replace);
    EXPECT_EQ(ui.page, Page::SaveSlots);
}

TEST(OptionsPage, SlidersSendSensitivityAndVolumes) {
    struct Case {
        float slider_y;
        float x;  // where the slider is pressed, then dragged to (the same, or beyond an end)
        float to;
        std::optional<float> sensitivity;
        std::optional<int> volume;
    };
    const Case cases[] = {
        {271, 159, 159, 0.2f, {}}, {271, 290, 620, 10.0f, {}}, {271, 226, 226, 5.1f, {}},
        {352, 226, 226, {}, 128},  {352, 290, 300, {}, 255},   {389, 160, 20, {}, 0},
    };
    for (const Case& c : cases) {
        GameUi ui = menu_on(Page::Options);
        ui.sensitivity = ui.music_volume = ui.sound_volume = 0.3f;
        MenuDriver driver{ui};
        driver.run();
        const auto action = driver.drag(c.x, c.slider_y + 12, c.to, c.slider_y + 12);
        if (c.sensitivity) {
            const auto sent = as<Action::SetSensitivity>(action);
            ASSERT_TRUE(sent) << c.x;
            EXPECT_NEAR(sent->sensitivity, *c.sensitivity, 1e-5) << c.x;
        } else {
            const auto music = as<Action::SetMusicVolume>(action);
            const auto sound = as<Action::SetSoundVolume>(action);
            ASSERT_TRUE(c.slider_y == 352 ? music.has_value() : sound.has_value()) << c.slider_y;
            EXPECT_EQ(music ? music->volume : sound->volume, *c.volume) << c.x;
        }
    }
}

TEST(OptionsPage, SwitchesSendTheirNewValueAndTheControlsListNothing) {
    GameUi ui = menu_on(Page::Options);
    ui.sensitivity = 0.5f;
    MenuDriver driver{ui};
    driver.run();
    // Pressing the knob where it stands changes nothing.
    EXPECT_FALSE(driver.click(226, 283));
    // The rows of the controls list highlight but do nothing.
    EXPECT_FALSE(driver.click(329 + 67, 87 + 9));
    EXPECT_FALSE(driver.click(329 + 67, 357 + 9));

    const auto jump = as<Action::SetAutoJump>(driver.click(329 + 100, 397 + 9));
    ASSERT_TRUE(jump);
    EXPECT_TRUE(jump->on);
    EXPECT_TRUE(ui.auto_jump);
    const auto pitch = as<Action::SetInvertBroomPitch>(driver.click(329 + 5, 417 + 5));
    ASSERT_TRUE(pitch);
    EXPECT_TRUE(pitch->on);
    EXPECT_FALSE(as<Action::SetAutoJump>(driver.click(329 + 5, 397 + 5))->on);

    // The doors to the two sub-pages, and back to where the options were opened from.
    ui.options_return = Page::ReportCard;
    ui.open_combo = 1;
    (void)driver.click(159 + 67, 125 + 9);
    EXPECT_EQ(ui.page, Page::Graphics);
    EXPECT_FALSE(ui.open_combo);
    ui.page = Page::Options;
    (void)driver.click(159 + 67, 165 + 9);
    EXPECT_EQ(ui.page, Page::Gameplay);
    ui.page = Page::Options;
    const UiTexture& back = ui.textures.return_up;
    (void)driver.click(565 + back.width / 2, 431 + back.height / 2);
    EXPECT_EQ(ui.page, Page::ReportCard);
}

TEST(GameplayPage, TweaksAreSavedWhenThePageIsLeft) {
    GameUi ui = menu_on(Page::Gameplay);
    MenuDriver driver{ui};
    driver.run();
    EXPECT_FALSE(driver.click(120 + 100, 110 + 9));
    EXPECT_FALSE(driver.click(120 + 5, 290 + 5));
    EXPECT_TRUE(ui.gameplay.skip_intro);
    EXPECT_TRUE(ui.gameplay.instant_pickup_wizard_cards);
    EXPECT_FALSE(ui.escape());
    const auto saved = as<Action::SaveGameplay>(ui.take_action());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved->settings.skip_intro);
    EXPECT_FALSE(saved->settings.jump_skips_cutscenes);
    EXPECT_EQ(ui.page, Page::Options);

    ui.page = Page::Gameplay;
    const UiTexture& back = ui.textures.return_up;
    const auto left = as<Action::SaveGameplay>(
        driver.click(565 + back.width / 2, 431 + back.height / 2));
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->settings.instant_pickup_wizard_cards);
}

TEST(GraphicsPage, AnOtherSizeIsOfferedAsACustomEntry) {
    const OfferedResolutions custom = offered_resolutions({1366, 768});
    ASSERT_EQ(custom.choices.size(), 13u);
    EXPECT_EQ(custom.choices[12].label, "1366x768 (Custom)");
    EXPECT_EQ(custom.current, 12u);
    const OfferedResolutions preset = offered_resolutions({1280, 720});
    ASSERT_EQ(preset.choices.size(), 12u);
    EXPECT_EQ(preset.choices[8].label, "1280x720 (Widescreen)");
    EXPECT_EQ(preset.current, 8u);

    // The open list shows all thirteen rows with the current one highlighted.
    GameUi ui = menu_on(Page::Graphics);
    ui.graphics.resolution = {1366, 768};
    ui.open_combo = 0;
    MenuDriver driver{ui};
    driver.move(10, 10);
    const auto drawn = driver.run();
    const auto panel = drawn.fill(menu_color::list_panel);
    ASSERT_TRUE(panel);
    EXPECT_NEAR(panel->w - panel->y, 17.0f * 13 + 6, 1.5f);  // less its smoothed edge
    const auto highlight = drawn.fill(menu_color::list_highlight);
    ASSERT_TRUE(highlight);
    EXPECT_EQ(highlight->y, 100.0f + 3.0f + 17.0f * 12);
}

TEST(GraphicsPage, AListRowTakesTheClickOverTheControlsBelowIt) {
    GameUi ui = menu_on(Page::Graphics);
    MenuDriver driver{ui};
    driver.run();
    // The resolution button opens list 0 and closes it again.
    (void)driver.click(370, 93);
    EXPECT_EQ(ui.open_combo, 0u);
    (void)driver.click(370, 93);
    EXPECT_FALSE(ui.open_combo);
    (void)driver.click(370, 93);
    ASSERT_EQ(ui.open_combo, 0u);

    // Row 1 (640x480) lies over the render pipeline button: the row is chosen, and the
    // button's list does not open.
    auto preview = as<Action::PreviewGraphics>(driver.click(370, 100 + 3 + 17 + 8));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->settings.resolution, (Resolution{640, 480}));
    EXPECT_EQ(ui.graphics.resolution, (Resolution{640, 480}));
    EXPECT_FALSE(ui.open_combo);
    driver.run();
    EXPECT_FALSE(ui.open_combo);
    EXPECT_FALSE(ui.take_action());

    // Modern from list 1: previewed at once, and the next frames show the modern controls.
    (void)driver.click(370, 128);
    ASSERT_EQ(ui.open_combo, 1u);
    preview = as<Action::PreviewGraphics>(driver.click(370, 135 + 3 + 17 + 8));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->settings.renderer.mode, render::RendererMode::Modern);
    (void)driver.click(370, 163);  // the tone mapper's button, where the depth's was
    EXPECT_EQ(ui.open_combo, 3u);
}

// The rows chosen in the colour depth, ambient occlusion and anti-aliasing lists and the CRT
// box reach the settings the page sends, each in its own field.
TEST(GraphicsPage, ListsAndTheCrtBoxWriteTheirOwnFields) {
    GameUi ui = menu_on(Page::Graphics);
    ui.graphics.renderer.ambient_occlusion = render::AmbientOcclusion::XeGtao;
    ui.graphics.renderer.antialiasing = render::Antialiasing::Smaa;
    MenuDriver driver{ui};
    driver.run();
    // Opens list `list` by its button at `button_y` and chooses `row` of it, the list's top
    // lying at `top`: the settings the page sends.
    const auto choose = [&](float button_y, std::size_t list, float top, int row) {
        (void)driver.click(370, button_y + 11);
        EXPECT_EQ(ui.open_combo, list);
        const auto sent = as<Action::PreviewGraphics>(driver.click(370, top + 3 + 17 * row + 8.5f));
        EXPECT_TRUE(sent) << "list " << list;
        return sent.value_or(Action::PreviewGraphics{}).settings;
    };

    GraphicsSettings sent = choose(152, 2, 170, 1);
    EXPECT_EQ(sent.color_depth, ColorDepth::Rgb565);
    EXPECT_FALSE(sent.renderer.crt);
    const auto crt = as<Action::PreviewGraphics>(driver.click(205 + 5, 263 + 5));
    ASSERT_TRUE(crt);
    EXPECT_TRUE(crt->settings.renderer.crt);
    EXPECT_EQ(crt->settings.color_depth, ColorDepth::Rgb565);

    ui.graphics.renderer.mode = render::RendererMode::Modern;
    driver.run();
    sent = choose(278, 4, 296, 1);
    EXPECT_EQ(sent.renderer.ambient_occlusion, render::AmbientOcclusion::Ssao);
    EXPECT_EQ(sent.renderer.antialiasing, render::Antialiasing::Smaa);
    sent = choose(320, 5, 338, 0);
    EXPECT_EQ(sent.renderer.antialiasing, render::Antialiasing::Off);
    EXPECT_EQ(sent.renderer.ambient_occlusion, render::AmbientOcclusion::Ssao);
    EXPECT_EQ(sent.color_depth, ColorDepth::Rgb565);
    EXPECT_TRUE(sent.renderer.crt);
    EXPECT_EQ(sent, ui.graphics);
}

TEST(GraphicsPage, ResetsAndSlidersStoreTheirValuesAndEscapeSaves) {
    GameUi ui = menu_on(Page::Graphics);
    ui.graphics.renderer.mode = render::RendererMode::Modern;
    ui.graphics.renderer.tone_mapper = render::ToneMapper::Reinhard;
    ui.graphics.reinhard_brightness = 0.3f;
    ui.graphics.reinhard_contrast = 2.0f;
    ui.graphics.agx_brightness = 0.25f;
    MenuDriver driver{ui};
    driver.run();
    auto preview = as<Action::PreviewGraphics>(driver.click(520, 194 + 12));
    ASSERT_TRUE(preview);
    EXPECT_EQ(preview->settings.reinhard_brightness, 0.66f);
    EXPECT_EQ(preview->settings.agx_brightness, 0.25f) << "only the shown mapper's pair";
    ASSERT_TRUE(as<Action::PreviewGraphics>(driver.click(520, 236 + 12)));
    EXPECT_EQ(ui.graphics.reinhard_contrast, 1.05f);
    // The contrast slider's left end stores 0.5.
    ASSERT_TRUE(as<Action::PreviewGraphics>(driver.click(205, 236 + 12)));
    EXPECT_EQ(ui.graphics.reinhard_contrast, 0.5f);
    // Bloom's tick box previews the switch.
    preview = as<Action::PreviewGraphics>(driver.click(205 + 5, 355 + 5));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(preview->settings.renderer.bloom);

    // The classic brightness slider spans 0.2 to 1.0.
    ui.graphics.renderer.mode = render::RendererMode::Classic;
    driver.run();
    ASSERT_TRUE(as<Action::PreviewGraphics>(driver.drag(440, 199 + 12, 460, 199 + 12)));
    EXPECT_EQ(ui.graphics.classic_brightness, 1.0f);
    ASSERT_TRUE(as<Action::PreviewGraphics>(driver.click(205, 199 + 12)));
    EXPECT_FLOAT_EQ(ui.graphics.classic_brightness, 0.2f);

    ui.open_combo = 2;
    EXPECT_FALSE(ui.escape());
    const auto saved = as<Action::SaveGraphics>(ui.take_action());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->settings, ui.graphics);
    EXPECT_EQ(ui.page, Page::Options);
    EXPECT_FALSE(ui.open_combo);
}

}  // namespace
}  // namespace quorvel::game
