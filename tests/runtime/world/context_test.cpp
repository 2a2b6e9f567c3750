/*
 * Tests calls and field access that run through a script context in ScriptRuntime. It covers host
 * objects such as the console, menu book and player; actor calls, including refused re-entry;
 * class casts and object printing; loading map objects by name; field writes that emit scene
 * actions; and the iterator natives. ContextWorld builds a Game package for each test, places
 * Callers 0 and 1, Pawn 12 and Level 2, and keeps actor 0's property map itself. Actor 0 therefore
 * acts as the running caller, while the other actors' maps stay in the world. Its call helper
 * dispatches as actor 0 and gathers actions into its own list, which the tests then inspect.
 */
#include <gtest/gtest.h>

#include "runtime/world/execution/casts.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::ok;
using testing::place_actor;
namespace type = support::type;

// Records each command as "class: command" in a shared list and answers every command with reply
// "ok" and success.
struct FakeConsole final : ConsoleCommandHost {
    ConsoleReply console_command(std::size_t, std::string_view class_name,
                                 std::string_view command) override {
        commands->push_back(std::string{class_name} + ": " + std::string{command});
        return {"ok", true};
    }
    // The list is held through a shared pointer so the test can still read it after the host is
    // moved into the world.
    std::shared_ptr<std::vector<std::string>> commands = std::make_shared<std::vector<std::string>>();
};

// A native the Level's ServerTravel calls, which the tests make succeed or fail.
constexpr std::uint16_t travel_check = 1006;

// A Game package whose class Caller names the host calls and variables the tests use; actors
// 0 and 1 are Callers, actor 2 a Level (a LevelInfo), actor 12 a spawned Pawn.
// The references the package's code would use, filled while the package is declared.
struct ContextRefs {
    std::int32_t pawn_ref = 0, actor_ref = 0, mover_ref = 0, hidden_ref = 0, scale_ref = 0;
    std::int32_t player_ref = 0, console_ref = 0, book_ref = 0, page_ref = 0;
};

// ContextRefs is listed as a base before GameWorld, so its default initializers run first.
// GameWorld's constructor then runs the lambda that assigns the refs; with the bases in the other
// order, the zeros would overwrite those values.
struct ContextWorld : ContextRefs, testing::GameWorld {
    ContextWorld()
        : GameWorld{[this](support::ScriptPackage& game) {
              auto& caller = game.class_("Caller", "Engine.Actor");
              // Each object field's reference is kept for the context-field tests that read and
              // write it.
              player_ref = caller.field("Player", type::object());
              console_ref = caller.field("Console", type::object());
              book_ref = caller.field("MenuBook", type::object());
              page_ref = caller.field("BrellballPage", type::object());
              // changelevel and SaveSelectedSlot are only declared on Caller; the tests call them
              // by name on host objects.
              caller.function("changelevel").function("SaveSelectedSlot");
              // ServerTravel(string URL, bool bItems) { travel_check(); }
              auto& travel = game.class_("Level", "Engine.LevelInfo").method("ServerTravel");
              travel.parameter("URL", type::string());
              travel.parameter("bItems", type::bool_());
              // The body only calls travel_check and ends the parameter list, so ServerTravel
              // succeeds or fails exactly as that native does.
              auto code = game.assembler();
              code.native(travel_check).end_parms();
              travel.code(code.finish());
              pawn_ref = game.ref("Engine.Pawn");
              actor_ref = game.ref("Engine.Actor");
              mover_ref = game.ref("Engine.Mover");
              // bHidden and DrawScale are named together with their property classes, which is how
              // set_context_field receives them.
              hidden_ref = game.ref("Engine.Actor.bHidden", "BoolProperty");
              scale_ref = game.ref("Engine.Actor.DrawScale", "FloatProperty");
          }},
          caller{class_("Caller")} {
        // Actors 0 and 1 share the Caller class, and place_actor gives each one a map in
        // actor_properties.
        place_actor(*world, 0, runtime_actor_id(0), caller);
        place_actor(*world, 1, runtime_actor_id(1), caller);
        place_actor(*world, 12, runtime_actor_id(12), testing::find(*world, "Engine.Pawn"));
        place_actor(*world, 2, runtime_actor_id(2), class_("Level"));
        // Moving actor 0's map out and erasing it leaves the world as it is while that actor's
        // code runs. call hands this map to the context.
        properties = std::move(world->actor_properties.at(0));
        world->actor_properties.erase(0);
    }

