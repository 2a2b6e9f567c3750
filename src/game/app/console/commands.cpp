/*
 * Runs the developer console's commands. A typed line is split into a first word and its
 * arguments, the word is matched without regard to ASCII case against a fixed table, and that
 * entry's function receives the frame's CommandTarget. Commands mostly flip the target's
 * referenced flags (fly_mode, scene_dirty, queued_level) or call into the world and engine
 * console, and leave the rest to the frame. run_queued_commands drains the DeveloperConsole's
 * queue and hands each result back to it. resolve_level turns a typed level name into a stored map
 * path from the current map's Maps folder.
 */
#include "game/app/console/commands.h"

#include <array>
#include <numbers>
#include <utility>

#include <fmt/format.h>
#include <glm/vec3.hpp>

#include "base/ascii.h"
#include "base/text.h"
#include "game/app/console/developer_console.h"
#include "game/app/console/report.h"
#include "game/app/graphics.h"
#include "scene/runtime/actions.h"

namespace quorvel::game {

namespace {

namespace fs = std::filesystem;

constexpr float degrees_to_radians = std::numbers::pi_v<float> / 180.0f;

// The usage error of a command that takes no arguments, when it was given some.
std::expected<void, Error> no_arguments(std::string_view arguments, std::string_view usage) {
    if (!arguments.empty()) return fail(failure::CommandUsage{std::string{usage}});
    return {};
}

// The usage is left-aligned in 16 columns, so "load <level>" (12 characters) gets 4 spaces of
// padding before the separating space; "movertrace <on|off>" (19) is longer and is not cut.
std::string help_line(const Command& command) {
    return fmt::format("{:<16} {}", command.usage, command.summary);
}

CommandResult fly(CommandTarget& target, std::string_view arguments) {
    QUORVEL_TRY(no_arguments(arguments, "fly"));
    target.fly_mode = true;
    return "Fly camera enabled.";
}

// With no argument it lists every command, one per line. "help load" describes one command, and
// "help load x" fails with the extra text "x".
CommandResult help(CommandTarget&, std::string_view arguments) {
    if (arguments.empty()) {
        std::string out;
        for (const auto& command : developer_commands()) {
            if (!out.empty()) out += '\n';
            out += help_line(command);
        }
        return out;
    }
    const auto [word, rest] = parse_invocation(arguments);
    if (!rest.empty()) return fail(failure::HelpExtraInput{std::string{rest}});
    if (const auto* command = find_command(word)) return help_line(*command);
    return fail(failure::UnknownHelpTopic{std::string{word}});
}

CommandResult here(CommandTarget& target, std::string_view arguments) {
    QUORVEL_TRY(no_arguments(arguments, "here"));
    if (!target.fly_mode) return fail(failure::NeedsFlyMode{});
    const glm::vec3 eye = target.camera.position;
    // The fly camera's eye is mapped onto world axes as (-z, x, y), so an eye at (1, 2, 3) puts
    // the player at (-3, 1, 2).
    auto placed = target.runtime.place_actor(target.player_actor, {-eye.z, eye.x, eye.y});
    if (!placed) return fail(failure::World{std::move(placed.error())});
    // The world answered without error but did not place the actor; its actions are applied only
    // when placement succeeded. Success returns an empty reply, which adds no console line.
    if (!placed->first) return fail(failure::PlayerNotPlaced{});
    target.apply_actions(std::move(placed->second));
    return std::string{};
}

CommandResult load(CommandTarget& target, std::string_view arguments) {
    auto path = QUORVEL_TRY(resolve_level(target.scene.map_path, target.scene.map_paths,
                                          arguments));
    // The file name is checked as UTF-8 before it is queued and echoed. The level itself loads at
    // the start of the next frame, not here.
    auto file_name = path.filename().string();
    if (!base::is_valid_utf8(file_name)) return fail(failure::LevelNameInvalid{});
    target.queued_level = std::move(path);
    return fmt::format("Loading {}.", file_name);
}

CommandResult movertrace(CommandTarget& target, std::string_view arguments) {
    // Arguments arrive trimmed, so only "on" or "off" in any ASCII case passes; "on off" fails
    // with the usage.
    const auto setting = base::ascii_lower(arguments);
    if (setting != "on" && setting != "off")
        return fail(failure::CommandUsage{"movertrace <on|off>"});
    const bool on = setting == "on";
    target.runtime.set_mover_trace_enabled(on);
    return fmt::format("Mover trace {}.", on ? "enabled" : "disabled");
}

CommandResult play(CommandTarget& target, std::string_view arguments) {
    QUORVEL_TRY(no_arguments(arguments, "play"));
    // Outside fly mode this does nothing and gives no reply.
    if (!target.fly_mode) return std::string{};
    // The player's index is checked before the actors are indexed, since the scene may no longer
    // hold it.
    if (target.player_actor >= target.scene.actors.size())
        return fail(failure::PlayerLeftScene{});
    const auto& player = target.scene.actors[target.player_actor];
    auto view = target.runtime.player_view(
        scene::world_vector(player.location),
        {player.rotation.pitch, player.rotation.yaw, player.rotation.roll});
    if (!view) return fail(failure::World{std::move(view.error())});
    // The view's actions are applied before the camera is aimed. fly_mode is cleared only at the
    // end, so any failure above leaves the fly camera in place.
    target.apply_actions(std::move(view->actions));
    const map::Rotator rotation{view->rotation.pitch, view->rotation.yaw, view->rotation.roll};
    target.camera_actor = view->view_actor;
    aim_camera(target.camera, {view->location.x, view->location.y, view->location.z}, rotation,
               view->fov_angle * degrees_to_radians * 0.5f, target.window_size);
    if (target.scene.update_sprite_billboards(rotation)) target.scene_dirty = true;
    target.fly_mode = false;
    return std::string{};
}

CommandResult reset(CommandTarget& target, std::string_view arguments) {
    QUORVEL_TRY(no_arguments(arguments, "reset"));
    // Queuing the map that is already loaded restarts it from the start of the next frame.
    target.queued_level = target.scene.map_path;
    return std::string{};
}

CommandResult respawn(CommandTarget& target, std::string_view arguments) {
    QUORVEL_TRY(no_arguments(arguments, "respawn"));
    // Slot 3, for example, becomes the engine console line "open save3.usa", issued as the player
    // actor with the class name "PlayerPawn"; an unhandled reply means nothing was queued.
    if (!target.current_slot) return fail(failure::NoSavePoint{});
    const auto reply = target.console.console_command(
        target.player_actor, "PlayerPawn", fmt::format("open save{}.usa", *target.current_slot));
    if (!reply.handled) return fail(failure::RespawnNotQueued{});
    return "Respawning from the latest save point.";
}

// The table's order is the order help lists. find_command returns pointers into this static array,
// so they stay valid for the whole run.
constexpr std::array commands{
    Command{"fly", "fly", "Enter no-clip fly camera mode.", &fly},
    Command{"help", "help [command]", "List commands or describe one command.", &help},
    Command{"here", "here", "Move the player to the current fly camera position.", &here},
    Command{"load", "load <level>", "Load a level from the installed Maps directory.", &load},
    Command{"movertrace", "movertrace <on|off>",
            "Capture moving-brush collision decisions in gameplay reports.", &movertrace},
    Command{"play", "play", "Return from the fly camera to the player camera.", &play},
    Command{"report", "report <issue>", "Write a compact gameplay and capability-debug report.",
            &execute_report},
    Command{"reset", "reset", "Restart the current level from the beginning.", &reset},
    Command{"respawn", "respawn", "Respawn from the latest save point in this level.", &respawn},
};

}  // namespace

std::span<const Command> developer_commands() { return commands; }

// "  load  Foo  " gives word "load" and arguments "Foo"; a line with no inner white space gives
// empty arguments. Both views point into `line`, which must outlive them.
Invocation parse_invocation(std::string_view line) {
    const auto text = base::trim_unicode_white_space(line);
    const auto gap = base::find_unicode_white_space(text);
    if (gap == std::string_view::npos) return {text, {}};
    return {text.substr(0, gap), base::trim_unicode_white_space(text.substr(gap))};
}

// A linear scan that takes the first whole-name match, so "fl" matches nothing; an empty word
// matches nothing either.
const Command* find_command(std::string_view word) {
    for (const auto& command : commands)
        if (base::ascii_iequals(command.name, word)) return &command;
    return nullptr;
}

// An empty or blank line reaches find_command as an empty word and fails as an unknown command.
CommandResult run_command(CommandTarget& target, std::string_view line) {
    const auto [word, arguments] = parse_invocation(line);
    const auto* command = find_command(word);
    if (!command) return fail(failure::UnknownCommand{std::string{word}});
    return command->execute(target, arguments);
}

// The queue is taken whole before any line runs, and each result is recorded before the next line
// starts.
void run_queued_commands(DeveloperConsole& console, CommandTarget& target) {
    for (const auto& line : console.take_pending())
        console.record_result(run_command(target, line));
}

std::expected<fs::path, Error> resolve_level(const fs::path& current_map,
                                             std::span<const fs::path> package_paths,
                                             std::string_view argument) {
    // Surrounding white space is dropped first, so the checks below see only the name itself.
    const std::string name{base::trim_unicode_white_space(argument)};
    // One plain file name: no folder, and nothing that climbs out of one.
    if (name.empty() || name == "." || name == ".." ||
        name.find_first_of("/\\") != std::string::npos)
        return fail(failure::LevelNameNotPlain{});
    // A trailing dot is an empty extension, not none.
    const auto extension = fs::path{name}.extension().string();
    // "Foo.UNR" passes and "Foo.t3d" fails; "Foo." has the extension "." and fails as well.
    if (!extension.empty() && !base::ascii_iequals(std::string_view{extension}.substr(1), "unr"))
        return fail(failure::LevelNotUnr{});
    // "Foo" is looked up as "Foo.unr".
    const std::string file = extension.empty() ? name + ".unr" : name;

    // Levels come only from the folder holding the current map, and that folder must be named Maps
    // in any ASCII case.
    const auto maps = current_map.parent_path();
    if (maps.empty() || !base::ascii_iequals(maps.filename().string(), "Maps"))
        return fail(failure::LevelOutsideMaps{});
    // Only packages directly in that folder are considered. The stored path is returned, so its
    // own casing is kept even when the user typed another.
    for (const auto& path : package_paths) {
        if (path.parent_path() != maps) continue;
        const auto candidate = path.filename().string();
        if (base::ascii_iequals(path.extension().string(), ".unr") &&
            base::ascii_iequals(candidate, file))
            return path;
    }
    // The error carries the trimmed name as typed, without any added ".unr".
    return fail(failure::LevelNotFound{name, maps});
}

}  // namespace quorvel::game
