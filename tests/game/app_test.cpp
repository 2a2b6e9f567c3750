#include <chrono>

#include <gtest/gtest.h>

#include "game/app/app.h"

namespace quorvel::game {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using Clock = std::chrono::steady_clock;

TEST(FramePacing, TheNextFrameIsDueAPeriodAfterTheLastOneStarted) {
    const Clock::time_point start{std::chrono::seconds{100}};
    // A 5 ms frame waits out the rest of the period.
    EXPECT_EQ(next_redraw_deadline(start, start + milliseconds{5}) - (start + milliseconds{5}),
              nanoseconds{11'666'667});
    // A frame longer than the period is followed at once.
    EXPECT_EQ(next_redraw_deadline(start, start + milliseconds{30}), start + milliseconds{30});
    EXPECT_EQ(next_redraw_deadline(start, start), start + nanoseconds{16'666'667});
}

}  // namespace
}  // namespace quorvel::game
