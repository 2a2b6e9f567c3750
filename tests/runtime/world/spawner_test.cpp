/*
 * Drives a small world for fourteen 0.1-second ticks and checks the order of the actor actions it
 * yields. LauncherWorld puts a Launcher and a Bolt class into a BSP box room. The Launcher's
 * BeginPlay starts a half-second timer, and its Timer spawns a Game.Bolt. The Bolt's BeginPlay
 * plays a sound, and its HitWall destroys it. The test acts as host: it raises the launcher's
 * BeginPlay, feeds each tick's batch through trace, and raises every queued event at once, so
 * HitWall's effects join the same trace.
 */
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"
#include "support/bsp_fixtures.h"
#include "support/package_writer.h"
#include "support/sound_writer.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ScriptPackage;
namespace type = support::type;
using Texts = std::vector<std::string>;

// These are the natives that the assembled launcher and bolt code call by number for spawning,
// destroying and playing a sound.
constexpr std::uint16_t spawn_number = 278;
constexpr std::uint16_t destroy_number = 279;
constexpr std::uint16_t play_sound_number = 264;
constexpr std::uint8_t physics_projectile = 6;

// "spawn {name}", "sound {actor}", "move {actor}", "hit {actor}" or "destroy {actor}" for one
// action, or nothing for another kind; a run of equal entries is written once.
void trace(const ActorAction& action, Texts& out) {
    // The line stays empty for actions that are not traced, so the final step adds nothing for
    // them.
    std::string line;
    const std::string actor = std::to_string(action.actor());
    // A script diagnostic fails the test at once instead of adding a line, so any runtime error
    // shows up in the test output.
    if (const auto* s = action.get_if<ActorAction::SpawnActor>())
        line = "spawn " + s->actor_name;
    else if (action.get_if<ActorAction::PlaySound>())
        line = "sound " + actor;
    else if (action.get_if<ActorAction::SetLocation>())
        line = "move " + actor;
    else if (const auto* q = action.get_if<ActorAction::QueueEvent>())
        line = q->event + " " + actor;
    else if (action.get_if<ActorAction::DestroyActor>())
        line = "destroy " + actor;
    else if (const auto* d = action.get_if<ActorAction::ScriptDiagnostic>())
        ADD_FAILURE() << d->message;
    // Collapsing repeats keeps a single "move 2" for a bolt that reports SetLocation on every tick
    // of its flight, so the expected list does not depend on how many ticks the flight lasts.
    if (!line.empty() && (out.empty() || out.back() != line)) out.push_back(line);
}

// A launcher in the box room fires a bolt every half second: its Timer spawns a Game.Bolt,
// whose BeginPlay plays a sound; the bolt flies along +X at 1,500 units a second, hits the
// wall at x = 512 and destroys itself in HitWall. A Sounds package holds the sound.
struct LauncherWorld : testing::TickWorld {
    LauncherWorld()
        : TickWorld{[this](support::EngineClasses& classes, ScriptPackage& game) {
              classes.declare_physics();
              classes.actor()
                  .property("TransientSoundVolume", type::float_())
                  .property("TransientSoundRadius", type::float_());
              support::PackageWriter sounds{70};
              support::SoundWriter{sounds, "Sound"}
                  .data(support::wave_bytes({.samples = std::vector<std::int16_t>(22050)}))
                  .add("Whoosh");
              // The package is registered under the name Sounds, which is the name the bolt's
              // Sounds.Whoosh reference uses.
              folder.package("Sounds", sounds);

              auto& bolt = game.class_("Bolt", "Engine.Projectile")
                               .defaults([](support::PropertyWriter& d) {
                                   // bCollideWorld lets the room's wall stop the bolt. At 1,500
                                   // units a second it covers 512 units in about 0.34 s, which is
                                   // within four ticks.
                                   d.byte_value("Physics", physics_projectile)
                                       .vector_value("Velocity", 1500, 0, 0)
                                       .float_value("CollisionRadius", 5)
                                       .float_value("CollisionHeight", 5)
                                       .float_value("TransientSoundVolume", 1)
                                       .float_value("TransientSoundRadius", 1000)
                                       .bool_value("bCollideWorld", true);
                               });
              auto launch = game.assembler();
              launch.native(play_sound_number)
                  .object_const(game.ref("Sounds.Whoosh", "Sound"))
                  .end_parms();
              bolt.function("BeginPlay", {.code = launch.finish()});
              // HitWall is declared with a normal parameter and a wall parameter. Its body ignores
              // both and only destroys the bolt.
              auto& hit_wall = bolt.method("HitWall");
              hit_wall.parameter("HitNormal", type::struct_("Core.Object.Vector"));
              hit_wall.parameter("Wall", type::object());
              auto die = game.assembler();
              die.native(destroy_number).end_parms();
              hit_wall.code(die.finish());

              auto& launcher = game.class_("Launcher", "Engine.Actor");
              auto start = game.assembler();
              // The timer repeats every 0.5 s. Over fourteen 0.1 s ticks it fires at 0.5 s and 1.0
              // s, which gives exactly two bolts, Bolt2 and Bolt3.
              start.native(testing::set_timer_number).float_const(0.5f).true_().end_parms();
              launcher.function("BeginPlay", {.code = start.finish()});
              auto fire = game.assembler();
              fire.native(spawn_number).object_const(game.ref("Bolt")).end_parms();
              launcher.function("Timer", {.code = fire.finish()});
          }} {
        // The collision of this room is what stops each bolt at x = 512.
        auto room = physics::BspCollision::from_model(support::box_room());
        EXPECT_TRUE(room);
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*room));
        // The launcher is actor 1, so the bolts it spawns take indices 2 and 3.
        add(1, "Game.Launcher");
        set(1, "Location", Value::vector(0, 0, 100));
        const auto launcher = testing::find(*world, "Game.Launcher");
        // The launcher's Level is pointed at the object id of actor 0.
        testing::ok(world->set_actor_stored(launcher, world->actor_properties.at(1), "Level",
                                            StoredValue::object(world->actor_ids.at(0))));
    }
};

