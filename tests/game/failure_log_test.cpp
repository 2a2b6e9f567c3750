#include "game/app/failure_log.h"

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::game {
namespace {

using namespace std::chrono_literals;
using Clock = FailureLog::Clock;

// The log on a clock the test moves, keeping each line with the time it was written.
struct Recorded {
    struct Line {
        std::string text;
        Clock::duration at;
    };
    std::vector<Line> lines;
    Clock::duration now{};
    FailureLog log{[this](std::string_view line) { lines.push_back({std::string{line}, now}); }};

    // `text` once a frame at 60 frames a second for `frames` frames.
    void every_frame(const std::string& text, int frames) {
        for (int i = 0; i < frames; ++i) {
            log.record(text, Clock::time_point{now});
            now += 16ms;
        }
    }
    void frame_without_failure() {
        log.expire(Clock::time_point{now});
        now += 16ms;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& line : lines) out.push_back(line.text);
        return out;
    }
};

TEST(FailureLog, AFailureOfEveryFrameIsOneLineAndItsCountWhenItStops) {
    Recorded r;
    r.every_frame("device lost", 600);  // about ten seconds
    EXPECT_EQ(r.texts(), std::vector<std::string>{"device lost"});
    // A second without it: it stopped, and how often it came is written once.
    for (int i = 0; i < 70; ++i) r.frame_without_failure();
    EXPECT_EQ(r.texts(),
              (std::vector<std::string>{"device lost", "device lost (repeated 599 more times)"}));

    // When it comes back it is a new failure; a change of text is written at once, and the
    // count of the text it replaced waits until that one has stopped.
    r.every_frame("device lost", 3);
    r.every_frame("surface lost", 2);
    EXPECT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[2].text, "device lost");
    EXPECT_EQ(r.lines[3].text, "surface lost");
    // The log's end writes what is still pending.
    r.log.flush();
    EXPECT_EQ(r.texts(), (std::vector<std::string>{
                             "device lost", "device lost (repeated 599 more times)",
                             "device lost", "surface lost", "device lost (repeated 2 more times)",
                             "surface lost (repeated 1 more time)"}));
}

TEST(FailureLog, TextsThatTakeTurnsAreWrittenAtMostOnceASecondEach) {
    Recorded r;
    for (int frame = 0; frame < 300; ++frame) {  // five seconds of A, B, A, B ...
        r.log.record(frame % 2 ? "paint failed" : "present failed", Clock::time_point{r.now});
        r.now += 16ms;
    }
    r.log.flush();
    for (const std::string text : {"paint failed", "present failed"}) {
        SCOPED_TRACE(text);
        std::vector<Clock::duration> times;
        std::uint64_t occurrences = 0;
        for (const auto& line : r.lines) {
            if (!line.text.starts_with(text)) continue;
            times.push_back(line.at);
            const auto counted = line.text.find("(repeated ");
            occurrences += counted == std::string::npos
                               ? 1
                               : std::stoull(line.text.substr(counted + 10));
        }
        // The flush at the end may follow the last line closely; every other line is a second
        // or more after the one before it.
        ASSERT_GE(times.size(), 4u);
        for (std::size_t i = 1; i + 1 < times.size(); ++i)
            EXPECT_GE(times[i] - times[i - 1], 1s) << "line " << i;
        EXPECT_LE(times.size(), 7u);
        EXPECT_EQ(occurrences, 150u) << "every occurrence is written or counted";
    }
}

}  // namespace
}  // namespace quorvel::game
