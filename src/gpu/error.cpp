/*
 * Turns the GPU layer's failures into readable text. result_name maps a Vulkan result code to its
 * enum name, and each failure_text overload formats one alternative of Error from its fields,
 * calling result_name for VulkanFailed.
 */
#include "gpu/error.h"

#include "base/error_define.h"
#include "gpu/detail/vulkan.h"

#include <fmt/format.h>

namespace quorvel::gpu {

// The code arrives as a plain int32 so that error.h needs no Vulkan header; it is cast back to
// VkResult here. For example, -4 gives "VK_ERROR_DEVICE_LOST".
std::string result_name(std::int32_t result) {
    switch (static_cast<VkResult>(result)) {
    case VK_SUCCESS: return "VK_SUCCESS";
    case VK_NOT_READY: return "VK_NOT_READY";
    case VK_TIMEOUT: return "VK_TIMEOUT";
    case VK_INCOMPLETE: return "VK_INCOMPLETE";
    case VK_SUBOPTIMAL_KHR: return "VK_SUBOPTIMAL_KHR";
    case VK_ERROR_OUT_OF_HOST_MEMORY: return "VK_ERROR_OUT_OF_HOST_MEMORY";
    case VK_ERROR_OUT_OF_DEVICE_MEMORY: return "VK_ERROR_OUT_OF_DEVICE_MEMORY";
    case VK_ERROR_INITIALIZATION_FAILED: return "VK_ERROR_INITIALIZATION_FAILED";
    case VK_ERROR_DEVICE_LOST: return "VK_ERROR_DEVICE_LOST";
    case VK_ERROR_MEMORY_MAP_FAILED: return "VK_ERROR_MEMORY_MAP_FAILED";
    case VK_ERROR_LAYER_NOT_PRESENT: return "VK_ERROR_LAYER_NOT_PRESENT";
    case VK_ERROR_EXTENSION_NOT_PRESENT: return "VK_ERROR_EXTENSION_NOT_PRESENT";
    case VK_ERROR_FEATURE_NOT_PRESENT: return "VK_ERROR_FEATURE_NOT_PRESENT";
    case VK_ERROR_INCOMPATIBLE_DRIVER: return "VK_ERROR_INCOMPATIBLE_DRIVER";
    case VK_ERROR_TOO_MANY_OBJECTS: return "VK_ERROR_TOO_MANY_OBJECTS";
    case VK_ERROR_FORMAT_NOT_SUPPORTED: return "VK_ERROR_FORMAT_NOT_SUPPORTED";
    case VK_ERROR_SURFACE_LOST_KHR: return "VK_ERROR_SURFACE_LOST_KHR";
    case VK_ERROR_NATIVE_WINDOW_IN_USE_KHR: return "VK_ERROR_NATIVE_WINDOW_IN_USE_KHR";
    case VK_ERROR_OUT_OF_DATE_KHR: return "VK_ERROR_OUT_OF_DATE_KHR";
    // A code missing from the cases above still yields text: 42 gives "VkResult 42".
    default: return fmt::format("VkResult {}", result);
    }
}

std::string failure_text(const LoaderUnavailable& e) {
    return fmt::format("the Vulkan loader is unavailable: {}", e.detail);
}
std::string failure_text(const LayerUnavailable& e) {
    return fmt::format("the Vulkan layer {} is not installed", e.layer);
}
// For example, call "vkCreateInstance" with result -3 reads "vkCreateInstance failed with
// VK_ERROR_INITIALIZATION_FAILED".
std::string failure_text(const VulkanFailed& e) {
    return fmt::format("{} failed with {}", e.call, result_name(e.result));
}
std::string failure_text(const NoAdapter& e) {
    return fmt::format("no suitable GPU adapter: {}", e.reason);
}
std::string failure_text(const FeatureUnsupported& e) {
    return fmt::format("the GPU does not support {}", e.feature);
}
std::string failure_text(const OutOfMemory& e) {
    return fmt::format("out of GPU memory allocating {} bytes for {}", e.size, e.what);
}
std::string failure_text(const DeviceLost&) { return "the GPU device was lost"; }
std::string failure_text(const SurfaceOutdated&) {
    return "the window surface changed and must be configured again";
}
// The timeout is reported in whole milliseconds, taken from the error's own field rather than
// recomputed here.
std::string failure_text(const SurfaceTimeout& e) {
    return fmt::format("no window image became free within {} ms", e.milliseconds);
}
std::string failure_text(const SurfaceLost&) { return "the window surface was lost"; }
std::string failure_text(const SurfaceUnavailable& e) {
    return fmt::format("the window surface is unavailable: {}", e.reason);
}
// Both labels are quoted so that an empty or multi-word label stays visible in the message.
std::string failure_text(const BufferMapped& e) {
    return fmt::format("command buffer \"{}\" writes buffer \"{}\", which is mapped or waiting "
                       "to be mapped",
                       e.commands, e.buffer);
}

}  // namespace quorvel::gpu

QUORVEL_DEFINE_ERROR(quorvel::gpu::Error);
