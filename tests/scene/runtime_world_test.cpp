#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "runtime/world/world_fixture.h"
#include "scene/runtime/world_creation.h"
#include "support/env_guard.h"
#include "support/scene_fixture.h"
#include "support/script_package.h"
#include "support/world_kit.h"

namespace quorvel::scene {
namespace {

using runtime::Value;
using world::ActorAction;
using world::ScriptRuntime;

constexpr std::uint16_t log_native = 231;
constexpr std::uint16_t requeue_native = 1001;
constexpr std::uint16_t broken_native = 1002;

// A console that answers nothing.
struct QuietConsole {
    world::ConsoleReply console_command(std::size_t, std::string_view, std::string_view) {
        return {};
    }
};

// The scene fixture's room with the world's engine classes in place of its own, and a Game
// package of classes whose start-up events log "<tag> <event>"; the engine's GameInfo logs
// "G <event>" for the events a spawn raises. Map actors: LevelInfo0 (0), ZoneInfo0 (1), A (2),
// B (3) and P (4), whose Ping event re-queues itself and whose Fail event fails, Light1 (5) and
// Statue0 (6), whose class lies in a package the installation lacks.
class RuntimeWorld : public ::testing::Test {
protected:
    RuntimeWorld() {
        m_env.set("QUORVEL_SETTINGS_DIR", fixture.game.settings().string());
        classes.level_info().property("Game", support::type::object());
        // Spawn writes OldLocation on every actor it makes.
        classes.actor().property("OldLocation", support::type::struct_("Core.Object.Vector"));
        const std::vector<std::string> events{"PreBeginPlay", "BeginPlay", "PostBeginPlay",
                                              "SetInitialState"};
        for (const char* tag : {"A", "B"}) {
            auto& thing = game.class_(std::string{"Thing"} + tag, "Engine.Actor");
            for (const auto& event : events) {
                auto code = game.assembler();
                code.native(log_native).string_const(std::string{tag} + " " + event).end_parms();
                thing.function(event, {.code = code.finish()});
            }
        }
        for (const char* event : {"Spawned", "PreBeginPlay", "BeginPlay", "PostBeginPlay",
                                  "SetInitialState"}) {
            auto code = classes.engine.assembler();
            code.native(log_native).string_const(std::string{"G "} + event).end_parms();
            classes.game_info().function(event, {.code = code.finish()});
        }
        auto& pinger = game.class_("Pinger", "Engine.Actor");
        auto ping = game.assembler();
        ping.native(requeue_native).end_parms();
        pinger.function("Ping", {.code = ping.finish()});
        auto fail = game.assembler();
        fail.native(broken_native).end_parms();
        pinger.function("Fail", {.code = fail.finish()});

        const auto none = [&] { return support::PropertyWriter{fixture.map.package()}.bytes(); };
        const auto a = fixture.map.actor("ThingA", "A", none(), 0, "Game");
        const auto b = fixture.map.actor("ThingB", "B", none(), 0, "Game");
        const auto p = fixture.map.actor("Pinger", "P", none(), 0, "Game");
        const auto statue = fixture.map.actor("Statue", "Statue0", none(), 0, "Lost");
        fixture.level.actors = {fixture.levelinfo, fixture.zone, a, b, p, fixture.light1, statue};
        fixture.model.zones = {{.actor = 0}, {.actor = fixture.zone}};
        fixture.model.nodes.resize(1);
        fixture.model.nodes[0].front = -1;
        fixture.model.surfaces.resize(1);
        const auto path = fixture.write();
        fixture.game.file("System/Core.u", classes.core.bytes());
        fixture.game.file("System/Engine.u", classes.engine.bytes());
        fixture.game.file("System/Game.u", game.bytes());
        auto loaded = LoadedScene::load(path);
        if (!loaded) throw std::runtime_error{"load failed: " + loaded.error().message()};
        scene.emplace(std::move(*loaded));
    }

    // The world made for the scene, with the natives of the Pinger.
    ScriptRuntime create() {
        auto made = create_runtime_world(*scene, std::make_unique<ConsoleHostOver<QuietConsole>>(
                                                     QuietConsole{}),
                                         false);
        if (!made) throw std::runtime_error{made.error().message()};
        install_natives(*made);
        return std::move(*made);
    }

    // The world after start-up; a start-up failure fails the test.
    ScriptRuntime start() {
        ScriptRuntime world = create();
        Host host;
        CallableHost<Host> wrapped{host};
        const auto started = initialize_runtime_after_creation(*scene, world, wrapped);
        if (!started) throw std::runtime_error{started.error().message()};
        return world;
    }

