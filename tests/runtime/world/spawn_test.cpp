/*
 * Tests spawning an actor from script code. SpawnWorld builds a level where actor 1, the Spawner,
 * calls spawn_actor with its own property map held outside the registry, as when its code runs.
 * Test classes log each start-up event, fail, destroy themselves or run a hook mid-BeginPlay. The
 * tests check the new actor's properties, the order of events and actions, which failures become
 * diagnostics or none answers, and that refused or rolled-back spawns leave no records or used
 * handles behind.
 */
#include <cmath>
#include <limits>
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
using testing::ok;
using Texts = std::vector<std::string>;

// Native numbers dispatched for spawning and destroying; the destroy native is called from
// Suicide's BeginPlay.
constexpr std::uint16_t spawn_number = 278;
constexpr std::uint16_t destroy_number = 279;
// A test native that runs the fixture's hook inside a script.
constexpr std::uint16_t hook_number = 1011;

// The start-up events in the order they are expected in each trace.
constexpr const char* startup_events[] = {"Spawned", "PreBeginPlay", "BeginPlay",
                                          "PostBeginPlay", "SetInitialState"};

// Actor 1 (Game.Spawner at (10, 20, 30), turned (1, 2, 3), in the level of actor 0) spawns.
// Game.Thing logs each start-up event and Destroyed; Ghost is abstract; Fragile fails its
// PreBeginPlay; Suicide destroys itself in BeginPlay; Walker collides with the world; Hooked
// runs the fixture's hook in BeginPlay after setting a timer. A Sounds package holds a sound,
// an object that is no class.
struct SpawnWorld : testing::TickWorld {
    SpawnWorld()
        : TickWorld{[this](support::EngineClasses& classes, ScriptPackage& game) {
              // The Sounds package holds a non-class object, used to check that Spawn refuses it.
              support::PackageWriter sounds{70};
              support::SoundWriter{sounds, "Sound"}
                  .data(support::wave_bytes({.samples = {0, 0}}))
                  .add("Beep");
              folder.package("Sounds", sounds);
              // The engine's Actor gains OldLocation and AttachTag, so tests can check that a
              // spawn fills OldLocation.
              classes.actor()
                  .property("OldLocation", support::type::struct_("Core.Object.Vector"))
                  .property("AttachTag", support::type::name());
              game.class_("Spawner", "Engine.Actor");
              auto& thing = game.class_("Thing", "Engine.Actor");
              for (const char* event : startup_events)
                  thing.function(event, {.code = testing::logging(game, event)});
              thing.function("Destroyed", {.code = testing::logging(game, "Destroyed")});
              thing.defaults([](support::PropertyWriter& d) {
                  d.bool_value("bCollideActors", true);
              });
              // Ghost has class flag 1, which the tests expect Spawn to report as abstract.
              game.class_("Ghost", "Thing").class_flags(1);
              auto failing = game.assembler();
              // The log native called without its text fails, so Fragile's PreBeginPlay fails.
              failing.native(testing::log_number).end_parms();  // Log without its text fails
              game.class_("Fragile", "Thing").function("PreBeginPlay", {.code = failing.finish()});
              auto suicide = game.assembler();
              // Suicide destroys itself before logging, so the trace shows its destruction ahead
              // of "log BeginPlay".
              suicide.native(destroy_number).end_parms();
              testing::log_line(suicide, "BeginPlay");
              game.class_("Suicide", "Thing").function("BeginPlay", {.code = suicide.finish()});
              game.class_("Walker", "Thing").defaults([](support::PropertyWriter& d) {
                  d.bool_value("bCollideActors", true)
                      .bool_value("bCollideWorld", true)
                      .float_value("CollisionRadius", 5)
                      .float_value("CollisionHeight", 5);
              });
              auto hooked = game.assembler();
              // Hooked sets a timer before the hook runs, so a rollback must also remove that
              // timer.
              hooked.native(testing::set_timer_number).float_const(1).true_().end_parms();
              hooked.native(hook_number).end_parms();
              game.class_("Hooked", "Thing").function("BeginPlay", {.code = hooked.finish()});
          }} {
        // The hook native lets a test act in the middle of a script; with no hook set it just
        // returns none.
        world->natives.set(hook_number, [this](ScriptRuntime&, const NativeContext&,
                                               std::span<const Value>)
                                            -> std::expected<Value, std::string> {
            if (hook) hook();
            return Value{};
        });
        add(1, "Game.Spawner");
        spawner = testing::find(*world, "Game.Spawner");
        set(1, "Location", Value::vector(10, 20, 30));
        set(1, "Rotation", Value::rotator(1, 2, 3));
        // Gives the spawner a Level, which a spawned actor is expected to copy.
        ok(world->set_actor_stored(spawner, world->actor_properties.at(1), "Level",
                                   StoredValue::object(world->actor_ids.at(0))));
        // Moves actor 1's map out of the registry, because a spawn fails with "already active" if
        // the caller's map is found there.
        properties = std::move(world->actor_properties.at(1));
        world->actor_properties.erase(1);
    }

