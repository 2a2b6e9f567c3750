/*
 * Builds and saves the snapshot behind the `report` console command. execute_report reads the
 * issue text with report_issue, takes one reading of the target's clock as a ReportTime, has
 * report_text render the Markdown from the CommandTarget's scene, runtime and frame facts, then
 * passes that text to write_new_report. write_new_report creates the Reports folder if needed and
 * writes into a file name nobody holds yet. nearby_actors chooses and orders the actors for the
 * last section. The anonymous helpers format values and write through a descriptor that is closed
 * when it leaves scope.
 */
#include "game/app/console/report.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <iterator>
#include <limits>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "base/text.h"
#include "base/try.h"

namespace quorvel::game {

namespace {

namespace fs = std::filesystem;

// Only actors this close to the player are described.
constexpr float nearby_radius = 2048.0f;
// Divides the renderer's byte counts into mebibytes: 3,145,728 bytes prints as 3.00 MiB.
constexpr float bytes_per_mib = 1024.0f * 1024.0f;

// Either quote character can open a quoted issue; report_issue then requires the same character at
// the other end.
bool is_quote(char c) { return c == '"' || c == '\''; }

// Prints booleans as "true" and "false", so report fields read as the values they are.
std::string_view yes_no(bool value) { return value ? "true" : "false"; }

// "x, y, z" with one decimal each.
std::string triple(const glm::vec3& v) {
    // Each component is rounded to one decimal: (12.34, -0.06, 100) gives "12.3, -0.1, 100.0".
    return fmt::format("{:.1f}, {:.1f}, {:.1f}", v.x, v.y, v.z);
}

// Closes a file descriptor when it goes out of scope.
class FileDescriptor {
public:
    // Takes ownership of `fd`; a negative value (a failed open) is held but never closed.
    explicit FileDescriptor(int fd) : m_fd{fd} {}
    // Copying is deleted so two owners can never close one descriptor twice.
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // Lends the raw descriptor; ownership stays here and the descriptor still closes at scope end.
    [[nodiscard]] int get() const { return m_fd; }

private:
    int m_fd;
};

// Must run right after the failing call, before anything else can overwrite errno; the system
// category lets the message come from the OS.
std::error_code last_os_error() { return {errno, std::system_category()}; }

// Writes all of `text`; false with errno set on failure.
bool write_all(int fd, std::string_view text) {
    // write may take fewer bytes than offered, so the loop drops whatever was written and retries
    // the rest until nothing is left.
    while (!text.empty()) {
        const auto written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            // A signal interrupted the call before it wrote anything, so the same bytes are tried
            // again.
            if (errno == EINTR) continue;
            // errno is left as the failing write set it, for the caller's last_os_error.
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// One Markdown subsection per nearby actor: a heading with its name, index and distance, then one
// bullet line per fact.
void append_actor(std::string& out, const scene::SceneActor& actor, const NearbyActor& near) {
    auto line = std::back_inserter(out);
    fmt::format_to(line, "### `{}` (actor #{}, {:.1f} units)\n\n", actor.name, near.index,
                   near.distance);
    fmt::format_to(line, "- Identity: package `{}`, export index `{}`; class `{}`\n",
                   actor.object.package, actor.object.export_index, actor.class_name);
    fmt::format_to(line, "- Location: `{}`\n", triple(actor.location));
    fmt::format_to(line, "- Rotation (pitch, yaw, roll): `{}, {}, {}`\n", actor.rotation.pitch,
                   actor.rotation.yaw, actor.rotation.roll);
    fmt::format_to(line, "- Visual state: hidden=`{}`, draw type=`{}`, mesh=`{}`\n",
                   yes_no(actor.hidden), actor.draw_type, actor.mesh_name.value_or("None"));
    // The Animation line appears only for actors that have playback.
    if (actor.playback)
        fmt::format_to(line, "- Animation: `{}` phase `{:.3f}`, rate `{:.3f}`\n",
                       actor.playback->sequence, actor.playback->frame, actor.playback->rate);
    // Several diagnostics share one line: "a" and "b" give "- Diagnostics: a; b".
    if (actor.diagnostics.empty())
        out += "- Diagnostics: None\n";
    else
        fmt::format_to(line, "- Diagnostics: {}\n", fmt::join(actor.diagnostics, "; "));
}

}  // namespace

std::expected<std::string, Error> report_issue(std::string_view arguments) {
    // A lambda, so both empty cases below produce the same usage error.
    const auto usage = [] { return fail(failure::CommandUsage{"report <issue>"}); };
    auto issue = base::trim_unicode_white_space(arguments);
    if (issue.empty()) return usage();
    // Quoted whole means the first and last characters are the same quote: `"door stuck"` gives
    // `door stuck`, while `"door'` and a lone `"` (length 1) are unmatched.
    if (is_quote(issue.front())) {
        if (issue.size() < 2 || issue.back() != issue.front())
            return fail(failure::UnmatchedQuote{});
        // The quoted text is trimmed again, so `"   "` counts as nothing to say.
        issue = base::trim_unicode_white_space(issue.substr(1, issue.size() - 2));
        if (issue.empty()) return usage();
    } else if (is_quote(issue.back())) {
        return fail(failure::UnmatchedQuote{});
    }
    // Copied because `issue` still views the caller's argument buffer.
    return std::string{issue};
}

std::vector<NearbyActor> nearby_actors(std::span<const scene::SceneActor> actors,
                                       std::size_t player) {
    std::vector<NearbyActor> out;
    // An out-of-range player index gives an empty list, which report_text prints as "None".
    if (player >= actors.size()) return out;
    const glm::vec3 centre = actors[player].location;
    for (std::size_t i = 0; i < actors.size(); ++i) {
        // The player and actors whose names are blank or only white space never appear.
        if (i == player || base::trim_unicode_white_space(actors[i].name).empty()) continue;
        // Straight-line distance in world units between the two actor locations.
        const float distance = glm::length(actors[i].location - centre);
        // A distance that is not a number fails the test and is left out.
        if (distance <= nearby_radius) out.push_back({distance, i});
    }
    // Distances are never negative zero here, so the total order is the usual one; actors
    // at one distance stay in index order.
    std::stable_sort(out.begin(), out.end(), [](const NearbyActor& a, const NearbyActor& b) {
        return std::strong_order(a.distance, b.distance) < 0;
    });
    return out;
}

// Writes the sections in a fixed order: issue, game state, renderer, runtime context, mover trace,
// capability warnings, nearby entities.
std::string report_text(const CommandTarget& target, std::string_view issue, ReportTime time) {
    const auto& scene = target.scene;
    const auto& actors = scene.actors;
    const auto& runtime = target.runtime;
    const auto& facts = target.facts;
    std::string out;
    auto line = std::back_inserter(out);

    out += "# Quorvel gameplay report\n\n";
    // Nanoseconds are zero-padded to nine digits, so 5 s and 42 ns read "5.000000042".
    fmt::format_to(line, "Captured at Unix time `{}.{:09}`.\n\n", time.seconds, time.nanoseconds);

    out += "## Issue\n\n";
    // Each line of the issue becomes a Markdown quote line; "a\r\nb" gives "> a" and "> b", and a
    // trailing newline adds a final empty "> " line.
    for (std::size_t start = 0;;) {
        const auto end = issue.find('\n', start);
        auto text = issue.substr(start, end == std::string_view::npos ? end : end - start);
        // The \r of a CRLF pair is dropped only when a \n follows it.
        if (end != std::string_view::npos && text.ends_with('\r')) text.remove_suffix(1);
        fmt::format_to(line, "> {}\n", text);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }

    out += "\n## Game state\n\n";
    // Only the level file's name is shown, not its folder, after base::utf8_lossy.
    fmt::format_to(line, "- Level: `{}`\n", base::utf8_lossy(scene.map_path.filename().string()));
    // The player index can point outside the actor list; that case prints the index it was
    // missing.
    if (target.player_actor < actors.size()) {
        const auto& player = actors[target.player_actor];
        fmt::format_to(line, "- Player: `{}` (actor #{}, class `{}`)\n", player.name,
                       target.player_actor, player.class_name);
        fmt::format_to(line, "- Player location: `{}`\n", triple(player.location));
        fmt::format_to(line, "- Player rotation (pitch, yaw, roll): `{}, {}, {}`\n",
                       player.rotation.pitch, player.rotation.yaw, player.rotation.roll);
    } else {
        fmt::format_to(line, "- Player: missing actor #{}\n", target.player_actor);
    }
    const auto state = runtime.player_state_name();
    fmt::format_to(line, "- Player runtime state: `{}`\n", state.value_or("None"));
    fmt::format_to(line, "- Camera mode: `{}`\n", target.fly_mode ? "fly" : "play");
    fmt::format_to(line, "- Camera/view actor: #{}\n", target.camera_actor);
    const glm::vec3 eye = target.camera.position;
    // The camera position is in render coordinates; {-z, x, y} maps it back to world axes, so
    // render (2, 3, -1) prints as world "1.0, 2.0, 3.0".
    fmt::format_to(line, "- Camera location (world coordinates): `{}`\n",
                   triple({-eye.z, eye.x, eye.y}));
    // Camera angles are radians with four decimals, while actor rotations above print as stored.
    fmt::format_to(line,
                   "- Camera rotation (radians; yaw, pitch, roll): `{:.4f}, {:.4f}, {:.4f}`\n",
                   target.camera.yaw, target.camera.pitch, target.camera.roll);

    out += "\n## Renderer\n\n";
    const auto& settings = facts.renderer;
    fmt::format_to(line, "- Mode: `{}`\n", render::name(settings.mode));
    fmt::format_to(line, "- Tone mapper: `{}`\n", render::name(settings.tone_mapper));
    fmt::format_to(line, "- Ambient occlusion: `{}`\n", render::name(settings.ambient_occlusion));
    fmt::format_to(line, "- Anti-aliasing: `{}`\n", render::name(settings.antialiasing));
    fmt::format_to(line, "- Bloom: `{}`\n", yes_no(settings.bloom));
    fmt::format_to(line, "- CRT effect: `{}`\n", yes_no(settings.crt));
    fmt::format_to(line, "- Internal resolution: `{}x{}`\n", facts.internal_resolution.width,
                   facts.internal_resolution.height);
    fmt::format_to(line, "- Color depth: `{}`\n", name(facts.color_depth));
    fmt::format_to(line, "- Display brightness / contrast: `{:.3f} / {:.3f}`\n", facts.brightness,
                   facts.contrast);
    fmt::format_to(line, "- Draw calls: `{}`\n", facts.render_stats.draw_calls);
    // The renderer's third count is the lightmap atlas and lights it keeps on the GPU.
    fmt::format_to(line, "- Texture / lightmap memory: `{:.2f} MiB / {:.2f} MiB`\n",
                   static_cast<float>(facts.render_stats.texture_bytes) / bytes_per_mib,
                   static_cast<float>(facts.render_stats.gpu_bytes) / bytes_per_mib);
    fmt::format_to(line, "- Frame time: `{:.2f} ms`\n", facts.frame_time_ms);
    // Three indices make one triangle: 300 indices report 100 triangles.
    fmt::format_to(line, "- Scene triangles: `{}`\n", scene.render_scene.mesh.indices.size() / 3);

    out += "\n## Runtime context\n\n";
    const auto registered = runtime.actor_classes.size();
    const auto destroyed = runtime.destroyed_actors.size();
    // The subtraction is clamped because the counts are unsigned: 5 registered and 7 destroyed
    // report 0 rather than a wrapped value.
    fmt::format_to(line, "- Active actors: `{}`\n",
                   registered > destroyed ? registered - destroyed : 0);
    fmt::format_to(line, "- Deferred runtime calls: `{}`\n", facts.deferred_runtime_calls);
    // The last error prints without backticks, or "None" when there is none.
    fmt::format_to(line, "- Last error: {}\n", facts.last_error.value_or("None"));

    out += "\n## Mover trace\n\n";
    // No trace object means tracing is off; an empty trace means it is on but recorded nothing.
    if (!runtime.mover_trace) {
        out += "- Disabled; run `movertrace on` before reproducing.\n";
    } else if (runtime.mover_trace->empty()) {
        out += "- Enabled; no events captured.\n";
    } else {
        for (const auto& entry : *runtime.mover_trace) fmt::format_to(line, "- `{}`\n", entry);
    }

    out += "\n## Capability warnings seen so far\n\n";
    // Covers every actor in the scene, not only nearby ones, each diagnostic on its own line with
    // the actor's index.
    bool any_warning = false;
    for (std::size_t i = 0; i < actors.size(); ++i)
        for (const auto& diagnostic : actors[i].diagnostics) {
            fmt::format_to(line, "- Actor #{} `{}` (`{}`): {}\n", i, actors[i].name,
                           actors[i].class_name, diagnostic);
            any_warning = true;
        }
    if (!any_warning) out += "- None\n";

    out += "\n## Nearby named entities\n\n";
    // The radius prints as the integer 2048.
    fmt::format_to(line, "All named scene actors within `{}` world units of the player are "
                         "listed, nearest first.\n\n",
                   static_cast<int>(nearby_radius));
    const auto nearby = nearby_actors(actors, target.player_actor);
    if (nearby.empty()) out += "- None\n";
    // Each entry's index points back into `actors`, so the subsection describes that actor.
    for (const auto& near : nearby) append_actor(out, actors[near.index], near);
    return out;
}

std::expected<fs::path, Error> write_new_report(const fs::path& folder, ReportTime time,
                                                std::string_view text) {
    std::error_code error;
    // A folder that already exists is no error; only a failure to create it stops the write.
    fs::create_directories(folder, error);
    if (error) return fail(failure::ReportNotCreated{folder, error});
    // Seconds 12 and 5 ns give "report-12-000000005", then the file names
    // "report-12-000000005.md", "report-12-000000005-1.md" and so on.
    const auto base_name = fmt::format("report-{}-{:09}", time.seconds, time.nanoseconds);
    // The counter is 64-bit so incrementing past the 32-bit maximum ends the loop instead of
    // wrapping back to zero.
    for (std::uint64_t suffix = 0; suffix <= std::numeric_limits<std::uint32_t>::max();
         ++suffix) {
        const auto path = folder / (suffix == 0 ? fmt::format("{}.md", base_name)
                                                : fmt::format("{}-{}.md", base_name, suffix));
        // Created new or not at all: an existing report (or anything else of that name) is
        // never opened, nor a link followed.
        FileDescriptor file{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)};
        if (file.get() < 0) {
            // EEXIST only means the name is taken, so the next suffix is tried; any other open
            // error ends the attempt.
            if (errno == EEXIST) continue;
            return fail(failure::ReportNotCreated{path, last_os_error()});
        }
        // A failed write leaves the partly written file in place; the descriptor closes on return
        // either way.
        if (!write_all(file.get(), text))
            return fail(failure::ReportNotWritten{path, last_os_error()});
        return path;
    }
    return fail(failure::TooManyReports{});
}

CommandResult execute_report(CommandTarget& target, std::string_view arguments) {
    // A usage or quoting error ends the command before the clock is read or anything is written.
    const auto issue = QUORVEL_TRY(report_issue(arguments));
    // One reading of the clock names the file and dates the text.
    const auto since_epoch = target.now().time_since_epoch();
    // A clock set before 1970 is refused, so no negative seconds or nanoseconds reach the file
    // name.
    if (since_epoch.count() < 0) return fail(failure::ClockBeforeEpoch{});
    // For a non-negative count, truncation leaves a remainder in [0, 1e9) that fits 32 bits:
    // 12.000000005 s becomes seconds 12 and nanoseconds 5.
    const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch);
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(nanoseconds);
    const ReportTime time{seconds.count(),
                          static_cast<std::uint32_t>((nanoseconds - seconds).count())};
    const auto text = report_text(target, issue, time);
    // Reports go into `Reports` inside the console's settings directory.
    const auto path = QUORVEL_TRY(write_new_report(target.console.settings_dir() / "Reports",
                                                   time, text));
    // The reply shows the full path that was actually written, suffix included.
    return fmt::format("saved report to {}", path.string());
}

}  // namespace quorvel::game
