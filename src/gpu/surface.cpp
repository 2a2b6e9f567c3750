/*
 * Turns window-system handles into a Vulkan surface, and builds and drives a swapchain on it for a
 * Device. `configure` must run before `get_current_texture`, which must run before `present`.
 * `configure` picks the format, present mode, extent and image count, and wraps each swapchain
 * image as a Texture record that does not own its image. Each image gets a view and a present
 * semaphore, and there is a ring of count + 1 acquire semaphores. An acquire lists its image in
 * the device's `acquired` entries for a later submit to take up, and `present` refuses an image
 * still listed there. `destroy_swapchain` drains the device before anything built by `configure`
 * is destroyed.
 */
#include "gpu/device.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "gpu/detail/state.h"
#include "gpu/detail/surface_choice.h"

// The Xlib and Wayland surface types, declared here so that no window system header (and none
// of its macros) enters the library: the shell hands over its handles as plain values.
typedef struct _XDisplay Display;
typedef unsigned long Window;
typedef unsigned long VisualID;
#include <vulkan/vulkan_xlib.h>
struct wl_display;
struct wl_surface;
#include <vulkan/vulkan_wayland.h>

namespace quorvel::gpu {

namespace detail {

// A surface that was never configured has no device and nothing to free. Calling this again is
// harmless, because every container is cleared and the swapchain handle is reset to null.
void SurfaceState::destroy_swapchain() {
    if (!device) return;
    // Queued work or presentation may still use the swapchain images and semaphores, so the device
    // is drained before any of them is destroyed.
    vkDeviceWaitIdle(device->device);
    device->poll(false);
    // Images acquired but never submitted must not be waited on by a later submit.
    std::erase_if(device->acquired, [&](const DeviceState::Acquired& a) {
        return std::find(images.begin(), images.end(), a.texture) != images.end();
    });
    for (auto semaphore : present_semaphores) vkDestroySemaphore(device->device, semaphore, nullptr);
    for (auto semaphore : acquire_semaphores) vkDestroySemaphore(device->device, semaphore, nullptr);
    present_semaphores.clear();
    acquire_semaphores.clear();
    acquire_serials.clear();
    views.clear();
    images.clear();
    if (swapchain != VK_NULL_HANDLE) vkDestroySwapchainKHR(device->device, swapchain, nullptr);
    swapchain = VK_NULL_HANDLE;
    current.reset();
}

// The swapchain is created from the surface, so it must be gone before the surface is destroyed.
SurfaceState::~SurfaceState() {
    destroy_swapchain();
    if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

}  // namespace detail

Surface::~Surface() = default;

// Wayland wins when both Wayland handles are set; otherwise X11 needs a display and a non-zero
// window. On each path the instance must have the extension enabled, and the create function is
// looked up at run time, with a null result reported as the extension missing. On any failure the
// state is dropped with no device and a null surface, so its destructor frees nothing.
std::expected<Surface, Error> Surface::create(const Instance& instance,
                                              const SurfaceSource& source) {
    const auto& instance_state = detail::Access::state(instance);
    if (!instance_state->surface_support)
        return std::unexpected(Error{SurfaceUnavailable{"the instance has no surface support"}});
    auto state = std::make_shared<detail::SurfaceState>();
    state->instance = instance_state;
    const VkInstance vulkan = instance_state->instance;
    if (source.wayland_display && source.wayland_surface) {
        if (!instance_state->wayland_surface)
            return std::unexpected(Error{FeatureUnsupported{"VK_KHR_wayland_surface"}});
        const VkWaylandSurfaceCreateInfoKHR info{
            .sType = VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR,
            .display = static_cast<wl_display*>(source.wayland_display),
            .surface = static_cast<wl_surface*>(source.wayland_surface)};
        const auto create = reinterpret_cast<PFN_vkCreateWaylandSurfaceKHR>(
            vkGetInstanceProcAddr(vulkan, "vkCreateWaylandSurfaceKHR"));
        if (!create) return std::unexpected(Error{FeatureUnsupported{"VK_KHR_wayland_surface"}});
        if (const VkResult result = create(vulkan, &info, nullptr, &state->surface);
            result != VK_SUCCESS)
            return detail::failed("vkCreateWaylandSurfaceKHR", result);
        return Surface{std::move(state)};
    }
    if (!source.x11_display || source.x11_window == 0)
        return std::unexpected(Error{SurfaceUnavailable{"no X11 or Wayland window"}});
    if (!instance_state->xlib_surface)
        return std::unexpected(Error{FeatureUnsupported{"VK_KHR_xlib_surface"}});
    const auto create = reinterpret_cast<PFN_vkCreateXlibSurfaceKHR>(
        vkGetInstanceProcAddr(vulkan, "vkCreateXlibSurfaceKHR"));
    if (!create) return std::unexpected(Error{FeatureUnsupported{"VK_KHR_xlib_surface"}});
    const VkXlibSurfaceCreateInfoKHR info{.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR,
                                          .dpy = static_cast<Display*>(source.x11_display),
                                          .window = static_cast<Window>(source.x11_window)};
    if (const VkResult result = create(vulkan, &info, nullptr, &state->surface);
        result != VK_SUCCESS)
        return detail::failed("vkCreateXlibSurfaceKHR", result);
    return Surface{std::move(state)};
}

namespace detail {

// Candidates are tried in table order, so preference follows the table and not the order of the
// offer. UNORM images come first, and sRGB images are taken only when the swapchain may be
// mutable, so they can be drawn through a UNORM view. For example, if only {B8G8R8A8_SRGB,
// SRGB_NONLINEAR} is offered, the result is that image with a Bgra8Unorm view when mutable is
// allowed, and nullopt when it is not.
std::optional<SurfaceFormatChoice> choose_surface_format(
    std::span<const VkSurfaceFormatKHR> offered, bool mutable_format) {
    struct Candidate {
        VkFormat image;
        TextureFormat view;
        bool needs_mutable;
    };
    static constexpr Candidate candidates[] = {
        {VK_FORMAT_B8G8R8A8_UNORM, TextureFormat::Bgra8Unorm, false},
        {VK_FORMAT_R8G8B8A8_UNORM, TextureFormat::Rgba8Unorm, false},
        {VK_FORMAT_B8G8R8A8_SRGB, TextureFormat::Bgra8Unorm, true},
        {VK_FORMAT_R8G8B8A8_SRGB, TextureFormat::Rgba8Unorm, true},
    };
    for (const auto& candidate : candidates) {
        if (candidate.needs_mutable && !mutable_format) continue;
        for (const auto& format : offered)
            if (format.format == candidate.image &&
                format.colorSpace == VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)
                return SurfaceFormatChoice{format, candidate.view};
    }
    return std::nullopt;
}

// With vsync the result is always Fifo. Without it, Immediate is preferred over Mailbox, and Fifo
// is the fallback, since Vulkan requires every surface to support it.
PresentMode choose_present_mode(std::span<const VkPresentModeKHR> offered, bool vsync) {
    const auto offers = [&](VkPresentModeKHR mode) {
        return std::find(offered.begin(), offered.end(), mode) != offered.end();
    };
    if (vsync) return PresentMode::Fifo;
    if (offers(VK_PRESENT_MODE_IMMEDIATE_KHR)) return PresentMode::Immediate;
    if (offers(VK_PRESENT_MODE_MAILBOX_KHR)) return PresentMode::Mailbox;
    return PresentMode::Fifo;
}

// VK_NOT_READY is what an acquire with a zero timeout returns when no image is ready, so it counts
// as a timeout like VK_TIMEOUT.
SwapchainOutcome swapchain_outcome(VkResult result) {
    switch (result) {
    case VK_SUCCESS: return SwapchainOutcome::Ok;
    case VK_SUBOPTIMAL_KHR: return SwapchainOutcome::Suboptimal;
    case VK_TIMEOUT:
    case VK_NOT_READY: return SwapchainOutcome::Timeout;
    case VK_ERROR_OUT_OF_DATE_KHR: return SwapchainOutcome::Outdated;
    case VK_ERROR_SURFACE_LOST_KHR: return SwapchainOutcome::SurfaceLost;
    case VK_ERROR_DEVICE_LOST: return SwapchainOutcome::DeviceLost;
    default: return SwapchainOutcome::Failed;
    }
}

}  // namespace detail

namespace {

// The return after the switch covers values outside the enum.
VkPresentModeKHR present_mode_to_vulkan(PresentMode mode) {
    switch (mode) {
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentMode::Fifo: return VK_PRESENT_MODE_FIFO_KHR;
    }
    return VK_PRESENT_MODE_FIFO_KHR;
}

// The error of an acquire or present that did not give an image (timeouts are the caller's).
Error swapchain_error(const char* call, VkResult result) {
    // Codes without their own error kind fall through to the generic failure, which carries the
    // name of the call.
    switch (detail::swapchain_outcome(result)) {
    case detail::SwapchainOutcome::Outdated: return Error{SurfaceOutdated{}};
    case detail::SwapchainOutcome::SurfaceLost: return Error{SurfaceLost{}};
    case detail::SwapchainOutcome::DeviceLost: return Error{DeviceLost{}};
    default: return detail::failed(call, result).error();
    }
}

}  // namespace

TextureFormat Surface::format() const { return m_state->format; }

PresentMode Surface::present_mode() const { return m_state->present_mode; }

// Any earlier swapchain is torn down first, and the surface is then bound to this device, even if
// a later check fails.
std::expected<void, Error> Surface::configure(Device& device, const SurfaceConfiguration& config) {
    auto& state = *m_state;
    const auto& device_state = detail::Access::state(device);
    state.destroy_swapchain();
    state.device = device_state;
    const VkPhysicalDevice physical = device_state->physical;

    // Presentation support is checked for the device's one queue family, the family that `present`
    // submits to.
    VkBool32 supported = VK_FALSE;
    vkGetPhysicalDeviceSurfaceSupportKHR(physical, device_state->queue_family, state.surface,
                                         &supported);
    if (!supported)
        return std::unexpected(Error{SurfaceUnavailable{"the device cannot present to it"}});
    VkSurfaceCapabilitiesKHR capabilities{};
    if (const VkResult result =
            vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, state.surface, &capabilities);
        result != VK_SUCCESS)
        return std::unexpected(swapchain_error("vkGetPhysicalDeviceSurfaceCapabilitiesKHR",
                                               result));
    // The usual two-call enumeration is used; the resize keeps only as many entries as the second
    // call actually wrote.
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, state.surface, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(physical, state.surface, &count, formats.data());
    formats.resize(count);
    const auto chosen =
        detail::choose_surface_format(formats, device_state->swapchain_mutable_format);
    if (!chosen)
        return std::unexpected(Error{SurfaceUnavailable{"no 8-bit UNORM surface format"}});
    state.format = chosen->view;

    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, state.surface, &count, nullptr);
    std::vector<VkPresentModeKHR> modes(count);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, state.surface, &count, modes.data());
    modes.resize(count);
    state.present_mode = detail::choose_present_mode(modes, config.vsync);
    // A negative timeout becomes 0, which turns every acquire into a poll that returns
    // SurfaceTimeout when no image is ready.
    state.acquire_timeout_ns = static_cast<std::uint64_t>(
        std::max<std::int64_t>(config.acquire_timeout.count(), 0));

    // A current width of UINT32_MAX means the swapchain sets the size, so the configured size is
    // clamped to the allowed range. For example, a configured width of 5000 with a maximum of 4096
    // gives 4096. A zero extent, such as a minimised window, returns SurfaceOutdated without
    // creating a swapchain.
    VkExtent2D extent = capabilities.currentExtent;
    if (extent.width == std::numeric_limits<std::uint32_t>::max())
        extent = {std::clamp(config.width, capabilities.minImageExtent.width,
                             capabilities.maxImageExtent.width),
                  std::clamp(config.height, capabilities.minImageExtent.height,
                             capabilities.maxImageExtent.height)};
    if (extent.width == 0 || extent.height == 0) return std::unexpected(Error{SurfaceOutdated{}});
    // One image more than the minimum is requested. A maxImageCount of 0 means there is no upper
    // limit. For example, min 2 and max 3 gives 3, and min 3 and max 3 also gives 3.
    std::uint32_t image_count = capabilities.minImageCount + 1;
    if (capabilities.maxImageCount > 0) image_count = std::min(image_count, capabilities.maxImageCount);

    // Colour attachment usage is always set, which matches the RenderAttachment usage added to
    // every image record below. Copy usages are added only when the configuration asks for them.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (has(config.usage, TextureUsage::CopySrc)) usage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (has(config.usage, TextureUsage::CopyDst)) usage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    // sRGB images drawn through UNORM views: both formats are listed up front.
    const VkFormat view_formats[] = {chosen->image.format, detail::to_vulkan(chosen->view)};
    const VkImageFormatListCreateInfo format_list{
        .sType = VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO,
        .viewFormatCount = 2,
        .pViewFormats = view_formats};
    const bool mutable_format = chosen->mutable_format();
    VkSwapchainCreateFlagsKHR flags = 0;
    if (mutable_format) flags |= VK_SWAPCHAIN_CREATE_MUTABLE_FORMAT_BIT_KHR;
    // Exclusive sharing suits the single queue family. The mutable flag and the format list are
    // attached together, and only for an sRGB image format.
    const VkSwapchainCreateInfoKHR info{
        .sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR,
        .pNext = mutable_format ? &format_list : nullptr,
        .flags = flags,
        .surface = state.surface,
        .minImageCount = image_count,
        .imageFormat = chosen->image.format,
        .imageColorSpace = chosen->image.colorSpace,
        .imageExtent = extent,
        .imageArrayLayers = 1,
        .imageUsage = usage,
        .imageSharingMode = VK_SHARING_MODE_EXCLUSIVE,
        .preTransform = capabilities.currentTransform,
        .compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR,
        .presentMode = present_mode_to_vulkan(state.present_mode),
        .clipped = VK_TRUE};
    if (const VkResult result =
            vkCreateSwapchainKHR(device_state->device, &info, nullptr, &state.swapchain);
        result != VK_SUCCESS)
        return std::unexpected(swapchain_error("vkCreateSwapchainKHR", result));
    state.extent = {extent.width, extent.height, 1};

    // The driver may create more images than requested, so `count` is read back and used from here
    // on.
    vkGetSwapchainImagesKHR(device_state->device, state.swapchain, &count, nullptr);
    std::vector<VkImage> images(count);
    vkGetSwapchainImagesKHR(device_state->device, state.swapchain, &count, images.data());
    const VkSemaphoreCreateInfo semaphore_info{.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    const auto make_semaphore = [&]() -> std::expected<VkSemaphore, Error> {
        VkSemaphore semaphore = VK_NULL_HANDLE;
        if (const VkResult result =
                vkCreateSemaphore(device_state->device, &semaphore_info, nullptr, &semaphore);
            result != VK_SUCCESS)
            return detail::failed("vkCreateSemaphore", result);
        return semaphore;
    };
    // The swapchain owns each image, so its record neither owns nor frees it. A temporary Texture
    // makes the view whose record is kept in `views`. Present semaphores are indexed by image
    // index, because `present` waits on the one for the image it shows.
    for (std::uint32_t i = 0; i < count; ++i) {
        auto record = std::make_shared<detail::TextureRecord>(device_state, "Quorvel surface");
        record->image = images[i];
        record->owns_image = false;
        record->presentable = true;
        record->size = state.extent;
        record->format = state.format;
        record->usage = config.usage | TextureUsage::RenderAttachment;
        record->layouts.assign(1, VK_IMAGE_LAYOUT_UNDEFINED);
        const auto image = detail::Access::make<Texture>(record);
        state.views.push_back(
            detail::Access::record(image.create_view({.label = "Quorvel surface"})));
        state.images.push_back(std::move(record));
        auto present = make_semaphore();
        if (!present) return std::unexpected(std::move(present.error()));
        state.present_semaphores.push_back(*present);
    }
    // The image index is not known until after the acquire, so acquire semaphores form their own
    // ring of count + 1. Every serial starts at 0, before any use.
    for (std::uint32_t i = 0; i <= count; ++i) {
        auto acquire = make_semaphore();
        if (!acquire) return std::unexpected(std::move(acquire.error()));
        state.acquire_semaphores.push_back(*acquire);
        state.acquire_serials.push_back(0);
    }
    return {};
}