    // Ping queues Ping again for its actor; Fail's native fails.
    static void install_natives(ScriptRuntime& world) {
        using Result = std::expected<Value, std::string>;
        world.natives.set(requeue_native, [](ScriptRuntime&, const world::NativeContext& context,
                                             std::span<const Value>) -> Result {
            context.actions.push_back(ActorAction::QueueEvent{{}, "Ping", context.actor});
            return Value{};
        });
        world.natives.set(broken_native, [](ScriptRuntime&, const world::NativeContext&,
                                            std::span<const Value>) -> Result {
            return std::unexpected(std::string{"broken"});
        });
    }

    // Keeps the actors of the host actions it gets.
    struct Host {
        std::vector<std::size_t> actors;
        std::expected<void, std::string> operator()(ActorAction action) {
            actors.push_back(action.actor());
            return {};
        }
    };

    support::SceneFixture fixture;
    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    std::optional<LoadedScene> scene;

private:
    support::EnvGuard m_env;
};

TEST_F(RuntimeWorld, StartupInitialisesTheGameThenRaisesEachEventOverEveryActor) {
    ScriptRuntime world = create();
    LogCapture log{"quorvel_scene::runtime"};
    Host host;
    CallableHost<Host> wrapped{host};
    const auto started = initialize_runtime_after_creation(*scene, world, wrapped);
    ASSERT_TRUE(started) << started.error().message();

    // The six map actors of installed classes are registered, and each gets the four events.
    EXPECT_EQ(started->events, 24u);
    EXPECT_EQ(started->deferred, 0u);
    EXPECT_TRUE(world.actor_classes.contains(2));
    EXPECT_FALSE(world.actor_classes.contains(6)) << "the statue's class is missing";
    std::vector<std::string> order;
    for (const auto& line : log.lines()) {
        const auto at = line.find("message=\"");
        if (line.find("script log") != std::string::npos && at != std::string::npos)
            order.push_back(line.substr(at + 9, line.find('"', at + 9) - at - 9));
    }
    EXPECT_EQ(order, (std::vector<std::string>{
                         "G Spawned", "G PreBeginPlay", "G BeginPlay", "G PostBeginPlay",
                         "G SetInitialState", "A PreBeginPlay", "B PreBeginPlay", "A BeginPlay",
                         "B BeginPlay", "A PostBeginPlay", "B PostBeginPlay", "A SetInitialState",
                         "B SetInitialState"}));
    EXPECT_EQ(log.count("initialized script runtime events=24 animations=0 deferred=0"), 1u);

    // The game actor InitGame spawned is in the scene, past the statue, which keeps its slot
    // and draws nothing; the spawn's start-up events ran once, inside the spawn, and the four
    // passes over the map actors left it out.
    ASSERT_EQ(scene->actors.size(), 8u);
    EXPECT_EQ(scene->actors[6].name, "Statue0");
    EXPECT_FALSE(scene->actors[6].render_range);
    EXPECT_EQ(scene->actors[7].name, "GameInfo7");
    EXPECT_EQ(world.actor_handle_end, 8u);
    EXPECT_TRUE(world.level_info.has_value());
}

TEST_F(RuntimeWorld, ASelfRequeueingEventStopsAtTheCap) {
    ScriptRuntime world = start();
    Host host;
    const auto applied = apply_runtime_actions_with(
        *scene, world, {ActorAction::QueueEvent{{}, "Ping", 4}}, host);
    ASSERT_FALSE(applied);
    const ActionLimit* limit = applied.error().get_if<ActionLimit>();
    ASSERT_NE(limit, nullptr) << applied.error().debug();
    EXPECT_EQ(limit->actor, 4u);
    EXPECT_EQ(limit->event, "Ping");
    EXPECT_NE(applied.error().message().find("event Ping of actor 4"), std::string::npos);
}

TEST_F(RuntimeWorld, AFailedQueuedEventBecomesOneDeferredDiagnostic) {
    ScriptRuntime world = start();
    Host host;
    const auto applied = apply_runtime_actions_with(
        *scene, world, {ActorAction::QueueEvent{{}, "Fail", 4}}, host);
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(applied->deferred, 1u);
    const auto& diagnostics = scene->actors[4].diagnostics;
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_TRUE(diagnostics[0].starts_with("runtime deferred call: Fail: ")) << diagnostics[0];
    EXPECT_NE(diagnostics[0].find("broken"), std::string::npos) << diagnostics[0];
}

TEST_F(RuntimeWorld, AMapOutsideAGameFolderFailsBeforeAnyScan) {
    scene->map_path = "Room.unr";
    const auto made = create_runtime_world(*scene, nullptr, false);
    ASSERT_FALSE(made);
    EXPECT_EQ(made.error().message(), "map path must be inside the game's Maps directory");
}

}  // namespace
}  // namespace quorvel::scene
