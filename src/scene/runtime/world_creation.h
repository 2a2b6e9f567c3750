#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <memory>
#include <string_view>
#include <utility>

#include "runtime/world/console_host.h"
#include "runtime/world/script_runtime.h"
#include "scene/error.h"
#include "scene/loader/loaded_scene.h"
#include "scene/runtime/actions.h"

namespace quorvel::scene {

// What world start-up ran: events delivered, animations started and script failures met
// while applying their batches (the game-initialisation batch not counted).
struct RuntimeStartup {
    std::uint32_t events = 0;
    std::size_t animations = 0;
    std::size_t deferred = 0;
};

// A console of any type with `console_command(actor, class name, line)` answering a reply with
// `text` and `handled`, as the world's console host.
template <typename Console>
class ConsoleHostOver final : public world::ConsoleCommandHost {
public:
    explicit ConsoleHostOver(Console console) : m_console{std::move(console)} {}
    [[nodiscard]] world::ConsoleReply console_command(std::size_t actor,
                                                      std::string_view class_name,
                                                      std::string_view command) override {
        auto reply = m_console.console_command(actor, class_name, command);
        return world::ConsoleReply{std::move(reply.text), reply.handled};
    }

private:
    Console m_console;
};

// The world's part of creation, before any actor is registered: its own package store scanned
// from the game folder that holds the map's Maps folder, the scene's actors' handles reserved
// (so that spawns are numbered past them), the console host, the hub-flow flag and the
// level's collision model. Errors: MapOutsideGame, World (scan, construction,
// collision).
[[nodiscard]] std::expected<world::ScriptRuntime, Error> create_runtime_world(
    const LoadedScene& scene, std::unique_ptr<world::ConsoleCommandHost> console,
    bool in_hub_flow);

// The rest of creation on a world made for the scene: registers every scene actor with a class
// (a refused registration becomes a diagnostic), sends its sequences, bone names and bounds,
// syncs poses, initialises the game, raises PreBeginPlay, BeginPlay, PostBeginPlay and
// SetInitialState over the registered actors (a failed event becomes a diagnostic), resolves
// bases, and applies every batch with `host` as it comes. Logs "initialized script runtime".
// Errors: World, those of the pose sync and of every batch application.
[[nodiscard]] std::expected<RuntimeStartup, Error> initialize_runtime_after_creation(
    LoadedScene& scene, world::ScriptRuntime& world, ActionHost& host);

// Creates the script world of a scene and brings it to its first frame: create_runtime_world,
// then initialize_runtime_after_creation. `console` is taken over as the world's console host
// (released when creation fails first). The scene keeps what batches changed even when
// creation fails.
template <typename Console, typename Host>
[[nodiscard]] std::expected<world::ScriptRuntime, Error> initialize_runtime_with_console(
    LoadedScene& scene, Console console, bool in_hub_flow, Host& host) {
    std::unique_ptr<world::ConsoleCommandHost> console_host;
    if constexpr (std::derived_from<Console, world::ConsoleCommandHost>)
        console_host = std::make_unique<Console>(std::move(console));
    else
        console_host = std::make_unique<ConsoleHostOver<Console>>(std::move(console));
    auto world = create_runtime_world(scene, std::move(console_host), in_hub_flow);
    if (!world) return std::unexpected(std::move(world.error()));
    std::expected<RuntimeStartup, Error> started;
    if constexpr (std::derived_from<Host, ActionHost>) {
        started = initialize_runtime_after_creation(scene, *world, host);
    } else {
        CallableHost<Host> wrapped{host};
        started = initialize_runtime_after_creation(scene, *world, wrapped);
    }
    if (!started) return std::unexpected(std::move(started.error()));
    return std::move(*world);
}

}  // namespace quorvel::scene
