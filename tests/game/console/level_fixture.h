/*
 * Sets up the sample game's hall map as a running level for console tests without a window.
 * console_sample_game writes the sample game into a temporary folder once per process.
 * ConsoleLevel loads the map from it, builds the console commands and the script runtime over that
 * scene, possesses the player pawn, starts its HUD, then places a camera at the pawn. Tests change
 * public fields such as fly_mode, facts or now and call target or run, which lend those fields by
 * reference to the command code, so a command's effects show up in them afterwards.
 */
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "game/app/console/commands.h"
#include "game/app/graphics.h"
#include "scene/runtime/actions.h"
#include "scene/runtime/world_creation.h"
#include "support/env_guard.h"
#include "support/sample_game.h"
#include "support/temp_dir.h"

namespace quorvel::game::testing {

// The sample game, written once for the console's tests.
inline const std::filesystem::path& console_sample_game() {
    // Function-local statics: the folder and the written game are made on the first call and kept
    // until the process exits, so every returned path stays valid for all tests.
    static const support::TempDir dir;
    static const std::filesystem::path root = [] {
        support::write_sample_game(dir.path() / "Sample");
        return dir.path() / "Sample";
    }();
    return root;
}

// The sample game's start map as the game plays it, without a window: its scene, an engine
// console with a settings folder of its own, the world after "Possess" and the HUD, and the
// shell's camera and flags that the developer commands act on. Host actions are kept.
class ConsoleLevel {
public:
    ConsoleLevel() {
        // Set before the console is made, so its settings go to this fixture's own temporary
        // folder.
        m_env.set("QUORVEL_SETTINGS_DIR", settings.path().string());
        const auto map = console_sample_game() / "Maps" /
                         (std::string{support::sample_game::hall_map} + ".unr");
        auto loaded = scene::LoadedScene::load(map);
        if (!loaded) throw std::runtime_error{"load: " + loaded.error().message()};
        m_scene.emplace(std::move(*loaded));
        auto made = console::ConsoleCommands::from_game_root(console_sample_game(), 640, 480, {},
                                                             false);
        if (!made) throw std::runtime_error{"console: " + made.error().message()};
        m_console.emplace(std::move(*made));
        // The world needs both the scene and the console, so it is built last; m_host receives the
        // host actions it raises.
        auto world = scene::initialize_runtime_with_console(*m_scene, *m_console, false, m_host);
        if (!world) throw std::runtime_error{"world: " + world.error().message()};
        m_world.emplace(std::move(*world));
        // value() throws if the map has no player pawn, which fails the fixture like the checks
        // above.
        player = m_world->player_pawn.value();
        // Possess runs before the HUD is set up, and the actions of each are applied to the scene
        // at once.
        apply(m_world->dispatch_player_event("Possess", {}).actions);
        apply(m_world->initialize_player_hud().actions);
        const auto& pawn = m_scene->actors.at(player);
        camera = player_camera(pawn.location, pawn.rotation, 0.7853982f, {1024, 768},
                               glm::vec3{-1000.0f}, glm::vec3{1000.0f});
        camera_actor = player;
    }

    // Applies script actions to the scene, skipping an empty batch. scene_dirty is only ever set
    // here and never cleared, so it tells whether any applied batch changed the scene.
    void apply(world::ActorActions actions) {
        if (actions.empty()) return;
        auto applied = scene::apply_runtime_actions_with(*m_scene, *m_world, std::move(actions),
                                                         m_host);
        if (!applied) throw std::runtime_error{"actions: " + applied.error().message()};
        if (applied->scene_changed) scene_dirty = true;
    }

    // Lends the fixture's own fields by reference and captures this, so the target must not
    // outlive the fixture, and the fixture must not move while one is in use.
    [[nodiscard]] CommandTarget target() {
        return CommandTarget{
            .scene = *m_scene,
            .runtime = *m_world,
            .console = *m_console,
            .camera = camera,
            .camera_actor = camera_actor,
            .fly_mode = fly_mode,
            .scene_dirty = scene_dirty,
            .queued_level = queued_level,
            .current_slot = current_slot,
            .player_actor = player,
            .window_size = window_size,
            .apply_actions = [this](world::ActorActions actions) { apply(std::move(actions)); },
            .facts = facts,
            .now = now,
        };
    }

    // Runs one typed line as the frame does.
    [[nodiscard]] CommandResult run(std::string_view line) {
        auto lent = target();
        return run_command(lent, line);
    }

    [[nodiscard]] scene::LoadedScene& scene() { return *m_scene; }
    [[nodiscard]] world::ScriptRuntime& world() { return *m_world; }
    [[nodiscard]] console::ConsoleCommands& console() { return *m_console; }

    support::TempDir settings;
    std::size_t player = 0;
    render::Camera camera;
    std::size_t camera_actor = 0;
    bool fly_mode = false;
    bool scene_dirty = false;
    std::optional<std::filesystem::path> queued_level;
    std::optional<std::uint32_t> current_slot;
    PixelSize window_size{1280, 800};
    FrameFacts facts;
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
    // Filled by Host instead of carrying the actions out, so tests can check what the world asked
    // of the host.
    std::vector<world::ActorAction> host_actions;

private:
    // Records each host action and reports success, so no host action fails during a test.
    struct Host {
        ConsoleLevel* level;
        std::expected<void, std::string> operator()(world::ActorAction action) {
            level->host_actions.push_back(std::move(action));
            return {};
        }
    };

    support::EnvGuard m_env;
    std::optional<scene::LoadedScene> m_scene;
    std::optional<console::ConsoleCommands> m_console;
    std::optional<world::ScriptRuntime> m_world;
    // Holds this, like the target's callback, so the fixture must stay where it was built.
    Host m_host{this};
};

}  // namespace quorvel::game::testing