    Value class_value(std::string_view path) {
        return Value::object(ok(world->object_handle(object_id(testing::find(*world, path)))));
    }
    // Spawn as actor 1's code calls it, from the Game package.
    std::expected<Value, std::string> spawn(std::vector<Value> arguments) {
        // Passes the caller's map and the action list in, as the native does when actor 1's code
        // runs.
        return world->spawn_actor(1, spawner, spawner.package, arguments, properties, actions);
    }
    // The actor a spawn answered; fails the test for none.
    ActorIndex spawned(const std::expected<Value, std::string>& result) {
        EXPECT_TRUE(result) << (result ? "" : result.error());
        const auto* object = result ? result->get_if<runtime::ValueKind::Object>() : nullptr;
        // A handle of 0 means the spawn answered none.
        if (!object || object->handle == 0) {
            ADD_FAILURE() << "no actor was spawned";
            return 0;
        }
        return ok(world->actor_for_handle(object->handle));
    }
    // True only for a successful call that answered a null object handle.
    bool answered_none(const std::expected<Value, std::string>& result) {
        if (!result) return false;
        const auto* object = result->get_if<runtime::ValueKind::Object>();
        return object && object->handle == 0;
    }

    ResolvedObject spawner;
    PropertyMap properties;
    ActorActions actions;
    std::function<void()> hook;
};

// "spawn {name}", "destroy {actor}", "log {text}" and "diagnostic {text}" per action, in order.
Texts trace(const ActorActions& actions) {
    Texts out;
    for (const auto& action : actions) {
        if (const auto* s = action.get_if<ActorAction::SpawnActor>())
            out.push_back("spawn " + s->actor_name);
        else if (const auto* d = action.get_if<ActorAction::DestroyActor>())
            out.push_back("destroy " + std::to_string(d->actor));
        else if (const auto* l = action.get_if<ActorAction::Log>())
            out.push_back("log " + l->text);
        else if (const auto* g = action.get_if<ActorAction::ScriptDiagnostic>())
            out.push_back("diagnostic " + g->message);
    }
    return out;
}

