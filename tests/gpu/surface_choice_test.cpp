/*
 * Checks the pure helpers that pick a swapchain surface format, a present mode and the outcome of
 * a swapchain call, without needing a device. Each test feeds fixed Vulkan inputs and compares the
 * result with the expected choice. Tables of named cases run in loops, and SCOPED_TRACE labels
 * each failure with its case.
 */
#include "gpu/detail/surface_choice.h"

#include <vector>

#include <gtest/gtest.h>

namespace quorvel::gpu::detail {
namespace {

// Every expected image keeps this colour space, so one constant serves all cases and the check on
// the chosen colour space.
constexpr VkColorSpaceKHR srgb_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;

TEST(SurfaceChoice, FormatPrefersUnormAndStripsSrgbOnlyWithMutableImages) {
    // One table row: the formats the surface offers, whether mutable-format images are allowed,
    // and the expected image format and view format, or nullopt when no choice should be made.
    struct Case {
        const char* name;
        std::vector<VkSurfaceFormatKHR> offered;
        bool mutable_format;
        std::optional<VkFormat> image;
        TextureFormat view;
    };
    const Case cases[] = {
        {"both kinds: UNORM BGRA wins",
         {{VK_FORMAT_B8G8R8A8_SRGB, srgb_space}, {VK_FORMAT_R8G8B8A8_UNORM, srgb_space},
          {VK_FORMAT_B8G8R8A8_UNORM, srgb_space}},
         true, VK_FORMAT_B8G8R8A8_UNORM, TextureFormat::Bgra8Unorm},
        {"RGBA UNORM beats BGRA sRGB",
         {{VK_FORMAT_B8G8R8A8_SRGB, srgb_space}, {VK_FORMAT_R8G8B8A8_UNORM, srgb_space}},
         true, VK_FORMAT_R8G8B8A8_UNORM, TextureFormat::Rgba8Unorm},
        {"sRGB only: drawn through the UNORM twin",
         {{VK_FORMAT_R8G8B8A8_SRGB, srgb_space}, {VK_FORMAT_B8G8R8A8_SRGB, srgb_space}},
         true, VK_FORMAT_B8G8R8A8_SRGB, TextureFormat::Bgra8Unorm},
        {"sRGB only, RGBA", {{VK_FORMAT_R8G8B8A8_SRGB, srgb_space}}, true,
         VK_FORMAT_R8G8B8A8_SRGB, TextureFormat::Rgba8Unorm},
        {"sRGB only without mutable images", {{VK_FORMAT_B8G8R8A8_SRGB, srgb_space}}, false,
         std::nullopt, {}},
        {"another colour space does not count",
         {{VK_FORMAT_B8G8R8A8_UNORM, VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT}}, true,
         std::nullopt, {}},
        {"no 8-bit format", {{VK_FORMAT_A2B10G10R10_UNORM_PACK32, srgb_space}}, true,
         std::nullopt, {}},
        {"nothing offered", {}, true, std::nullopt, {}},
    };
    // The UNORM-first order is shown by the first two rows: with B8G8R8A8_SRGB listed first, a
    // UNORM format offered later still wins.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto chosen = choose_surface_format(c.offered, c.mutable_format);
        // ASSERT rather than EXPECT, because the lines below dereference both optionals.
        ASSERT_EQ(chosen.has_value(), c.image.has_value());
        if (!chosen) continue;
        EXPECT_EQ(chosen->image.format, *c.image);
        EXPECT_EQ(chosen->image.colorSpace, srgb_space);
        EXPECT_EQ(chosen->view, c.view);
        // mutable_format() must hold exactly when the image is sRGB, which is the case where the
        // view format differs from the image format.
        EXPECT_EQ(chosen->mutable_format(),
                  *c.image == VK_FORMAT_B8G8R8A8_SRGB || *c.image == VK_FORMAT_R8G8B8A8_SRGB);
    }
}

TEST(SurfaceChoice, PresentModeImmediateThenMailboxThenFifo) {
    using M = std::vector<VkPresentModeKHR>;
    const M all{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR,
                VK_PRESENT_MODE_IMMEDIATE_KHR, VK_PRESENT_MODE_FIFO_RELAXED_KHR};
    // Every mode is offered here, so only the second argument decides: false yields Immediate and
    // true yields Fifo.
    EXPECT_EQ(choose_present_mode(all, false), PresentMode::Immediate);
    EXPECT_EQ(choose_present_mode(all, true), PresentMode::Fifo);
    EXPECT_EQ(choose_present_mode(M{VK_PRESENT_MODE_FIFO_KHR, VK_PRESENT_MODE_MAILBOX_KHR}, false),
              PresentMode::Mailbox);
    // FIFO_RELAXED is offered but never chosen; plain Fifo is the answer whenever neither
    // Immediate nor Mailbox is available.
    EXPECT_EQ(choose_present_mode(M{VK_PRESENT_MODE_FIFO_RELAXED_KHR, VK_PRESENT_MODE_FIFO_KHR},
                                  false),
              PresentMode::Fifo);
    // An empty list still yields Fifo, so the caller never gets "no mode".
    EXPECT_EQ(choose_present_mode(M{}, false), PresentMode::Fifo);
}

TEST(SurfaceChoice, EachSwapchainResultHasItsOwnOutcome) {
    // VK_NOT_READY shares Timeout with VK_TIMEOUT, and errors without their own outcome, such as
    // host memory or full-screen loss, collapse to Failed.
    const std::pair<VkResult, SwapchainOutcome> cases[] = {
        {VK_SUCCESS, SwapchainOutcome::Ok},
        {VK_SUBOPTIMAL_KHR, SwapchainOutcome::Suboptimal},
        {VK_TIMEOUT, SwapchainOutcome::Timeout},
        {VK_NOT_READY, SwapchainOutcome::Timeout},
        {VK_ERROR_OUT_OF_DATE_KHR, SwapchainOutcome::Outdated},
        {VK_ERROR_SURFACE_LOST_KHR, SwapchainOutcome::SurfaceLost},
        {VK_ERROR_DEVICE_LOST, SwapchainOutcome::DeviceLost},
        {VK_ERROR_OUT_OF_HOST_MEMORY, SwapchainOutcome::Failed},
        {VK_ERROR_FULL_SCREEN_EXCLUSIVE_MODE_LOST_EXT, SwapchainOutcome::Failed},
    };
    // Streaming the VkResult names the failing case by its numeric code.
    for (const auto& [result, outcome] : cases)
        EXPECT_EQ(swapchain_outcome(result), outcome) << result;
}

}  // namespace
}  // namespace quorvel::gpu::detail
