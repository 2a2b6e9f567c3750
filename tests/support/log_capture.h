#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/ringbuffer_sink.h>

namespace quorvel::support {

// Records what one named logger writes at `level` and above while the guard lives, then
// restores the logger's level and sinks.
class LogCapture {
public:
    explicit LogCapture(std::string_view logger_name, spdlog::level::level_enum level =
                                                          spdlog::level::warn);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The formatted messages so far, oldest first.
    [[nodiscard]] std::vector<std::string> messages() const;
    // How many messages start with `prefix`.
    [[nodiscard]] std::size_t count(std::string_view prefix) const;

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    spdlog::level::level_enum m_level;
};

}  // namespace quorvel::support
