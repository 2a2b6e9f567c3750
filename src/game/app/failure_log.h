#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace quorvel::game {

// Writes a level's soft failures to the log without flooding it when one repeats every frame
// (a lost device, a failing paint). A text is written when it starts: when it differs from the
// text recorded before it, or has not come for a second. It is never written more than once a
// second; the occurrences not written are counted, and the count goes out with the text's next
// line, or on a line of its own once the text has not come for a second (it stopped) or the
// log ends. A counted line reads "<text> (repeated <n> more times)": n occurrences since the
// text's last line. Main thread only.
class FailureLog {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(std::string_view line)>;

    // Writes to the game's log as WARN lines.
    FailureLog();
    explicit FailureLog(Writer write) : m_write{std::move(write)} {}
    FailureLog(const FailureLog&) = delete;
    FailureLog& operator=(const FailureLog&) = delete;
    // Writes the counts still pending.
    ~FailureLog() { flush(); }

    // One soft failure at `now`.
    void record(std::string_view text, Clock::time_point now);
    // Writes the counts of the texts that have not come for a second; once a frame.
    void expire(Clock::time_point now);
    // Writes every pending count and forgets all texts.
    void flush();

private:
    struct Seen {
        Clock::time_point written_at;
        Clock::time_point seen_at;
        std::uint64_t unwritten = 0;
    };
    void write_count(std::string_view text, std::uint64_t count);

    Writer m_write;
    std::string m_last;
    std::map<std::string, Seen, std::less<>> m_seen;
};

}  // namespace quorvel::game
