#pragma once

#include <cstdint>

namespace quorvel::bench {

// How many times the process has called operator new so far. Linking this replaces the global
// operator new of the benchmark program with a counting one, so a benchmark can report the
// allocations per call of the code it measures.
[[nodiscard]] std::uint64_t allocation_count();

// Bytes the process holds through operator new now, and the most it has held since the last
// reset_peak_bytes(), for benchmarks that report peak memory.
[[nodiscard]] std::uint64_t live_bytes();
[[nodiscard]] std::uint64_t peak_bytes();
void reset_peak_bytes();

}  // namespace quorvel::bench