    // Turns an object id into the world's integer handle and fails the test through ok if there is
    // none.
    std::int32_t handle(const ObjectId& id) { return ok(world->object_handle(id)); }
    // Adds text to the Game package's name table so a VirtualCall can name a function.
    std::int32_t name(std::string_view text) { return game.writer().name(text); }
    std::expected<CallOutput, DispatchError> call(std::int32_t context, runtime::FunctionCall call,
                                                  std::vector<Value> arguments) {
        // Always runs as actor 0, of class Caller, at depth 1, with this fixture's map and action
        // list.
        const ScriptContext running{0, caller, caller, properties, actions, 1};
        return world->dispatch_context_call(running, static_cast<std::uint32_t>(context), call,
                                            arguments);
    }

    ResolvedObject caller;
    PropertyMap properties;
    ActorActions actions;
};

TEST(ContextCalls, HostConsoleTravelsAndSavesOnlyWithTheirArguments) {
    ContextWorld w;
    const std::int32_t console = w.handle(host_console_id());
    const runtime::VirtualCall changelevel{w.name("changelevel")};
    // Only a string plus a bool is treated as a travel. The call with an integer second argument
    // records nothing, so exactly one action exists.
    ok(w.call(console, changelevel, {Value::string("Map2"), Value::boolean(true)}));
    ok(w.call(console, changelevel, {Value::string("Map3"), Value::integer(1)}));
    ASSERT_EQ(w.actions.size(), 1u);
    const auto* travel = w.actions[0].get_if<ActorAction::ClientTravel>();
    ASSERT_TRUE(travel);
    EXPECT_EQ(travel->url, "Map2");
    EXPECT_TRUE(travel->items);

    const runtime::VirtualCall save{w.name("SaveSelectedSlot")};
    ok(w.call(console, save, {}));  // no console host: nothing
    auto host = std::make_unique<FakeConsole>();
    const auto commands = host->commands;
    w.world->set_console_command_host(std::move(host));
    // The console ignores a SaveSelectedSlot that has an argument. The menu book with no arguments
    // sends one command, to the PMConsole class.
    ok(w.call(console, save, {Value::integer(1)}));
    ok(w.call(w.handle(host_menu_book_id()), save, {}));
    EXPECT_EQ(*commands, std::vector<std::string>{"PMConsole: SaveGame 99"});
    // Handle 0 names no object, so dispatch refuses it.
    const auto none = w.call(0, save, {});
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().is<dispatch::InvalidObjectHandle>());
}

TEST(ContextCalls, ServerTravelOnTheLevelInfoTravelsOnlyWhenItsFunctionSucceeds) {
    ContextWorld w;
    auto& world = *w.world;
    bool succeed = true;
    // The native reads succeed by reference, so the test can flip the outcome between calls.
    world.natives.set(travel_check, [&](ScriptRuntime&, const NativeContext&,
                                        std::span<const Value>) -> std::expected<Value, std::string> {
        if (!succeed) return std::unexpected(std::string{"travel refused"});
        return Value{};
    });
    const std::int32_t level = w.handle(runtime_actor_id(2));
    const runtime::VirtualCall travel{w.name("ServerTravel")};
    // The ClientTravel is recorded from actor 2 with travel_type 0, and only after the script
    // function returns successfully.
    ok(w.call(level, travel, {Value::string("Map9"), Value::boolean(true)}));
    ASSERT_EQ(w.actions.size(), 1u);
    const auto* travelled = w.actions[0].get_if<ActorAction::ClientTravel>();
    ASSERT_TRUE(travelled);
    EXPECT_EQ(travelled->url, "Map9");
    EXPECT_EQ(travelled->actor, 2u);
    EXPECT_TRUE(travelled->items);
    EXPECT_EQ(travelled->travel_type, 0u);

    // Without its bool the call is an ordinary one; a failing function travels nowhere.
    ok(w.call(level, travel, {Value::string("Map9"), Value::integer(1)}));
    succeed = false;
    // The failed call's error carries the native's own text, and no second action is added.
    const auto refused = w.call(level, travel, {Value::string("Map9"), Value::boolean(false)});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("travel refused"), std::string::npos);
    EXPECT_EQ(w.actions.size(), 1u);
    EXPECT_TRUE(world.actor_properties.contains(2)) << "the Level's map is back";
}

