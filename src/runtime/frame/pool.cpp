#include "runtime/frame/pool.h"

#include <array>
#include <cstddef>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define QUORVEL_POOL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define QUORVEL_POOL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define QUORVEL_POOL_POISON(p, n) ((void)(p), (void)(n))
#define QUORVEL_POOL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace quorvel::runtime::detail {

namespace {

constexpr std::size_t granule = 16;
constexpr std::size_t class_count = frame_pool_block_limit / granule;

// A free block holds the link to the next free block of its size.
struct FreeBlock {
    FreeBlock* next;
};

std::size_t class_of(std::size_t bytes) { return (bytes + granule - 1) / granule - 1; }
std::size_t class_size(std::size_t index) { return (index + 1) * granule; }

// Free blocks by size class. Freed blocks stay poisoned for the address sanitizer past their
// link, so a use after free is still caught. The link itself stays readable: the leak checker
// skips poisoned words, and would take every block behind a poisoned link for a leak.
struct FreeLists {
    std::array<FreeBlock*, class_count> heads{};
    std::array<std::size_t, class_count> bytes{};

    bool push(std::size_t index, void* block) {
        if (bytes[index] + class_size(index) > frame_pool_class_bytes) return false;
        auto* free = static_cast<FreeBlock*>(block);
        free->next = heads[index];
        QUORVEL_POOL_POISON(static_cast<std::byte*>(block) + sizeof(FreeBlock),
                            class_size(index) - sizeof(FreeBlock));
        heads[index] = free;
        bytes[index] += class_size(index);
        return true;
    }
    void* pop(std::size_t index) {
        FreeBlock* block = heads[index];
        if (!block) return nullptr;
        QUORVEL_POOL_UNPOISON(block, class_size(index));
        heads[index] = block->next;
        bytes[index] -= class_size(index);
        return block;
    }
};

void release(std::size_t index, void* block) {
    QUORVEL_POOL_UNPOISON(block, class_size(index));
    ::operator delete(block, class_size(index));
}

// Blocks of threads that ended, for the next thread. Trivially destructible, so it outlives
// every thread's exit.
struct Depot {
    std::mutex mutex;
    FreeLists lists;
};
constinit Depot depot;

struct ThreadCache {
    FreeLists lists;
    bool ready = false;
    bool closed = false;  // the thread is ending: blocks go straight to the heap
};
thread_local constinit ThreadCache cache;

// Hands the thread's blocks to the depot when the thread ends.
struct CacheReturn {
    CacheReturn() = default;
    CacheReturn(const CacheReturn&) = delete;
    CacheReturn& operator=(const CacheReturn&) = delete;
    ~CacheReturn() {
        cache.closed = true;
        const std::scoped_lock lock{depot.mutex};
        for (std::size_t index = 0; index < class_count; ++index) {
            if (!depot.lists.heads[index]) {
                std::swap(depot.lists.heads[index], cache.lists.heads[index]);
                std::swap(depot.lists.bytes[index], cache.lists.bytes[index]);
                continue;
            }
            while (void* block = cache.lists.pop(index))
                if (!depot.lists.push(index, block)) release(index, block);
        }
    }
};

// The thread's free lists, filled from the depot on first use; null once the thread ends.
FreeLists* thread_lists() {
    if (cache.ready) return &cache.lists;
    if (cache.closed) return nullptr;
    static thread_local CacheReturn returner;
    {
        const std::scoped_lock lock{depot.mutex};
        std::swap(cache.lists, depot.lists);
    }
    cache.ready = true;
    return &cache.lists;
}

}  // namespace

void* frame_pool_allocate(std::size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes > frame_pool_block_limit) return ::operator new(bytes);
    const std::size_t index = class_of(bytes);
    if (FreeLists* lists = thread_lists())
        if (void* block = lists->pop(index)) return block;
    return ::operator new(class_size(index));
}

void frame_pool_deallocate(void* block, std::size_t bytes) noexcept {
    if (!block) return;
    if (bytes == 0) bytes = 1;
    if (bytes > frame_pool_block_limit) {
        ::operator delete(block, bytes);
        return;
    }
    const std::size_t index = class_of(bytes);
    if (FreeLists* lists = thread_lists(); lists && lists->push(index, block)) return;
    ::operator delete(block, class_size(index));
}

}  // namespace quorvel::runtime::detail
