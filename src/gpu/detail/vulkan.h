#pragma once

// The one way the GPU library's sources see Vulkan: through volk, with no prototypes linked.
#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <volk.h>