TEST(ContextCalls, CallingBackIntoAnActorWhoseCodeRunsIsRefusedAndMapsGoBack) {
    ContextWorld w;
    auto& world = *w.world;
    const std::int32_t a = w.handle(runtime_actor_id(0));
    // Native 1003 calls back into actor 0 from inside a call that is already running.
    world.natives.set(1003, [a](ScriptRuntime& world, const NativeContext& context,
                                std::span<const Value>) -> std::expected<Value, std::string> {
        // The inner context reuses the outer actor, class, map and actions, so the nested dispatch
        // looks like a call made by the running actor.
        const ScriptContext inner{context.actor, context.class_object, context.class_object,
                                  context.properties, context.actions, context.depth};
        auto back = world.dispatch_context_call(inner, static_cast<std::uint32_t>(a),
                                                runtime::NativeCall{1003}, {});
        if (!back) return std::unexpected(back.error().message());
        return Value{};
    });
    // Actor 0's map is already held by the fixture; listing it as active completes the state of a
    // running actor.
    world.active_actors.push_back(0);  // A's own code runs
    // The call targets actor 1, whose map is taken from the world while it runs. The refused call
    // back must still return that map.
    const auto result = w.call(w.handle(runtime_actor_id(1)), runtime::NativeCall{1003}, {});
    ASSERT_FALSE(result);
    EXPECT_NE(result.error().message().find("actor 0 instance is already active"),
              std::string::npos)
        << result.error().message();
    EXPECT_TRUE(world.actor_properties.contains(1));
    EXPECT_FALSE(world.actor_properties.contains(0)) << "A's map is back with its call";
    // The fixture's copy of actor 0's map is untouched by the refused call.
    EXPECT_FALSE(w.properties.empty());
}

TEST(Casts, SelfAndActorCastsFollowTheClassChain) {
    ContextWorld w;
    auto& world = *w.world;
    const auto pawn = testing::find(world, "Engine.Pawn");
    const std::int32_t spawned = w.handle(runtime_actor_id(12));
    struct Case {
        std::int32_t reference;
        std::int32_t self_result;
        std::int32_t actor_result;
    };
    // A self_result of -1 means that casting self returns the self handle. A Pawn context cast to
    // Pawn or Actor succeeds, while a cast to Mover gives 0 in both forms.
    for (const Case c : {Case{w.pawn_ref, -1, spawned}, Case{w.actor_ref, -1, spawned},
                         Case{w.mover_ref, 0, 0}}) {
        // Each case runs twice, so a repeated cast of the same reference must give the same result
        // as the first.
        for (int twice = 0; twice < 2; ++twice) {
            // Casts self, given as handle -1, in a Pawn context.
            EXPECT_EQ(ok(world.dynamic_cast_object(pawn, w.caller, c.reference, Value::object(-1))),
                      Value::object(c.self_result));
            // Casts the spawned Pawn's handle from a Caller context.
            EXPECT_EQ(ok(world.dynamic_cast_object(w.caller, w.caller, c.reference,
                                                   Value::object(spawned))),
                      Value::object(c.actor_result));
        }
    }
    // A cast with reference 0 and an empty value gives the null object. An integer is not an
    // object, so the cast after it fails.
    EXPECT_EQ(ok(world.dynamic_cast_object(pawn, w.caller, 0, Value{})), Value::object(0));
    EXPECT_FALSE(world.dynamic_cast_object(pawn, w.caller, w.pawn_ref, Value::integer(3)));

    // A spawned actor prints as its class name plus its index, an empty value prints as None, and
    // a class object prints as package.name.
    EXPECT_EQ(ok(world.object_to_string(0, Value::object(spawned))), Value::string("Pawn12"));
    EXPECT_EQ(ok(world.object_to_string(0, Value{})), Value::string("None"));
    EXPECT_EQ(ok(world.object_to_string(0, Value::object(w.handle(object_id(w.caller))))),
              Value::string("Game.Caller"));
}

