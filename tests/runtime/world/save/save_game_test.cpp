/*
 * Tests for saving a played world and restoring it into a fresh one. played_world builds a
 * mid-game world, save_game turns it into bytes, read_runtime and write_runtime let tests decode a
 * snapshot, alter it and re-encode it, and restore_game applies bytes to a world and returns the
 * actions the scene must replay. The tests cover several things: round trips that must give
 * identical bytes, refusals that must leave the world unchanged, repairs of foreign files, and how
 * saved_game_map reduces a stored map path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/save/mapping.h"
#include "runtime/world/save/save_world.h"
#include "runtime/world/save/transient.h"
#include "support/save_file_writer.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::find;
using testing::ok;
using testing::property_id;
using testing::SaveWorldKit;

constexpr std::string_view castle_map = "Maps/Castle.unr";

// Builds the exact text of a validation failure, so expectations compare whole messages rather
// than fragments.
std::string invalid(std::string_view text) { return fmt::format("save state is invalid: {}", text); }

template <typename T>
std::string failure(const std::expected<T, DispatchError>& result) {
    // Turns a success into a fixed text instead of calling error() on it, so a wrongly succeeding
    // call shows up as a readable mismatch.
    return result ? std::string{"(succeeded)"} : result.error().message();
}

// A world in the middle of a game: states, a sleeping frame, a timer, a destroyed crate,
// disabled events, an object instance, touches, and a spawned actor (5) referred to by a
// property of crate 0 and a local of crate 1.
ScriptRuntime played_world(const SaveWorldKit& kit) {
    ScriptRuntime world = kit.world();
    // Actor 5 gets a runtime identity rather than a Castle export, so every reference to it is
    // expected to drop out of the save.
    SaveWorldKit::spawn(world, 5, "Game.Crate");
    const ObjectId target = property_id(world, "Game.Crate", "Target");
    const ObjectId targets = property_id(world, "Game.Crate", "Targets");
    const ObjectId note = property_id(world, "Game.Crate", "Note");
    const ObjectId anim_frame = property_id(world, "Engine.Actor", "AnimFrame");
    world.actor_properties[0][note] = StoredValue{Value::string("guarded")};
    // Crate 0's Target points at the spawned actor; after a restore the test expects the fresh
    // world's default here instead.
    world.actor_properties[0][target] = StoredValue::object(runtime_actor_id(5));
    world.actor_properties[1][target] = StoredValue::object(world.actor_ids[2]);
    world.actor_properties[1][targets] =
        StoredValue{StoredArray{StoredValue::object(world.actor_ids[0]), StoredValue::SelfObject{}}};
    // The lamp's AnimFrame of 2.5 is later expected as the phase of its restored animation and of
    // its SetAnimationFrame action.
    world.actor_properties[2][anim_frame] = StoredValue{Value::floating(2.5f)};
    world.actor_states[1] = "Patrol";
    world.state_changes[1] = 3;
    const std::int32_t spawned_handle = ok(world.object_handle(runtime_actor_id(5)));
    const std::int32_t door_handle = ok(world.object_handle(world.actor_ids[2]));
    StateFrame frame;
    frame.code_owner = world.actor_classes[1];
    frame.snapshot.pc = 12;
    // Slots are given out of order (3, -1, 0), and the struct's fields as b then a, so the test
    // can check that the save sorts both.
    frame.snapshot.locals = {{3, Value::object(spawned_handle)},
                             {-1, Value::object(door_handle)},
                             {0, Value::structure({{"b", Value::name(4)}, {"a", Value::vector(1, 2, 3)}})}};
    frame.latent = LatentAction::Sleep{0.75f};
    world.state_frames[1] = frame;
    world.timers[0] = ActorTimer{0.25f, 1.0f, true};
    world.destroyed_actors.insert(2);
    // Event names are given capitalised; the snapshot is expected to hold them lowercased and
    // sorted.
    set_event_disabled(world.disabled_events, 1, std::nullopt, "Touch", true);
    set_event_disabled(world.disabled_events, 1, std::nullopt, "Bump", true);
    set_event_disabled(world.disabled_events, 1, "Patrol", "Timer", true);
    world.object_instances[world.actor_ids[0]] =
        ObjectInstance{world.actor_classes[0], {{note, StoredValue{Value::string("kept")}}}};
    // Touch 5 is of the spawned actor, so only touch 0 is expected to survive the save.
    world.player_touches = {0, 5};
    world.random_state = 0xdeadbeef;
    world.input_latches.alt_fire = true;
    // Crate 1 stands on crate 0; the lamp glows on, and crate 0 plays a channel on the lamp
    // and one on the spawned actor.
    const ObjectId base = property_id(world, "Engine.Actor", "Base");
    world.actor_properties[1][base] = StoredValue::object(world.actor_ids[0]);
    // The Base property alone is not enough: update_actor_base also fills actor_bases and
    // based_actors_by_base, which the restore test expects rebuilt.
    ok(world.update_actor_base(1, world.actor_ids[0], std::nullopt));
    world.animation_commands[2] = AnimationCommand{"Glow", 1.5f, 0.25f, true, false, true};
    world.animation_commands[5] = AnimationCommand{"Roll", 1, 0, false, false, false};
    // Entries read as {bone, channel_actor}: the bone-3 channel plays on spawned actor 5 and is
    // expected to be dropped, while the bone-1 channel on the lamp is kept.
    world.animation_channel_lists[0] = {{3, 5}, {1, 2}};
    world.animated_actors = {2, 5};
    return world;
}

// Treats every action except a destruction or an animation restart as a projection of restored
// properties.
bool is_projection(const ActorAction& action) {
    return !action.get_if<ActorAction::DestroyActor>() &&
           !action.get_if<ActorAction::RestoreAnimation>();
}

TEST(SaveGame, RestoresIntoAFreshWorldAndSavesTheSameBytesAgain) {
    SaveWorldKit kit;
    const ScriptRuntime saved_world = played_world(kit);
    const auto bytes = ok(save_game(saved_world, castle_map));
    // Saving twice from the same world must give identical bytes, so the save has no hidden
    // ordering or counter.
    EXPECT_EQ(ok(save_game(saved_world, castle_map)), bytes);

    const auto snapshot = ok(read_runtime(bytes));
    ASSERT_EQ(snapshot.actors.size(), 3u);  // the spawned actor is left out
    EXPECT_EQ(snapshot.player_touched_actors, std::vector<std::uint64_t>{0});
    const auto& frame = *snapshot.actors[1].frame;
    ASSERT_EQ(frame.locals.size(), 3u);
    // Locals come back sorted by slot: -1, 0, then 3, so index 2 is slot 3, the spawned actor's
    // handle.
    EXPECT_EQ(frame.locals[0].first, -1);
    EXPECT_EQ(frame.locals[2].second, SavedValue::object(std::nullopt));  // the spawned actor
    // The struct's fields are stored sorted by name, so "a" comes before "b" even though "b" was
    // given first.
    EXPECT_EQ(frame.locals[1].second.as_struct()[0].first, "a");
    // Disabled events are lowercased and sorted; entries without a state come before the one in
    // "patrol".
    EXPECT_EQ(snapshot.actors[1].disabled_events,
              (std::vector<SavedDisabledEvent>{{std::nullopt, "bump"}, {std::nullopt, "touch"},
                                               {"patrol", "timer"}}));

    // The new world spawned actor 7 during its start-up; it keeps what it has.
    ScriptRuntime world = kit.world();
    // Actor 7 stands for an actor the new world spawned during its own start-up, before the
    // restore runs.
    SaveWorldKit::spawn(world, 7, "Game.Lamp");
    world.actor_states[7] = "Lit";
    world.player_touches = {7};
    // A tick failure recorded before the restore is expected to be cleared by it.
    world.tick_failed = {1};
    const ObjectId target = property_id(world, "Game.Crate", "Target");
    // Copies crate 0's Target as the fresh world set it, to show that a dropped reference leaves
    // the property untouched.
    const StoredValue fresh_target = world.actor_properties[0][target];

    world.animation_commands[7] = AnimationCommand{"Flicker", 1, 0, true, false, false};
    world.animated_actors = {7};
    world.sound_channels[{7, 1}] = SoundChannel{world.actor_classes[7], 2, 1};
    world.sound_channels[{0, 2}] = SoundChannel{world.actor_classes[0], 2, 1};
    ASSERT_EQ(world.live_actor_handles(), (std::vector<ActorIndex>{0, 1, 2, 7}));

    // The map is given in different case from the one saved, so the identifier comparison must
    // ignore case.
    const auto actions = ok(restore_game(world, "maps/castle.UNR", bytes));
    // The projections of every saved actor, the lamp's destruction after its own, and last
    // the lamp's animation at its saved frame.
    ASSERT_GE(actions.size(), 3u);
    // The second-to-last action must destroy actor 2, the lamp the saved world had destroyed.
    const auto* destroyed = std::get_if<ActorAction::DestroyActor>(&actions[actions.size() - 2].kind);
    ASSERT_NE(destroyed, nullptr);
    EXPECT_EQ(destroyed->actor, 2u);
    EXPECT_TRUE(std::all_of(actions.begin(), actions.end() - 2, is_projection));
    EXPECT_TRUE(std::any_of(actions.begin(), actions.end(), [](const ActorAction& a) {
        const auto* frame = a.get_if<ActorAction::SetAnimationFrame>();
        return frame && frame->actor == 2 && frame->frame == 2.5f;
    }));
    // The last action restarts the lamp's Glow sequence, with its saved AnimFrame of 2.5 as the
    // phase.
    const auto* restart = actions.back().get_if<ActorAction::RestoreAnimation>();
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->sequence, "Glow");
    EXPECT_EQ(restart->phase, 2.5f);

    // Animation state: the saved actors' back, the start-up actor's kept; sounds end.
    EXPECT_EQ(world.animation_commands.at(2).sequence, "Glow");
    EXPECT_EQ(world.animation_commands.at(7).sequence, "Flicker");
    // Spawned actor 5's Roll command was not saved, so only the restored Glow and actor 7's own
    // Flicker remain.
    EXPECT_EQ(world.animation_commands.size(), 2u);
    EXPECT_EQ(world.animated_actors, (ActorSet{2, 7}));
    ASSERT_EQ(world.animation_channel_lists.size(), 1u);
    ASSERT_EQ(world.animation_channel_lists.at(0).size(), 1u);
    EXPECT_EQ(world.animation_channel_lists.at(0)[0].bone, 1u);
    EXPECT_EQ(world.animation_channel_lists.at(0)[0].channel_actor, 2u);
    // Every sound channel is dropped, including actor 7's own, whereas its animation is kept.
    EXPECT_TRUE(world.sound_channels.empty());
    // Derived state follows the restored properties: the base link, the live actors.
    EXPECT_EQ(world.actor_bases.at(1), world.actor_ids[0]);
    EXPECT_EQ(world.based_actors_by_base.at(world.actor_ids[0]), std::vector<ActorIndex>{1});
    // Actor 2 is gone because it is destroyed again; actor 7 stays live.
    EXPECT_EQ(world.live_actor_handles(), (std::vector<ActorIndex>{0, 1, 7}));
    EXPECT_EQ(world.actor_states.at(7), "Lit");
    EXPECT_EQ(world.actor_states.at(1), "Patrol");
    EXPECT_FALSE(world.actor_states.at(0).has_value());
    // Touches are replaced by the saved set, so actor 7's touch does not survive.
    EXPECT_EQ(world.player_touches, (ActorSet{0}));
    EXPECT_TRUE(world.tick_failed.empty());
    // The handle counter stays past 7, so later spawns cannot reuse a handle the new world already
    // gave out.
    EXPECT_EQ(world.actor_handle_end, 8u);
    EXPECT_EQ(world.actor_properties[0][target], fresh_target);  // its reference was left out
    EXPECT_TRUE(world.state_frames.at(1).latent.is<LatentAction::Sleep>());

    // Everything else is back: the restored world saves the same bytes, once the property
    // that referred to the spawned actor holds what the saved world's new value would be.
    ScriptRuntime aligned = played_world(kit);
    aligned.actor_properties[0][target] = fresh_target;
    // Actor 7's records are removed so that both worlds describe the same actors before being
    // compared.
    world.actor_ids.erase(7);  // the start-up's own actor is not part of the saved game
    world.actor_states.erase(7);
    world.animation_commands.erase(7);
    world.animated_actors.erase(7);
    EXPECT_EQ(ok(save_game(world, castle_map)), ok(save_game(aligned, castle_map)));
}

TEST(SaveGame, RefusesBadMapIdentifiersAndRunningScripts) {
    SaveWorldKit kit;
    ScriptRuntime world = kit.world();
    // An empty map identifier is refused, as are ones over 1024 bytes and ones holding a carriage
    // return or line feed.
    EXPECT_EQ(failure(save_game(world, "")), invalid("map identifier is invalid"));
    EXPECT_EQ(failure(save_game(world, std::string(1025, 'm'))), invalid("map identifier is invalid"));
    EXPECT_EQ(failure(save_game(world, "Maps/A\r.unr")), invalid("map identifier is invalid"));
    EXPECT_EQ(failure(save_game(world, "Maps/A\n")), invalid("map identifier is invalid"));
    // Exactly 1024 bytes is accepted, and so are non-ASCII UTF-8 bytes.
    EXPECT_TRUE(save_game(world, std::string(1024, 'm')));
    EXPECT_TRUE(save_game(world, "Maps/Schlo\xc3\x9f.unr"));

    // A save is refused while an actor's script is running or a latent action is pending.
    world.active_actor = 1;
    EXPECT_EQ(failure(save_game(world, castle_map)),
              invalid("active script execution cannot be snapshotted"));
    world.active_actor.reset();
    world.pending_latent = LatentAction::Sleep{1};
    EXPECT_EQ(failure(save_game(world, castle_map)),
              invalid("active script execution cannot be snapshotted"));
    world.pending_latent.reset();

    // A spawned actor's command is not saved, so only an authored actor's can fail.
    SaveWorldKit::spawn(world, 5, "Game.Crate");
    // A NaN in a spawned actor's command does not block the save, because spawned actors' commands
    // are never written.
    world.animation_commands[5] = AnimationCommand{"Roll", std::nanf(""), 0, false, false, false};
    EXPECT_TRUE(save_game(world, castle_map));
    world.animation_commands[0] = AnimationCommand{"Roll", 1, INFINITY, false, false, false};
    EXPECT_EQ(failure(save_game(world, castle_map)),
              invalid("animation command contains a non-finite value"));
    world.animation_commands.clear();

    // Removing an authored actor's property map makes the save fail with the message shown, and
    // removing its class too changes the failure.
    world.actor_properties.erase(1);
    EXPECT_EQ(failure(save_game(world, castle_map)), "actor 1 instance is already active");
    world.actor_classes.erase(1);
    EXPECT_EQ(failure(save_game(world, castle_map)), "runtime actor 1 is not registered");
}

// A restore that fails at any step leaves the world exactly as it was, handles included.
TEST(SaveGame, FailedRestoresChangeNothing) {
    SaveWorldKit kit;
    // good is decoded from a real save; each case alters one field of a copy and re-encodes it.
    const auto good = ok(read_runtime(ok(save_game(played_world(kit), castle_map))));
    ScriptRuntime probe = kit.world();
    const SavedObject anim_frame = ok(saved_object(property_id(probe, "Engine.Actor", "AnimFrame")));
    const SavedObject base = ok(saved_object(property_id(probe, "Engine.Actor", "Base")));
    // Returns the bytes of the altered snapshot, failing the test if re-encoding itself is
    // refused.
    const auto damaged = [&](auto change) {
        SavedRuntime s = good;
        change(s);
        SaveWriter out;
        EXPECT_TRUE(write_runtime(out, s));
        return out.take();
    };
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"another map", damaged([](SavedRuntime& s) { s.map_identifier = "Maps/Keep.unr"; }),
         invalid("snapshot is for `Maps/Keep.unr`, not `Maps/Castle.unr`")},
        {"an authored actor missing", damaged([](SavedRuntime& s) { s.actors.pop_back(); }),
         invalid("snapshot is missing authored actors")},
        {"an unknown actor", damaged([](SavedRuntime& s) { s.actors[0].object.export_index = 99; }),
         invalid("snapshot actor is missing from the authored map")},
        {"one index twice", damaged([](SavedRuntime& s) { s.actors[1].index = s.actors[0].index; }),
         invalid("snapshot has duplicate actor indices")},
        {"one identity twice", damaged([](SavedRuntime& s) { s.actors[1].object = s.actors[0].object; }),
         invalid("snapshot actor is missing from the authored map")},
        {"another class", damaged([](SavedRuntime& s) { s.actors[0].class_id = s.actors[2].class_id; }),
         invalid("snapshot actor class does not match the authored map")},
        {"a name index in a property", damaged([](SavedRuntime& s) {
             // Repeats the first property's key with a name value, which the restore must refuse
             // inside an instance.
             s.actors[2].properties.emplace_back(s.actors[2].properties[0].first, SavedValue::name(1));
         }),
         invalid("name index cannot be used in an instance value")},
        {"an unresolved local after resolved ones", damaged([](SavedRuntime& s) {
             // Slot 9 goes after the resolved slots -1, 0 and 3, so the check must scan every
             // local and not stop early.
             s.actors[1].frame->locals.emplace_back(9, SavedValue::unresolved_object("A.B"));
         }),
         invalid("frame contains unresolved object `A.B`")},
        {"a wait on an absent actor", damaged([](SavedRuntime& s) {
             // Handle 40 belongs to no saved actor; the same absent handle is reused by the touch
             // and channel cases.
             s.actors[1].frame->latent_action = {SavedLatentAction::Kind::MoveTo, 0, 40};
         }),
         invalid("latent action refers to an absent actor")},
        {"a touch of an absent actor", damaged([](SavedRuntime& s) { s.player_touched_actors = {40}; }),
         invalid("saved state refers to an absent actor")},
        {"a channel of an absent actor", damaged([](SavedRuntime& s) { s.animation_channels = {{0, 1, 40}}; }),
         invalid("saved state refers to an absent actor")},
        {"an animation without a float frame", damaged([&](SavedRuntime& s) {
             // An animation command for actor 0 requires an AnimFrame float to compute its phase;
             // an integer frame is refused.
             s.animation_commands = {{0, "Open", 1, 0, false, false, false}};
             s.actors[0].properties.emplace_back(anim_frame, SavedValue::integer(3));
         }),
         invalid("actor AnimFrame is Value(Int(3))")},
        {"a Base that is no object", damaged([&](SavedRuntime& s) {
             // A Base that is not an object fails while rebuilding derived base links, with a
             // different message prefix.
             s.actors[0].properties.emplace_back(base, SavedValue::integer(3));
         }),
         "runtime object is unresolved: actor property Base is Value(Int(3))"},
        {"an export past its package", damaged([](SavedRuntime& s) { s.object_instances[0].class_id.export_index = 5000; }),
         invalid("object export index is outside its package")},
        {"trailing bytes", [&] { auto b = damaged([](SavedRuntime&) {}); b.push_back(std::byte{0}); return b; }(),
         invalid("save file has trailing bytes")},
    };
    // Each case starts from a world with its own start-up state, so anything the failed restore
    // touched would show up as a change.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptRuntime world = kit.world();
        SaveWorldKit::spawn(world, 7, "Game.Lamp");
        world.tick_failed = {0};
        world.player_touches = {7};
        world.sound_channels[{7, 1}] = SoundChannel{world.actor_classes[7], 2, 1};
        world.actor_bases[1] = world.actor_ids[0];
        world.destroyed_actors.insert(2);
        const std::vector<ActorIndex> live = world.live_actor_handles();
        const auto before = ok(save_game(world, castle_map));
        // The object table size is checked after the failure so that a handle allocated
        // mid-restore would show as a leak.
        const std::size_t handles = world.objects.size();
        EXPECT_EQ(failure(restore_game(world, castle_map, c.bytes)), c.message);
        // The world must save to the same bytes as before the failed restore.
        EXPECT_EQ(ok(save_game(world, castle_map)), before);
        EXPECT_EQ(world.objects.size(), handles);
        EXPECT_EQ(world.object_handles.size(), handles);
        EXPECT_EQ(world.tick_failed, (ActorSet{0}));
        EXPECT_EQ(world.player_touches, (ActorSet{7}));
        EXPECT_TRUE(world.sound_channels.contains({7, 1}));
        EXPECT_EQ(world.actor_bases, (ActorMap<std::optional<ObjectId>>{{1, world.actor_ids[0]}}));
        EXPECT_EQ(world.live_actor_handles(), live);
    }
}

TEST(SaveGame, RestoreMendsWhatOnlyAForeignFileHolds) {
    SaveWorldKit kit;
    // Alters a decoded snapshot in ways a save from save_game does not produce, to check that the
    // restore repairs them.
    auto snapshot = ok(read_runtime(ok(save_game(played_world(kit), castle_map))));
    // A generator state of 0 would repeat 0 forever; a hand-made "<runtime>" reference would
    // name whatever the new world spawned under that handle.
    snapshot.random_state = 0;
    // The key {"game", 0} is the Game package's export 0. Its value is a runtime reference to
    // handle 7, which the new world gave to its own lamp.
    snapshot.actors[0].properties.emplace_back(
        SavedObject{"game", 0}, SavedValue::object(SavedObject{"<runtime>", 7}));
    snapshot.animation_commands = {{2, "Glow", 1.5f, 0.25f, true, false, true}};
    SaveWriter out;
    ASSERT_TRUE(write_runtime(out, snapshot));

    ScriptRuntime world = kit.world();
    SaveWorldKit::spawn(world, 7, "Game.Lamp");
    // restore_game is given the re-encoded bytes, not the ones from save_game.
    const auto actions = ok(restore_game(world, castle_map, out.bytes()));
    // A zero random state is not restored as is; the restore installs this fixed nonzero state in
    // its place.
    EXPECT_EQ(world.random_state, 0x6D2B79F5u);
    // The runtime reference is stored as a null object instead of pointing at the new world's
    // actor 7.
    EXPECT_EQ(world.actor_properties[0].at(ObjectId{find(world, "Game.Crate").package->name(), 0}),
              StoredValue::object(std::nullopt));
    const auto* restart = actions.back().get_if<ActorAction::RestoreAnimation>();
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->sequence, "Glow");
    EXPECT_EQ(restart->actor, 2u);
    // The phase is taken from the lamp's saved AnimFrame of 2.5, not from the command.
    EXPECT_EQ(restart->phase, 2.5f);
    EXPECT_TRUE(restart->looping && restart->root_motion && !restart->finished);
}

TEST(SavedGameMap, GivesOnlyMapsInsideTheMapsFolder) {
    const auto map_of = [](std::string_view stored) {
        // Wraps a stored map identifier in a minimal save file: a header and six empty lists.
        return failure(saved_game_map(support::SaveFileWriter{}.header(stored).empty_lists(6).bytes()));
    };
    const auto map_ok = [](std::string_view stored) {
        return ok(saved_game_map(support::SaveFileWriter{}.header(stored).empty_lists(6).bytes()));
    };
    EXPECT_EQ(map_ok("Maps/Castle.unr"), "Maps/Castle.unr");
    // Paths inside a Maps folder are returned unchanged, whatever the folder's case or depth.
    EXPECT_EQ(map_ok("maps/Act1/Castle.unr"), "maps/Act1/Castle.unr");
    // Any other path is reduced to its file name without extension, whatever the separator or
    // drive prefix.
    EXPECT_EQ(map_ok("Maps/../System/Core.u"), "Core");
    EXPECT_EQ(map_ok("/etc/passwd"), "passwd");
    EXPECT_EQ(map_ok("C:\\Game\\Maps\\Castle.unr"), "Castle");
    EXPECT_EQ(map_ok("C:Castle.unr"), "Castle");
    EXPECT_EQ(map_ok("Castle.unr"), "Castle");
    // An embedded NUL is refused; the explicit length of 11 keeps it in the view.
    EXPECT_EQ(map_of(std::string_view{"Maps/A\0.unr", 11}), invalid("map identifier is invalid"));
    // A path with no file name left, and an empty one, are refused.
    EXPECT_EQ(map_of("Maps/.."), invalid("map identifier is invalid"));
    EXPECT_EQ(map_of(""), invalid("map identifier is invalid"));
    auto trailing = support::SaveFileWriter{}.header("Maps/A.unr").empty_lists(6).bytes();
    // One byte after the last list makes the whole file invalid.
    trailing.push_back(std::byte{0});
    EXPECT_EQ(failure(saved_game_map(trailing)), invalid("save file has trailing bytes"));
}

}  // namespace
}  // namespace quorvel::world
