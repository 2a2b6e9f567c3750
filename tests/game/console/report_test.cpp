/*
 * Tests the report command and its parts. report_issue turns the arguments into the issue text,
 * nearby_actors lists named actors near the player, write_new_report picks an unused file name in
 * the reports folder, and report_text formats the whole Markdown report from a CommandTarget. The
 * ReportCommand fixture pins the clock and the renderer facts on a ConsoleLevel. Running "report"
 * through the console then gives a stable file, compared against a golden copy.
 */
#include "game/app/console/report.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "level_fixture.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
using testing::ConsoleLevel;

// Set by the build as a macro; the golden report is read from this folder and, on request, written
// to it.
const fs::path golden_dir = QUORVEL_CONSOLE_GOLDEN_DIR;

std::string read_file(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, {}};
}

void write_file(const fs::path& path, std::string_view text) {
    std::ofstream out{path, std::ios::binary};
    out << text;
}

// The issue text a report's arguments give, or the error's text.
std::string issue_of(std::string_view arguments) {
    // Folds success and failure into one string so one table below can list both.
    const auto issue = report_issue(arguments);
    return issue ? *issue : "error: " + issue.error().message();
}

TEST(ReportIssue, TrimsAndUnquotesTheArguments) {
    struct Case {
        const char* arguments;
        const char* expected;
    };
    // The cases trace these rules. The ends are trimmed, then one pair of matching outer quotes is
    // removed and the inside trimmed again. A quote at either end without the same kind of quote
    // at the other end is an error. Text that ends up empty is a usage error. Quotes that neither
    // open nor close the text are left alone.
    const Case cases[] = {
        {"door stuck", "door stuck"},
        {"  \"door stuck\"  ", "door stuck"},
        {"' the door ' ", "the door"},
        {"\"say 'hi'\"", "say 'hi'"},
        {"it's \"fine\" now", "it's \"fine\" now"},  // quotes inside are the tester's
        {"", "error: usage: report <issue>"},
        {"   ", "error: usage: report <issue>"},
        {"\"  \"", "error: usage: report <issue>"},
        {"''", "error: usage: report <issue>"},
        {"\"", "error: issue has an unmatched quote"},
        {"'", "error: issue has an unmatched quote"},
        {"\"door stuck'", "error: issue has an unmatched quote"},
        {"door \"stuck\"", "error: issue has an unmatched quote"},
        {"\"door stuck", "error: issue has an unmatched quote"},
    };
    for (const auto& c : cases) EXPECT_EQ(issue_of(c.arguments), c.expected) << c.arguments;
}

// Only the name and the location matter to nearby_actors; the other fields keep their defaults.
scene::SceneActor actor_at(std::string name, glm::vec3 location) {
    scene::SceneActor actor;
    actor.name = std::move(name);
    actor.location = location;
    return actor;
}

TEST(NearbyActors, NamedActorsWithinReachNearestFirstTiesByIndex) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<scene::SceneActor> actors{
        actor_at("Far", {2049.0f, 0.0f, 0.0f}),
        actor_at("Edge", {0.0f, 0.0f, 2048.0f}),  // exactly at the limit
        actor_at("Player", {0.0f, 0.0f, 0.0f}),
        actor_at("  ", {1.0f, 0.0f, 0.0f}),  // blank names are never listed
        actor_at("Beside", {3.0f, 4.0f, 0.0f}),
        actor_at("", {0.0f, 0.0f, 0.0f}),
        actor_at("Twin", {0.0f, -5.0f, 0.0f}),
        actor_at("Lost", {nan, 0.0f, 0.0f}),
        actor_at("Here", {0.0f, 0.0f, 0.0f}),
    };
    std::vector<std::pair<std::size_t, float>> got;
    for (const auto& near : nearby_actors(actors, 2)) got.emplace_back(near.index, near.distance);
    // Traced with the player at index 2 and a reach of 2048: Far at 2049 is out and Edge at
    // exactly 2048 is in. The player itself, both blank names and the NaN location are left out.
    // Here at 0 comes first, and Beside and Twin, both at 5, are ordered by index, 4 then 6.
    EXPECT_EQ(got, (std::vector<std::pair<std::size_t, float>>{
                       {8, 0.0f}, {4, 5.0f}, {6, 5.0f}, {1, 2048.0f}}));
    EXPECT_TRUE(nearby_actors(actors, actors.size()).empty()) << "no player, no neighbours";
}

TEST(WriteNewReport, NeverReplacesAReportOfTheSameInstant) {
    support::TempDir dir;
    const auto folder = dir.path() / "settings" / "Reports";
    // Seconds and nanoseconds; the file name pads the nanoseconds to nine digits, so 42 becomes
    // 000000042.
    const ReportTime time{1700000000, 42};
    const auto first = write_new_report(folder, time, "one");
    ASSERT_TRUE(first) << first.error().chain();
    EXPECT_EQ(*first, folder / "report-1700000000-000000042.md");
    const auto second = write_new_report(folder, time, "two");
    ASSERT_TRUE(second);
    // A taken name gets a -1, -2 and so on suffix, counting up until a name is free.
    EXPECT_EQ(*second, folder / "report-1700000000-000000042-1.md");
    // Something else in the way of the next name is skipped over, untouched.
    fs::create_directory(folder / "report-1700000000-000000042-2.md");
    const auto third = write_new_report(folder, time, "three");
    ASSERT_TRUE(third);
    EXPECT_EQ(*third, folder / "report-1700000000-000000042-3.md");
    EXPECT_EQ(read_file(*first), "one");
    EXPECT_EQ(read_file(*second), "two");
    EXPECT_EQ(read_file(*third), "three");

    // A file where the folder should be.
    write_file(dir.path() / "blocked", "");
    // Creating the folder fails because one part of the path is a regular file.
    const auto blocked = write_new_report(dir.path() / "blocked" / "Reports", time, "x");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(),
              fmt::format("could not create {}", (dir.path() / "blocked" / "Reports").string()));
    EXPECT_TRUE(blocked.error().source()) << "the system's reason is kept as the cause";
}