TEST(Casts, HostObjectsCastByClassName) {
    const struct {
        ObjectId id;
        const char* name;
        bool match;
    } cases[] = {
        {host_console_id(), "PMConsole", true},   {host_console_id(), "console", true},
        {host_console_id(), "Consoles", false},   {host_console_id(), "onsole", false},
        {host_player_id(), "Viewport", true},     {host_player_id(), "Pawn", false},
        {host_menu_book_id(), "FEBook", true},    {host_brellball_page_id(), "FEBrellballPage", true},
    };
    // Names are compared whole and without regard to case. The console matches PMConsole and
    // console but not a longer or shorter name; a match gives handle 7 and a mismatch 0.
    for (const auto& c : cases)
        EXPECT_EQ(host_cast_value(c.id, c.name, 7), Value::object(c.match ? 7 : 0)) << c.name;
    // A runtime actor is not a host object, so no value is returned at all.
    EXPECT_FALSE(host_cast_value(runtime_actor_id(1), "Actor", 7));
}

// A door of the map Level1, found by its dotted name among the scanned maps and printed the
// same way; the optional MayFail argument must be a bool and changes nothing else.
TEST(Casts, MapObjectsLoadByNameAndPrintAsPackageDotName) {
    support::EngineClasses classes;
    support::MapWriter map;
    map.actor("Mover", "Door3", support::PropertyWriter{map.package()}.bytes());
    support::WorldFolder folder;
    folder.engine(classes).map("Level1", map);
    ScriptRuntime world = testing::open_world(folder);
    // The class argument is the handle of the Mover class object.
    const Value mover =
        Value::object(ok(world.object_handle(object_id(testing::find(world, "Engine.Mover")))));
    const auto load = [&](std::vector<Value> arguments) {
        return world.dynamic_load_object(arguments);
    };
    const Value door = ok(load({Value::string("Level1.Door3"), mover}));
    ASSERT_NE(door, Value::object(0));
    EXPECT_EQ(ok(world.object_to_string(0, door)), Value::string("Level1.Door3"));
    // Lookup ignores case, and a true MayFail returns the same handle.
    EXPECT_EQ(ok(load({Value::string("level1.door3"), mover, Value::boolean(true)})), door);
    // A missing object gives 0 whether MayFail is omitted or empty.
    EXPECT_EQ(ok(load({Value::string("Level1.Door4"), mover, Value{}})), Value::object(0));
    EXPECT_EQ(ok(load({Value::string("Level1.Door4"), mover})), Value::object(0));
    // An integer MayFail and a fourth argument are both refused with the same message.
    for (const auto& bad : {std::vector<Value>{Value::string("Level1.Door3"), mover, Value::integer(1)},
                            std::vector<Value>{Value::string("Level1.Door3"), mover, Value{}, Value{}}}) {
        const auto refused = load(bad);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "runtime object is unresolved: DynamicLoadObject optional MayFail argument is "
                  "not a bool");
    }
}

TEST(ContextFields, ActorWritesSendSceneActionsOnlyWhenNeeded) {
    ContextWorld w;
    auto& world = *w.world;
    // Each bHidden write adds a SetHidden action, even when repeated. The DrawScale write of 1.0
    // to actor 0 adds none, so two actions remain.
    for (int i = 0; i < 2; ++i)
        ok(world.set_context_field(0, -1, w.caller, w.hidden_ref, Value::boolean(true),
                                   w.properties, w.actions));
    ok(world.set_context_field(0, -1, w.caller, w.scale_ref, Value::floating(1.0f), w.properties,
                               w.actions));
    ASSERT_EQ(w.actions.size(), 2u);
    EXPECT_TRUE(w.actions[0].get_if<ActorAction::SetHidden>());
    EXPECT_TRUE(w.actions[1].get_if<ActorAction::SetHidden>());
    // Through the other actor's handle: a new scale is shown.
    ok(world.set_context_field(0, w.handle(runtime_actor_id(1)), w.caller, w.scale_ref,
                               Value::floating(2.0f), w.properties, w.actions));
    ASSERT_EQ(w.actions.size(), 3u);
    EXPECT_EQ(w.actions[2].get_if<ActorAction::SetDrawScale>()->actor, 1u);
    EXPECT_EQ(ok(world.context_field_value(0, w.handle(runtime_actor_id(1)), w.caller,
                                           w.scale_ref, w.properties)),
              Value::floating(2.0f));
}

