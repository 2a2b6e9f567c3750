#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "base/error.h"

namespace quorvel::gpu {

// Why the GPU layer could not do what was asked. Misuse of the layer (a bad descriptor, a
// validation message) is not an error value: it goes to the instance's validation handler.
// These are the failures a correct program must still expect.
struct LoaderUnavailable {
    std::string detail;
    QUORVEL_FIELDS(detail)
};
struct LayerUnavailable {
    std::string layer;
    QUORVEL_FIELDS(layer)
};
struct VulkanFailed {
    std::string call;
    std::int32_t result;
    QUORVEL_FIELDS(call, result)
};
struct NoAdapter {
    std::string reason;
    QUORVEL_FIELDS(reason)
};
struct FeatureUnsupported {
    std::string feature;
    QUORVEL_FIELDS(feature)
};
struct OutOfMemory {
    std::string what;
    std::uint64_t size;
    QUORVEL_FIELDS(what, size)
};
struct DeviceLost {};
struct SurfaceOutdated {};
// No window image became free within the configured time.
struct SurfaceTimeout {
    std::uint64_t milliseconds;
    QUORVEL_FIELDS(milliseconds)
};
// The window system destroyed the surface; presenting to it is over.
struct SurfaceLost {};
struct SurfaceUnavailable {
    std::string reason;
    QUORVEL_FIELDS(reason)
};
// A submit refused because its commands write a buffer that is mapped, or waiting for a
// mapping that this submission is not part of: nothing of it was submitted.
struct BufferMapped {
    std::string commands;
    std::string buffer;
    QUORVEL_FIELDS(commands, buffer)
};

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

QUORVEL_DECLARE_ERROR(quorvel::gpu::Error);
