/*
 * Checks how GraphicsSettings is read from and written to the ini a SettingsFixture provides, and
 * how a changed record reaches the screen. Loading gathers Quorvel.Renderer, its Classic and
 * Modern subsections and WinDrv.WindowsClient, lets the older Quorvel.Graphics section fill gaps,
 * clamps or defaults bad values, and lets an optional override replace the renderer record.
 * graphics_change compares two records to decide what must be resized or rebuilt, and
 * apply_graphics carries that out on a GraphicsTarget, here the recording FakeTarget, returning
 * the record actually drawn plus any failure messages.
 */
#include "game/app/graphics_settings.h"

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/settings_fixture.h"

namespace quorvel::game {
namespace {

using render::AmbientOcclusion;
using render::Antialiasing;
using render::RendererMode;
using render::ToneMapper;
using test::SettingsFixture;

// Writes text as the fixture's ini and loads it through the fixture's console; a given override
// replaces the eight renderer values the file would supply.
GraphicsSettings load_ini(std::string_view text,
                          std::optional<render::RendererSettings> override = std::nullopt) {
    const SettingsFixture f{text};
    return GraphicsSettings::load(*f.console, override);
}

TEST(GraphicsSettings, EmptyFileGivesTheDefaults) {
    const auto settings = load_ini("");
    EXPECT_EQ(settings.renderer, default_renderer_settings);
    EXPECT_EQ(settings.resolution, (Resolution{1024, 768}));
    EXPECT_EQ(settings.window_size, (Resolution{1280, 800}));
    EXPECT_EQ(settings.classic_brightness, 0.5f);
    EXPECT_EQ(settings.classic_contrast, 1.0f);
    EXPECT_EQ(settings.agx_brightness, 0.6f);
    EXPECT_EQ(settings.agx_contrast, 0.9f);
    EXPECT_EQ(settings.reinhard_brightness, 0.66f);
    EXPECT_EQ(settings.reinhard_contrast, 1.05f);
    EXPECT_EQ(settings.aces_brightness, 0.64f);
    EXPECT_EQ(settings.aces_contrast, 0.75f);
    EXPECT_EQ(settings.color_depth, ColorDepth::TrueColor);
    EXPECT_TRUE(settings.screen_flashes);
    EXPECT_EQ(settings, GraphicsSettings{});
    // No file at all reads the same.
    const SettingsFixture none{std::nullopt};
    EXPECT_EQ(GraphicsSettings::load(*none.console), GraphicsSettings{});
}

// Every field is moved off its default, so the round trip proves each one is written and read; the
// exact text pins the section order, the key order inside each section and the blank line before
// each appended section, after the GameData section that was already there.
TEST(GraphicsSettings, SaveThenLoadKeepsEveryFieldAndWritesTheFileLayout) {
    GraphicsSettings settings;
    settings.renderer = {.mode = RendererMode::Modern,
                         .detail_textures = true,
                         .crt = true,
                         .bloom = true,
                         .volumetric = true,
                         .tone_mapper = ToneMapper::Aces,
                         .ambient_occlusion = AmbientOcclusion::Ssao,
                         .antialiasing = Antialiasing::Fxaa};
    settings.resolution = {3840, 2160};
    settings.window_size = {640, 480};
    settings.classic_brightness = 0.3f;
    settings.agx_brightness = 0.21f;
    settings.agx_contrast = 2.0f;
    settings.reinhard_brightness = 1.0f;
    settings.reinhard_contrast = 0.5f;
    settings.aces_brightness = 0.77f;
    settings.aces_contrast = 1.25f;
    settings.color_depth = ColorDepth::Rgb565;
    settings.screen_flashes = false;

    const SettingsFixture f{"[Quorvel.GameData]\nRoot=/games/x\n"};
    ASSERT_TRUE(settings.save(*f.console));
    EXPECT_EQ(GraphicsSettings::load(*f.console), settings);
    // Enum words come out as Modern, RGB565, ACES, SSAO and FXAA, and whole floats lose their
    // decimals (ReinhardBrightness=1, AgXContrast=2).
    EXPECT_EQ(f.ini(),
              "[Quorvel.GameData]\nRoot=/games/x\n\n"
              "[Quorvel.Renderer]\nResolutionX=3840\nResolutionY=2160\nWindowSizeX=640\n"
              "WindowSizeY=480\nRenderer=Modern\nDetailTextures=true\n\n"
              "[Quorvel.Renderer.Classic]\nBrightness=0.3\nColorMode=RGB565\nCRTEffect=true\n\n"
              "[WinDrv.WindowsClient]\nScreenFlashes=false\n\n"
              "[Quorvel.Renderer.Modern]\nToneMapper=ACES\nReinhardBrightness=1\n"
              "ReinhardContrast=0.5\nACESBrightness=0.77\nACESContrast=1.25\n"
              "AgXBrightness=0.21\nAgXContrast=2\nAmbientOcclusion=SSAO\nAntiAliasing=FXAA\n"
              "Bloom=true\nVolumetricLighting=true\n");

    // The defaults write their words and shortest floats too.
    const SettingsFixture defaults;
    ASSERT_TRUE(GraphicsSettings{}.save(*defaults.console));
    const auto text = defaults.ini();
    for (const char* line : {"Renderer=Classic\n", "DetailTextures=false\n", "Brightness=0.5\n",
                             "ColorMode=32Bit\n", "ScreenFlashes=true\n", "ToneMapper=Reinhard\n",
                             "ReinhardBrightness=0.66\n", "ReinhardContrast=1.05\n",
                             "ACESContrast=0.75\n", "AgXContrast=0.9\n",
                             "AmbientOcclusion=XeGTAO\n", "AntiAliasing=SMAA\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(GraphicsSettings, OutOfRangeAndUnparsableValuesGiveDefaults) {
    struct Case {
        const char* ini;
        Resolution resolution;
    };
    // A resolution is taken only as a pair with each side 320 to 8192 and at most 8,294,400
    // pixels; 3840 x 2160 hits that limit exactly and is kept. Any bad side drops the whole pair
    // to 1024 x 768. One leading plus parses, while a minus, a suffix, an empty value or a bare
    // plus do not.
    const Case sizes[] = {
        {"ResolutionX=3840\nResolutionY=2160", {3840, 2160}},
        {"ResolutionX=4000\nResolutionY=2200", {1024, 768}},  // product above 8,294,400
        {"ResolutionX=319\nResolutionY=480", {1024, 768}},
        {"ResolutionX=8193\nResolutionY=400", {1024, 768}},
        {"ResolutionX=320\nResolutionY=8192", {320, 8192}},
        {"ResolutionX=+800\nResolutionY=600", {800, 600}},
        {"ResolutionX=-800\nResolutionY=600", {1024, 768}},
        {"ResolutionX=800px\nResolutionY=600", {1024, 768}},
        {"ResolutionX=\nResolutionY=600", {1024, 768}},
        {"ResolutionX=+\nResolutionY=600", {1024, 768}},
        {"ResolutionX=4294967296\nResolutionY=600", {1024, 768}},
        {"ResolutionY=600", {1024, 768}},  // a valid height alone is not taken
    };
    // 4294967296 is one past the largest 32-bit unsigned value and is refused like any other
    // unparsable width.
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.ini);
        EXPECT_EQ(load_ini(std::string{"[Quorvel.Renderer]\n"} + c.ini).resolution, c.resolution);
    }

    struct FloatCase {
        const char* ini;
        float classic_brightness;
        float aces_contrast;
    };
    // Classic brightness clamps into 0.2 to 1.0 (5 gives 1.0, 0 gives 0.2), but values that are
    // not finite numbers, including 1e400 which overflows a float, fall back to the default 0.5
    // instead. One leading plus and exponent notation parse; a second sign, trailing text or an
    // empty value do not.
    const FloatCase floats[] = {
        {"Brightness=5", 1.0f, 0.75f},
        {"Brightness=0", 0.2f, 0.75f},
        {"Brightness=nan", 0.5f, 0.75f},
        {"Brightness=inf", 0.5f, 0.75f},
        {"Brightness=1e400", 0.5f, 0.75f},
        {"Brightness=+0.25", 0.25f, 0.75f},
        {"Brightness=+-0.25", 0.5f, 0.75f},
        {"Brightness=3.5e-1", 0.35f, 0.75f},
        {"Brightness=0.4x", 0.5f, 0.75f},
        {"Brightness=", 0.5f, 0.75f},
    };
    for (const auto& c : floats) {
        SCOPED_TRACE(c.ini);
        const auto settings = load_ini(std::string{"[Quorvel.Renderer.Classic]\n"} + c.ini);
        EXPECT_EQ(settings.classic_brightness, c.classic_brightness);
    }
    // Contrasts clamp as well: ACES contrast 3 becomes 2.0 and AgX contrast 0.1 becomes 0.5.
    EXPECT_EQ(load_ini("[Quorvel.Renderer.Modern]\nACESContrast=3").aces_contrast, 2.0f);
    EXPECT_EQ(load_ini("[Quorvel.Renderer.Modern]\nAgXContrast=0.1").agx_contrast, 0.5f);

    // Enum words match in any letter case (MODERN), but unknown words such as CLASSIC, GTAO and
    // msaa give each field's default; booleans go through parse_bool, so yes leaves DetailTextures
    // at false and maybe leaves ScreenFlashes at true, while On is accepted.
    const auto words = load_ini(
        "[Quorvel.Renderer]\nRenderer=MODERN\nDetailTextures=yes\n"
        "[Quorvel.Renderer.Modern]\nToneMapper=CLASSIC\nAmbientOcclusion=GTAO\n"
        "AntiAliasing=msaa\nBloom=On\n[WinDrv.WindowsClient]\nScreenFlashes=maybe\n");
    EXPECT_EQ(words.renderer.mode, RendererMode::Modern);
    EXPECT_FALSE(words.renderer.detail_textures);
    EXPECT_EQ(words.renderer.tone_mapper, ToneMapper::Reinhard);
    EXPECT_EQ(words.renderer.ambient_occlusion, AmbientOcclusion::XeGtao);
    EXPECT_EQ(words.renderer.antialiasing, Antialiasing::Smaa);
    EXPECT_TRUE(words.renderer.bloom);
    EXPECT_TRUE(words.screen_flashes);

    // Inside the quotes, 16BIT, 16 and Rgb565 in any case mean Rgb565, while 16-bit or a leading
    // space is not a known word and gives the default TrueColor.
    for (const auto& [text, depth] :
         {std::pair{"16BIT", ColorDepth::Rgb565}, {"16", ColorDepth::Rgb565},
          {"Rgb565", ColorDepth::Rgb565}, {"16-bit", ColorDepth::TrueColor},
          {"32", ColorDepth::TrueColor}, {" rgb565", ColorDepth::TrueColor}}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(load_ini(std::string{"[Quorvel.Renderer.Classic]\nColorMode=\""} + text + "\"")
                      .color_depth,
                  depth);
    }
}

// The older Quorvel.Graphics section supplies what the current sections lack: its ToneMapper, its
// ModernBrightness and ModernContrast for that selected tone mapper only, the resolution,
// ClassicBrightness and ColorDepth=16; the other tone mappers keep their own defaults.
TEST(GraphicsSettings, OlderSectionFillsInAndIsRemovedOnSave) {
    const SettingsFixture f{
        "[Quorvel.Graphics]\nToneMapper=aces\nModernBrightness=0.9\nModernContrast=1.5\n"
        "ResolutionX=800\nResolutionY=600\nClassicBrightness=0.7\nColorDepth=16\n"
        "Renderer=Modern\n"
        "[Quorvel.Renderer]\nRenderer=fancy\n"};
    const auto settings = GraphicsSettings::load(*f.console);
    // A current value that does not parse gives the default, whatever the older section says.
    EXPECT_EQ(settings.renderer.mode, RendererMode::Classic);
    EXPECT_EQ(settings.renderer.tone_mapper, ToneMapper::Aces);
    EXPECT_EQ(settings.aces_brightness, 0.9f);
    EXPECT_EQ(settings.aces_contrast, 1.5f);
    EXPECT_EQ(settings.agx_brightness, 0.6f);
    EXPECT_EQ(settings.reinhard_brightness, 0.66f);
    EXPECT_EQ(settings.resolution, (Resolution{800, 600}));
    EXPECT_EQ(settings.classic_brightness, 0.7f);
    EXPECT_EQ(settings.color_depth, ColorDepth::Rgb565);

    // Saving writes everything to the current sections and deletes the older one, so the reload
    // must rebuild the same record from the new layout alone.
    ASSERT_TRUE(settings.save(*f.console));
    const auto text = f.ini();
    EXPECT_EQ(text.find("Quorvel.Graphics"), std::string::npos) << text;
    EXPECT_EQ(GraphicsSettings::load(*f.console), settings);

    // The unqualified modern keys go to the selected tone mapper only, and stay in the file.
    const SettingsFixture modern{
        "[Quorvel.Renderer.Modern]\nToneMapper=agx\nBrightness=0.8\nContrast=1.2\n"
        "ReinhardBrightness=0.3\n"};
    // With ToneMapper=agx the unqualified Brightness and Contrast land on AgX, the qualified
    // ReinhardBrightness still applies, and ACES stays at 0.64.
    const auto agx = GraphicsSettings::load(*modern.console);
    EXPECT_EQ(agx.agx_brightness, 0.8f);
    EXPECT_EQ(agx.agx_contrast, 1.2f);
    EXPECT_EQ(agx.reinhard_brightness, 0.3f);
    EXPECT_EQ(agx.aces_brightness, 0.64f);
    ASSERT_TRUE(agx.save(*modern.console));
    EXPECT_NE(modern.ini().find("Brightness=0.8\n"), std::string::npos);
}

// The override wins over every renderer key the file sets (DetailTextures, Bloom, ToneMapper),
// while values outside the renderer record, such as the resolution, still come from the file.
TEST(GraphicsSettings, OverrideReplacesTheEightRendererValues) {
    const render::RendererSettings override{.mode = RendererMode::Modern,
                                            .detail_textures = false,
                                            .crt = false,
                                            .bloom = false,
                                            .volumetric = false,
                                            .tone_mapper = ToneMapper::AgX,
                                            .ambient_occlusion = AmbientOcclusion::Off,
                                            .antialiasing = Antialiasing::Off};
    const SettingsFixture f{
        "[Quorvel.Renderer]\nDetailTextures=true\nResolutionX=800\nResolutionY=600\n"
        "[Quorvel.Renderer.Modern]\nBloom=true\nToneMapper=aces\nBrightness=0.9\n"};
    const auto settings = GraphicsSettings::load(*f.console, override);
    EXPECT_EQ(settings.renderer, override);
    EXPECT_EQ(settings.resolution, (Resolution{800, 600}));
    // The older single modern brightness goes with the tone mapper actually selected.
    EXPECT_EQ(settings.agx_brightness, 0.9f);
    EXPECT_EQ(settings.aces_brightness, 0.64f);
    // Saving the loaded record writes the override's values, so a later load without an override
    // reads them back.
    ASSERT_TRUE(settings.save(*f.console));
    EXPECT_EQ(GraphicsSettings::load(*f.console).renderer, override);
}

// A directory at the ini path makes the write fail, and the error message names Quorvel.ini.
TEST(GraphicsSettings, SaveStopsAtTheFirstFailureAndDoesNothingWithoutPersistence) {
    // A folder where Quorvel.ini should be: nothing can be written, and the older section
    // stays.
    const SettingsFixture blocked{std::nullopt};
    std::filesystem::create_directories(blocked.ini_path() / "inside");
    const auto failed = GraphicsSettings{}.save(*blocked.console);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().message().find("Quorvel.ini"), std::string::npos)
        << failed.error().message();

