/*
 * Tests parse_command_line on argument lists it accepts and on ones it rejects. For each rejected
 * list it also runs the real game program and checks its exit status and standard error. Renderer
 * options start from default_renderer_settings. The with helper builds an expected settings value
 * by applying one change to a copy of those defaults, so each case states only what differs.
 */
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/graphics_settings.h"
#include "game/main.h"
#include "game_program.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

using render::AmbientOcclusion;
using render::Antialiasing;
using render::RendererMode;
using render::ToneMapper;

// The message expected when an argument is not a recognised option form, as with --level=x.unr, a
// bare --renderer, a wrongly cased option name or --help.
constexpr const char* usage =
    "usage: quorvel-game [--level <map path>] [--renderer=classic|modern] "
    "[--tone-mapper=agx|reinhard|aces] [--ambient-occlusion=off|ssao|xegtao] "
    "[--anti-aliasing=off|fxaa|smaa]";

// Takes a captureless lambda, which converts to this function pointer, and applies it to a copy of
// the defaults, so the shared default_renderer_settings is never changed.
render::RendererSettings with(void (*change)(render::RendererSettings&)) {
    auto settings = default_renderer_settings;
    change(settings);
    return settings;
}

TEST(CommandLine, ReadsLevelsAndRendererOptions) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        CommandLine expected;
    };
    // In the CLASSIC and GTAO cases the expected override equals the defaults. Those aliases
    // therefore must map to the default tone mapper and ambient occlusion, and a later option must
    // replace an earlier one.
    const Case cases[] = {
        {"nothing", {}, {}},
        {"a later level wins", {"--level", "a.unr", "--level", "b.unr"}, {.level = "b.unr"}},
        {"a level path of any bytes", {"--level", "M\xff.unr"}, {.level = "M\xff.unr"}},
        {"the look starts from the defaults",
         {"--renderer=modern"},
         {.renderer_override = with([](auto& s) { s.mode = RendererMode::Modern; })}},
        {"CLASSIC is Reinhard",
         {"--tone-mapper=aces", "--tone-mapper=CLASSIC"},
         {.renderer_override = default_renderer_settings}},
        {"GTAO is XeGTAO",
         {"--ambient-occlusion=off", "--ambient-occlusion=GTAO"},
         {.renderer_override = default_renderer_settings}},
        {"each option replaces its own setting",
         {"--anti-aliasing=fxaa", "--level", "x.unr", "--tone-mapper=agx"},
         {.level = "x.unr", .renderer_override = with([](auto& s) {
              s.antialiasing = Antialiasing::Fxaa;
              s.tone_mapper = ToneMapper::AgX;
          })}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_command_line(c.arguments);
        ASSERT_TRUE(parsed) << parsed.error().message();
        EXPECT_EQ(*parsed, c.expected);
    }
    // Pins the default that makes the GTAO case meaningful: the override equals the defaults only
    // because GTAO maps to XeGtao.
    EXPECT_EQ(default_renderer_settings.ambient_occlusion, AmbientOcclusion::XeGtao);
}

// Each bad command line ends the program with status 1 and the message alone on standard
// error (start-up logging has begun, so the program runs in a settings folder of its own).
TEST(CommandLine, ABadCommandLineEndsTheProgramWithItsMessage) {
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string message;
    };
    const Case cases[] = {
        {"level last", {"--renderer=modern", "--level"}, "--level requires a map path"},
        {"level joined by =", {"--level=x.unr"}, usage},
        {"option without =", {"--renderer"}, usage},
        {"option names are exact", {"--Renderer=modern"}, usage},
        {"help is not an option", {"--help"}, usage},
        {"empty value", {"--renderer="},
         "unsupported renderer \"\"; expected one of classic, modern"},
        {"bad value", {"--anti-aliasing=msaa"},
         "unsupported anti-aliasing \"msaa\"; expected one of off, fxaa, smaa"},
        {"non-UTF-8 option", {"--level", "x.unr", "--renderer=\xff"},
         "renderer arguments must be valid UTF-8"},
        {"non-UTF-8 unknown argument", {"\xc3"}, "renderer arguments must be valid UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto parsed = parse_command_line(c.arguments);
        // Asserting failure first means error() is read only on a failed parse.
        ASSERT_FALSE(parsed);
        EXPECT_EQ(parsed.error().message(), c.message);

        support::TempDir settings;
        // The same arguments go through the built program. Its standard error must be exactly
        // "Error: ", then the parser's message, then a newline, so the program and the parser
        // cannot drift apart.
        const auto run = testing::run_game_program(c.arguments, settings.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.stderr_text, "Error: " + c.message + "\n");
    }
}

}  // namespace
}  // namespace quorvel::game
