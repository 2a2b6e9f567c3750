/*
 * Tests how a ScriptRuntime registers map actors and delivers script events to them. LevelKit
 * writes an engine, a Game package with a Guard class whose Patrol state holds a Begin label, and
 * a map of six actors, then opens a world over that folder. Its register_ ties a runtime actor
 * index to a map export and to the export of its class. The registration tests check the recorded
 * roles, authored properties, restored state frames and disabled events, and that a failed
 * registration changes no table. EventWorld places one Target actor and raises events by name, and
 * the end-to-end test checks the log order of two actors calling each other.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/byte_writer.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ByteWriter;
using support::PropertyWriter;
using support::ScriptPackage;
using testing::find;
using testing::ok;
namespace type = support::type;

// Passed to map.actor only for the two Guard actors, whose data begin with the bytes built by
// object_stack; the other actors pass 0 or nothing there.
constexpr std::uint32_t has_stack = 0x02000000;

// The saved script state a map actor starts its data with.
std::vector<std::byte> object_stack(std::int32_t node, std::uint64_t probe_mask,
                                    std::uint32_t latent, std::optional<std::int32_t> offset) {
    // Layout: compact node, compact 0, 64-bit probe mask, 32-bit latent number.
    ByteWriter out;
    out.compact(node).compact(0).u64(probe_mask).u32(latent);
    // The code offset is written only when a state node is given, so with node 0 the offset
    // argument is ignored.
    if (node != 0) out.compact(offset.value_or(0));
    return out.take();
}

// The first vector is taken by value and extended in place, so callers can pass temporaries
// without an extra copy.
std::vector<std::byte> concat(std::vector<std::byte> a, const std::vector<std::byte>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A logging function: `log("<name>")`.
support::ScriptCode log_code(ScriptPackage& package, std::string_view text) {
    auto code = package.assembler();
    // end_parms closes the native's argument list after the single string constant.
    code.native(testing::log_native).string_const(text).end_parms();
    return code.finish();
}

// Engine, a Game package and a map "Level" whose actors the tests register by export index.
struct LevelKit {
    LevelKit() {
        // Patrol's code is one stop placed at label Begin, so Guard0's offset 0 lands on valid
        // code and Guard1's offset 1000 does not.
        auto& guard = game.class_("Guard", "Engine.Pawn");
        auto patrol_code = game.assembler();
        const auto begin = patrol_code.label();
        patrol_code.place(begin).stop();
        patrol_code.label_table({{"Begin", begin}});
        guard.state("Patrol", {.code = patrol_code.finish()});

        // The map imports Game.Guard.Patrol so the saved stacks of both Guards can name that state
        // by this reference.
        const std::int32_t patrol = map.package().import_object(
            {.class_name = "State",
             .package = map.package().import_class("Guard", "Game"),
             .object_name = "Patrol"});
        // Only Player0 gets an authored Rotation; Player1 gets an empty property block to show the
        // default is kept.
        PropertyWriter rotated{map.package()};
        rotated.rotator_value("Rotation", 10, 20, 30);
        // The trailing numbers are the export indexes that register_ receives.
        map.actor("LevelInfo", "LevelInfo0", PropertyWriter{map.package()}.bytes());  // 0
        map.actor("LevelInfo", "LevelInfo1", PropertyWriter{map.package()}.bytes());  // 1
        map.actor("PlayerPawn", "Player0", rotated.bytes());                          // 2
        map.actor("PlayerPawn", "Player1", PropertyWriter{map.package()}.bytes());    // 3
        // An empty property block appended after each Guard's stack bytes.
        const auto none = PropertyWriter{map.package()}.bytes();
        // Touch (13) and Tick (36) disabled; code at 0.
        map.actor("Guard", "Guard0",
                  concat(object_stack(patrol, (1ull << 13) | (1ull << 36), 0, 0), none),
                  has_stack, "Game");  // 4
        // Code past the end of the state's code.
        map.actor("Guard", "Guard1", concat(object_stack(patrol, 0, 0, 1000), none), has_stack,
                  "Game");  // 5
        // The folder must hold the engine, the Game package and the map before open_world reads
        // it, which is why world is an optional filled last.
        folder.engine(classes).package(game).map("Level", map);
        world.emplace(testing::open_world(folder));
    }

    // Looks up the class export by path and picks the package file by prefix: any path starting
    // with "Game" uses Game.u, every other path Engine.u.
    std::expected<void, DispatchError> register_(ActorIndex actor, std::size_t export_index,
                                                 std::string_view class_path) {
        const auto class_object = find(*world, class_path);
        const auto system = folder.folder().root() / "System";
        const auto package = class_path.starts_with("Game") ? "Game.u" : "Engine.u";
        return world->register_actor(actor, folder.map_path("Level"), export_index,
                                     system / package, class_object.export_index);
    }

    // Members are built in declaration order before the constructor body runs, so classes, game,
    // map and folder all exist when it uses them.
    support::EngineClasses classes;
    ScriptPackage game{"Game"};
    support::MapWriter map;
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
};

TEST(Registration, RecordsHandlesRolesStatesAndProperties) {
    LevelKit kit;
    auto& world = *kit.world;
    // Runtime indexes are chosen freely and need not match export indexes: LevelInfo0 becomes
    // actor 5, LevelInfo1 actor 2.
    ok(kit.register_(5, 0, "Engine.LevelInfo"));
    ok(kit.register_(2, 1, "Engine.LevelInfo"));
    // The end is one past the largest index registered (5), not the count of two actors.
    EXPECT_EQ(world.actor_handle_end, 6u);
    EXPECT_EQ(world.level_info, 5u) << "the first LevelInfo wins";
    // The first PlayerPawn registered, actor 7, becomes player_pawn; actor 8 does not replace it.
    ok(kit.register_(7, 2, "Engine.PlayerPawn"));
    ok(kit.register_(8, 3, "Engine.PlayerPawn"));
    EXPECT_EQ(world.player_pawn, 7u);
    EXPECT_TRUE(world.pawn_actors.contains(7));

    const auto player = find(world, "Engine.PlayerPawn");
    // The authored Rotation (10, 20, 30) is read back under DesiredRotation.
    const auto& properties = world.actor_properties.at(7);
    EXPECT_EQ(ok(world.actor_rotator(player, properties, "DesiredRotation")),
              (runtime::Rotator{10, 20, 30}));
    EXPECT_EQ(ok(world.actor_rotator(player, world.actor_properties.at(8), "DesiredRotation")),
              (runtime::Rotator{})) << "without an authored Rotation the default stays";
    // actor_ids keeps the map export index of Player0, 2.
    EXPECT_EQ(world.actor_ids.at(7).export_index, 2u);

    // Guard0's stack names Patrol, so registration restores the state and a frame whose code
    // belongs to the Patrol state object.
    ok(kit.register_(4, 4, "Game.Guard"));
    EXPECT_EQ(world.actor_states.at(4), std::optional<std::string>{"Patrol"});
    ASSERT_TRUE(world.state_frames.contains(4));
    EXPECT_EQ(world.state_frames.at(4).code_owner, object_id(find(world, "Game.Guard.Patrol",
                                                                  "State")));
    // The probe bits 13 and 36 become disabled Touch and Tick in Patrol; asking for "touch" in
    // lower case still matches, while Bump's bit was never set.
    EXPECT_TRUE(event_disabled(world.disabled_events, 4, "Patrol", "touch"));
    EXPECT_TRUE(event_disabled(world.disabled_events, 4, "Patrol", "Tick"));
    EXPECT_FALSE(event_disabled(world.disabled_events, 4, "Patrol", "Bump"));
}

TEST(Registration, FailureLeavesNoTrace) {
    LevelKit kit;
    auto& world = *kit.world;
    // One successful registration first, so the counts below are checked against a non-empty
    // world.
    ok(kit.register_(0, 0, "Engine.LevelInfo"));
    const auto objects = world.objects.size();
    // Guard1's saved offset 1000 lies past Patrol's code, so registration fails with
    // InvalidStateLabel naming label 1000.
    const auto failed = kit.register_(9, 5, "Game.Guard");
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<dispatch::InvalidStateLabel>()) << failed.error().message();
    EXPECT_TRUE(failed.error().message().starts_with("state `Patrol` label `1000` points outside "))
        << failed.error().message();
    // Every table keeps its size or lacks actor 9, and actor_handle_end stays at 1 from actor 0.
    EXPECT_EQ(world.objects.size(), objects);
    EXPECT_EQ(world.object_handles.size(), objects);
    EXPECT_EQ(world.actor_handle_end, 1u);
    EXPECT_FALSE(world.actor_ids.contains(9) || world.actor_classes.contains(9) ||
                 world.actor_properties.contains(9) || world.actor_states.contains(9) ||
                 world.state_frames.contains(9) || world.tick_functions.contains(9) ||
                 world.pawn_actors.contains(9) || world.actor_bases.contains(9));
    EXPECT_EQ(world.actor_handles.size(), 1u);

    // Export 99 does not exist in the six-export map, which yields a Package error and again no
    // new handle.
    const auto past_end = kit.register_(9, 99, "Game.Guard");
    ASSERT_FALSE(past_end);
    EXPECT_TRUE(past_end.error().is<dispatch::Package>());
    EXPECT_EQ(world.actor_handle_end, 1u);
}

TEST(Registration, LatentNumbersDecode) {
    // The second argument is the actor index; these cases pin only the numbers shown: 0 None, 256
    // Halted, 257 Sleep with 0 remaining, 262 a kind carrying actor 3, 511 TurnToward.
    EXPECT_TRUE(decode_latent_action(0, 3).is<LatentAction::None>());
    EXPECT_TRUE(decode_latent_action(256, 3).is<LatentAction::Halted>());
    EXPECT_EQ(decode_latent_action(257, 3).get_if<LatentAction::Sleep>()->remaining, 0.0f);
    EXPECT_EQ(decode_latent_action(262, 3).actor(), 3u);
    EXPECT_TRUE(decode_latent_action(511, 3).is<LatentAction::TurnToward>());
}

TEST(Registration, HostDataSetters) {
    LevelKit kit;
    auto& world = *kit.world;
    ok(kit.register_(0, 0, "Engine.LevelInfo"));
    // "Walk" and "WALK" collide after lower-casing; one entry keyed "walk" remains, and group B
    // shows the later entry wins.
    ok(world.set_actor_animation_sequences(
        0, {{"Walk", {.group = "A", .rate = 10, .frame_count = 4, .notifies = {}}},
            {"WALK", {.group = "B", .rate = 20, .frame_count = 8, .notifies = {}}}}));
    ASSERT_EQ(world.animation_sequences.at(0).size(), 1u);
    EXPECT_EQ(world.animation_sequences.at(0).at("walk").group, "B");

    // A min equal to max on one axis (x = 1) is accepted.
    ok(world.set_actor_visual_bounds(0, {1, 2, 3}, {1, 5, 6}));
    // A min above max on an axis (z 2 against 1) and a NaN component are both refused with
    // UnresolvedObject.
    for (const auto& [min, max] :
         {std::pair{runtime::Vector{0, 0, 2}, runtime::Vector{1, 1, 1}},
          std::pair{runtime::Vector{0, std::nanf(""), 0}, runtime::Vector{1, 1, 1}}}) {
        const auto bad = world.set_actor_visual_bounds(0, min, max);
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().is<dispatch::UnresolvedObject>());
    }
    // Only actor 0 is registered in this test, so actor 4 is refused as unregistered.
    EXPECT_TRUE(world.set_actor_visual_bounds(4, {}, {}).error().is<dispatch::UnregisteredActor>());
}

// Target: Touch, Bump and Destroyed log their names; in state Calm Bump is ignored.
struct EventWorld : testing::GameWorld {
    EventWorld()
        : GameWorld{[](ScriptPackage& game) {
              auto& target = game.class_("Target", "Engine.Actor");
              for (const char* event : {"Touch", "Bump", "Destroyed"})
                  target.function(event, {.code = log_code(game, event)});
              // The mask leaves only bit 15 clear; the dispatch test below shows its effect, Bump
              // ignored and Touch delivered in Calm.
              target.state("Calm", {.ignore_mask = ~(std::uint64_t{1} << 15)});
          }} {
        // Natives go in before the actor is placed so the log native is there when events run.
        testing::install_test_natives(*world);
        testing::place_actor(*world, 0, runtime_actor_id(0), class_("Target"));
    }

    // Raises the event with no arguments, fails the test if the batch reports an error, and
    // returns the logged texts in order.
    std::vector<std::string> raise(std::string_view event) {
        auto batch = world->dispatch_event_with_arguments(0, world->actor_classes.at(0), event, {});
        EXPECT_TRUE(batch.ok()) << batch.result.error().message();
        return testing::logged(batch.actions);
    }
};

using Logged = std::vector<std::string>;

TEST(EventDispatch, DeliversOnlyEventsTheActorTakes) {
    EventWorld w;
    auto& world = *w.world;
    // Event names match case-insensitively: "touch" reaches Touch.
    EXPECT_EQ(w.raise("touch"), Logged{"Touch"});
    EXPECT_EQ(w.raise("Vanish"), Logged{}) << "no such function";

    // Disabled with no state name while the actor is in no state, then enabled again so later
    // checks start clean.
    set_event_disabled(world.disabled_events, 0, std::nullopt, "Touch", true);
    EXPECT_EQ(w.raise("Touch"), Logged{}) << "disabled";
    set_event_disabled(world.disabled_events, 0, std::nullopt, "Touch", false);

    world.actor_states[0] = "Calm";
    EXPECT_EQ(w.raise("Bump"), Logged{}) << "ignored by the state";
    EXPECT_EQ(w.raise("Touch"), Logged{"Touch"});
    world.actor_states[0] = std::nullopt;

    // Once destroyed, Touch is no longer delivered while Destroyed still is, matched here in upper
    // case.
    world.destroyed_actors.insert(0);
    EXPECT_EQ(w.raise("Touch"), Logged{});
    EXPECT_EQ(w.raise("DESTROYED"), Logged{"Destroyed"});
}

TEST(EventCalls, LendTheHeldMapAndAlwaysReturnIt) {
    EventWorld w;
    auto& world = *w.world;
    const auto target = w.class_("Target");
    // The property map is moved out and erased, so the caller holds the only copy and lends it to
    // call_actor_event.
    PropertyMap held = std::move(world.actor_properties.at(0));
    world.actor_properties.erase(0);
    const auto location = testing::property_id(world, "Engine.Actor", "Location");
    held[location] = Value::vector(1, 2, 3);

    ActorActions actions;
    // After the call the map is handed back to the caller with Location intact, not stored again
    // in actor_properties.
    ok(world.call_actor_event(0, target, held, "Touch", {}, actions));
    EXPECT_EQ(testing::logged(actions), Logged{"Touch"});
    EXPECT_EQ(held.at(location), StoredValue{Value::vector(1, 2, 3)});
    EXPECT_FALSE(world.actor_properties.contains(0));

    // A script failure is a diagnostic; the map still comes back.
    world.natives.set(testing::log_native,
                      [](ScriptRuntime&, const NativeContext&, std::span<const Value>)
                          -> std::expected<Value, std::string> { return std::unexpected("boom"); });
    // Cleared so only the Bump call's output is counted.
    actions.clear();
    // The call still succeeds; the native's failure becomes one ScriptDiagnostic prefixed with the
    // event name.
    ok(world.call_actor_event(0, target, held, "Bump", {}, actions));
    ASSERT_EQ(actions.size(), 1u);
    const auto* diagnostic = actions[0].get_if<ActorAction::ScriptDiagnostic>();
    ASSERT_TRUE(diagnostic);
    EXPECT_TRUE(diagnostic->message.starts_with("Bump: ")) << diagnostic->message;
    EXPECT_NE(diagnostic->message.find("boom"), std::string::npos);
    EXPECT_TRUE(held.contains(location));

    // With the map already at rest the caller cannot lend one too.
    world.actor_properties[0] = {};
    // A map already stored for actor 0 makes the call refuse, and the caller's map is left
    // untouched.
    const auto refused = world.call_actor_event(0, target, held, "Touch", {}, actions);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "actor 0 instance is already active");
    EXPECT_TRUE(held.contains(location));

    EXPECT_EQ(world.call_other_actor_event(3, "Touch", {}, actions).error(),
              "runtime actor 3 is not registered");
    // An unregistered actor reports false rather than an error, and class names match
    // case-insensitively.
    EXPECT_FALSE(ok(world.actor_has_class(3, "Actor")));
    EXPECT_TRUE(ok(world.actor_has_class(0, "actor")));
}

// Two actors of two classes that call each other: Ping.Go logs, asks its Partner to Answer
// and logs again; Pong.Answer logs and runs Ping's Shout on itself as a final call.
TEST(EndToEnd, TwoActorsCallEachOthersFunctionsInScriptOrder) {
    support::EngineClasses classes;
    ScriptPackage game{"Game"};
    auto& ping = game.class_("Ping", "Engine.Actor");
    // Go's code reads this field's property index to find the actor it calls.
    const std::int32_t partner_property = ping.field("Partner", type::object());
    auto& pong = game.class_("Pong", "Engine.Actor");
    // Shout is Ping's method; Pong reaches it through final_function, so Ping's code runs with
    // Pong as the actor.
    auto& shout = ping.method("Shout");
    shout.code(log_code(game, "Ping.Shout"));
    auto& go = ping.method("Go");
    {
        auto code = game.assembler();
        code.native(testing::log_native).string_const("Ping.Go").end_parms();
        // Evaluates Partner and calls Answer on that object through a virtual call.
        code.context([&] { code.instance_variable(partner_property); }, 0,
                     [&] { code.virtual_function("Answer").end_parms(); });
        code.native(testing::log_native).string_const("Ping.Go done").end_parms();
        go.code(code.finish());
    }
    auto& answer = pong.method("Answer");
    {
        auto code = game.assembler();
        code.native(testing::log_native).string_const("Pong.Answer").end_parms();
        code.final_function(shout.ref()).end_parms();
        answer.code(code.finish());
    }

    support::MapWriter map;
    map.actor("LevelInfo", "LevelInfo0", PropertyWriter{map.package()}.bytes());
    PropertyWriter partner{map.package()};
    // The Partner reference written here is what Go follows to reach Pong.
    partner.object_value("Partner", 3);
    map.actor("Ping", "Ping0", partner.bytes(), 0, "Game");
    map.actor("Pong", "Pong0", PropertyWriter{map.package()}.bytes(), 0, "Game");
    support::WorldFolder folder;
    folder.engine(classes).package(game).map("Level", map);
    ScriptRuntime world = testing::open_world(folder);
    testing::install_test_natives(world);
    const auto system = folder.folder().root() / "System";
    const struct {
        std::size_t export_index;
        std::string_view class_path;
        std::string_view file;
    } actors[] = {{0, "Engine.LevelInfo", "Engine.u"}, {1, "Game.Ping", "Game.u"},
                  {2, "Game.Pong", "Game.u"}};
    // Each actor's runtime index equals its export index: 0, 1 and 2.
    for (const auto& actor : actors)
        ok(world.register_actor(actor.export_index, folder.map_path("Level"), actor.export_index,
                                system / actor.file,
                                find(world, actor.class_path).export_index));

    const auto batch = world.dispatch_event_with_arguments(1, world.actor_classes.at(1), "Go", {});
    ASSERT_TRUE(batch.ok()) << batch.result.error().message();
    EXPECT_EQ(testing::logged(batch.actions),
              (Logged{"Ping.Go", "Pong.Answer", "Ping.Shout", "Ping.Go done"}));
    // Lines starting with "Ping.Go" are logged by actor 1; Pong.Answer and Ping.Shout by actor 2,
    // because Shout runs on Pong.
    for (const auto& action : batch.actions) {
        const auto* log = action.get_if<ActorAction::Log>();
        EXPECT_EQ(log->actor, log->text.starts_with("Ping.Go") ? 1u : 2u) << log->text;
    }
    // Both property maps are back at rest after the nested calls between the two actors.
    EXPECT_TRUE(world.actor_properties.contains(1) && world.actor_properties.contains(2));
}

}  // namespace
}  // namespace quorvel::world