    // With the fixture's second argument false, save still reports success while the file stays
    // byte for byte, older section included.
    const SettingsFixture off{"[Quorvel.Graphics]\nRenderer=modern\n", false};
    ASSERT_TRUE(GraphicsSettings{}.save(*off.console));
    EXPECT_EQ(off.ini(), "[Quorvel.Graphics]\nRenderer=modern\n");
}

// Only 1, true, on, 0, false and off count, in any letter case; anything else, including a leading
// space, trailing characters or yes and no, gives nullopt.
TEST(GraphicsSettings, BooleanWords) {
    for (const char* word : {"1", "true", "TRUE", "On", "oN"}) EXPECT_EQ(parse_bool(word), true);
    for (const char* word : {"0", "false", "False", "OFF"}) EXPECT_EQ(parse_bool(word), false);
    for (const char* word : {"", "yes", "no", "2", " true", "truE1"})
        EXPECT_EQ(parse_bool(word), std::nullopt) << word;
}

// window_size reads the pair from Quorvel.Renderer only, with no fallback to the older section; a
// lone width is not taken, and 8192 x 8192 is refused although each side lies within 320 to 8192,
// so 1280 x 800 comes back.
TEST(GraphicsSettings, WindowSizeReadsOnlyTheCurrentSection) {
    struct Case {
        const char* ini;
        Resolution size;
    };
    const Case cases[] = {
        {"[Quorvel.Renderer]\nWindowSizeX=1600\nWindowSizeY=900\n", {1600, 900}},
        {"[Quorvel.Graphics]\nWindowSizeX=1600\nWindowSizeY=900\n", {1280, 800}},
        {"[Quorvel.Renderer]\nWindowSizeX=1600\n", {1280, 800}},
        {"[Quorvel.Renderer]\nWindowSizeX=8192\nWindowSizeY=8192\n", {1280, 800}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ini);
        const SettingsFixture f{c.ini};
        EXPECT_EQ(window_size(f.store()), c.size);
    }
}

TEST(GraphicsSettings, ResolutionsAreCheckedAndFittedToTheSurface) {
    EXPECT_TRUE(checked_resolution({3840, 2160}));
    EXPECT_TRUE(checked_resolution({320, 320}));
    for (const Resolution bad : {Resolution{0, 0}, Resolution{319, 480}, Resolution{8193, 400},
                                 Resolution{4000, 2200}, Resolution{640, 4294967295u}}) {
        const auto checked = checked_resolution(bad);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.error().message(),
                  fmt::format("resolution {}x{} is not supported: each side must be 320 to 8192 "
                              "pixels and the frame at most 8294400 pixels",
                              bad.width, bad.height));
    }
    // Each side is clamped to the surface on its own, without keeping the aspect ratio (3840 x
    // 2160 in 2048 x 4096 gives 2048 x 2160), and no side is ever zero: an empty surface yields 1
    // x 1.
    EXPECT_EQ(fit_to_surface({1280, 800}, {4096, 4096}), (Resolution{1280, 800}));
    EXPECT_EQ(fit_to_surface({3840, 2160}, {2048, 4096}), (Resolution{2048, 2160}));
    EXPECT_EQ(fit_to_surface({1280, 800}, {0, 0}), (Resolution{1, 1}));
}

