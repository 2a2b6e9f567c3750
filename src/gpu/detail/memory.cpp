/*
 * Sub-allocates Vulkan device memory for buffers and images. A request larger than half a block
 * gets its own allocation. A smaller one goes into a pool keyed by memory type and by whether it
 * is an image, and each pool holds 64 MiB blocks split up by a RangeAllocator. Host-visible memory
 * is mapped once over its whole size, so every sub-allocation gets a pointer at its own offset.
 * free returns the range to its block and releases a block only when its pool already has another
 * empty one.
 */
#include "gpu/detail/memory.h"

#include <string>

#include "base/try.h"

namespace quorvel::gpu::detail {

namespace {

// 64 << 20 is 67,108,864 bytes. Because of this, any request over 33,554,432 bytes is given
// dedicated memory.
constexpr VkDeviceSize block_size = 64ull << 20;

// Both bits are required, so writes through the mapped pointer need no explicit flush or
// invalidate.
bool host_visible(const VkMemoryType& type) {
    constexpr VkMemoryPropertyFlags wanted =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    return (type.propertyFlags & wanted) == wanted;
}

}  // namespace

MemoryAllocator::MemoryAllocator(VkPhysicalDevice physical, VkDevice device) : m_device{device} {
    vkGetPhysicalDeviceMemoryProperties(physical, &m_properties);
}

// Only pooled blocks are released here. Dedicated allocations are not kept in m_pools, so they are
// freed only through free().
MemoryAllocator::~MemoryAllocator() {
    for (auto& pool : m_pools)
        for (auto& block : pool.blocks)
            if (block) vkFreeMemory(m_device, block->memory, nullptr);
}

// A type counts only if its bit is set in allowed. GpuOnly accepts any type but prefers
// device-local ones. Upload prefers uncached host memory, and Readback prefers cached host memory.
// Because only a strictly higher score replaces the choice, a tie keeps the lowest index. Example:
// if types 0 and 1 are both device-local, GpuOnly picks 0.
std::expected<std::uint32_t, Error> MemoryAllocator::memory_type(std::uint32_t allowed,
                                                                 MemoryUse use,
                                                                 VkDeviceSize size,
                                                                 std::string_view what) const {
    // Score each allowed type; the CPU-side uses require coherent host-visible memory.
    int best_score = -1;
    std::uint32_t best = 0;
    for (std::uint32_t i = 0; i < m_properties.memoryTypeCount; ++i) {
        if ((allowed & (1u << i)) == 0) continue;
        const auto& type = m_properties.memoryTypes[i];
        const auto flags = type.propertyFlags;
        int score = 0;
        switch (use) {
        case MemoryUse::GpuOnly:
            score = (flags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) ? 2 : 1;
            break;
        case MemoryUse::Upload:
            if (!host_visible(type)) continue;
            score = (flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) ? 1 : 2;
            break;
        case MemoryUse::Readback:
            if (!host_visible(type)) continue;
            score = (flags & VK_MEMORY_PROPERTY_HOST_CACHED_BIT) ? 2 : 1;
            break;
        }
        if (score > best_score) {
            best_score = score;
            best = i;
        }
    }
    // No allowed type suited the use, which is reported as OutOfMemory together with the size and
    // label.
    if (best_score < 0) return std::unexpected(Error{OutOfMemory{std::string{what}, size}});
    return best;
}

std::expected<VkDeviceMemory, Error> MemoryAllocator::allocate_memory(std::uint32_t type,
                                                                      VkDeviceSize size,
                                                                      std::byte** mapped,
                                                                      std::string_view what) {
    const VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                                    .allocationSize = size,
                                    .memoryTypeIndex = type};
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // The out-pointer is cleared so that memory which is not host-visible reports no mapping.
    if (vkAllocateMemory(m_device, &info, nullptr, &memory) != VK_SUCCESS)
        return std::unexpected(Error{OutOfMemory{std::string{what}, size}});
    *mapped = nullptr;
    if (host_visible(m_properties.memoryTypes[type])) {
        void* pointer = nullptr;
        const VkResult result = vkMapMemory(m_device, memory, 0, VK_WHOLE_SIZE, 0, &pointer);
        if (result != VK_SUCCESS) {
            // The allocation is released before the map error is returned, so nothing leaks.
            vkFreeMemory(m_device, memory, nullptr);
            return std::unexpected(Error{VulkanFailed{"vkMapMemory", result}});
        }
        *mapped = static_cast<std::byte*>(pointer);
    }
    return memory;
}

