#pragma once

#include <memory>

#include <spdlog/logger.h>

#include "base/log.h"

namespace quorvel::scene::detail {

// The logger of scene loading: warnings about one actor, surface or zone, and the load record.
[[nodiscard]] inline spdlog::logger& loader_log() {
    static const std::shared_ptr<spdlog::logger> logger = base::logger("quorvel_scene::loader");
    return *logger;
}

// The logger of the runtime bridge: world creation, action batches and their diagnostics.
[[nodiscard]] inline spdlog::logger& runtime_log() {
    static const std::shared_ptr<spdlog::logger> logger = base::logger("quorvel_scene::runtime");
    return *logger;
}

}  // namespace quorvel::scene::detail