TEST(Spawn, MakesAnActorFromItsClassAndTheCallerAndRunsItsStartUp) {
    SpawnWorld w;
    auto& world = *w.world;
    // The first spawn takes actor_handle_end as its index.
    const ActorIndex first_handle = world.actor_handle_end;
    const ActorIndex a = w.spawned(w.spawn({w.class_value("Game.Thing")}));
    EXPECT_EQ(a, first_handle);
    EXPECT_EQ(trace(w.actions),
              (Texts{"spawn Thing" + std::to_string(a), "log Spawned", "log PreBeginPlay",
                     "log BeginPlay", "log PostBeginPlay", "log SetInitialState"}));
    const auto* made = w.actions.front().get_if<ActorAction::SpawnActor>();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->class_name, "Thing");
    EXPECT_EQ(made->actor, a);
    // Location and rotation come from the caller, actor 1.
    EXPECT_EQ(testing::xyz(made->location), (std::array<float, 3>{10, 20, 30}));
    EXPECT_EQ(made->rotation, (runtime::Rotator{1, 2, 3}));
    EXPECT_EQ(world.actor_ids.at(a), runtime_actor_id(a));
    // Tag defaults to the class name, and Owner to none.
    EXPECT_EQ(w.property(a, "Tag"), StoredValue::name("Thing"));
    EXPECT_EQ(w.property(a, "Owner"), StoredValue::object(std::nullopt));
    EXPECT_EQ(w.property(a, "Level"), StoredValue::object(world.actor_ids.at(0)));
    // DesiredRotation starts as the caller's rotation.
    EXPECT_EQ(w.property(a, "DesiredRotation"), StoredValue{Value::rotator(1, 2, 3)});
    EXPECT_FALSE(world.actor_properties.contains(1)) << "the caller's map is back with its call";
    EXPECT_FALSE(w.properties.empty());
    const auto& live = world.live_actor_handles();
    EXPECT_TRUE(std::find(live.begin(), live.end(), a) != live.end());

    // Every optional argument given; a none location counts as omitted, a tag of NONE is none.
    w.actions.clear();
    // An owner handle of -1 resolves to the caller, as the expected Owner of actor 1 shows.
    const ActorIndex b = w.spawned(w.spawn({w.class_value("Game.Thing"), Value::object(-1),
                                            Value::name_text("Sparky"), Value::vector(1, 2, 3),
                                            Value::rotator(0, 16384, 0)}));
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(w.actions.front().get_if<ActorAction::SpawnActor>()->actor_name,
              "Thing" + std::to_string(b));
    EXPECT_EQ(w.property(b, "Owner"), StoredValue::object(runtime_actor_id(1)));
    EXPECT_EQ(w.property(b, "Tag"), StoredValue::name("Sparky"));
    EXPECT_EQ(w.property(b, "Location"), StoredValue{Value::vector(1, 2, 3)});
    // OldLocation starts equal to the given location.
    EXPECT_EQ(w.property(b, "OldLocation"), StoredValue{Value::vector(1, 2, 3)});
    EXPECT_EQ(w.property(b, "Rotation"), StoredValue{Value::rotator(0, 16384, 0)});
    // A none location falls back to the caller's, and a tag reading NONE falls back to the class
    // name.
    const ActorIndex c = w.spawned(
        w.spawn({w.class_value("Game.Thing"), Value{}, Value::name_text("NONE"), Value{}}));
    EXPECT_EQ(w.property(c, "Tag"), StoredValue::name("Thing"));
    EXPECT_EQ(w.property(c, "Location"), StoredValue{Value::vector(10, 20, 30)});

    // Through the native table, as script code calls it.
    const ScriptContext context{1, w.spawner, w.spawner, w.properties, w.actions, 0};
    const Value argument = w.class_value("Game.Thing");
    const auto native = world.dispatch_native_call(context, w.spawner.package, spawn_number,
                                                   {&argument, 1});
    ASSERT_TRUE(native) << native.error().message();
    EXPECT_EQ(ok(world.actor_for_handle(native->value.get_if<runtime::ValueKind::Object>()->handle)),
              c + 1);
}

TEST(Spawn, SoftFailuresBecomeDiagnostics) {
    SpawnWorld w;
    auto& world = *w.world;
    const ActorIndex next = world.actor_handle_end;
    // A none class answers none without any action.
    EXPECT_TRUE(w.answered_none(w.spawn({Value{}}))) << "no class, no actor";
    EXPECT_TRUE(w.actions.empty());
    // An abstract class answers none with a diagnostic on the caller and uses no handle.
    EXPECT_TRUE(w.answered_none(w.spawn({w.class_value("Game.Ghost")})));
    ASSERT_EQ(w.actions.size(), 1u);
    EXPECT_EQ(w.actions[0].actor(), 1u) << "the caller's diagnostic";
    EXPECT_EQ(trace(w.actions), Texts{"diagnostic Spawn cannot instantiate abstract class Ghost"});
    EXPECT_EQ(world.actor_handle_end, next);

    w.actions.clear();
    // A failing PreBeginPlay becomes a diagnostic on the new actor, and start-up goes on with the
    // later events.
    const ActorIndex fragile = w.spawned(w.spawn({w.class_value("Game.Fragile")}));
    const Texts t = trace(w.actions);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_EQ(t[1], "log Spawned");
    EXPECT_TRUE(t[2].starts_with("diagnostic PreBeginPlay: ")) << t[2];
    EXPECT_EQ(w.actions[2].actor(), fragile);
    EXPECT_EQ((Texts{t[3], t[4], t[5]}),
              (Texts{"log BeginPlay", "log PostBeginPlay", "log SetInitialState"}));

    // Destroyed in its own BeginPlay: registered, destroyed, and answered as none.
    w.actions.clear();
    const ActorIndex suicide = world.actor_handle_end;
    EXPECT_TRUE(w.answered_none(w.spawn({w.class_value("Game.Suicide")})));
    // After Destroyed and the destroy action, BeginPlay still finishes its log; the spawn then
    // answers none.
    EXPECT_EQ(trace(w.actions),
              (Texts{"spawn Suicide" + std::to_string(suicide), "log Spawned", "log PreBeginPlay",
                     "log Destroyed", "destroy " + std::to_string(suicide), "log BeginPlay"}));
    // The destroyed actor keeps its class record and is listed as destroyed.
    EXPECT_TRUE(world.actor_classes.contains(suicide));
    EXPECT_TRUE(world.destroyed_actors.contains(suicide));
}

