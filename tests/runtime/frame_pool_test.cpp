#include <array>
#include <cstdint>
#include <thread>

#include <gtest/gtest.h>

#include "runtime/frame/pool.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace quorvel::runtime {
namespace {

TEST(FramePool, FreedBlocksServeTheNextRequestOfTheirSize) {
    FrameAllocator<std::uint64_t> allocator;
    std::uint64_t* first = allocator.allocate(3);  // 24 bytes: the 32-byte blocks
    first[2] = 7;
    allocator.deallocate(first, 3);
    std::uint64_t* again = allocator.allocate(4);
    EXPECT_EQ(again, first) << "a block of the same size class is reused";
    allocator.deallocate(again, 4);

    // Past the pooled sizes, storage comes from the heap and goes back to it.
    const std::size_t large = frame_pool_block_limit / sizeof(std::uint64_t) + 1;
    std::uint64_t* big = allocator.allocate(large);
    big[large - 1] = 1;
    allocator.deallocate(big, large);
}

TEST(FramePool, BlocksOfAnEndedThreadServeTheNextThread) {
    // Scripts run on a fresh thread per entry: what one thread freed must reach the next.
    const auto block_on_new_thread = [] {
        void* seen = nullptr;
        std::thread{[&] {
            FrameAllocator<std::byte> allocator;
            std::byte* block = allocator.allocate(200);
            seen = block;
            allocator.deallocate(block, 200);
        }}.join();
        return seen;
    };
    void* freed = block_on_new_thread();
    EXPECT_EQ(block_on_new_thread(), freed);
}

TEST(FramePool, StorageFreedOnAnotherThreadIsKept) {
    FrameAllocator<std::byte> allocator;
    std::byte* block = nullptr;
    std::thread{[&] { block = allocator.allocate(100); }}.join();
    block[99] = std::byte{1};
    allocator.deallocate(block, 100);
    std::byte* again = allocator.allocate(100);
    EXPECT_EQ(again, block);
    allocator.deallocate(again, 100);
}

#if defined(__SANITIZE_ADDRESS__)
TEST(FramePool, FreeBlocksStayReachableForTheLeakChecker) {
    // Blocks wait in a chain through their first words; the leak checker must still see every
    // one of them, not only the head of the chain. They are freed on a thread that then ends,
    // so that no stray copy of their addresses stays behind on a live stack.
    std::thread{[] {
        FrameAllocator<std::byte> allocator;
        std::array<std::byte*, 4> blocks{};
        for (auto& block : blocks) block = allocator.allocate(48);
        for (auto* block : blocks) allocator.deallocate(block, 48);
    }}.join();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

}  // namespace
}  // namespace quorvel::runtime
