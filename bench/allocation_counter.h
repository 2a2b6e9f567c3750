#pragma once

#include <cstdint>

namespace quorvel::bench {

// How many times the process has called operator new so far. Linking this replaces the global
// operator new of the benchmark program with a counting one, so a benchmark can report the
// allocations per call of the code it measures.
[[nodiscard]] std::uint64_t allocation_count();

}  // namespace quorvel::bench