TEST(Spawn, RefusesBadArgumentsBeforeChangingAnything) {
    SpawnWorld w;
    auto& world = *w.world;
    const Value thing = w.class_value("Game.Thing");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<Value> arguments;
        const char* message;
    };
    // Each message is returned as an error, so these count as hard failures rather than
    // diagnostics.
    const Case cases[] = {
        {{}, "Spawn expects a class and at most 4 optional arguments, found 0"},
        {{thing, Value{}, Value{}, Value{}, Value{}, Value{}},
         "Spawn expects a class and at most 4 optional arguments, found 6"},
        {{Value::integer(3)}, "Spawn class is int, expected object"},
        {{Value::object(99999)}, "runtime object handle 99999 is invalid"},
        {{thing, Value::integer(1)},
         "runtime object is unresolved: Spawn owner is int, expected object"},
        {{thing, Value{}, Value{}, Value::integer(1)}, "Spawn location is int"},
        {{thing, Value{}, Value{}, Value::vector(0, nan, 0)}, "Spawn location is not finite"},
        {{thing, Value{}, Value{}, Value{}, Value::vector(0, 0, 0)}, "Spawn rotation is vector"},
        {{w.class_value("Game.Walker")}, "Spawn requires a configured BSP collision model"},
    };
    // Every refusal must come before a handle is used, a class is registered or an action is
    // emitted.
    const ActorIndex next = world.actor_handle_end;
    const std::size_t registered = world.actor_classes.size();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto result = w.spawn(c.arguments);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
    EXPECT_EQ(world.actor_handle_end, next);
    EXPECT_EQ(world.actor_classes.size(), registered);
    EXPECT_TRUE(w.actions.empty());

    // The caller's own Location must be a vector.
    w.properties[testing::property_id(world, "Engine.Actor", "Location")] = Value::integer(7);
    EXPECT_EQ(w.spawn({thing}).error(), "Spawn source Location is Value(Int(7))");
}

TEST(Spawn, PlacesCollidingActorsAndAnswersNoneWithoutRoom) {
    SpawnWorld w;
    auto& world = *w.world;
    // Two shelves 8 apart, 1 thick: a walker of radius and height 5 between them fits nowhere
    // near.
    auto room = physics::BspCollision::from_model(support::room_with_shelves({100, 108}, 1));
    ASSERT_TRUE(room);
    world.collision = std::make_shared<const physics::BspCollision>(std::move(*room));
    const Value walker = w.class_value("Game.Walker");
    const ActorIndex next = world.actor_handle_end;
    // No spot answers none, with no action and no handle used.
    EXPECT_TRUE(w.answered_none(w.spawn({walker, Value{}, Value{}, Value::vector(0, 0, 100.5f)})))
        << "between the shelves: no spot";
    EXPECT_TRUE(w.actions.empty());
    EXPECT_EQ(world.actor_handle_end, next) << "no handle is used";
    // Placed at the origin, the walker fits and takes the handle the failed spawn did not use.
    const ActorIndex placed = w.spawned(w.spawn({walker, Value{}, Value{}, Value::vector(0, 0, 0)}));
    EXPECT_EQ(placed, next);
}

