/*
 * Tests LogFilter parsing of comma-separated directives, installing outputs that each filter on
 * their own, and log_record formatting.
 */
#include "base/log.h"

#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

namespace quorvel::base {
namespace {

using Level = spdlog::level::level_enum;

// Targets match whole segments split by "::", so quorvel_scene covers quorvel_scene::loader but
// not quorvel_scenery. Spaces and case are ignored, and a bare level sets the default. Unparsable
// entries are dropped, and of two equal targets the later one wins. Err is the fallback when
// nothing matches.
TEST(LogFilter, DirectivesSetLevelsPerTargetAndSkipWhatDoesNotParse) {
    struct Case {
        const char* directives;
        const char* target;
        Level threshold;
    };
    const Case cases[] = {
        {"", "quorvel_scene::loader", Level::err},
        {"quorvel_scene=debug", "quorvel_scene::loader", Level::debug},
        {"quorvel_scene=debug", "quorvel_scene", Level::debug},
        {"quorvel_scene=debug", "quorvel_scenery", Level::err},
        {"quorvel_scene=debug", "quorvel_render", Level::err},
        // The most specific target wins, wherever it stands.
        {"quorvel_scene::loader=trace,quorvel_scene=warn", "quorvel_scene::loader", Level::trace},
        {"quorvel_scene::loader=trace,quorvel_scene=warn", "quorvel_scene::runtime", Level::warn},
        {"info", "anything", Level::info},
        {" WARN , quorvel_game = Debug ", "quorvel_game", Level::debug},
        {" WARN , quorvel_game = Debug ", "quorvel_gpu", Level::warn},
        {"quorvel_gpu=off", "quorvel_gpu::validation", Level::off},
        // Unparsable directives are skipped; the others still count.
        {"quorvel_game=loud,=debug,quorvel_gpu=info=x,verbose,quorvel_map=info", "quorvel_game",
         Level::err},
        {"quorvel_game=loud,=debug,quorvel_gpu=info=x,verbose,quorvel_map=info", "quorvel_map",
         Level::info},
        {"quorvel_game=info,quorvel_game=trace", "quorvel_game", Level::trace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string{c.directives} + " / " + c.target);
        const auto filter = LogFilter::parse(c.directives, Level::err);
        EXPECT_EQ(filter.threshold(c.target), c.threshold);
    }
    const auto filter = LogFilter::parse("a=warn,b=off", Level::err);
    // A record passes at or above the target's threshold; off blocks even critical.
    EXPECT_TRUE(filter.passes("a", Level::warn));
    EXPECT_TRUE(filter.passes("a", Level::critical));
    EXPECT_FALSE(filter.passes("a", Level::info));
    EXPECT_FALSE(filter.passes("b", Level::critical));
}

// Records as "level name: message" in a string.
struct TextOutput {
    TextOutput() : sink{std::make_shared<spdlog::sinks::ostream_sink_mt>(text)} {
        // Each record is written as level name, logger name, then the message.
        sink->set_pattern("%l %n: %v");
    }
    std::ostringstream text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink;
};

class LogOutputs : public ::testing::Test {
protected:
    // Installed outputs change loggers made before and after, and a second install is refused, so
    // each test restores the defaults.
    void TearDown() override { restore_default_log_outputs(); }
};

TEST_F(LogOutputs, EveryLoggerWritesThroughEachOutputByItsOwnFilter) {
    const auto before = logger("quorvel_test::before");
    TextOutput wide, narrow;
    std::vector<LogOutput> outputs;
    outputs.push_back({wide.sink, LogFilter{Level::info}});
    outputs.push_back({narrow.sink, LogFilter::parse("quorvel_test::after=debug", Level::err)});
    ASSERT_TRUE(install_log_outputs(std::move(outputs)));
    // Refused while outputs are installed.
    EXPECT_FALSE(install_log_outputs({{wide.sink, LogFilter{Level::trace}}}));

    const auto after = logger("quorvel_test::after");
    before->info("made before");
    before->error("failed before");
    after->debug("detail after");
    after->info("made after");
    // The logger's own level lets through what the most verbose output takes, no more.
    EXPECT_EQ(before->level(), Level::info);
    EXPECT_EQ(after->level(), Level::debug);

    // The wide output takes info and above from every logger. The narrow one takes only errors
    // from the before logger, its err default, and debug and above from the after logger.
    EXPECT_EQ(wide.text.str(),
              "info quorvel_test::before: made before\n"
              "error quorvel_test::before: failed before\n"
              "info quorvel_test::after: made after\n");
    EXPECT_EQ(narrow.text.str(),
              "error quorvel_test::before: failed before\n"
              "debug quorvel_test::after: detail after\n"
              "info quorvel_test::after: made after\n");

    // Back to the default: errors only, and the outputs get nothing more.
    restore_default_log_outputs();
    // Restoring the defaults also lowers the loggers made earlier back to err.
    EXPECT_EQ(before->level(), Level::err);
    EXPECT_EQ(after->level(), Level::err);
    after->error("after restoring");
    EXPECT_EQ(wide.text.str().find("after restoring"), std::string::npos);
}

TEST(LogRecord, FieldsFollowTheMessageQuotedWhenTheyNeedIt) {
    // Values with spaces, empty values, quotes, backslashes or control bytes are quoted and
    // escaped; non-ASCII letters stay plain.
    EXPECT_EQ(log_record("loaded scene capabilities", {{"actors", "12"}, {"diagnostics", "0"}}),
              "loaded scene capabilities actors=12 diagnostics=0");
    EXPECT_EQ(log_record("m", {{"path", "/home/a b/Logs"}, {"empty", ""}, {"class", "Game.Näme"}}),
              "m path=\"/home/a b/Logs\" empty=\"\" class=Game.Näme");
    EXPECT_EQ(log_record("m", {{"error", "say \"no\"\\\n=\x01"}}),
              "m error=\"say \\\"no\\\"\\\\\\n=\\x01\"");
    EXPECT_EQ(log_record("only a message", {}), "only a message");
}

}  // namespace
}  // namespace quorvel::base
