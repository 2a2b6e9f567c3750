#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "game/error.h"
#include "render/settings.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::game {

// What the command line asks for: a map to play instead of the installation's start map
// (taken as raw bytes, so any file name works), and renderer settings that replace the stored
// ones for the first level of the run.
struct CommandLine {
    std::optional<std::filesystem::path> level = {};
    std::optional<render::RendererSettings> renderer_override = {};

    friend bool operator==(const CommandLine&, const CommandLine&) = default;
};

// Reads the arguments after the program name, left to right, stopping at the first error:
// `--level <map path>` (a later one wins), `--renderer=`, `--tone-mapper=`,
// `--ambient-occlusion=` and `--anti-aliasing=` with a value in any ASCII case. The first
// renderer option starts the override from the default settings. Errors: LevelWithoutPath,
// ArgumentNotUtf8 (any argument but a level path), RendererSetting, Usage (anything else).
[[nodiscard]] std::expected<CommandLine, Error> parse_command_line(
    std::span<const std::string> arguments);

// Logs one warning per (actor, diagnostic) pair of the scene, in scene order (a diagnostic of
// a missing package at DEBUG: the scene warned of the package), then the counts of actors,
// pairs and missing packages; returns the number of pairs.
std::size_t log_capability_diagnostics(const scene::LoadedScene& scene);

// The game program from its command line to the end of its window: logging, arguments, the
// map (the command line's, else the installation's start map), the scene, then the window's
// event loop until it ends. Errors: those of logging and arguments, Installation, Scene,
// WindowSystem (no event loop), and those of a first level or a reload that cannot be built.
[[nodiscard]] std::expected<void, Error> run_game(std::span<const std::string> arguments);

}  // namespace quorvel::game
