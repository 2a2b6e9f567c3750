#include <chrono>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "menu_probe.h"

namespace quorvel::game {
namespace {

using test::DrawnFrame;
using test::MenuDriver;
using test::menu_on;
using test::test_picture;
using namespace std::chrono_literals;

TEST(MenuFrameGeometry, TheFrameIsScaledUniformlyAndCentred) {
    struct Case {
        ImVec2 size;
        float scale;
        ImVec2 origin;
    };
    const Case cases[] = {
        {{1280, 720}, 1.5f, {160, 0}},
        {{640, 480}, 1.0f, {0, 0}},
        {{1000, 2000}, 1.5625f, {0, 625}},
        // No room at all still gives a usable scale.
        {{0, 0}, 0.01f, {-3.2f, -2.4f}},
        {{3, -5}, 0.01f, {-1.7f, -4.9f}},
    };
    for (const Case& c : cases) {
        const MenuFrame frame = MenuFrame::fit({0, 0}, c.size);
        EXPECT_FLOAT_EQ(frame.scale, c.scale) << c.size.x << "x" << c.size.y;
        EXPECT_NEAR(frame.origin.x, c.origin.x, 1e-4) << c.size.x << "x" << c.size.y;
        EXPECT_NEAR(frame.origin.y, c.origin.y, 1e-4) << c.size.x << "x" << c.size.y;
    }
}

TEST(MenuFrameGeometry, AWideScreenHasBlackBarsBesideTheTiles) {
    GameUi ui = menu_on(Page::Main);
    for (UiTexture& tile : ui.textures.main_background) tile = test_picture("title tile", 256, 256);
    MenuDriver driver{ui, 1280, 720};
    const DrawnFrame drawn = driver.run();

    const auto black = drawn.fill(menu_color::black);
    ASSERT_TRUE(black);
    EXPECT_EQ(black->x, 0.0f);
    EXPECT_EQ(black->z, 1280.0f);
    EXPECT_EQ(black->w, 720.0f);
    // Six tiles, three to a row at 256 units (384 points), cut at the frame: 160 points each
    // side stay black.
    const auto tiles = drawn.named("title tile");
    ASSERT_EQ(tiles.size(), 6u);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_FLOAT_EQ(tiles[i].min.x, 160.0f + 384.0f * static_cast<float>(i % 3));
        EXPECT_FLOAT_EQ(tiles[i].min.y, 384.0f * static_cast<float>(i / 3));
        EXPECT_FLOAT_EQ(tiles[i].max.x - tiles[i].min.x, 384.0f);
        EXPECT_EQ(tiles[i].clip.x, 160.0f);
        EXPECT_EQ(tiles[i].clip.z, 1120.0f);
        EXPECT_EQ(tiles[i].clip.w, 720.0f);
    }
    // The logo row over the title, only on the main page.
    const auto logo = drawn.named("MenuArt.Logo2");
    ASSERT_EQ(logo.size(), 1u);
    EXPECT_FLOAT_EQ(logo[0].min.x, 160.0f + 330.0f * 1.5f);
    EXPECT_FLOAT_EQ(logo[0].min.y, 243.0f * 1.5f);
    ui.page = Page::SaveSlots;
    EXPECT_TRUE(driver.run().named("MenuArt.Logo2").empty());
}

// A GameUi in play with the menu shut and HUD pictures of known sizes.
GameUi hud_ui() {
    GameUi ui = menu_on(Page::Main, false);
    ui.menu_open = false;
    UiTextures& t = ui.textures;
    t.health_full = test_picture("health full", 200, 40);
    t.health_empty = test_picture("health empty", 200, 40);
    t.timer_full = test_picture("timer full", 40, 100);
    t.timer_empty = test_picture("timer empty", 40, 100);
    t.enemy_bar_empty = test_picture("enemy bar", 300, 40);
    t.ozmarec_head = test_picture("ozmarec", 200, 60);
    t.skellit_head = test_picture("skellit", 50, 30);
    t.gorrak_awake = test_picture("gorrak awake", 100, 50);
    t.gorrak_asleep = test_picture("gorrak asleep", 100, 40);
    t.counter_icons[3] = test_picture("bean counter", 64, 64);
    for (std::size_t k = 0; k < 4; ++k)
        t.beans[k] = test_picture("beans " + std::to_string(k + 1), 64, 64);
    return ui;
}

TEST(MenuHud, TheEmptyHealthBarCoversTheMissingPartFromTheTop) {
    struct Case {
        float health;
        float covered;  // units of the 40-unit bar
    };
    const Case cases[] = {{0.25f, 30}, {1.0f, 0}, {1.5f, 0}, {-1.0f, 40}, {NAN, 40}};
    GameUi ui = hud_ui();
    MenuDriver driver{ui, 1280, 720};
    for (const Case& c : cases) {
        ui.player_state.life_potion_fraction = c.health;
        const DrawnFrame drawn = driver.run();
        ASSERT_EQ(drawn.named("health full").size(), 1u);
        const auto empty = drawn.named("health empty");
        if (c.covered == 0) {
            EXPECT_TRUE(empty.empty()) << c.health;
            continue;
        }
        ASSERT_EQ(empty.size(), 1u) << c.health;
        // The HUD is not clipped to the frame: it starts at the frame's corner (160, 0).
        EXPECT_FLOAT_EQ(empty[0].min.x, 160.0f);
        EXPECT_FLOAT_EQ(empty[0].max.x, 160.0f + 300.0f);
        EXPECT_FLOAT_EQ(empty[0].max.y, c.covered * 1.5f) << c.health;
        EXPECT_FLOAT_EQ(empty[0].uv1.y, c.covered / 40.0f) << c.health;
        EXPECT_EQ(empty[0].uv1.x, 1.0f);
    }
}

TEST(MenuHud, CountersShowFiveSecondsAfterAChange) {
    GameUi ui = hud_ui();
    MenuDriver driver{ui};
    const auto counter_text = [&] { return driver.run().text(menu_color::black); };
    world::PlayerUiState state;
    state.beans = 9;
    ui.set_player_state(state, driver.now);
    EXPECT_FALSE(counter_text()) << "the first snapshot starts no highlight";

    state.beans = 10;
    ui.set_player_state(state, driver.now);
    const auto ten = counter_text();
    ASSERT_TRUE(ten);
    // (x + w/2 − 10, 4 + 5 + h/2) with the 64-unit icon at x = 480.
    EXPECT_NEAR(ten->x, 480.0f + 32.0f - 10.0f, 2.0f);
    EXPECT_NEAR(ten->y, 4.0f + 5.0f + 32.0f, 4.0f);

    // Back to 9 four seconds later: the highlight starts again and the text moves right.
    driver.now += 4s;
    state.beans = 9;
    ui.set_player_state(state, driver.now);
    driver.now += 4s;
    const auto nine = counter_text();
    ASSERT_TRUE(nine);
    EXPECT_NEAR(nine->x, 480.0f + 32.0f - 5.0f, 2.0f);
    // An unchanged value keeps its deadline.
    ui.set_player_state(state, driver.now);
    driver.now += 1s;
    EXPECT_FALSE(counter_text());
}

TEST(MenuHud, TheBeanJarFillsAtFourSevenTenAndThirteen) {
    const std::pair<int, std::size_t> cases[] = {{-1, 0}, {3, 0}, {4, 1}, {6, 1}, {7, 2},
                                                 {10, 3}, {12, 3}, {13, 4}, {20, 4}};
    GameUi ui = hud_ui();
    MenuDriver driver{ui};
    for (const auto& [beans, overlays] : cases) {
        world::PlayerUiState state;
        state.beans = beans + 1000;
        ui.set_player_state(state, driver.now);
        state.beans = beans;
        ui.set_player_state(state, driver.now);
        const DrawnFrame drawn = driver.run();
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_EQ(drawn.named("beans " + std::to_string(k + 1)).size(), k < overlays ? 1u : 0u)
                << beans << " beans, overlay " << k + 1;
    }
}

TEST(MenuHud, TheCountdownFillSinksToNineUnitsAtTheBottom) {
    struct Case {
        float fraction;
        float top, fill;  // units below the picture's top
    };
    // inner = 100 − 20 = 80: top = (1 − f)·80 + 11, fill = 80·f + 9.
    const Case cases[] = {{0.0f, 91, 9}, {1.0f, 11, 89}, {0.5f, 51, 49}, {-3.0f, 91, 9}};
    GameUi ui = hud_ui();
    MenuDriver driver{ui};
    for (const Case& c : cases) {
        ui.player_state.countdown = c.fraction;
        const DrawnFrame drawn = driver.run();
        const auto back = drawn.named("timer empty");
        const auto fill = drawn.named("timer full");
        ASSERT_EQ(back.size(), 1u);
        ASSERT_EQ(fill.size(), 1u);
        EXPECT_FLOAT_EQ(back[0].min.x, 632.0f - 40.0f);
        EXPECT_FLOAT_EQ(back[0].min.y, 472.0f - 100.0f);
        EXPECT_FLOAT_EQ(fill[0].min.y, 372.0f + c.top) << c.fraction;
        EXPECT_FLOAT_EQ(fill[0].max.y, 372.0f + c.top + c.fill) << c.fraction;
        EXPECT_FLOAT_EQ(fill[0].uv0.y, c.top / 100.0f);
        EXPECT_FLOAT_EQ(fill[0].uv1.y, (c.top + c.fill) / 100.0f);
    }
}

TEST(MenuHud, BossHeadsKeepTheirMinimumWidth) {
    using Boss = world::BossHealthUiState;
    GameUi ui = hud_ui();
    MenuDriver driver{ui};

    // A head of 200 units at fill 0 shows 97; one narrower than 97 shows whole.
    ui.player_state.boss_health = Boss{Boss::HealthPoints{0.0f}};
    auto head = driver.run().named("ozmarec");
    ASSERT_EQ(head.size(), 1u);
    EXPECT_FLOAT_EQ(head[0].min.x, 8.0f);
    EXPECT_FLOAT_EQ(head[0].min.y, 480.0f - 36.0f - 30.0f);
    EXPECT_FLOAT_EQ(head[0].max.x - head[0].min.x, 97.0f);
    EXPECT_FLOAT_EQ(head[0].uv1.x, 97.0f / 200.0f);
    ui.player_state.boss_health = Boss{Boss::HealthPoints{0.5f}};
    head = driver.run().named("ozmarec");
    EXPECT_FLOAT_EQ(head[0].max.x - head[0].min.x, 97.0f + 103.0f * 0.5f);
    ui.player_state.boss_health = Boss{Boss::HealthPoints{NAN}};
    head = driver.run().named("ozmarec");
    EXPECT_FLOAT_EQ(head[0].max.x - head[0].min.x, 97.0f) << "no number counts as empty";
    ui.player_state.boss_health = Boss{Boss::HitCount{0.0f}};
    head = driver.run().named("skellit");
    ASSERT_EQ(head.size(), 1u);
    EXPECT_FLOAT_EQ(head[0].max.x - head[0].min.x, 50.0f);
    EXPECT_EQ(head[0].uv1.x, 1.0f);

    // Three heads in three slots, each at least 38 units, the sleeping one with its picture.
    Boss::GorrakHeads heads;
    heads.heads[1].asleep = true;
    heads.heads[2].timer_fraction = 1.0f;
    ui.player_state.boss_health = Boss{heads};
    const DrawnFrame drawn = driver.run();
    const auto awake = drawn.named("gorrak awake");
    const auto asleep = drawn.named("gorrak asleep");
    ASSERT_EQ(awake.size(), 2u);
    ASSERT_EQ(asleep.size(), 1u);
    EXPECT_EQ(drawn.named("enemy bar").size(), 3u);
    EXPECT_FLOAT_EQ(awake[0].min.x, 8.0f);
    EXPECT_FLOAT_EQ(awake[0].max.x - awake[0].min.x, 38.0f);
    EXPECT_FLOAT_EQ(asleep[0].min.x, 270.0f);
    EXPECT_FLOAT_EQ(asleep[0].min.y, 480.0f - 36.0f - 20.0f);
    EXPECT_FLOAT_EQ(awake[1].min.x, 532.0f);
    EXPECT_FLOAT_EQ(awake[1].max.x - awake[1].min.x, 100.0f);
}

TEST(MenuHud, ALongWarningFallsBackToSmallerType) {
    GameUi ui = hud_ui();
    MenuDriver driver{ui};
    const gui::Fonts& fonts = test::test_gui().fonts();
    const auto width = [&](const std::string& text, float size) {
        return fonts.measure(gui::FontFamily::Proportional, size, text).x;
    };
    // Texts just too wide for each size (the frame is at scale 1 here).
    std::string at14 = "W", at12 = "W";
    while (width(at14, 18) <= 608) at14 += "W";
    while (width(at12, 14) <= 608) at12 += "W";
    struct Case {
        std::string text;
        float size;
    };
    for (const Case& c : {Case{"Mind the gap", 18}, Case{at14, 14}, Case{at12, 12},
                          Case{at12 + at12, 12}}) {
        ui.player_state.warning = world::WarningUiState{c.text, true};
        const auto band = driver.run().fill(rgba(0, 0, 0, 128));
        ASSERT_TRUE(band);
        const float tw = width(c.text, c.size);
        EXPECT_NEAR(band->z - band->x, tw + 16.0f, 0.01f) << c.size;
        EXPECT_NEAR(band->x, 320.0f - tw / 2 - 8.0f, 0.01f) << c.size;
        EXPECT_EQ(band->y, 8.0f);
    }
    ui.player_state.warning->shown = false;
    EXPECT_FALSE(driver.run().fill(rgba(0, 0, 0, 128)));
}

TEST(MenuHud, TheCatchHandFollowsTheBall) {
    struct Case {
        bool grabbed, keys;
        float grab_time;
        int target, catch_at;
        const char* hand;
        const char* target_picture;  // none when grabbed
    };
    const Case cases[] = {
        {true, true, 0, 0, 0, "PMBase.Icons.ClosedHandKey", nullptr},
        {true, false, 0, 0, 0, "PMBase.Icons.ClosedHandGlimmet", nullptr},
        {false, false, 0.5f, 0, 10, "PMBase.Icons.ClosedHand", "PMBase.Icons.Glimmet"},
        {false, true, 0, 5, 10, "PMBase.Icons.OpenHand", "PMBase.Icons.Key"},
        {false, true, 0, 10, 10, "PMBase.Icons.HalfOpenHand", "PMBase.Icons.Key"},
    };
    GameUi ui = hud_ui();
    MenuDriver driver{ui};
    const float bar_x = (640.0f - ui.textures.hand_bar.width) / 2;
    for (const Case& c : cases) {
        ui.player_state.hud_game = world::HudGameUiState{c.target, c.catch_at, c.grab_time,
                                                         c.keys, c.grabbed};
        const DrawnFrame drawn = driver.run();
        const auto hand = drawn.named(c.hand);
        ASSERT_EQ(hand.size(), 1u) << c.hand;
        EXPECT_FLOAT_EQ(hand[0].min.x, bar_x - 92.0f);
        EXPECT_EQ(drawn.named("PMBase.Icons.BarTip").size(), 1u);
        if (!c.target_picture) continue;
        const auto target = drawn.named(c.target_picture);
        ASSERT_EQ(target.size(), 1u) << c.target_picture;
        EXPECT_FLOAT_EQ(target[0].min.x, bar_x + static_cast<float>(c.target) - 64.0f);
    }
}

TEST(MenuHud, TheLetterLiesOverEverythingAndTheFrontEndShowsNoHud) {
    GameUi ui = hud_ui();
    MenuDriver driver{ui};
    ui.player_state.letter = std::string(40, 'a') + " " + std::string(40, 'b') + " end";
    DrawnFrame drawn = driver.run();
    const auto left = drawn.named("PMMenu.Icons.qovLetter1");
    const auto right = drawn.named("PMMenu.Icons.qovLetter2");
    ASSERT_EQ(left.size(), 1u);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(left[0].min.x, 64.0f);
    EXPECT_EQ(right[0].min.x, 320.0f);
    EXPECT_EQ(right[0].min.y, 112.0f);
    // The letter's pictures come after the HUD's in the draw data: they lie over it.
    EXPECT_EQ(drawn.images.back().name, "PMMenu.Icons.qovLetter2");
    const auto text = drawn.text(menu_color::black);
    ASSERT_TRUE(text);
    EXPECT_NEAR(text->x, 144.0f, 2.0f);
    EXPECT_LE(text->z - text->x, 354.0f) << "wrapped";
    EXPECT_GT(text->w - text->y, 17.0f) << "on more than one line of 14 units";

    // The front end with the menu shut draws nothing at all.
    ui.front_end = true;
    drawn = driver.run();
    EXPECT_TRUE(drawn.images.empty());
    EXPECT_FALSE(drawn.text(menu_color::black));
}

// The HUD of a catalogue whose every picture has a colour of its own, with the pixels of its
// pictures at hand: what a point shows tells which picture is drawn there.
struct CodedHud {
    support::MenuCatalogueWriter catalogue{support::MenuDetail::Coded};
    test::TexturePixels pixels;
    GameUi ui;

