#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/app/console/commands.h"
#include "game/error.h"
#include "scene/actor/actors.h"

namespace quorvel::game {

// A gameplay report is a Markdown snapshot of the running game that a tester attaches to a
// problem report: the issue in the tester's words, the level, player and camera, the renderer
// and the last frame, the world's counters, the mover trace, the actors' capability warnings
// and the named actors near the player. Reports are only read from the game and never replace
// a file.

// When a report was captured: whole seconds and nanoseconds since the Unix epoch.
struct ReportTime {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;
};

// The `report <issue>` command: writes the report into `Reports` of the settings directory
// under a fresh name and replies "saved report to <path>". Errors: CommandUsage,
// UnmatchedQuote, ClockBeforeEpoch, and those of write_new_report.
[[nodiscard]] CommandResult execute_report(CommandTarget& target, std::string_view arguments);

// The issue text of the command's arguments: trimmed, and unquoted when quoted whole. Errors:
// CommandUsage (nothing to say), UnmatchedQuote.
[[nodiscard]] std::expected<std::string, Error> report_issue(std::string_view arguments);

// The report's whole text.
[[nodiscard]] std::string report_text(const CommandTarget& target, std::string_view issue,
                                      ReportTime time);

// A named scene actor near the player, `distance` world units away.
struct NearbyActor {
    float distance = 0.0f;
    std::size_t index = 0;
};

// The named actors (a name that is not blank) other than the player within 2048 world units of
// the player, nearest first, ties by index; none when the player is not in the scene.
[[nodiscard]] std::vector<NearbyActor> nearby_actors(std::span<const scene::SceneActor> actors,
                                                     std::size_t player);

// Writes `text` as a new file "report-<seconds>-<nanoseconds, 9 digits>[-<n>].md" in `folder`
// (created with its parents when missing), taking the first suffix n (none, 1, 2, ...) whose
// name is free; an existing file is never touched. Returns the path written. Errors:
// ReportNotCreated (the folder or the file), ReportNotWritten (the file stays as far as it was
// written), TooManyReports.
[[nodiscard]] std::expected<std::filesystem::path, Error> write_new_report(
    const std::filesystem::path& folder, ReportTime time, std::string_view text);

}  // namespace quorvel::game
