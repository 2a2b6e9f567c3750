/*
 * Turns the program's arguments into a CommandLine and runs the game from it. run_game starts
 * logging first. It then parses the arguments and takes the map from `--level` or, failing that,
 * from the resolved installation. It loads that map as a scene, logs the scene's capability
 * diagnostics and hands the scene and any renderer override to a GameApp on a new event loop. Each
 * step that fails ends the run with its own error, so nothing after it runs.
 */
#include "game/app/graphics_settings.h"
#include "game/main.h"

#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "base/log.h"
#include "base/text.h"
#include "game/app/app.h"
#include "game/app/logging.h"
#include "package/installation.h"

namespace quorvel::game {

namespace {

// One renderer option: its prefix and how its value replaces one setting.
struct RendererOption {
    // Matched with starts_with, so it carries the trailing '=' and the value is whatever follows
    // it.
    std::string_view prefix;
    // Parses the value and stores it in one field of the settings; it leaves the settings
    // untouched when parsing fails.
    std::expected<void, render::Error> (*apply)(render::RendererSettings&, std::string_view);
};

// Binds a parser and a pointer to a member at compile time, so each table entry is one plain
// function. For example, "--renderer=X" reaches parse_renderer_mode with "X", and only a
// successful parse is written to settings.mode.
template <auto Parse, auto Field>
std::expected<void, render::Error> set_setting(render::RendererSettings& settings,
                                               std::string_view value) {
    auto parsed = Parse(value);
    // The parser's error is moved out unchanged, so the caller can wrap it as a RendererSetting
    // failure.
    if (!parsed) return std::unexpected(std::move(parsed.error()));
    settings.*Field = *parsed;
    return {};
}

// The first entry whose prefix matches handles the argument. No prefix here is a prefix of
// another, so the order does not change which entry matches.
constexpr RendererOption renderer_options[] = {
    {"--renderer=", set_setting<render::parse_renderer_mode, &render::RendererSettings::mode>},
    {"--tone-mapper=",
     set_setting<render::parse_tone_mapper, &render::RendererSettings::tone_mapper>},
    {"--ambient-occlusion=",
     set_setting<render::parse_ambient_occlusion, &render::RendererSettings::ambient_occlusion>},
    {"--anti-aliasing=",
     set_setting<render::parse_antialiasing, &render::RendererSettings::antialiasing>},
};

}  // namespace

std::expected<CommandLine, Error> parse_command_line(std::span<const std::string> arguments) {
    CommandLine out;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--level") {
            // `--level` as the last argument has no path to take.
            if (i + 1 == arguments.size()) return fail(failure::LevelWithoutPath{});
            // The path argument is consumed here through ++i, so it never reaches the UTF-8 check
            // or the option table below. A later `--level` replaces this one.
            out.level = std::filesystem::path{arguments[++i]};
            continue;
        }
        // Every argument that is not the path after `--level`, `--level` itself excepted, must be
        // valid UTF-8 before it is matched.
        if (!base::is_valid_utf8(argument)) return fail(failure::ArgumentNotUtf8{});
        // The override exists from the first argument that is not a level path on, even one
        // that turns out unknown (which ends the run anyway).
        if (!out.renderer_override) out.renderer_override = default_renderer_settings;
        const std::string_view text = argument;
        bool matched = false;
        for (const auto& option : renderer_options) {
            if (!text.starts_with(option.prefix)) continue;
            auto applied =
                option.apply(*out.renderer_override, text.substr(option.prefix.size()));
            // The first bad value ends parsing, and any later arguments are never looked at.
            if (!applied) return fail(failure::RendererSetting{std::move(applied.error())});
            matched = true;
            break;
        }
        // No prefix matched, so the whole argument is reported as Usage.
        if (!matched) return fail(failure::Usage{argument});
    }
    return out;
}

std::size_t log_capability_diagnostics(const scene::LoadedScene& scene) {
    const auto log = base::logger(game_target);
    // Counts one for each (actor, diagnostic) pair, and this count is also the return value.
    std::size_t pairs = 0;
    for (const auto& actor : scene.actors) {
        for (std::size_t i = 0; i < actor.diagnostics.size(); ++i) {
            // What a missing package costs an actor, the scene's warning for the package says.
            const auto level =
                actor.of_missing_package(i) ? spdlog::level::debug : spdlog::level::warn;
            log->log(level, "{}",
                     base::log_record("scene actor capability diagnostic",
                                      {{"actor", actor.name},
                                       {"class", actor.class_name},
                                       {"draw_type", fmt::to_string(actor.draw_type)},
                                       {"diagnostic", actor.diagnostics[i]}}));
            ++pairs;
        }
    }
    const std::size_t missing = scene.missing_packages.size();
    // The summary is logged even when no actor has a diagnostic, and then it reports zero pairs.
    log->info("{}", base::log_record("loaded scene capabilities",
                                     {{"actors", fmt::to_string(scene.actors.size())},
                                      {"diagnostics", fmt::to_string(pairs)},
                                      {"missing_packages", fmt::to_string(missing)}}));
    return pairs;
}

std::expected<void, Error> run_game(std::span<const std::string> arguments) {
    // Logging starts before anything else, because log_capability_diagnostics writes through the
    // game logger.
    auto logging = start_game_logging();
    if (!logging) return std::unexpected(std::move(logging.error()));
    auto command_line = parse_command_line(arguments);
    if (!command_line) return std::unexpected(std::move(command_line.error()));

    std::filesystem::path map_path;
    // The installation is resolved only when no `--level` was given, so an explicit map works even
    // when that resolution would fail.
    if (command_line->level) {
        map_path = *command_line->level;
    } else {
        auto installation = package::resolve_game_installation();
        if (!installation) return fail(failure::Installation{std::move(installation.error())});
        map_path = installation->startup_map;
    }
    auto scene = scene::LoadedScene::load(map_path);
    if (!scene) return fail(failure::Scene{std::move(scene.error())});
    // Its count is only logged, so diagnostics never stop the run.
    log_capability_diagnostics(*scene);

    auto loop = gui::EventLoop::create();
    if (!loop) return fail(failure::WindowSystem{std::move(loop.error())});
    // The override stays optional. Without renderer options the app receives an empty override.
    GameApp app{std::move(*scene), command_line->renderer_override};
    return app.run(*loop);
}

}  // namespace quorvel::game
