#pragma once

#include <cstdlib>

#include "bench_util.h"
#include "gpu/device.h"

namespace quorvel::bench {

// An instance and a device on the software driver, which every renderer benchmark runs on.
struct SoftwareGpu {
    gpu::Instance instance;
    gpu::Device device;
};

inline SoftwareGpu software_gpu(gpu::Features features = {}) {
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    auto instance = must(gpu::Instance::create({}));
    auto adapter = must(instance.request_adapter({.software = gpu::SoftwareAdapter::Allow}));
    auto device = must(adapter.request_device(
        {.label = "Quorvel bench device", .required_features = features}));
    return {std::move(instance), std::move(device)};
}

}  // namespace quorvel::bench
