/*
 * Keeps every named spdlog logger made through logger() in one registry and decides where its
 * records go. Until install_log_outputs runs, each logger writes to one shared stderr sink at
 * error level. After it, each logger gets every installed output, each wrapped in a FilteredSink
 * that applies that output's LogFilter, and the logger's level becomes the loosest of those
 * thresholds. restore_default_log_outputs flushes and removes the outputs again; both calls
 * reattach every logger already made.
 */
#include "base/log.h"

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <mutex>
#include <optional>

#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "base/ascii.h"

namespace quorvel::base {

namespace {

using Level = spdlog::level::level_enum;

// Passes on the records its filter lets through for the record's own logger.
class FilteredSink final : public spdlog::sinks::sink {
public:
    FilteredSink(std::shared_ptr<spdlog::sinks::sink> inner, LogFilter filter)
        : m_inner{std::move(inner)}, m_filter{std::move(filter)} {}

    // The logger's level is only the loosest threshold over all outputs, so each output checks its
    // own filter again for the record's logger name.
    void log(const spdlog::details::log_msg& msg) override {
        const std::string_view target{msg.logger_name.data(), msg.logger_name.size()};
        if (m_filter.passes(target, msg.level)) m_inner->log(msg);
    }
    void flush() override { m_inner->flush(); }
    void set_pattern(const std::string& pattern) override { m_inner->set_pattern(pattern); }
    void set_formatter(std::unique_ptr<spdlog::formatter> formatter) override {
        m_inner->set_formatter(std::move(formatter));
    }

    [[nodiscard]] const LogFilter& filter() const { return m_filter; }

private:
    std::shared_ptr<spdlog::sinks::sink> m_inner;
    LogFilter m_filter;
};

class FileDescriptorSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // The sink owns fd from here on and closes it when destroyed.
    explicit FileDescriptorSink(int fd) : m_fd{fd} {}
    ~FileDescriptorSink() override {
        if (m_fd >= 0) ::close(m_fd);
    }

private:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        const char* data = formatted.data();
        std::size_t left = formatted.size();
        // write may put only part of the buffer, so the loop continues from where it stopped.
        while (left > 0) {
            const ssize_t put = ::write(m_fd, data, left);
            if (put < 0) {
                if (errno == EINTR) continue;
                return;  // a log that cannot be written is dropped, never a failure of the caller
            }
            data += put;
            left -= static_cast<std::size_t>(put);
        }
    }
    void flush_() override {}

    int m_fd;
};

// Every logger made here and the outputs they write through. One lock orders creation,
// installation and restoring.
struct Registry {
    std::mutex mutex;
    std::vector<std::shared_ptr<spdlog::logger>> loggers;
    std::vector<std::shared_ptr<FilteredSink>> outputs;  // empty: the default
    std::shared_ptr<spdlog::sinks::sink> default_sink =
        std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
};

Registry& registry() {
    static Registry r;
    return r;
}

// The sinks and level a logger of `name` gets now. Caller holds the registry's lock.
void attach(Registry& r, spdlog::logger& logger) {
    auto& sinks = logger.sinks();
    sinks.clear();
    if (r.outputs.empty()) {
        sinks.push_back(r.default_sink);
        logger.set_level(Level::err);
        return;
    }
    // Levels order from trace up to off, so starting at off and taking the minimum gives the
    // loosest threshold: outputs at warn and debug for this logger give debug.
    Level level = Level::off;
    for (const auto& output : r.outputs) {
        sinks.push_back(output);
        level = std::min(level, output->filter().threshold(logger.name()));
    }
    logger.set_level(level);
}

std::optional<Level> parse_level(std::string_view text) {
    constexpr std::pair<std::string_view, Level> names[] = {
        {"trace", Level::trace}, {"debug", Level::debug}, {"info", Level::info},
        {"warn", Level::warn},   {"error", Level::err},   {"off", Level::off},
    };
    for (const auto& [name, level] : names)
        if (ascii_iequals(text, name)) return level;
    return std::nullopt;
}

std::string_view trim_blanks(std::string_view text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

bool covers(std::string_view target, std::string_view name) {
    // A target covers a logger name equal to it or continuing it after "::": "audio" covers
    // "audio" and "audio::mixer" but not "audiox".
    return name.starts_with(target) &&
           (name.size() == target.size() || name.substr(target.size()).starts_with("::"));
}

bool needs_quotes(std::string_view value) {
    return value.empty() || std::any_of(value.begin(), value.end(), [](char c) {
               const auto byte = static_cast<unsigned char>(c);
               return byte <= 0x20 || byte == 0x7f || c == '"' || c == '\\' || c == '=';
           });
}

}  // namespace

