/*
 * Limits repeated failure lines by keeping, for each distinct text, when it was last written, when
 * it was last seen and how many sightings went unwritten. record updates or creates that entry and
 * then calls expire, which writes the pending count of each text that has been silent for a second
 * and drops it; flush does the same for every text at once.
 */
#include "game/app/failure_log.h"

#include <fmt/format.h>

#include "base/log.h"

namespace quorvel::game {

namespace {

// The least time between two lines of one text.
constexpr std::chrono::seconds quiet_period{1};

}  // namespace

FailureLog::FailureLog()
    : m_write{[](std::string_view line) {
          base::logger("quorvel_game::app")->warn("{}", line);
      }} {}

void FailureLog::write_count(std::string_view text, std::uint64_t count) {
    m_write(fmt::format("{} (repeated {} more {})", text, count, count == 1 ? "time" : "times"));
}

void FailureLog::record(std::string_view text, Clock::time_point now) {
    const bool repeat = text == m_last;
    m_last = text;
    if (const auto found = m_seen.find(text); found == m_seen.end()) {
        m_write(text);
        m_seen.emplace(std::string{text}, Seen{now, now, 0});
    } else {
        auto& seen = found->second;
        // A text that keeps coming is one failure: its count waits for its end.
        const bool running = repeat && now - seen.seen_at < quiet_period;
        seen.seen_at = now;
        if (running || now - seen.written_at < quiet_period) {
            ++seen.unwritten;
        } else {
            // The + 1 includes this occurrence: 3 held back plus this one read "(repeated 4 more
            // times)".
            if (seen.unwritten > 0)
                write_count(text, seen.unwritten + 1);
            else
                m_write(text);
            seen.written_at = now;
            seen.unwritten = 0;
        }
    }
    expire(now);
}

void FailureLog::expire(Clock::time_point now) {
    for (auto it = m_seen.begin(); it != m_seen.end();) {
        if (now - it->second.seen_at < quiet_period) {
            ++it;
            continue;
        }
        if (it->second.unwritten > 0) write_count(it->first, it->second.unwritten);
        it = m_seen.erase(it);
    }
}

void FailureLog::flush() {
    for (const auto& [text, seen] : m_seen)
        if (seen.unwritten > 0) write_count(text, seen.unwritten);
    m_seen.clear();
    m_last.clear();
}

}  // namespace quorvel::game