// The classic pair is used in Classic mode and otherwise the pair of the selected tone mapper; the
// default tone mapper is Reinhard, hence 0.66 and 1.05 right after switching to Modern.
TEST(GraphicsSettings, DisplayToneFollowsTheLookAndToneMapper) {
    GraphicsSettings settings;
    settings.classic_brightness = 0.3f;
    EXPECT_EQ(settings.display_tone(), (DisplayTone{0.3f, 1.0f}));
    settings.renderer.mode = RendererMode::Modern;
    EXPECT_EQ(settings.display_tone(), (DisplayTone{0.66f, 1.05f}));
    settings.renderer.tone_mapper = ToneMapper::AgX;
    EXPECT_EQ(settings.display_tone(), (DisplayTone{0.6f, 0.9f}));
    settings.renderer.tone_mapper = ToneMapper::Aces;
    EXPECT_EQ(settings.display_tone(), (DisplayTone{0.64f, 0.75f}));
}

// Only the resolution and the eight renderer values cause work. A new resolution resizes
// presentation and renderer, a renderer change rebuilds, and both together resize the presentation
// and rebuild, with no separate renderer resize because the rebuild takes the new size.
TEST(GraphicsSettings, ApplyingResizesOrRebuildsByWhatChanged) {
    const GraphicsSettings current;
    struct Case {
        const char* name;
        void (*change)(GraphicsSettings&);
        GraphicsChange expected;
    };
    const Case cases[] = {
        {"nothing", [](GraphicsSettings&) {}, {}},
        {"brightness only", [](GraphicsSettings& s) { s.classic_brightness = 0.9f; }, {}},
        {"colour depth, flashes, window size, contrasts",
         [](GraphicsSettings& s) {
             s.color_depth = ColorDepth::Rgb565;
             s.screen_flashes = false;
             s.window_size = {640, 480};
             s.aces_contrast = 1.5f;
         },
         {}},
        {"resolution only", [](GraphicsSettings& s) { s.resolution = {1920, 1080}; },
         {.resize_presentation = true, .resize_renderer = true}},
        {"one renderer value", [](GraphicsSettings& s) { s.renderer.bloom = true; },
         {.rebuild_renderer = true}},
        {"look", [](GraphicsSettings& s) { s.renderer.mode = RendererMode::Modern; },
         {.rebuild_renderer = true}},
        {"renderer and resolution",
         [](GraphicsSettings& s) {
             s.renderer.antialiasing = Antialiasing::Fxaa;
             s.resolution = {800, 600};
         },
         {.resize_presentation = true, .rebuild_renderer = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsSettings next = current;
        c.change(next);
        EXPECT_EQ(graphics_change(current, next), c.expected);
    }
}

// An internal frame and renderer that record what they are asked and fail the calls named.
struct FakeTarget final : GraphicsTarget {
    std::uint32_t max_side = 16384;
    std::set<std::string> failing;
    std::vector<std::string> calls;

    // Each call is recorded as a string such as frame 800x600; a call listed in failing returns
    // "could not " followed by that string, and any other returns nullopt for success.
    std::optional<std::string> answer(std::string call) {
        calls.push_back(call);
        if (failing.contains(call)) return "could not " + call;
        return std::nullopt;
    }
    std::uint32_t max_texture_side() const override { return max_side; }
    std::optional<std::string> resize_frame(Resolution size) override {
        return answer(fmt::format("frame {}x{}", size.width, size.height));
    }
    std::optional<std::string> resize_renderer(Resolution size) override {
        return answer(fmt::format("renderer {}x{}", size.width, size.height));
    }
    std::optional<std::string> rebuild_renderer(const render::RendererSettings& settings,
                                                Resolution size) override {
        // The bloom mark tells a rebuild for the requested renderer from one that restores the
        // current renderer.
        return answer(fmt::format("rebuild{} {}x{}", settings.bloom ? " bloom" : "", size.width,
                                  size.height));
    }
};

// The record made current is what is drawn: a size the game does not draw at is refused with
// its message, the GPU's largest texture side bounds the internal frame, and whatever failed
// keeps the value that is still on screen (while the rest of the record applies).
TEST(GraphicsSettings, ApplyingKeepsTheRecordWhatIsDrawn) {
    const GraphicsSettings current;  // 1024 x 768, classic, no bloom
    struct Case {
        const char* name;
        Resolution resolution;
        bool bloom;
        std::uint32_t max_side;
        std::set<std::string> failing;
        std::vector<std::string> calls;
        Resolution drawn;
        bool drawn_bloom;
        std::vector<std::string> failures;
    };
    const std::string unsupported =
        "resolution 100x7000 is not supported: each side must be 320 to 8192 pixels and the "
        "frame at most 8294400 pixels";
    // Traced outcomes: a failed frame resize stops before the renderer is touched; a failed
    // renderer resize puts the frame back to 1024 x 768 and rebuilds the renderer at that size;
    // 3840 x 2160 with a 2048 limit is fitted per side to 2048 x 2048 and that size is recorded; a
    // failed rebuild at a new size still resizes the old renderer to 800 x 600, keeping the new
    // resolution with bloom off.
    const Case cases[] = {
        {"a new size", {800, 600}, false, 16384, {}, {"frame 800x600", "renderer 800x600"},
         {800, 600}, false, {}},
        {"a size the game does not draw at", {100, 7000}, false, 16384, {}, {},
         {1024, 768}, false, {unsupported}},
        {"beyond the GPU's largest texture", {3840, 2160}, false, 2048, {},
         {"frame 2048x2048", "renderer 2048x2048"}, {2048, 2048}, false, {}},
        {"the frame cannot be resized", {800, 600}, false, 16384, {"frame 800x600"},
         {"frame 800x600"}, {1024, 768}, false, {"could not frame 800x600"}},
        {"the renderer cannot be resized", {800, 600}, false, 16384, {"renderer 800x600"},
         {"frame 800x600", "renderer 800x600", "frame 1024x768", "rebuild 1024x768"},
         {1024, 768}, false, {"could not renderer 800x600"}},
        {"a new renderer", {1024, 768}, true, 16384, {}, {"rebuild bloom 1024x768"},
         {1024, 768}, true, {}},
        {"the new renderer cannot be built", {1024, 768}, true, 16384,
         {"rebuild bloom 1024x768"}, {"rebuild bloom 1024x768"}, {1024, 768}, false,
         {"could not rebuild bloom 1024x768"}},
        {"a new size and a renderer that cannot be built", {800, 600}, true, 16384,
         {"rebuild bloom 800x600"},
         {"frame 800x600", "rebuild bloom 800x600", "renderer 800x600"}, {800, 600}, false,
         {"could not rebuild bloom 800x600"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GraphicsSettings next = current;
        next.resolution = c.resolution;
        next.renderer.bloom = c.bloom;
        next.classic_brightness = 0.8f;
        FakeTarget target;
        target.max_side = c.max_side;
        target.failing = c.failing;
        // The returned settings match what is on screen; an unsupported size fails before any call
        // on the target.
        const auto applied = apply_graphics(current, next, target);
        EXPECT_EQ(target.calls, c.calls);
        EXPECT_EQ(applied.settings.resolution, c.drawn);
        EXPECT_EQ(applied.settings.renderer.bloom, c.drawn_bloom);
        EXPECT_EQ(applied.settings.classic_brightness, 0.8f) << "the rest applies";
        EXPECT_EQ(applied.failures, c.failures);

        // Asking for the same record again tries again what failed.
        if (c.failing.empty()) continue;
        target.failing.clear();
        target.calls.clear();
        // With the partly applied record as current, the failed part differs again, so the second
        // call repeats it and, with nothing failing now, reaches next exactly.
        const auto again = apply_graphics(applied.settings, next, target);
        EXPECT_FALSE(target.calls.empty());
        EXPECT_TRUE(again.failures.empty());
        EXPECT_EQ(again.settings, next);
    }
}

}  // namespace
}  // namespace quorvel::game