// The sample level with its renderer facts fixed, and a clock that always reads one instant.
class ReportCommand : public ::testing::Test {
protected:
    ReportCommand() {
        // 1754000000 s plus 1234500 ns, which the report name writes as 1754000000-001234500.
        level.now = [] {
            return std::chrono::system_clock::time_point{
                std::chrono::duration_cast<std::chrono::system_clock::duration>(
                    std::chrono::seconds{1754000000} + std::chrono::nanoseconds{1234500})};
        };
        // Fixed facts, so nothing from the test machine's renderer or timing reaches the report
        // text.
        level.facts = {
            .renderer = {},
            .internal_resolution = {640, 480},
            .color_depth = ColorDepth::TrueColor,
            .brightness = 0.5f,
            .contrast = 0.5f,
            .render_stats = {.draw_calls = 17, .texture_bytes = 3 << 20, .gpu_bytes = 1 << 19},
            .frame_time_ms = 16.6667f,
            .deferred_runtime_calls = 2,
            .last_error = std::nullopt,
        };
    }

    [[nodiscard]] fs::path reports() const { return level.settings.path() / "Reports"; }

    ConsoleLevel level;
};

TEST_F(ReportCommand, WritesTheGoldenReportUnderAFreshName) {
    const auto expected_path = reports() / "report-1754000000-001234500.md";
    // The quotes around x are stripped, so the issue is just x.
    const auto reply = level.run("report \"x\"");
    ASSERT_TRUE(reply) << reply.error().chain();
    EXPECT_EQ(*reply, "saved report to " + expected_path.string());
    // The level's actors name their package by the file the game opened: the sample game's
    // folder is a new one each run.
    const auto written = read_file(expected_path);
    auto text = written;
    const auto root = fs::canonical(testing::console_sample_game()).string();
    // Each search restarts at the replaced spot; the placeholder cannot contain the root, so the
    // loop ends.
    for (auto at = text.find(root); at != std::string::npos; at = text.find(root, at))
        text.replace(at, root.size(), "<game>");
    const auto golden = golden_dir / "report.md";
    // With the variable set, the golden file is rewritten before the comparison, so the check
    // below passes and only records the new text.
    if (std::getenv("QUORVEL_UPDATE_GOLDEN")) write_file(golden, text);
    EXPECT_EQ(text, read_file(golden)) << "the report of the sample level's start";

    // A second report of the same instant takes the next name and leaves the first alone.
    const auto again = level.run("report another  look");
    ASSERT_TRUE(again);
    const auto second = reports() / "report-1754000000-001234500-1.md";
    EXPECT_EQ(*again, "saved report to " + second.string());
    EXPECT_EQ(read_file(expected_path), written);
    // Unquoted arguments keep their inner double space, and the issue is quoted with "> ".
    EXPECT_NE(read_file(second).find("## Issue\n\n> another  look\n\n## Game state"),
              std::string::npos);
}

TEST_F(ReportCommand, SectionsFollowTheStateOfTheGame) {
    level.fly_mode = true;
    level.facts.last_error = "runtime action failed: *bad* `thing`";
    level.world().set_mover_trace_enabled(true);
    const auto time = ReportTime{5, 7};
    // report_text is called directly, so no file is written; ReportTime{5, 7} prints as
    // 5.000000007.
    const auto empty_trace = report_text(level.target(), "one\r\ntwo\r\n# three", time);
    // Each line of the CRLF issue becomes its own quoted line, so "# three" stays inside the quote
    // instead of starting a heading.
    for (const char* part : {
             "Captured at Unix time `5.000000007`.\n",
             "## Issue\n\n> one\n> two\n> # three\n\n## Game state\n",
             "- Camera mode: `fly`\n",
             "- Last error: runtime action failed: *bad* `thing`\n",
             "## Mover trace\n\n- Enabled; no events captured.\n",
         })
        EXPECT_NE(empty_trace.find(part), std::string::npos) << part;

    level.world().mover_trace->push_back("mover Lift1 blocked by Player");
    level.world().mover_trace->push_back("mover Lift1 resumed");
    level.scene().actors.at(0).diagnostics = {"no mesh", "odd `draw` type"};
    // An index one past the last actor names no actor, so the player line reports it missing and
    // the nearby section lists none.
    level.player = level.scene().actors.size();
    const auto text = report_text(level.target(), "x", time);
    for (const char* part : {
             "## Mover trace\n\n- `mover Lift1 blocked by Player`\n- `mover Lift1 resumed`\n\n",
             "no mesh\n",
             "): odd `draw` type\n",
         })
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_NE(text.find(fmt::format("- Player: missing actor #{}\n", level.player)),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("nearest first.\n\n- None\n"));
}

TEST_F(ReportCommand, BadArgumentsWriteNothing) {
    // Each is a usage or quote error, rejected before the reports folder is made.
    for (const char* line : {"report", "report \"  \"", "report \"door'", "report door'"})
        EXPECT_FALSE(level.run(line)) << line;
    EXPECT_FALSE(fs::exists(reports()));
    // A clock one second before the epoch gives no report time, so the command fails with the
    // message below.
    level.now = [] {
        return std::chrono::system_clock::time_point{std::chrono::seconds{-1}};
    };
    const auto early = level.run("report clock");
    ASSERT_FALSE(early);
    EXPECT_EQ(early.error().message(), "system clock is before the Unix epoch");
}

}  // namespace
}  // namespace quorvel::game
