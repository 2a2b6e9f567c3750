/*
 * Sets up the game's diagnostic logging: a terminal output and a new per-run log file in the
 * settings folder's Logs directory. The terminal output's filter and colour come from the
 * environment, and the file's name comes from the millisecond of the clock reading.
 * start_game_logging finds the settings directory and passes it to start_game_logging_in, which
 * takes the directory, terminal setup and clock reading as arguments. The folder is made first,
 * then the file, then both outputs are installed, so any earlier failure returns before logging
 * changes.
 */
#include "game/app/logging.h"

#include <cerrno>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "base/log.h"
#include "base/text.h"
#include "base/try.h"
#include "package/settings.h"

namespace quorvel::game {

namespace {

namespace fs = std::filesystem;

// Runs started within one millisecond take numbered names; past this many the folder is
// taken to be unusable rather than searched on.
constexpr int max_log_name_tries = 1000;

// The colour flag forces escape codes on or off rather than leaving the choice to terminal
// detection.
std::shared_ptr<spdlog::sinks::sink> standard_output(bool colour) {
    return std::make_shared<spdlog::sinks::stdout_color_sink_mt>(
        colour ? spdlog::color_mode::always : spdlog::color_mode::never);
}

// Creates the first free log file name of the millisecond; the descriptor and its path.
std::expected<std::pair<int, fs::path>, Error> create_log_file(const fs::path& folder,
                                                               std::uint64_t millis) {
    // Kept apart from the loop's names so the final error can report the plain name.
    const auto first = folder / fmt::format("quorvel-game-{}.log", millis);
    for (int n = 0; n < max_log_name_tries; ++n) {
        auto path = n == 0 ? first : folder / fmt::format("quorvel-game-{}-{}.log", millis, n);
        // O_EXCL makes the existence check and creation one step, so two runs in one millisecond
        // cannot open the same file. With millis 5000, the names tried are quorvel-game-5000.log,
        // then quorvel-game-5000-1.log, and so on.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return std::pair{fd, std::move(path)};
        // Any error other than an existing name, such as a permission error, ends the search at
        // once with that errno.
        if (errno != EEXIST)
            return fail(failure::LogFile{std::move(path), {errno, std::generic_category()}});
    }
    // Reached only when all 1000 names exist.
    return fail(failure::LogFile{first, std::make_error_code(std::errc::file_exists)});
}

}  // namespace

// Invalid UTF-8 in NO_COLOR counts as absent, so colour stays on for it just as for an unset or
// empty variable.
bool colour_wanted(const char* no_color) {
    return no_color == nullptr || *no_color == '\0' || !base::is_valid_utf8(no_color);
}

TerminalLog terminal_log_from_environment() {
    TerminalLog out;
    // The string_view is copied into a std::string because getenv needs a null-terminated name.
    if (const char* filter = std::getenv(std::string{log_filter_variable}.c_str()))
        out.filter = filter;
    out.colour = colour_wanted(std::getenv("NO_COLOR"));
    return out;
}

std::expected<std::uint64_t, Error> log_timestamp(std::chrono::system_clock::time_point now) {
    const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
        now.time_since_epoch());
    // A reading a fraction of a millisecond before the epoch truncates to 0 but is still
    // before it.
    if (now.time_since_epoch().count() < 0) return fail(failure::ClockBeforeEpoch{});
    // The count is non-negative here, so the cast keeps its value.
    return static_cast<std::uint64_t>(since.count());
}

std::expected<fs::path, Error> start_game_logging_in(const fs::path& settings_dir,
                                                     TerminalLog terminal,
                                                     std::chrono::system_clock::time_point now) {
    const auto folder = settings_dir / "Logs";
    std::error_code error;
    // The error_code overload reports failure without throwing; a folder that already exists is
    // not an error.
    fs::create_directories(folder, error);
    if (error) return fail(failure::LogsFolder{folder, error});

    const auto millis = QUORVEL_TRY(log_timestamp(now));
    auto [fd, path] = QUORVEL_TRY(create_log_file(folder, millis));

    base::LogFilter file_filter{spdlog::level::info};
    file_filter.set(std::string{mp3_decoder_target}, spdlog::level::off);
    // An unset variable parses as empty text, which leaves only the err default.
    auto terminal_filter = base::LogFilter::parse(terminal.filter.value_or(""),
                                                  spdlog::level::err);
    // A supplied sink replaces standard output, and the colour flag then goes unused.
    auto terminal_sink =
        terminal.sink ? std::move(terminal.sink) : standard_output(terminal.colour);
    std::vector<base::LogOutput> outputs;
    outputs.push_back({std::move(terminal_sink), std::move(terminal_filter)});
    outputs.push_back({base::file_descriptor_sink(fd), std::move(file_filter)});
    if (!base::install_log_outputs(std::move(outputs))) return fail(failure::LoggingInstall{});

    // Written through the outputs just installed, so it is the file's first record. It reaches the
    // terminal only if that filter lets INFO through.
    base::logger(game_target)
        ->info("{}", base::log_record("logging game diagnostics", {{"path", path.string()}}));
    return path;
}

std::expected<fs::path, Error> start_game_logging() {
    auto settings = package::settings_dir();
    if (!settings) return fail(failure::SettingsDirectory{std::move(settings.error())});
    return start_game_logging_in(*settings, terminal_log_from_environment(),
                                 std::chrono::system_clock::now());
}

}  // namespace quorvel::game
