/*
 * Drives ScriptRuntime::tick through TickWorld and ScriptedWorld and checks what one tick does: it
 * refuses bad deltas before changing anything, ages sounds and the dilated clock, fires timers,
 * ends life spans, reports failing Tick functions, and gives late-spawned actors physics only.
 * Tests read results back as stored actor properties and as the Log and ScriptDiagnostic actions
 * of each batch. The last test starts a map's game the way the host does: register the actors,
 * then initialize_game, then SetInitialState, then initialize_actor_bases. After that it runs
 * twenty ticks of state code that sleeps.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ScriptAssembler;
using support::ScriptPackage;
using testing::ok;
using Texts = std::vector<std::string>;

constexpr float inf = std::numeric_limits<float>::infinity();
// The diagnostic prints this index in hexadecimal, so 1500 shows up as 0x5dc in the expected
// message.
constexpr std::uint16_t unknown_native = 1500;
constexpr std::uint16_t spawn_stand_in = 1000;

// Each function body is one Log statement, so every event it handles adds one Log action that
// carries the event's name.
support::ScriptCode logging(ScriptPackage& game, std::string_view text) {
    auto code = game.assembler();
    testing::log_line(code, text);
    return code.finish();
}

// Ticker logs its Tick, Timer and Expired events; Failer's Tick calls a native nobody serves;
// Spawner's Tick seats a new Ticker as actor 9.
struct ScriptedWorld : testing::TickWorld {
    // Each test adds its own actors. Nothing is registered here apart from the LevelInfo that
    // TickWorld seats as actor 0.
    ScriptedWorld()
        : TickWorld{[](support::EngineClasses&, ScriptPackage& game) {
              auto& ticker = game.class_("Ticker", "Engine.Actor");
              for (const char* event : {"Tick", "Timer", "Expired"})
                  ticker.function(event, {.code = logging(game, event)});
              auto failing = game.assembler();
              // The call has no arguments. The world has no handler for this index, so every run
              // of Failer's Tick fails.
              failing.native(unknown_native).end_parms();
              auto& failer = game.class_("Failer", "Engine.Actor");
              failer.function("Tick", {.code = failing.finish()});
              // The failing-Tick test enters this empty state, because a state change allows the
              // failure to be reported again.
              failer.state("Again");
              auto spawning = game.assembler();
              // This index does nothing until a test installs a handler with natives.set.
              spawning.native(spawn_stand_in).end_parms();
              game.class_("Spawner", "Engine.Actor").function("Tick", {.code = spawning.finish()});
          }} {}
};

// Every bad delta must be refused with InvalidDeltaTime. That includes the smallest negative
// denormal, so the check is on the sign and not on a threshold.
TEST(WorldTick, RefusesBadDeltasBeforeAnythingChanges) {
    testing::TickWorld w;
    auto& world = *w.world;
    // A channel with 1 s left shows whether a refused tick still aged the sounds.
    world.sound_channels[{0, 1}] = SoundChannel{.remaining = 1, .pitch = 1};
    for (const float delta : {-1.0f, -std::numeric_limits<float>::denorm_min(), inf, -inf,
                              std::numeric_limits<float>::quiet_NaN()}) {
        SCOPED_TRACE(delta);
        const auto batch = world.tick(delta);
        ASSERT_FALSE(batch.ok());
        EXPECT_TRUE(batch.result.error().is<dispatch::InvalidDeltaTime>());
        EXPECT_TRUE(batch.result.error().message().starts_with("runtime delta time "));
    }
    EXPECT_EQ(world.sound_channels.at({0, 1}).remaining, 1.0f);
    EXPECT_EQ(w.property(0, "TimeSeconds"), StoredValue{Value::floating(0)});
    // -0.0 compares equal to zero, so it is accepted: the fixture's tick expects success, and the
    // clock stays at 0.
    w.tick(-0.0f);
    EXPECT_EQ(w.property(0, "TimeSeconds"), StoredValue{Value::floating(0)});
}

TEST(WorldTick, AgesSoundsAndAdvancesTheDilatedClock) {
    testing::TickWorld w;
    auto& world = *w.world;
    world.sound_channels[{1, 0}] = SoundChannel{.remaining = 0.1f, .pitch = 2};
    world.sound_channels[{1, 1}] = SoundChannel{.remaining = 2, .pitch = 0};
    world.sound_channels[{1, 2}] = SoundChannel{.remaining = inf, .pitch = 1};
    // With dilation 0.5, a delta of 0.05 moves TimeSeconds by only 0.025.
    w.set(0, "TimeDilation", Value::floating(0.5f));
    w.tick(0.05f);
    // The sound ages by the undilated delta times pitch: 0.05 × 2 = 0.1, which uses up the 0.1 s
    // left. With the dilated 0.025 it would still have 0.05 left.
    EXPECT_FALSE(world.sound_channels.contains({1, 0})) << "pitch 2 plays twice as fast";
    EXPECT_TRUE(world.sound_channels.contains({1, 1})) << "pitch 0 is not counted down";
    EXPECT_TRUE(world.sound_channels.contains({1, 2})) << "a looping sound never runs out";
    EXPECT_EQ(w.property(0, "TimeSeconds"), StoredValue{Value::floating(0.025f)});

    // An integer dilation is refused, not converted to a float.
    w.set(0, "TimeDilation", Value::integer(1));
    auto batch = world.tick(0.1f);
    ASSERT_FALSE(batch.ok());
    EXPECT_EQ(batch.result.error().message(),
              "runtime object is unresolved: LevelInfo.TimeDilation is not a float");
    // An infinite dilation is refused, and the message includes the current time, the dilation and
    // the delta.
    w.set(0, "TimeDilation", Value::floating(inf));
    EXPECT_EQ(world.tick(0.1f).result.error().message(),
              "runtime object is unresolved: LevelInfo time is invalid: time=0.025, "
              "dilation=inf, delta=0.1");

    world.level_info.reset();
    EXPECT_EQ(world.tick(0.1f).result.error().message(), "the level has no registered LevelInfo");
}

// Each case runs `ticks` ticks of `delta` against one ActorTimer. `fired` is the total number of
// Timer logs, and `kept` says whether the timer entry survives.
TEST(WorldTick, TimersFireOncePerPeriodWithinACap) {
    struct Case {
        const char* name;
        ActorTimer timer;
        float delta;
        int ticks;
        std::size_t fired;
        bool kept;
    };
    const Case cases[] = {
        {"0.1 s over three ticks of 0.1 s", {0.1f, 0.1f, true}, 0.1f, 3, 3, true},
        {"behind by three periods", {0.02f, 0.03f, true}, 0.1f, 1, 3, true},
        {"one-shot", {0.05f, 0.05f, false}, 0.1f, 2, 1, false},
        // A rate this small no longer moves the time: without a cap the tick never ends.
        {"rate 1e-30", {1e-30f, 1e-30f, true}, 0.1f, 1, 64, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedWorld w;
        w.add(1, "Game.Ticker");
        // Dropping the Tick function leaves the Timer event as the only thing that logs, so log
        // counts equal firings.
        w.world->tick_functions.erase(1);
        // The rate-1e-30 case stops at 64 firings in one tick. That count is the cap on firings
        // per tick.
        w.world->timers[1] = c.timer;
        std::size_t fired = 0;
        for (int i = 0; i < c.ticks; ++i) fired += testing::logged(w.tick(c.delta)).size();
        EXPECT_EQ(fired, c.fired);
        // The one-shot timer is removed once it fires, while the repeating timers stay.
        EXPECT_EQ(w.world->timers.contains(1), c.kept);
    }
}

TEST(WorldTick, LifeSpanExpiresAndDestroysAtTheEnd) {
    ScriptedWorld w;
    w.add(1, "Game.Ticker");
    w.add(2, "Game.Ticker");
    w.add(3, "Game.Ticker");
    // With no Tick functions, the only log left is the Expired event.
    for (ActorIndex a : {1, 2, 3}) w.world->tick_functions.erase(a);
    w.set(1, "LifeSpan", Value::floating(0.5f));
    w.set(2, "LifeSpan", Value::floating(0.6f));
    // A negative LifeSpan is never counted down to expiry: only actor 1 logs Expired.
    w.set(3, "LifeSpan", Value::floating(-1));
    const auto actions = w.tick(0.5f);
    EXPECT_EQ(testing::logged(actions), Texts{"Expired"});
    EXPECT_TRUE(w.world->destroyed_actors.contains(1));
    // The expired actor's LifeSpan is stored as 0, and bDeleteMe is set, in the same tick.
    EXPECT_EQ(w.property(1, "LifeSpan"), StoredValue{Value::floating(0)});
    EXPECT_EQ(w.property(1, "bDeleteMe"), StoredValue{Value::boolean(true)});
    // DestroyActor is the last action of the batch, after the Expired event.
    const auto* destroyed = actions.back().get_if<ActorAction::DestroyActor>();
    ASSERT_TRUE(destroyed);
    EXPECT_EQ(destroyed->actor, 1u);
    // 0.6 − 0.5 leaves 0.1, compared with a tolerance for float rounding.
    EXPECT_NEAR(*w.property(2, "LifeSpan").get_if<Value>()->get_if<runtime::ValueKind::Float>(),
                0.1f, 1e-6f);
    EXPECT_FALSE(w.world->destroyed_actors.contains(2));
    EXPECT_FALSE(w.world->destroyed_actors.contains(3));
}

TEST(WorldTick, AFailingTickIsReportedOnceUntilTheNextStateChange) {
    ScriptedWorld w;
    w.add(1, "Game.Failer");
    const auto first = testing::diagnostics(w.tick());
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].starts_with("Tick: ")) << first[0];
    EXPECT_TRUE(first[0].ends_with("native 0x5dc is not implemented")) << first[0];
    // The Tick keeps failing, but the next two ticks raise no diagnostic.
    EXPECT_TRUE(testing::diagnostics(w.tick()).empty());
    EXPECT_TRUE(testing::diagnostics(w.tick()).empty());
    // Changing state, even into an empty state, re-arms the report, and the next failure is
    // reported again.
    w.enter(1, "Again");
    EXPECT_EQ(testing::diagnostics(w.tick()).size(), 1u);
}

TEST(WorldTick, AnActorSpawnedDuringTheTickOnlyGetsTheLeftoverPhysics) {
    ScriptedWorld w;
    auto& world = *w.world;
    w.add(1, "Game.Ticker");
    w.add(2, "Game.Spawner");
    world.natives.set(spawn_stand_in, [&w](ScriptRuntime& world, const NativeContext&,
                                           std::span<const Value>)
                                          -> std::expected<Value, std::string> {
        // The guard registers actor 9 only once, although Spawner's Tick calls this native on
        // every tick.
        if (!world.actor_classes.contains(9)) w.add(9, "Game.Ticker");
        return Value{};
    });
    std::vector<ActorIndex> physics;
    // The hook records each actor the physics step visits, in order.
    world.tick_hooks.physics = [&](ScriptRuntime&, std::size_t actor, float, ActorActions&)
        -> std::expected<void, DispatchError> {
        physics.push_back(actor);
        return {};
    };
    // Actor 9 joins during the first tick and does not get its Tick then, but it still gets
    // physics: the recorded list ends with 9.
    EXPECT_EQ(testing::logged(w.tick()), Texts{"Tick"}) << "only actor 1 ticks";
    EXPECT_EQ(physics, (std::vector<ActorIndex>{0, 1, 2, 9}));

    physics.clear();
    // From the second tick, both Tickers (actors 1 and 9) run their Tick.
    EXPECT_EQ(testing::logged(w.tick()), (Texts{"Tick", "Tick"}));
    EXPECT_EQ(physics, (std::vector<ActorIndex>{0, 1, 2, 9}));

    // A hard failure ends the tick but keeps what it produced so far.
    world.tick_hooks.physics = [](ScriptRuntime&, std::size_t actor, float, ActorActions& actions)
        -> std::expected<void, DispatchError> {
        // The physics step fails for actor 1 only.
        if (actor == 1) return fail(dispatch::UnresolvedObject{"stuck"});
        actions.push_back(ActorAction::SetPhysics{actor, 0});
        return {};
    };
    const auto failed = world.tick(0.1f);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.result.error().message(), "runtime object is unresolved: stuck");
    // Only one Tick log survives, although the previous tick logged two. So actor 9's Tick was not
    // reached after actor 1's physics failed, and what came before is kept.
    EXPECT_EQ(testing::logged(failed.actions), Texts{"Tick"});
}


// A map with a LevelInfo and a Sleeper, registered from the map and started as the host
// starts a game: InitGame on the GameInfo the LevelInfo spawns, then the start-up events, whose
// SetInitialState puts the Sleeper into its state; its code logs, sleeps 0.25 s and starts
// over.
TEST(WorldTick, GameStartsAndStateCodeOfAMapActorSleepsAndLogsOverTwentyTicks) {
    support::MapWriter map;
    map.actor("LevelInfo", "LevelInfo0", support::PropertyWriter{map.package()}.bytes());
    map.actor("Sleeper", "Sleeper0", support::PropertyWriter{map.package()}.bytes(), 0, "Game");
    testing::TickWorld w{[](support::EngineClasses& classes, ScriptPackage& game) {
                             classes.level_info().property("Game", support::type::object());
                             classes.actor().property(
                                 "OldLocation", support::type::struct_("Core.Object.Vector"));
                             auto& init = classes.game_info().method("InitGame");
                             init.parameter("Options", support::type::string());
                             init.parameter("Error", support::type::string());
                             auto log = classes.engine.assembler();
                             testing::log_line(log, "InitGame");
                             init.code(log.finish());

                             auto& sleeper = game.class_("Sleeper", "Engine.Actor");
                             auto code = game.assembler();
                             const auto begin = code.label();
                             code.place(begin);
                             testing::log_line(code, "doze");
                             code.native(testing::sleep_number).float_const(0.25f).end_parms();
                             code.goto_label().name_const("Begin");
                             code.label_table({{"Begin", begin}});
                             sleeper.state("Dozing", {.code = code.finish()});
                             auto start = game.assembler();
                             start.native(testing::goto_state_number).name_const("Dozing")
                                 .end_parms();
                             sleeper.function("SetInitialState", {.code = start.finish()});
                         },
                         &map};
    auto& world = *w.world;
    const auto system = w.folder.folder().root() / "System";
    // Registering from the map reads each actor's properties from the Level package, at export 0
    // and export 1.
    ok(world.register_actor(0, w.folder.map_path("Level"), 0, system / "Engine.u",
                            testing::find(world, "Engine.LevelInfo").export_index));
    ok(world.register_actor(1, w.folder.map_path("Level"), 1, system / "Game.u",
                            testing::find(world, "Game.Sleeper").export_index));
    ASSERT_EQ(world.level_info, ActorIndex{0});

    const auto game_info = testing::find(world, "Engine.GameInfo");
    // Taken before the game starts: the GameInfo that the LevelInfo spawns gets the next free
    // actor index.
    const ActorIndex game = world.actor_handle_end;
    const auto started = world.initialize_game();
    ASSERT_TRUE(started.ok()) << started.result.error().message();
    EXPECT_EQ(testing::logged(started.actions), Texts{"InitGame"});
    // The Spawn native made the game object, before InitGame ran on it.
    ASSERT_FALSE(started.actions.empty());
    // SpawnActor is the batch's first action. The object exists before InitGame logs on it.
    const auto* spawned = started.actions.front().get_if<ActorAction::SpawnActor>();
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->actor, game);
    EXPECT_EQ(spawned->actor_name, "GameInfo" + std::to_string(game));
    EXPECT_EQ(world.actor_classes.at(game), object_id(game_info));
    EXPECT_EQ(w.property(0, "Game"), StoredValue{StoredValue::Object{runtime_actor_id(game)}});
    EXPECT_EQ(w.property(0, "bStartup"), StoredValue{Value::boolean(true)});
    // SetInitialState runs the GotoState native with "Dozing", which starts the Sleeper's state
    // code at Begin.
    ASSERT_TRUE(world.dispatch_event_with_arguments(1, world.actor_classes.at(1),
                                                    "SetInitialState", {})
                    .ok());
    const auto bases = world.initialize_actor_bases();
    ASSERT_TRUE(bases.ok()) << bases.result.error().message();
    // initialize_actor_bases ends start-up: bStartup goes from true to false, and bBegunPlay is
    // set.
    EXPECT_EQ(w.property(0, "bStartup"), StoredValue{Value::boolean(false)});
    EXPECT_EQ(w.property(0, "bBegunPlay"), StoredValue{Value::boolean(true)});

    std::vector<int> dozed;
    for (int tick = 1; tick <= 20; ++tick) {
        const auto actions = w.tick(0.1f);
        // Sleeping and looping through the Goto must not raise any diagnostic.
        EXPECT_TRUE(testing::diagnostics(actions).empty());
        for (const auto& text : testing::logged(actions)) {
            EXPECT_EQ(text, "doze");
            dozed.push_back(tick);
        }
    }
    // 0.25 s of sleep takes three ticks of 0.1 s, and the loop starts over in the third.
    EXPECT_EQ(dozed, (std::vector<int>{1, 4, 7, 10, 13, 16, 19}));
    // Twenty ticks of 0.1 s at the default TimeDilation of 1.0 give 2.0 s, within float rounding.
    EXPECT_NEAR(*w.property(0, "TimeSeconds").get_if<Value>()->get_if<runtime::ValueKind::Float>(),
                2.0f, 1e-5f);
}

}  // namespace
}  // namespace quorvel::world