    CodedHud() : ui{load()} {}
    GameUi load() {
        static const test::MenuGame game{support::MenuCatalogueWriter{support::MenuDetail::Coded}};
        (void)test::test_gui().textures().take_uploads();
        auto loaded = GameUi::load(test::test_gui(), game.paths(), {});
        if (!loaded) throw std::runtime_error{loaded.error().message()};
        pixels.take();
        return std::move(*loaded);
    }
    // The picture shown at a point of the frame (the driver's frame is at scale 1), by the
    // object path whose colour it has; "" over no picture or an unknown colour.
    std::string shown_at(const DrawnFrame& frame, float x, float y) const {
        const auto colour = pixels.at(frame, {x, y});
        if (!colour) return {};
        for (const support::MenuAsset& asset : catalogue.assets())
            if (catalogue.coded_colour(asset.name) == colour) return asset.name;
        return {};
    }
};

// Every element of the HUD takes its picture from the path it is named by: the health bar and
// the countdown, full where they are full and empty above it, the fire-seed, star and
// house-point icons at x = 160, 320 and 480 with each its own value beside it, and the bean
// jar's pictures as it fills.
TEST(MenuHud, EachElementShowsThePictureOfItsPath) {
    CodedHud hud;
    GameUi& ui = hud.ui;
    ui.menu_open = false;
    MenuDriver driver{ui};
    const UiTextures& t = ui.textures;

    world::PlayerUiState state;
    ui.set_player_state(state, driver.now);
    state.life_potion_fraction = 0.5f;
    state.countdown = 0.5f;
    state.fire_seeds = 3;
    state.stars = 15;
    state.player_house_points = 7;
    ui.set_player_state(state, driver.now);
    const DrawnFrame drawn = driver.run();

    // The health bar at (0, 0): its empty half above the full one.
    const float health_x = t.health_full.width / 2;
    EXPECT_EQ(hud.shown_at(drawn, health_x, t.health_full.height * 0.25f),
              "PMBase.Icons.PelloranBarEmpty");
    EXPECT_EQ(hud.shown_at(drawn, health_x, t.health_full.height * 0.9f),
              "PMBase.Icons.PelloranBarFull");
    // The countdown in the bottom right corner: half full, the fill's top sunk below the
    // picture's top.
    const float timer_x = 632.0f - t.timer_full.width / 2;
    const float timer_top = 472.0f - t.timer_full.height;
    EXPECT_EQ(hud.shown_at(drawn, timer_x, timer_top + 4), "PMBase.Icons.TimerBarEmpty");
    EXPECT_EQ(hud.shown_at(drawn, timer_x, 472.0f - 4), "PMBase.Icons.TimerBarFull");

    const test::DrawProbe texts = test::DrawProbe::read(test::test_gui().draw_data(),
                                                        test::test_gui().textures());
    const struct {
        float x;
        const char* icon;
        const char* value;
        float shift;  // 5 units left of the icon's middle for a one-digit value, else 10
    } counters[] = {{160, "PMMenu.Icons.FireSeedIcon", "3", 5},
                    {320, "PMMenu.Icons.StarIcon", "15", 10},
                    {480, "PMMenu.Icons.pointsIcon", "7", 5}};
    for (std::size_t i = 0; i < std::size(counters); ++i) {
        const auto& c = counters[i];
        SCOPED_TRACE(c.icon);
        const UiTexture& icon = t.counter_icons[i];
        EXPECT_EQ(hud.shown_at(drawn, c.x + icon.width / 2, 4 + icon.height / 2), c.icon);
        const auto value = texts.text(c.value);
        ASSERT_EQ(value.size(), 1u);
        EXPECT_NEAR(value[0].min.x, c.x + icon.width / 2 - c.shift, 2.0f);
    }

    // Later the beans alone change: their jar, at the house points' place, fills in four
    // steps over the counter's own picture.
    const struct {
        std::int32_t beans;
        const char* picture;
    } jars[] = {{2, "PMMenu.Icons.beancounter"}, {5, "PMMenu.Icons.beans1"},
                {8, "PMMenu.Icons.beans2"},      {11, "PMMenu.Icons.beans3"},
                {14, "PMMenu.Icons.beans4"}};
    driver.now += std::chrono::seconds{6};
    for (const auto& jar : jars) {
        state.beans = jar.beans;
        ui.set_player_state(state, driver.now);
        const DrawnFrame beans = driver.run();
        const UiTexture& counter = t.counter_icons[3];
        EXPECT_EQ(hud.shown_at(beans, 480 + counter.width / 2, 4 + counter.height / 2),
                  jar.picture)
            << jar.beans << " beans";
        EXPECT_EQ(hud.shown_at(beans, 160 + counter.width / 2, 4 + counter.height / 2), "")
            << "the fire seeds' highlight is over";
    }
}

TEST(MenuEscape, BackOnePageOrOutOfTheMenu) {
    GameUi ui = menu_on(Page::Graphics, false);
    ui.open_combo = 2;
    ui.confirm_exit = ui.confirm_replace = true;
    EXPECT_FALSE(ui.escape());
    EXPECT_EQ(ui.page, Page::Options);
    EXPECT_FALSE(ui.open_combo);
    EXPECT_FALSE(ui.confirm_exit);
    EXPECT_TRUE(ui.confirm_replace);
    auto action = ui.take_action();
    ASSERT_TRUE(action);
    EXPECT_TRUE(std::holds_alternative<Action::SaveGraphics>(action->kind));
    // The second Escape leaves the menu; the page stays.
    EXPECT_TRUE(ui.escape());
    EXPECT_FALSE(ui.menu_open);
    EXPECT_EQ(ui.page, Page::Options);

    // The storybook cannot be escaped in play.
    ui.menu_open = true;
    ui.page = Page::Storybook;
    EXPECT_FALSE(ui.escape());
    EXPECT_TRUE(ui.menu_open);
    EXPECT_EQ(ui.page, Page::Storybook);

    // In the front end every page goes back to the main page and the pending story ends.
    GameUi front = menu_on(Page::Storybook);
    front.story.new_game_slot = 2;
    front.story.advance_at = GameUi::Clock::now();
    EXPECT_FALSE(front.escape());
    EXPECT_EQ(front.page, Page::Main);
    EXPECT_TRUE(front.menu_open);
    EXPECT_FALSE(front.story.new_game_slot);
    EXPECT_FALSE(front.story.advance_at);
    EXPECT_FALSE(front.take_action());
}

// The graphics page's open list belongs to that page: whatever leads elsewhere closes it, so
// that it is not open again when the page is next shown.
TEST(MenuPages, EveryChangeOfPageClosesTheOpenList) {
    const struct {
        const char* name;
        bool front_end;
        void (*change)(GameUi&);
        Page to;
    } cases[] = {
        {"escape in play", false, [](GameUi& ui) { (void)ui.escape(); }, Page::Options},
        {"the report card", false, [](GameUi& ui) { ui.open_report_card(); }, Page::ReportCard},
        {"a league match", false, [](GameUi& ui) { ui.finish_brellball_match(1, 2); },
         Page::BrellballLeague},
        {"an interlude", false,
         [](GameUi& ui) {
             ASSERT_TRUE(ui.start_storybook_interlude(2, "Told", test::test_gui().textures(),
                                                      GameUi::Clock::now()));
         },
         Page::Storybook},
        {"a new game's story", true,
         [](GameUi& ui) { ui.start_new_game_story(0, GameUi::Clock::now()); }, Page::Storybook},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GameUi ui = menu_on(Page::Graphics, c.front_end);
        ui.open_combo = 4;
        c.change(ui);
        EXPECT_EQ(ui.page, c.to);
        EXPECT_FALSE(ui.open_combo);
    }
}

}  // namespace
}  // namespace quorvel::game
