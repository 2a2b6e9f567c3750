#include "base/log.h"

#include <mutex>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace quorvel::base {

std::shared_ptr<spdlog::logger> logger(std::string_view name) {
    static std::mutex mutex;
    const std::lock_guard lock{mutex};
    const std::string key{name};
    if (auto existing = spdlog::get(key)) return existing;
    auto created = spdlog::stderr_color_mt(key);
    // Errors only until the program's logging set-up says otherwise.
    created->set_level(spdlog::level::err);
    return created;
}

}  // namespace quorvel::base
