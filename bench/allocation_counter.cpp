/*
 * Replaces the global operator new and the plain and sized operator delete so that every
 * allocation through them is counted, and the usable size of each block is added to a running live
 * total or taken away from it. The new operator also raises a peak whenever the live total passes
 * it. The accessors below read these relaxed atomics. Calling reset_peak_bytes() before a section
 * and peak_bytes() after it gives that section's high-water mark.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include <malloc.h>

namespace {
std::atomic<std::uint64_t> allocations{0};
std::atomic<std::uint64_t> live{0};
std::atomic<std::uint64_t> peak{0};

void count_freed(void* p) {
    // This subtracts malloc_usable_size rather than a requested size, so it takes away exactly
    // what operator new added for the same block; a null pointer changes nothing.
    if (p) live.fetch_sub(malloc_usable_size(p), std::memory_order_relaxed);
}
}  // namespace

// g++ pairs the replaced operator new with std::free and warns, though both sides use malloc.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // A zero-byte request becomes one byte, so malloc still returns a distinct non-null block.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        const std::uint64_t now =
            live.fetch_add(malloc_usable_size(p), std::memory_order_relaxed) + malloc_usable_size(p);
        std::uint64_t seen = peak.load(std::memory_order_relaxed);
        // On failure compare_exchange_weak reloads `seen`, and the loop ends once this thread
        // stores `now` or another has stored a larger peak. For example, live rising to 1000 with
        // peak 800 stores 1000.
        while (now > seen && !peak.compare_exchange_weak(seen, now, std::memory_order_relaxed)) {
        }
        return p;
    }
    throw std::bad_alloc{};
}
void operator delete(void* p) noexcept {
    count_freed(p);
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    count_freed(p);
    std::free(p);
}

namespace quorvel::bench {

std::uint64_t allocation_count() { return allocations.load(std::memory_order_relaxed); }
std::uint64_t live_bytes() { return live.load(std::memory_order_relaxed); }
std::uint64_t peak_bytes() { return peak.load(std::memory_order_relaxed); }
void reset_peak_bytes() { peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

}  // namespace quorvel::bench
