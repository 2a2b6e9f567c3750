#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <vector>

#include "gpu/detail/range_allocator.h"
#include "gpu/detail/vulkan.h"
#include "gpu/error.h"

namespace quorvel::gpu::detail {

// Where one buffer or image lives: a range of a shared block, or a dedicated allocation.
struct Allocation {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    VkDeviceSize size = 0;
    std::byte* mapped = nullptr;  // host-visible memory stays mapped for its whole life
    std::uint32_t pool = 0;
    std::uint32_t block = 0;
    bool dedicated = false;
};

enum class MemoryUse : std::uint8_t {
    GpuOnly,   // device-local when the GPU has it
    Upload,    // host-visible and coherent, written by the CPU
    Readback,  // host-visible and coherent, preferably cached, read by the CPU
};

// Our sub-allocator: large blocks per memory type (buffers and images in separate blocks, so
// no linear/optimal granularity rule applies), split by a RangeAllocator; big requests get
// memory of their own. Memory the CPU touches is always coherent, so no flushes are needed.
class MemoryAllocator {
public:
    MemoryAllocator(VkPhysicalDevice physical, VkDevice device);
    MemoryAllocator(const MemoryAllocator&) = delete;
    MemoryAllocator& operator=(const MemoryAllocator&) = delete;
    ~MemoryAllocator();

    [[nodiscard]] std::expected<Allocation, Error> allocate(const VkMemoryRequirements& needs,
                                                            MemoryUse use, bool image,
                                                            std::string_view what);
    void free(const Allocation& allocation);

private:
    struct Block {
        VkDeviceMemory memory = VK_NULL_HANDLE;
        std::byte* mapped = nullptr;
        RangeAllocator ranges;
    };
    struct Pool {
        std::uint32_t memory_type = 0;
        bool image = false;
        std::vector<std::unique_ptr<Block>> blocks;  // null where a block was released
    };

    std::expected<std::uint32_t, Error> memory_type(std::uint32_t allowed, MemoryUse use,
                                                    VkDeviceSize size,
                                                    std::string_view what) const;
    std::expected<VkDeviceMemory, Error> allocate_memory(std::uint32_t type, VkDeviceSize size,
                                                         std::byte** mapped,
                                                         std::string_view what);

    VkDevice m_device;
    VkPhysicalDeviceMemoryProperties m_properties{};
    std::vector<Pool> m_pools;
};

}  // namespace quorvel::gpu::detail