TEST(Spawn, AFailureAfterRegistrationBeganLeavesNoTrace) {
    SpawnWorld w;
    auto& world = *w.world;
    // Makes the caller's collision slots exist first, so the counts taken below are not changed by
    // this spawn.
    ok(world.ensure_collision_actors(1, w.properties));
    const ActorIndex next = world.actor_handle_end;
    const auto slots = world.collision_actors.size();
    const auto indexed = world.collision_index;
    const auto live = world.live_actor_handles();
    const Value thing = w.class_value("Game.Thing");
    const auto objects_with_class = world.objects.size();

    // Before any script ran: the caller's map is found in the registry at the hand-over.
    world.actor_properties[1] = {};
    EXPECT_EQ(w.spawn({thing}).error(), "actor 1 instance is already active");
    world.actor_properties.erase(1);
    EXPECT_EQ(world.actor_handle_end, next);
    EXPECT_EQ(world.objects.size(), objects_with_class);
    EXPECT_FALSE(world.actor_classes.contains(next));
    EXPECT_FALSE(world.actor_ids.contains(next));
    EXPECT_FALSE(world.actor_handles.contains(runtime_actor_id(next)));
    EXPECT_FALSE(world.actor_properties.contains(next));
    EXPECT_EQ(world.collision_actors.size(), slots);
    EXPECT_EQ(world.collision_index, indexed);
    EXPECT_EQ(world.live_actor_handles(), live);
    EXPECT_TRUE(w.actions.empty());

    // After its events ran: the new actor's BeginPlay set a timer, then the caller's map went
    // missing. Its records and every action naming it go; the handle stays used.
    PropertyMap stolen;
    // Takes actor 1's map out of the registry mid-BeginPlay, after the timer is set, so the
    // failure comes after the new actor's events ran.
    w.hook = [&] {
        auto entry = world.actor_properties.extract(1);
        if (!entry.empty()) stolen = std::move(entry.mapped());
    };
    const Value hooked = w.class_value("Game.Hooked");
    // After the failed spawn, the test hands the stolen map back to the fixture.
    EXPECT_EQ(w.spawn({hooked}).error(), "actor 1 instance is already active");
    w.properties = std::move(stolen);
    const ActorIndex gone = next;
    EXPECT_FALSE(world.actor_classes.contains(gone));
    EXPECT_FALSE(world.actor_properties.contains(gone));
    EXPECT_FALSE(world.timers.contains(gone));
    EXPECT_FALSE(world.tick_functions.contains(gone));
    EXPECT_EQ(world.collision_index, indexed);
    EXPECT_EQ(world.live_actor_handles(), live);
    // Every action naming the rolled-back actor is removed; if any remain, the first is printed.
    EXPECT_TRUE(w.actions.empty()) << trace(w.actions).front();
    // The handle stays used, but it no longer resolves to an actor.
    EXPECT_FALSE(world.actor_for_handle(ok(world.object_handle(runtime_actor_id(gone)))));
    // The map goes back into the registry for the tick and is taken out again afterwards.
    world.actor_properties[1] = std::move(w.properties);
    EXPECT_TRUE(world.tick(0.1f).ok()) << "the tick does not trip over it";
    w.properties = std::move(world.actor_properties.at(1));
    world.actor_properties.erase(1);

    // The next spawn works and takes the next handle.
    w.hook = nullptr;
    // The next spawn works and takes an index past the rolled-back one.
    EXPECT_GT(w.spawned(w.spawn({thing})), gone);
}

TEST(SpawnClass, ResolvesHandlesAndRawReferences) {
    SpawnWorld w;
    auto& world = *w.world;
    const auto thing = testing::find(world, "Game.Thing");
    const auto beep = testing::find(world, "Sounds.Beep", "Sound");
    const auto sounds = beep.package;
    // Handle 0 resolves to no class but is not an error.
    EXPECT_FALSE(ok(world.resolve_class_value(sounds, 0)));
    const auto by_handle = ok(world.resolve_class_value(
        sounds, ok(world.object_handle(object_id(thing)))));
    ASSERT_TRUE(by_handle);
    EXPECT_EQ(object_id(*by_handle), object_id(thing));
    // An actor's handle resolves to no class, without an error.
    EXPECT_FALSE(ok(world.resolve_class_value(sounds, ok(world.object_handle(runtime_actor_id(1))))))
        << "an actor is no class";
    // A handle to a non-class object is an error naming its kind and name.
    const auto not_class = world.resolve_class_value(sounds, ok(world.object_handle(object_id(beep))));
    ASSERT_FALSE(not_class);
    EXPECT_EQ(not_class.error().message(),
              "runtime object is unresolved: Spawn object Sound `Beep` is not a class");
    // A handle past the object table read as a reference of the code: Thing's own export.
    const auto hooked = testing::find(world, "Game.Hooked");
    // Export references count from 1, so export_index + 1 names Hooked itself.
    const auto raw = static_cast<std::int32_t>(hooked.export_index) + 1;
    ASSERT_GT(static_cast<std::size_t>(raw), world.objects.size());
    // A value beyond the object table is read as an export reference of the given package.
    const auto found = ok(world.resolve_class_value(hooked.package, raw));
    ASSERT_TRUE(found);
    EXPECT_EQ(object_id(*found), object_id(hooked));
    // A value that is neither a handle nor an export of the Sounds package is invalid.
    EXPECT_EQ(world.resolve_class_value(sounds, 4000).error().message(),
              "runtime object handle 4000 is invalid");
}

}  // namespace
}  // namespace quorvel::world
