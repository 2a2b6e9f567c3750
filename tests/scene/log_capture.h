#pragma once

#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.h"

namespace quorvel::scene {

// Records what one logger writes while it lives, at every level; the logger's earlier level
// and sinks are restored afterwards.
class LogCapture {
public:
    explicit LogCapture(const std::string& name = "quorvel_scene::loader")
        : m_logger{base::logger(name)},
          m_sink{std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)},
          m_level{m_logger->level()} {
        m_sink->set_pattern("%l %v");
        m_logger->sinks().push_back(m_sink);
        m_logger->set_level(spdlog::level::trace);
    }
    ~LogCapture() {
        auto& sinks = m_logger->sinks();
        std::erase(sinks, m_sink);
        m_logger->set_level(m_level);
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every record as "level message", oldest first.
    [[nodiscard]] std::vector<std::string> lines() const { return m_sink->last_formatted(); }
    // How many records contain `text`.
    [[nodiscard]] std::size_t count(const std::string& text) const {
        std::size_t n = 0;
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

private:
    std::shared_ptr<spdlog::logger> m_logger;
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
    spdlog::level::level_enum m_level;
};

}  // namespace quorvel::scene
