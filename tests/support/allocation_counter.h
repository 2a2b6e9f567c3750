#pragma once

#include <cstddef>
#include <functional>

namespace quorvel::support {

// The most bytes held through operator new at any moment while `run` ran, above what was held
// when it started. Only programs that link quorvel_allocation_counter (which replaces the
// global operator new and delete) may call it; allocations by C libraries through malloc are
// not seen.
[[nodiscard]] std::size_t peak_allocated_bytes(const std::function<void()>& run);

}  // namespace quorvel::support
