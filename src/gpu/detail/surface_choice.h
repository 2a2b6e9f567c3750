#pragma once

#include <optional>
#include <span>

#include "gpu/detail/vulkan.h"
#include "gpu/device.h"

// The decisions a window surface makes from what the driver offers, kept apart from the
// driver so that every case can be tested, including those no test machine's driver offers.
namespace quorvel::gpu::detail {

// The swapchain's image format and the format frames are drawn in: the same one, or the UNORM
// twin of an sRGB image format (the images are then made with a mutable format).
struct SurfaceFormatChoice {
    VkSurfaceFormatKHR image{};
    TextureFormat view = TextureFormat::Bgra8Unorm;
    [[nodiscard]] bool mutable_format() const {
        return image.format != VK_FORMAT_B8G8R8A8_UNORM &&
               image.format != VK_FORMAT_R8G8B8A8_UNORM;
    }
};

// BGRA before RGBA, a UNORM format before an sRGB one, which needs `mutable_format` (the
// swapchain extension that lets its images be viewed as UNORM). Only the sRGB non-linear
// colour space counts. None: the window offers no usable 8-bit format.
[[nodiscard]] std::optional<SurfaceFormatChoice> choose_surface_format(
    std::span<const VkSurfaceFormatKHR> offered, bool mutable_format);

// Without vsync: immediate, else mailbox, else FIFO. With it: FIFO, which every window offers.
[[nodiscard]] PresentMode choose_present_mode(std::span<const VkPresentModeKHR> offered,
                                              bool vsync);

// What a result of acquiring or presenting a window image means.
enum class SwapchainOutcome : std::uint8_t {
    Ok,
    Suboptimal,
    Timeout,
    Outdated,
    SurfaceLost,
    DeviceLost,
    Failed,  // anything else: out of memory and the like
};
[[nodiscard]] SwapchainOutcome swapchain_outcome(VkResult result);

}  // namespace quorvel::gpu::detail