std::expected<Allocation, Error> MemoryAllocator::allocate(const VkMemoryRequirements& needs,
                                                           MemoryUse use, bool image,
                                                           std::string_view what) {
    const auto type = QUORVEL_TRY(memory_type(needs.memoryTypeBits, use, needs.size, what));
    // Example: a 40 MiB request exceeds 32 MiB and gets dedicated memory. Its pool and block
    // fields stay at their defaults, which free() never reads for dedicated allocations.
    if (needs.size > block_size / 2) {
        Allocation out{.size = needs.size, .dedicated = true};
        out.memory = QUORVEL_TRY(allocate_memory(type, needs.size, &out.mapped, what));
        return out;
    }
    std::uint32_t pool_index = 0;
    // Linear search for the pool with the same memory type and image flag. If none exists, one is
    // appended at the end.
    while (pool_index < m_pools.size() &&
           !(m_pools[pool_index].memory_type == type && m_pools[pool_index].image == image))
        ++pool_index;
    if (pool_index == m_pools.size()) m_pools.push_back(Pool{.memory_type = type, .image = image});
    auto& pool = m_pools[pool_index];

    const auto place = [&](std::uint32_t block_index) -> std::optional<Allocation> {
        auto& block = *pool.blocks[block_index];
        const auto offset = block.ranges.allocate(needs.size, needs.alignment);
        if (!offset) return std::nullopt;
        return Allocation{.memory = block.memory,
                          .offset = *offset,
                          .size = needs.size,
                          .mapped = block.mapped ? block.mapped + *offset : nullptr,
                          .pool = pool_index,
                          .block = block_index};
    };
    // First fit across the live blocks, in slot order. Null slots are blocks that were released
    // earlier.
    for (std::uint32_t i = 0; i < pool.blocks.size(); ++i)
        if (pool.blocks[i])
            if (auto found = place(i)) return *found;

    auto block = std::make_unique<Block>(Block{.ranges = RangeAllocator{block_size}});
    block->memory = QUORVEL_TRY(allocate_memory(type, block_size, &block->mapped, what));
    // A null slot is reused rather than the vector being compacted, because live allocations store
    // their block index.
    std::uint32_t slot = 0;
    while (slot < pool.blocks.size() && pool.blocks[slot]) ++slot;
    if (slot == pool.blocks.size()) pool.blocks.push_back(nullptr);
    pool.blocks[slot] = std::move(block);
    // A fresh block can still reject the request if alignment leaves no fitting range, and that
    // case ends in OutOfMemory.
    if (auto found = place(slot)) return *found;
    return std::unexpected(Error{OutOfMemory{std::string{what}, needs.size}});
}

void MemoryAllocator::free(const Allocation& allocation) {
    // A default Allocation, with no memory, can be freed harmlessly.
    if (allocation.memory == VK_NULL_HANDLE) return;
    if (allocation.dedicated) {
        vkFreeMemory(m_device, allocation.memory, nullptr);
        return;
    }
    auto& pool = m_pools[allocation.pool];
    auto& block = pool.blocks[allocation.block];
    block->ranges.free(allocation.offset, allocation.size);
    if (!block->ranges.unused()) return;
    // Keep one empty block per pool so that a frame's churn does not allocate every time.
    std::size_t empty = 0;
    // The count includes this block, so the block is released only when another empty block
    // remains. Its slot is reset to null instead of being erased so that other indices stay valid.
    for (const auto& other : pool.blocks)
        if (other && other->ranges.unused()) ++empty;
    if (empty > 1) {
        vkFreeMemory(m_device, block->memory, nullptr);
        block.reset();
    }
}

}  // namespace quorvel::gpu::detail
