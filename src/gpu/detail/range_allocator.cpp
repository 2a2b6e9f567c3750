/*
 * A first-fit allocator over one block of bytes. m_free maps the offset of each free range to its
 * length, kept in offset order with no two ranges touching. m_used records each range handed out,
 * so free() accepts only an exact range it gave. allocate() cuts a free range into optional front
 * padding, the allocation and an optional tail. free() merges the returned range with the free
 * ranges on either side.
 */
#include "gpu/detail/range_allocator.h"

#include <iterator>

namespace quorvel::gpu::detail {

RangeAllocator::RangeAllocator(std::uint64_t capacity)
    : m_capacity{capacity}, m_free_bytes{capacity} {
    // A zero capacity leaves no free range, so every allocate() fails.
    if (capacity > 0) m_free.emplace(0, capacity);
}

std::optional<std::uint64_t> RangeAllocator::allocate(std::uint64_t size,
                                                      std::uint64_t alignment) {
    if (size == 0 || alignment == 0 || (alignment & (alignment - 1)) != 0) return std::nullopt;
    for (auto it = m_free.begin(); it != m_free.end(); ++it) {
        const auto [start, length] = *it;
        // This rounds start up to the alignment. For example, start 10 with alignment 8 gives
        // aligned 16 and padding 6.
        const std::uint64_t aligned = (start + alignment - 1) & ~(alignment - 1);
        const std::uint64_t padding = aligned - start;
        // aligned < start catches the rounding wrapping past 2^64. padding > length means the
        // range ends before the aligned offset.
        if (aligned < start || padding > length || length - padding < size) continue;
        const std::uint64_t tail = length - padding - size;
        m_free.erase(it);
        if (padding > 0) m_free.emplace(start, padding);
        if (tail > 0) m_free.emplace(aligned + size, tail);
        m_free_bytes -= size;
        m_used.emplace(aligned, size);
        return aligned;
    }
    return std::nullopt;
}

bool RangeAllocator::free(std::uint64_t offset, std::uint64_t size) {
    const auto used = m_used.find(offset);
    if (used == m_used.end() || used->second != size) return false;
    m_used.erase(used);
    // lower_bound finds the first free range at or after offset; the one before it is the only
    // other possible neighbour.
    auto next = m_free.lower_bound(offset);
    std::uint64_t start = offset;
    std::uint64_t length = size;
    if (next != m_free.begin()) {
        const auto prev = std::prev(next);
        if (prev->first + prev->second == offset) {
            start = prev->first;
            length += prev->second;
            m_free.erase(prev);
        }
    }
    if (next != m_free.end() && next->first == offset + size) {
        length += next->second;
        m_free.erase(next);
    }
    m_free.emplace(start, length);
    m_free_bytes += size;
    return true;
}

}  // namespace quorvel::gpu::detail