TEST(ContextFields, HostChainLeadsFromThePlayerToTheSportPage) {
    ContextWorld w;
    auto& world = *w.world;
    // With player_pawn set to actor 0, reading Player on self gives the host player object.
    world.player_pawn = 0;
    const auto read = [&](std::int32_t context, std::int32_t reference) {
        return ok(world.context_field_value(0, context, w.caller, reference, w.properties));
    };
    const Value player = read(-1, w.player_ref);
    EXPECT_EQ(player, Value::object(w.handle(host_player_id())));
    // Each step reads a field of the object handle returned by the step before it.
    const Value console = read(player.get_if<runtime::ValueKind::Object>()->handle, w.console_ref);
    EXPECT_EQ(console, Value::object(w.handle(host_console_id())));
    const std::int32_t console_handle = console.get_if<runtime::ValueKind::Object>()->handle;
    const Value book = read(console_handle, w.book_ref);
    EXPECT_EQ(book, Value::object(w.handle(host_menu_book_id())));
    EXPECT_EQ(read(book.get_if<runtime::ValueKind::Object>()->handle, w.page_ref),
              Value::object(w.handle(host_brellball_page_id())));
    // Other variables of the console are kept by the world.
    EXPECT_EQ(read(console_handle, w.player_ref), Value::object(0));
    // Writing self (-1) into the console's Player field stores the caller's own handle, which the
    // next read returns.
    ok(world.set_context_field(0, console_handle, w.caller, w.player_ref, Value::object(-1),
                               w.properties, w.actions));
    EXPECT_EQ(read(console_handle, w.player_ref), Value::object(w.handle(runtime_actor_id(0))));
}

TEST(Iterators, AllActorsTagNoneMeansNoTag) {
    ContextWorld w;
    auto& world = *w.world;
    const Value caller_class = Value::object(w.handle(object_id(w.caller)));
    const auto list = [&](Value tag) {
        // Native 304 is given the Caller class, an empty second argument and a tag. Only actors 0
        // and 1 are Callers, so at most two are listed.
        return ok(world.dispatch_iterator_call(0, runtime::self_handle, w.caller.package,
                                               runtime::NativeCall{304},
                                               std::vector<Value>{caller_class, Value{}, tag},
                                               w.properties))
            .size();
    };
    EXPECT_EQ(list(Value{}), 2u);
    // The name NONE counts as no tag, the same as an empty value.
    EXPECT_EQ(list(Value::name_text("NONE")), 2u);
    EXPECT_EQ(list(Value::name_text("Door")), 0u) << "no actor has a Tag of its own";
    // Native 305 has no iterator behind it, so it fails with a message.
    const auto native = world.dispatch_iterator_call(0, runtime::self_handle, w.caller.package,
                                                     runtime::NativeCall{305}, {}, w.properties);
    ASSERT_FALSE(native);
    EXPECT_NE(native.error().message().find("iterator function is not implemented"),
              std::string::npos);
}

TEST(Iterators, RadiusIncludesItsBoundaryAndAVisibleRadiusOfZeroHasNoLimit) {
    ContextWorld w;
    auto& world = *w.world;
    // Actor 1 stands exactly 100 units from actor 0, which iterates from the origin.
    ok(world.set_actor_value(w.caller, world.actor_properties.at(1), "Location",
                             Value::vector(100, 0, 0)));
    const Value caller_class = Value::object(w.handle(object_id(w.caller)));
    const auto run = [&](std::uint16_t native, std::vector<Value> arguments) {
        return world.dispatch_iterator_call(0, runtime::self_handle, w.caller.package,
                                            runtime::NativeCall{native}, arguments, w.properties);
    };
    const auto count = [&](std::uint16_t native, float radius) {
        return ok(run(native, {caller_class, Value{}, Value::floating(radius)})).size();
    };
    // Native 310's radius includes its boundary: 100 keeps actor 1 at distance 100, while 99.99
    // leaves only actor 0.
    EXPECT_EQ(count(310, 100.0f), 2u);
    EXPECT_EQ(count(310, 99.99f), 1u);
    EXPECT_EQ(count(311, 0.0f), 2u);  // no limit
    // With radius 50, only actor 0 at the origin is counted.
    EXPECT_EQ(count(311, 50.0f), 1u);
    // A negative radius is refused with an error, not treated as no limit.
    const auto negative = run(311, {caller_class, Value{}, Value::floating(-1.0f)});
    ASSERT_FALSE(negative);
    EXPECT_NE(negative.error().message().find("VisibleActors radius is float"), std::string::npos)
        << negative.error().message();
}

}  // namespace
}  // namespace quorvel::world
