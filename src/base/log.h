#pragma once

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace quorvel::base {

// The logger of one module, named after it ("quorvel_scene::loader"), created on first use
// and shared by every later call with the same name. Never the default logger.
[[nodiscard]] std::shared_ptr<spdlog::logger> logger(std::string_view name);

}  // namespace quorvel::base
