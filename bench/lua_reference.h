#pragma once

// The lua5.4 interpreter as a reference in the same run, and the clock both sides are timed
// by. Both sides take CPU time (ours by the thread's CPU clock, Lua's by os.clock) and keep the
// fastest of a number of runs after as many warm-up runs: on a shared machine other work and a
// cold clock speed only ever add time, so the fastest run is the one that compares.

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "support/temp_dir.h"

namespace quorvel::bench {

inline double thread_cpu_ns() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// Fewest CPU nanoseconds `fn` took in `runs` runs, after as many warm-up runs: the statistic
// the Lua scripts report.
template <typename Fn>
double fastest_cpu_ns(Fn&& fn, int runs) {
    for (int run = 0; run < runs; ++run) fn();
    double fastest = std::numeric_limits<double>::infinity();
    for (int run = 0; run < runs; ++run) {
        const double start = thread_cpu_ns();
        fn();
        fastest = std::min(fastest, thread_cpu_ns() - start);
    }
    return fastest;
}

// Lua for the scripts below: the fewest CPU nanoseconds per round that `fn` (which runs
// `rounds` rounds) took in `repeats` runs after as many warm-up runs, as fastest_cpu_ns.
inline constexpr std::string_view lua_timing = R"(
local function fastest_ns_per_round(fn, rounds, repeats)
  for _ = 1, repeats do fn() end
  local fastest = math.huge
  for _ = 1, repeats do
    local start = os.clock()
    fn()
    fastest = math.min(fastest, os.clock() - start)
  end
  return fastest * 1e9 / rounds
end
)";

// Runs the Lua `script` (after lua_timing, whose function it may call) with lua5.4 and the
// given command-line `arguments` and reads the `count` numbers it writes; none when lua5.4 is
// missing or the script fails.
inline std::optional<std::vector<double>> lua_numbers(std::string_view script,
                                                      std::string_view arguments,
                                                      std::size_t count) {
    support::TempDir dir;
    const auto path = dir.write("reference.lua", fmt::format("{}{}", lua_timing, script));
    const auto command = fmt::format("lua5.4 '{}' {} 2>/dev/null", path.string(), arguments);
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::vector<double> numbers(count);
    std::size_t read = 0;
    while (read < count && std::fscanf(pipe, "%lf", &numbers[read]) == 1) ++read;
    if (pclose(pipe) != 0 || read != count) return std::nullopt;
    return numbers;
}

}  // namespace quorvel::bench