// The test stands in for the host: it applies each tick's batch in order, raises each queued
// event where it stands, and drops what a batch still says about an actor once it is gone.
TEST(Spawner, LaunchesBoltsThatFlyHitTheWallAndDestroyThemselves) {
    LauncherWorld w;
    auto& world = *w.world;
    // BeginPlay is raised once by hand to set the timer. Without it the timer never starts and no
    // bolt spawns.
    ASSERT_TRUE(world.dispatch_event_with_arguments(1, world.actor_classes.at(1), "BeginPlay", {})
                    .ok());
    Texts seen;
    std::vector<ActorIndex> gone;
    const auto apply = [&](const ActorAction& action) {
        // Actions for an actor that is already destroyed are dropped and reported as not applied,
        // so the events they queue are never raised.
        if (std::find(gone.begin(), gone.end(), action.actor()) != gone.end()) return false;
        trace(action, seen);
        // The actor is recorded as gone only after tracing, so the destroy itself still appears in
        // the trace.
        if (action.get_if<ActorAction::DestroyActor>()) gone.push_back(action.actor());
        return true;
    };
    for (int tick = 0; tick < 14; ++tick) {
        const auto batch = world.tick(0.1f);
        ASSERT_TRUE(batch.ok()) << batch.result.error().message();
        for (const auto& action : batch.actions) {
            if (!apply(action)) continue;
            // Queued events are raised right where they sit in the batch, so HitWall's destroy
            // lands before any later actions in that batch.
            const auto* queued = action.get_if<ActorAction::QueueEvent>();
            if (!queued) continue;
            const auto raised = world.dispatch_event_with_arguments(
                queued->actor, world.actor_classes.at(queued->actor), queued->event,
                queued->arguments.to_vector());
            ASSERT_TRUE(raised.ok()) << raised.result.error().message();
            // Effects of a raised event go through apply only for tracing and gone-tracking. Any
            // event they queue in turn is not raised.
            for (const auto& effect : raised.actions) apply(effect);
        }
    }
    // Each bolt traces spawn, BeginPlay sound, flight, wall hit and destroy in that order, and the
    // second bolt's entries start only after the first bolt is destroyed.
    EXPECT_EQ(seen, (Texts{"spawn Bolt2", "sound 2", "move 2", "HitWall 2", "destroy 2",
                           "spawn Bolt3", "sound 3", "move 3", "HitWall 3", "destroy 3"}));
    EXPECT_TRUE(world.destroyed_actors.contains(2));
    EXPECT_TRUE(world.destroyed_actors.contains(3));
    EXPECT_FALSE(world.sound_channels.contains({2, 1})) << "a destroyed bolt's sound is dropped";
}

}  // namespace
}  // namespace quorvel::world
