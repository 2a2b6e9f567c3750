#pragma once

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace quorvel::runtime {

// Small blocks for frame storage (variable maps, argument stacks), kept for reuse once freed
// so that a script call allocates nothing from the heap after warm-up. Each thread keeps its
// own free blocks; when a thread ends they wait in a shared depot for the next thread. Blocks
// of up to frame_pool_block_limit bytes are pooled, at most frame_pool_class_bytes bytes per
// block size; larger requests go to the heap directly.
inline constexpr std::size_t frame_pool_block_limit = 512;
inline constexpr std::size_t frame_pool_class_bytes = std::size_t{64} << 10;

namespace detail {
[[nodiscard]] void* frame_pool_allocate(std::size_t bytes);
void frame_pool_deallocate(void* block, std::size_t bytes) noexcept;
}  // namespace detail

// A stateless allocator over the frame pool: every instance is interchangeable, so storage
// may be freed on another thread than the one that allocated it.
template <typename T>
struct FrameAllocator {
    using value_type = T;

    FrameAllocator() noexcept = default;
    template <typename U>
    FrameAllocator(const FrameAllocator<U>&) noexcept {}

    [[nodiscard]] T* allocate(std::size_t count) {
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__) {
            return std::allocator<T>{}.allocate(count);
        } else {
            if (count > std::numeric_limits<std::size_t>::max() / sizeof(T))
                throw std::bad_array_new_length{};
            return static_cast<T*>(detail::frame_pool_allocate(count * sizeof(T)));
        }
    }
    void deallocate(T* block, std::size_t count) noexcept {
        if constexpr (alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__)
            std::allocator<T>{}.deallocate(block, count);
        else
            detail::frame_pool_deallocate(block, count * sizeof(T));
    }

    template <typename U>
    friend bool operator==(const FrameAllocator&, const FrameAllocator<U>&) noexcept {
        return true;
    }
};

}  // namespace quorvel::runtime
