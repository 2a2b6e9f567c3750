#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace quorvel::base {

// The logger of one module, named after it ("quorvel_scene::loader"), created on first use
// and shared by every later call with the same name. Never the default logger. It writes
// through the installed outputs (install_log_outputs), or else errors only to standard error.
[[nodiscard]] std::shared_ptr<spdlog::logger> logger(std::string_view name);

// Which records of which targets (logger names) one output lets through: a threshold level per
// target, the most specific target wins. A target covers itself and the targets below it
// ("quorvel_scene" covers "quorvel_scene::loader", not "quorvel_scenery").
class LogFilter {
public:
    explicit LogFilter(spdlog::level::level_enum default_level) : m_default{default_level} {}

    // Directives separated by commas, each "level" (the default for every target) or
    // "target=level"; levels are trace, debug, info, warn, error and off in any ASCII case,
    // blanks around parts are ignored, a later directive for the same target wins. A
    // directive that does not read that way is skipped; nothing else changes the default.
    [[nodiscard]] static LogFilter parse(std::string_view directives,
                                         spdlog::level::level_enum default_level);

    // Sets the threshold of a target and everything below it (`off` silences them).
    LogFilter& set(std::string target, spdlog::level::level_enum level);

    // The least severe level that passes for the target: `off` when nothing does.
    [[nodiscard]] spdlog::level::level_enum threshold(std::string_view target) const;
    [[nodiscard]] bool passes(std::string_view target, spdlog::level::level_enum level) const;

private:
    spdlog::level::level_enum m_default;
    std::vector<std::pair<std::string, spdlog::level::level_enum>> m_targets;
};

// One place records go to, with its own filter.
struct LogOutput {
    std::shared_ptr<spdlog::sinks::sink> sink;
    LogFilter filter;
};

// Makes every logger, those made so far and those made later, write through exactly these
// outputs, each record passing each output's filter on its own; a logger's level becomes the
// most verbose level any output accepts for it, so nothing is formatted that no output wants.
// Returns false, changing nothing, while outputs are already installed. Call before other
// threads log.
[[nodiscard]] bool install_log_outputs(std::vector<LogOutput> outputs);

// Takes the installed outputs away again (flushing them): every logger is back to errors
// only on standard error. For tests that install outputs.
void restore_default_log_outputs();

// A sink that writes each formatted record with one write(2) to a file descriptor it owns
// and closes, under a lock: records of different threads never interleave, and each is in the
// file, not in a buffer, once the logging call returns.
[[nodiscard]] std::shared_ptr<spdlog::sinks::sink> file_descriptor_sink(int fd);

// One named value of a log record.
struct LogField {
    std::string_view name;
    std::string value;
};

// A record's text: the message, then " name=value" per field. A value that is empty or holds
// a blank, a quote, a backslash, "=" or a control character is written as a quoted, escaped
// string ("a \"b\"\n"), so every field reads back unambiguously.
[[nodiscard]] std::string log_record(std::string_view message,
                                     std::initializer_list<LogField> fields);

}  // namespace quorvel::base
