/*
 * Tests start_game_logging_in and its helpers. Logging starts in a Logs folder under a temporary
 * settings folder at a fixed start time, with the terminal redirected into a string through an
 * spdlog ostream sink. Each test writes through base::logger targets and compares what the
 * terminal and the log file received. The terminal follows a per-target filter that defaults to
 * errors, while the file takes info and above.
 */
#include "game/app/logging.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>

#include "base/log.h"
#include "support/temp_dir.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 1'700'000'000'123'456'789 ns truncates to 1'700'000'000'123 ms, which is start_millis, so the
// file name drops the sub-millisecond part.
const std::chrono::system_clock::time_point start_time{1'700'000'000'123'456'789ns};
constexpr std::string_view start_millis = "1700000000123";

std::string read_all(const fs::path& path) {
    // Binary mode returns escape bytes and line endings exactly as written.
    std::ifstream in{path, std::ios::binary};
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

// getline drops each newline, and a trailing newline yields no empty last line, so the line count
// equals the record count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Starts logging into a temporary settings folder with the terminal captured as text; puts
// the default outputs back afterwards.
class GameLogging : public ::testing::Test {
protected:
    void TearDown() override { base::restore_default_log_outputs(); }

    // Returns the log file's path, or an Error naming the step that failed.
    std::expected<fs::path, Error> start(std::optional<std::string> filter) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(terminal);
        // Level name, logger name and message only, with no time, so terminal output can be
        // compared exactly.
        sink->set_pattern("%l %n: %v");
        return start_game_logging_in(settings.path(), {std::move(filter), false, sink},
                                     start_time);
    }

    support::TempDir settings;
    std::ostringstream terminal;
};

TEST_F(GameLogging, TerminalShowsErrorsOnlyWhileTheFileTakesInfo) {
    const auto path = start(std::nullopt);
    ASSERT_TRUE(path) << path.error().message();
    // The file is named after the start time in milliseconds.
    EXPECT_EQ(*path, settings.path() / "Logs" / fmt::format("quorvel-game-{}.log", start_millis));

    const auto scene = base::logger("quorvel_scene::loader");
    scene->debug("too detailed");
    scene->info("level loaded");
    scene->warn("actor without class");
    scene->error("texture missing");
    // The terminal shows this target as quorvel_audio::mp3, as the expected text below checks.
    base::logger(mp3_decoder_target)->error("frame header damaged");

    EXPECT_EQ(terminal.str(),
              "error quorvel_scene::loader: texture missing\n"
              "error quorvel_audio::mp3: frame header damaged\n");
    const auto file = lines_of(read_all(*path));
    // Four lines: the startup record naming the file, then the info, the warning and the error;
    // the debug record is dropped.
    ASSERT_EQ(file.size(), 4u) << read_all(*path);
    EXPECT_NE(file[0].find(fmt::format("[quorvel_game] [info] logging game diagnostics path={}",
                                       path->string())),
              std::string::npos)
        << file[0];
    EXPECT_NE(file[1].find("[quorvel_scene::loader] [info] level loaded"), std::string::npos);
    EXPECT_NE(file[2].find("[warning] actor without class"), std::string::npos);
    EXPECT_NE(file[3].find("[error] texture missing"), std::string::npos);
    // No colour codes in the file.
    EXPECT_EQ(read_all(*path).find('\x1b'), std::string::npos);
}

TEST_F(GameLogging, DirectiveTurnsOnDebugForOneTarget) {
    // The valid directive lowers only quorvel_scene::loader to debug. quorvel_gpu=bogus leaves
    // that target at the error default, so its warning is hidden and its error shown.
    // quorvel_scene::runtime stays filtered too.
    const auto path = start("quorvel_scene::loader=debug,quorvel_gpu=bogus");
    ASSERT_TRUE(path) << path.error().message();
    base::logger("quorvel_scene::loader")->debug("zone 3 has no actor");
    base::logger("quorvel_scene::runtime")->debug("batch applied");
    base::logger("quorvel_gpu::validation")->warn("unchecked");
    base::logger("quorvel_gpu::validation")->error("checked");
    EXPECT_EQ(terminal.str(),
              "debug quorvel_scene::loader: zone 3 has no actor\n"
              "error quorvel_gpu::validation: checked\n");
    // The file keeps its own filter: INFO and above.
    EXPECT_EQ(read_all(*path).find("zone 3"), std::string::npos);
}