std::shared_ptr<spdlog::logger> logger(std::string_view name) {
    auto& r = registry();
    const std::lock_guard lock{r.mutex};
    const std::string key{name};
    // A logger already registered under the name is returned as it is, so each name gets one
    // logger.
    if (auto existing = spdlog::get(key)) return existing;
    auto created = std::make_shared<spdlog::logger>(key);
    // The logger is attached under the lock before it is registered, and it is kept in the
    // registry so later installs and restores reattach it.
    attach(r, *created);
    spdlog::register_logger(created);
    r.loggers.push_back(created);
    return created;
}

LogFilter LogFilter::parse(std::string_view directives, Level default_level) {
    LogFilter filter{default_level};
    while (!directives.empty()) {
        const auto comma = directives.find(',');
        const auto directive = trim_blanks(directives.substr(0, comma));
        directives = comma == std::string_view::npos ? std::string_view{}
                                                     : directives.substr(comma + 1);
        const auto equals = directive.find('=');
        if (equals == std::string_view::npos) {
            // A bare level sets the default, and unreadable directives are skipped. Example:
            // "warn, audio=debug,audio::mixer=off" gives default warn, audio at debug and
            // audio::mixer off.
            if (const auto level = parse_level(directive)) filter.m_default = *level;
            continue;
        }
        const auto target = trim_blanks(directive.substr(0, equals));
        const auto level = parse_level(trim_blanks(directive.substr(equals + 1)));
        if (target.empty() || !level) continue;
        filter.set(std::string{target}, *level);
    }
    return filter;
}

LogFilter& LogFilter::set(std::string target, Level level) {
    const auto same = std::find_if(m_targets.begin(), m_targets.end(),
                                   [&](const auto& entry) { return entry.first == target; });
    // Targets match exactly and case-sensitively; a repeated target replaces its level, so the
    // last directive for it wins.
    if (same != m_targets.end())
        same->second = level;
    else
        m_targets.emplace_back(std::move(target), level);
    return *this;
}

Level LogFilter::threshold(std::string_view target) const {
    Level level = m_default;
    std::size_t best = 0;
    bool matched = false;
    for (const auto& [name, entry_level] : m_targets) {
        // The longest covering target wins; with the filter from parse's example,
        // "audio::mixer::voice" is off, "audio::net" is debug and "video" falls to warn.
        if (!covers(name, target) || (matched && name.size() < best)) continue;
        level = entry_level;
        best = name.size();
        matched = true;
    }
    return level;
}

bool LogFilter::passes(std::string_view target, Level level) const {
    const Level threshold_level = threshold(target);
    // A target set to off passes no record; otherwise a record passes when it is at or above its
    // threshold.
    return threshold_level != Level::off && level >= threshold_level;
}

bool install_log_outputs(std::vector<LogOutput> outputs) {
    auto& r = registry();
    const std::lock_guard lock{r.mutex};
    // Outputs can be installed only once until they are restored, and an empty list is refused;
    // both cases return false and change nothing.
    if (!r.outputs.empty() || outputs.empty()) return false;
    for (auto& output : outputs)
        r.outputs.push_back(
            std::make_shared<FilteredSink>(std::move(output.sink), std::move(output.filter)));
    for (const auto& logger : r.loggers) attach(r, *logger);
    return true;
}

void restore_default_log_outputs() {
    auto& r = registry();
    const std::lock_guard lock{r.mutex};
    // Outputs are flushed before they are dropped, so records they still hold are written out.
    for (const auto& output : r.outputs) output->flush();
    r.outputs.clear();
    for (const auto& logger : r.loggers) attach(r, *logger);
}

std::shared_ptr<spdlog::sinks::sink> file_descriptor_sink(int fd) {
    return std::make_shared<FileDescriptorSink>(fd);
}

std::string log_record(std::string_view message, std::initializer_list<LogField> fields) {
    std::string out{message};
    for (const auto& field : fields) {
        // Values that are empty or hold blanks, control bytes, quotes, backslashes or '=' are
        // quoted and escaped by fmt's {:?}, so each field stays one key=value pair: a path field
        // "a b" gives opened path="a b".
        if (needs_quotes(field.value))
            fmt::format_to(std::back_inserter(out), " {}={:?}", field.name, field.value);
        else
            fmt::format_to(std::back_inserter(out), " {}={}", field.name, field.value);
    }
    return out;
}

}  // namespace quorvel::base