std::expected<SurfaceTexture, Error> Surface::get_current_texture() {
    auto& state = *m_state;
    if (state.swapchain == VK_NULL_HANDLE)
        return std::unexpected(Error{SurfaceUnavailable{"the surface is not configured"}});
    auto& device = *state.device;
    // Taking a texture twice is only reported: the new acquire goes ahead and overwrites
    // `current`.
    if (state.current) device.report("a surface texture was taken twice without presenting");
    // The semaphore is free again once the submit that waited on it has finished.
    const std::uint32_t slot = state.next_acquire;
    // This waits until the submit recorded for this slot by an earlier acquire has finished.
    device.wait_for(state.acquire_serials[slot]);
    std::uint32_t index = 0;
    const VkResult result =
        vkAcquireNextImageKHR(device.device, state.swapchain, state.acquire_timeout_ns,
                              state.acquire_semaphores[slot], VK_NULL_HANDLE, &index);
    const auto outcome = detail::swapchain_outcome(result);
    // The timeout in the error is given in milliseconds; for example, 16,000,000 ns becomes 16.
    if (outcome == detail::SwapchainOutcome::Timeout)
        return std::unexpected(Error{SurfaceTimeout{state.acquire_timeout_ns / 1'000'000}});
    if (outcome != detail::SwapchainOutcome::Ok && outcome != detail::SwapchainOutcome::Suboptimal)
        return std::unexpected(swapchain_error("vkAcquireNextImageKHR", result));
    // The ring advances only after a successful acquire, so a failed acquire uses the same slot
    // next time.
    state.next_acquire = (slot + 1) % static_cast<std::uint32_t>(state.acquire_semaphores.size());
    // This slot is marked busy up to the serial one past `last_submitted`, which is the submit
    // expected to wait on this semaphore.
    state.acquire_serials[slot] = device.last_submitted + 1;
    state.current = index;
    const auto& texture = state.images[index];
    texture->layouts[0] = VK_IMAGE_LAYOUT_UNDEFINED;  // last frame's contents are not kept
    // The entry pairs the image with the semaphore this acquire signals and with the present
    // semaphore for its index.
    device.acquired.push_back({texture, state.acquire_semaphores[slot],
                               state.present_semaphores[index]});
    // A suboptimal acquire still returns the texture, with a flag so the caller can reconfigure.
    return detail::Access::make_surface_texture(
        detail::Access::make<Texture>(texture),
        detail::Access::make<TextureView>(state.views[index]),
        outcome == detail::SwapchainOutcome::Suboptimal);
}

