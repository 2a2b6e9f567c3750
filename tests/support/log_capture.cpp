/*
 * Hooks a ring-buffer sink of up to 4096 messages, formatted as bare text, onto a named logger and
 * lowers the logger's level when needed. The destructor removes that sink and restores the saved
 * level.
 */
#include "support/log_capture.h"

#include <algorithm>

#include "base/log.h"

namespace quorvel::support {

LogCapture::LogCapture(std::string_view logger_name, spdlog::level::level_enum level)
    : m_logger{base::logger(logger_name)},
      m_sink{std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(4096)},
      m_level{m_logger->level()} {
    m_sink->set_pattern("%v");
    m_sink->set_level(level);
    m_logger->sinks().push_back(m_sink);
    // Lower spdlog levels let more through, so min keeps an info logger at info when capturing
    // warn.
    m_logger->set_level(std::min(level, m_level));
}

LogCapture::~LogCapture() {
    auto& sinks = m_logger->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
    m_logger->set_level(m_level);
}

std::vector<std::string> LogCapture::messages() const { return m_sink->last_formatted(); }

std::size_t LogCapture::count(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& message : messages())
        if (message.starts_with(prefix)) ++n;
    return n;
}

}  // namespace quorvel::support
