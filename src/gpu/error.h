#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "base/error.h"

namespace quorvel::gpu {

// Why the GPU layer could not do what was asked. Misuse of the layer (a bad descriptor, a
// validation message) is not an error value: it goes to the instance's validation handler.
// These are the failures a correct program must still expect.
struct LoaderUnavailable {
    std::string detail;
};
struct LayerUnavailable {
    std::string layer;
};
struct VulkanFailed {
    std::string call;
    std::int32_t result;
};
struct NoAdapter {
    std::string reason;
};
struct FeatureUnsupported {
    std::string feature;
};
struct OutOfMemory {
    std::string what;
    std::uint64_t size;
};
struct DeviceLost {};
struct SurfaceOutdated {};
// No window image became free within the configured time.
struct SurfaceTimeout {
    std::uint64_t milliseconds;
};
// The window system destroyed the surface; presenting to it is over.
struct SurfaceLost {};
struct SurfaceUnavailable {
    std::string reason;
};
// A submit refused because its commands write a buffer that is mapped, or waiting for a
// mapping that this submission is not part of: nothing of it was submitted.
struct BufferMapped {
    std::string commands;
    std::string buffer;
};

std::string failure_text(const LoaderUnavailable&);
std::string failure_text(const LayerUnavailable&);
std::string failure_text(const VulkanFailed&);
std::string failure_text(const NoAdapter&);
std::string failure_text(const FeatureUnsupported&);
std::string failure_text(const OutOfMemory&);
std::string failure_text(const DeviceLost&);
std::string failure_text(const SurfaceOutdated&);
std::string failure_text(const SurfaceTimeout&);
std::string failure_text(const SurfaceLost&);
std::string failure_text(const SurfaceUnavailable&);
std::string failure_text(const BufferMapped&);

std::string failure_debug(const LoaderUnavailable&);
std::string failure_debug(const LayerUnavailable&);
std::string failure_debug(const VulkanFailed&);
std::string failure_debug(const NoAdapter&);
std::string failure_debug(const FeatureUnsupported&);
std::string failure_debug(const OutOfMemory&);
std::string failure_debug(const DeviceLost&);
std::string failure_debug(const SurfaceOutdated&);
std::string failure_debug(const SurfaceTimeout&);
std::string failure_debug(const SurfaceLost&);
std::string failure_debug(const SurfaceUnavailable&);
std::string failure_debug(const BufferMapped&);

// The GPU library's error: one alternative per failure, in declaration order.
class Error
    : public base::ErrorBase<Error, std::variant<LoaderUnavailable, LayerUnavailable, VulkanFailed,
                                                 NoAdapter, FeatureUnsupported, OutOfMemory,
                                                 DeviceLost, SurfaceOutdated, SurfaceTimeout,
                                                 SurfaceLost, SurfaceUnavailable, BufferMapped>> {
public:
    using ErrorBase::ErrorBase;
};

// The name of a Vulkan result code ("VK_ERROR_DEVICE_LOST"), for messages.
[[nodiscard]] std::string result_name(std::int32_t result);

}  // namespace quorvel::gpu