TEST_F(GameLogging, RecordsOfOtherThreadsLandWhole) {
    const auto path = start(std::nullopt);
    ASSERT_TRUE(path) << path.error().message();
    // 4 threads of 300 records give 1200 records; with the startup line the file should hold 1201
    // lines.
    constexpr int threads = 4, records = 300;
    const std::string payload(300, 'x');
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            const auto log = base::logger(fmt::format("quorvel_test::thread{}", t));
            for (int i = 0; i < records; ++i) log->info("record {} {} end", i, payload);
        });
    for (auto& worker : workers) worker.join();

    const auto lines = lines_of(read_all(*path));
    ASSERT_EQ(lines.size(), 1u + threads * records);
    // Each line one record: its own start, payload and end, nothing of another's.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const auto& line = lines[i];
        // A whole line has exactly 3 opening brackets (time, target, level) and 300 x characters.
        // Any part of another record mixed in would change these counts or the ending.
        ASSERT_TRUE(line.starts_with("[") && line.ends_with(payload + " end") &&
                    line.find("] [quorvel_test::thread") != std::string::npos &&
                    line.find("] [info] record ") != std::string::npos &&
                    std::count(line.begin(), line.end(), 'x') == 300 &&
                    std::count(line.begin(), line.end(), '[') == 3)
            << "line " << i << ": " << line;
    }
}

TEST_F(GameLogging, SecondStartInTheSameMillisecondTakesTheNextFreeName) {
    const auto logs = settings.path() / "Logs";
    fs::create_directories(logs);
    // The plain name and the -1 suffix are already taken, so the next free suffix, -2, is
    // expected, and the earlier files are left unchanged.
    std::ofstream{logs / fmt::format("quorvel-game-{}.log", start_millis)} << "earlier run\n";
    std::ofstream{logs / fmt::format("quorvel-game-{}-1.log", start_millis)} << "earlier run\n";

    const auto path = start(std::nullopt);
    ASSERT_TRUE(path) << path.error().message();
    EXPECT_EQ(*path, logs / fmt::format("quorvel-game-{}-2.log", start_millis));
    EXPECT_EQ(read_all(logs / fmt::format("quorvel-game-{}.log", start_millis)), "earlier run\n");
    EXPECT_NE(read_all(*path).find("logging game diagnostics"), std::string::npos);

    // Logging is installed once per process.
    const auto again = start(std::nullopt);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "could not initialize diagnostic logging");
}

TEST_F(GameLogging, StartFailuresNameTheirStep) {
    // A file where the settings folder's Logs should be.
    std::ofstream{settings.path() / "Logs"} << "not a folder";
    const auto blocked = start(std::nullopt);
    ASSERT_FALSE(blocked);
    // The error keeps its underlying cause, reachable through source().
    EXPECT_TRUE(blocked.error().is<failure::LogsFolder>());
    EXPECT_EQ(blocked.error().message(), "could not create logs directory");
    EXPECT_TRUE(blocked.error().source());

    // One nanosecond before the epoch is refused. The epoch itself gives 0, and start_time gives
    // its millisecond count.
    const auto before = log_timestamp(std::chrono::system_clock::time_point{-1ns});
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error().message(), "system clock is before the Unix epoch");
    EXPECT_EQ(log_timestamp(std::chrono::system_clock::time_point{}), 0u);
    EXPECT_EQ(log_timestamp(start_time), 1'700'000'000'123u);
}

TEST(TerminalColour, NoColorTurnsColourOffOnlyWhenSetToText) {
    // A null value, an empty value and a value that is not text keep colour on; the two text
    // values shown turn it off.
    EXPECT_TRUE(colour_wanted(nullptr));
    EXPECT_TRUE(colour_wanted(""));
    EXPECT_TRUE(colour_wanted("\xff\xfe"));
    EXPECT_FALSE(colour_wanted("1"));
    EXPECT_FALSE(colour_wanted("no"));
}

}  // namespace
}  // namespace quorvel::game
