#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace quorvel::gpu::detail {

// Hands out aligned sub-ranges of one block of `capacity` bytes, first fit, and merges freed
// neighbours back together. Knows nothing of Vulkan, so that the bookkeeping can be tested.
class RangeAllocator {
public:
    explicit RangeAllocator(std::uint64_t capacity);

    // The offset of `size` bytes aligned to `alignment` (a power of two), or none when no free
    // range is large enough.
    [[nodiscard]] std::optional<std::uint64_t> allocate(std::uint64_t size,
                                                        std::uint64_t alignment);
    // Returns a range that allocate() gave out; false (and no change) for any other range.
    bool free(std::uint64_t offset, std::uint64_t size);

    [[nodiscard]] std::uint64_t capacity() const { return m_capacity; }
    [[nodiscard]] std::uint64_t free_bytes() const { return m_free_bytes; }
    [[nodiscard]] bool unused() const { return m_free_bytes == m_capacity; }

private:
    std::uint64_t m_capacity;
    std::uint64_t m_free_bytes;
    std::map<std::uint64_t, std::uint64_t> m_free;  // offset -> size, never adjacent
    std::map<std::uint64_t, std::uint64_t> m_used;  // offset -> size, as handed out
};

}  // namespace quorvel::gpu::detail
