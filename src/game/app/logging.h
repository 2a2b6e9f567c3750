#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/sinks/sink.h>

#include "game/error.h"

namespace quorvel::game {

// The environment variable whose directives filter the terminal's log records (see
// base::LogFilter::parse for the syntax); unset, only errors reach the terminal.
inline constexpr std::string_view log_filter_variable = "QUORVEL_LOG";

// The target the audio library's MPEG decoding logs under: its frame-by-frame chatter stays
// out of the log file whatever the terminal's filter says.
inline constexpr std::string_view mp3_decoder_target = "quorvel_audio::mp3";

// The game's own log target.
inline constexpr std::string_view game_target = "quorvel_game";

// How the terminal output is set up, as read from the environment.
struct TerminalLog {
    std::optional<std::string> filter;  // the filter variable's value; none when unset
    bool colour = true;
    // Where terminal records go; none means standard output. Tests put their own sink here.
    std::shared_ptr<spdlog::sinks::sink> sink;
};

// Reads the filter variable and NO_COLOR: colour codes stay on unless NO_COLOR holds
// non-empty UTF-8 text.
[[nodiscard]] TerminalLog terminal_log_from_environment();
[[nodiscard]] bool colour_wanted(const char* no_color);

// Milliseconds since the Unix epoch of a wall-clock reading. Errors: ClockBeforeEpoch.
[[nodiscard]] std::expected<std::uint64_t, Error> log_timestamp(
    std::chrono::system_clock::time_point now);

// Starts the diagnostic log of one run in `settings_dir`: creates `Logs` (with missing
// parents), creates `Logs/quorvel-game-<ms>.log` as a new file (when a run of the same
// millisecond holds that name, `quorvel-game-<ms>-<n>.log` with the first free n), installs
// the terminal and the file as the outputs of every logger (the file takes INFO and above of
// every target but the MP3 decoder's) and logs "logging game diagnostics". Returns the log
// file's path. Errors: LogsFolder, ClockBeforeEpoch, LogFile, LoggingInstall (outputs are
// installed already).
[[nodiscard]] std::expected<std::filesystem::path, Error> start_game_logging_in(
    const std::filesystem::path& settings_dir, TerminalLog terminal,
    std::chrono::system_clock::time_point now);

// The same in the user's settings directory, with the terminal set up from the environment
// and the clock read now. Errors: SettingsDirectory, and those above.
[[nodiscard]] std::expected<std::filesystem::path, Error> start_game_logging();

}  // namespace quorvel::game