// Without a current texture, present only reports and returns success. `current` is cleared before
// the next check, so a refused present still gives up the image.
std::expected<void, Error> Surface::present() {
    auto& state = *m_state;
    if (!state.current) {
        state.device->report("present without a surface texture");
        return {};
    }
    auto& device = *state.device;
    const std::uint32_t index = *state.current;
    state.current.reset();
    // An image still listed in `acquired` has not been taken up by a submit. It is reported and
    // not presented, and success is returned.
    if (std::any_of(device.acquired.begin(), device.acquired.end(),
                    [&](const auto& a) { return a.texture == state.images[index]; })) {
        device.report("a surface texture was presented before its commands were submitted");
        return {};
    }
    // The present waits on the semaphore of this image index.
    const VkPresentInfoKHR info{.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR,
                                .waitSemaphoreCount = 1,
                                .pWaitSemaphores = &state.present_semaphores[index],
                                .swapchainCount = 1,
                                .pSwapchains = &state.swapchain,
                                .pImageIndices = &index};
    const VkResult result = vkQueuePresentKHR(device.queue, &info);
    const auto outcome = detail::swapchain_outcome(result);
    // Suboptimal counts as success, while an out-of-date swapchain becomes SurfaceOutdated so the
    // caller can call `configure` again.
    if (outcome != detail::SwapchainOutcome::Ok && outcome != detail::SwapchainOutcome::Suboptimal)
        return std::unexpected(swapchain_error("vkQueuePresentKHR", result));
    return {};
}

}  // namespace quorvel::gpu
