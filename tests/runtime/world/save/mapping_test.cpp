/*
 * Tests how live script-runtime values map to and from the save format's plain records. Object
 * identities become package-stem and export-index pairs, while values, frames and latent actions
 * are saved through the world's object table and restored through a saved-to-live actor index map.
 * References to actors spawned at run time are detected and stripped from a snapshot. Inputs are
 * built directly or from a SaveWorldKit world, and both results and exact error messages are
 * checked, the latter through `failure`.
 */
#include <gtest/gtest.h>

#include <limits>

#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/save/mapping.h"
#include "runtime/world/save/save_world.h"
#include "runtime/world/save/transient.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::find;
using testing::ok;
using testing::SaveWorldKit;

// Every save-state validation error carries this prefix, so expectations only spell out the
// specific reason.
std::string invalid(std::string_view text) { return fmt::format("save state is invalid: {}", text); }

// Renders a result as text: "(succeeded)" when it holds a value, otherwise the error message, so
// an unexpected success fails as a readable string mismatch instead of throwing.
template <typename T>
std::string failure(const std::expected<T, DispatchError>& result) {
    return result ? std::string{"(succeeded)"} : result.error().message();
}

// Wraps the package text as shared text so a test can write an ObjectId in one call.
ObjectId id(std::string_view package, std::uint64_t index) {
    return ObjectId{package::make_shared_text(std::string{package}), index};
}

// Angle-bracketed pseudo-packages are kept verbatim; other names lose directory and extension and
// are lowercased, e.g. "Dir/Pack.ext" becomes "pack", while ".hidden" stays whole.
TEST(SavedObjects, KeepPseudoPackagesAndReduceOthersToTheirStem) {
    EXPECT_EQ(ok(saved_object(id("<host-player>", 0))), (SavedObject{"<host-player>", 0}));
    EXPECT_EQ(ok(saved_object(id("Engine", 12))), (SavedObject{"engine", 12}));
    EXPECT_EQ(ok(saved_object(id("Dir/Pack.ext", 1))), (SavedObject{"pack", 1}));
    EXPECT_EQ(ok(saved_object(id(".hidden", 1))), (SavedObject{".hidden", 1}));
    // The largest 32-bit export index still fits the format.
    EXPECT_EQ(ok(saved_object(id("Engine", 0xffffffffull))).export_index, 0xffffffffu);
    // Names whose stem comes out empty or unusable are refused with the same message.
    EXPECT_EQ(failure(saved_object(id("", 0))), invalid("object package has no package name"));
    EXPECT_EQ(failure(saved_object(id("Maps/..", 0))), invalid("object package has no package name"));
    EXPECT_EQ(failure(saved_object(id("\xff.u", 0))), invalid("object package has no package name"));
    // With both an empty name and an oversized index, the name error is the one reported, so the
    // name check comes first.
    EXPECT_EQ(failure(saved_object(id("", 1ull << 32))), invalid("object package has no package name"));
    EXPECT_EQ(failure(saved_object(id("Engine", 1ull << 32))),
              invalid("object export index exceeds save format"));
    // A run-time actor id saves as "no reference" rather than as an error.
    EXPECT_EQ(ok(saved_object_reference(runtime_actor_id(4))), std::nullopt);
}

TEST(SavedValues, MapScriptValuesThroughTheObjectTable) {
    SaveWorldKit kit;
    ScriptRuntime world = kit.world();
    // `door` is the live handle of an authored actor; `spawned` is the handle of a run-time actor,
    // whose identity is never saved.
    const std::int32_t door = ok(world.object_handle(world.actor_ids[1]));
    const std::int32_t spawned = ok(world.object_handle(runtime_actor_id(9)));
    // Lies past the end of the object table, so it names no object.
    const auto past = static_cast<std::int32_t>(world.objects.size()) + 1;
    const float inf = std::numeric_limits<float>::infinity();

    // Handle -1 saves as the self object; handle 0 and the handle of a spawned actor both save as
    // a null object.
    EXPECT_EQ(ok(saved_plain_value(world, Value::object(-1))), SavedValue::self_object());
    EXPECT_EQ(ok(saved_plain_value(world, Value::object(0))), SavedValue::object(std::nullopt));
    EXPECT_EQ(ok(saved_plain_value(world, Value::object(spawned))), SavedValue::object(std::nullopt));
    EXPECT_EQ(ok(saved_plain_value(world, Value::object(door))),
              SavedValue::object(SavedObject{"castle", static_cast<std::uint32_t>(world.actor_ids[1].export_index)}));
    // Bad handles report without the save-state prefix, unlike the validation errors below.
    EXPECT_EQ(failure(saved_plain_value(world, Value::object(-2))), "runtime object handle -2 is invalid");
    EXPECT_EQ(failure(saved_plain_value(world, Value::object(past))),
              fmt::format("runtime object handle {} is invalid", past));
    // NaN and any infinite vector component are refused, while -0.0 is finite and kept with its
    // sign.
    EXPECT_EQ(failure(saved_plain_value(world, Value::floating(std::nanf("")))),
              invalid("snapshot contains a non-finite float"));
    EXPECT_EQ(failure(saved_plain_value(world, Value::vector(0, inf, 0))),
              invalid("snapshot contains a non-finite vector"));
    EXPECT_EQ(ok(saved_plain_value(world, Value::floating(-0.0f))), SavedValue::floating(-0.0f));
    EXPECT_EQ(ok(saved_plain_value(world, Value::name(7))), SavedValue::name(7));
    // Structure members are sorted by name: "b", "ab", "a" come out as "a", "ab", "b".
    const auto members = ok(saved_plain_value(
        world, Value::structure({{"b", Value::integer(1)}, {"ab", Value{}}, {"a", Value{}}})));
    ASSERT_EQ(members.as_struct().size(), 3u);
    EXPECT_EQ(members.as_struct()[0].first, "a");
    EXPECT_EQ(members.as_struct()[1].first, "ab");

    // Stored values hold an ObjectId directly; a run-time actor id still saves as null, and a
    // stored name saves as text rather than as an index.
    EXPECT_EQ(ok(saved_stored_value(world, StoredValue::object(runtime_actor_id(9)))),
              SavedValue::object(std::nullopt));
    EXPECT_EQ(ok(saved_stored_value(world, StoredValue::name("Begin"))), SavedValue::name_text("Begin"));

    StateFrame frame;
    frame.code_owner = world.actor_classes[0];
    // Locals keyed 3, -1, 0 are written sorted ascending as -1, 0, 3.
    frame.snapshot.locals = {{3, Value{}}, {-1, Value{}}, {0, Value{}}};
    frame.latent = LatentAction::TurnToward{6};
    const auto saved = ok(saved_frame(world, frame));
    ASSERT_EQ(saved.locals.size(), 3u);
    EXPECT_EQ(saved.locals[0].first, -1);
    EXPECT_EQ(saved.locals[2].first, 3);
    // TurnToward{6} saves its kind, a zero float and 6 as its target actor.
    EXPECT_EQ(saved.latent_action, (SavedLatentAction{SavedLatentAction::Kind::TurnToward, 0, 6}));
    // An instruction pointer of 2^32 does not fit in 32 bits and is refused.
    frame.snapshot.pc = std::size_t{1} << 32;
    EXPECT_EQ(failure(saved_frame(world, frame)), invalid("frame instruction pointer exceeds save format"));
}

TEST(SavedLatentActions, MapTheirActorThroughTheIndexMap) {
    // Maps the saved actor index 3 to the live index 30; index 4 is absent.
    const SavedActorMap actors{{3, 30}};
    using Kind = SavedLatentAction::Kind;
    // Kind Other restores as Halted whatever its operand, and needs no map.
    EXPECT_TRUE(ok(restore_latent({Kind::Other, 0, 99}, {})).is<LatentAction::Halted>());
    EXPECT_EQ(ok(restore_latent({Kind::Sleep, 2.5f, 0}, {})).get_if<LatentAction::Sleep>()->remaining, 2.5f);
    EXPECT_EQ(ok(restore_latent({Kind::FinishAnim, 0, 3}, actors)).actor(), 30u);
    // An index missing from the map fails the restore instead of pointing at a wrong actor.
    EXPECT_EQ(failure(restore_latent({Kind::MoveToward, 0, 4}, actors)),
              invalid("latent action refers to an absent actor"));
    EXPECT_EQ(failure(restore_latent({Kind::Sleep, std::numeric_limits<float>::infinity(), 0}, {})),
              invalid("latent sleep duration is not finite"));
    // The same lookup on its own reports a different message from the one raised inside a latent
    // action.
    EXPECT_EQ(ok(saved_actor_target(actors, 3)), 30u);
    EXPECT_EQ(failure(saved_actor_target(actors, 4)), invalid("saved state refers to an absent actor"));
}

TEST(RestoredValues, ResolveReferencesAndTakeTheirOwnFormPerPlace) {
    SaveWorldKit kit;
    ScriptRuntime world = kit.world();
    // The valid export indices of the castle package run from 0 to castle_exports - 1.
    const std::size_t castle_exports = find(world, "Castle.Door0").package->summary.exports.size();

    // Pseudo-package names are matched case-sensitively, and "<Runtime>" fails as a resolve error
    // rather than a save-state error.
    EXPECT_EQ(ok(resolve_saved_object_id(world, {"<host-console>", 7})), host_console_id());
    EXPECT_EQ(ok(resolve_saved_object_id(world, {"<runtime>", 7})), runtime_actor_id(7));
    EXPECT_TRUE(resolve_saved_object_id(world, {"<Runtime>", 7}).error().is<dispatch::Resolve>());
    const auto castle = ok(resolve_saved_object_id(
        world, {"castle", static_cast<std::uint32_t>(castle_exports - 1)}));
    EXPECT_EQ(castle.package, find(world, "Castle.Door0").package->name());
    // An index equal to the export count is one past the last export and is refused.
    EXPECT_EQ(failure(resolve_saved_object_id(world, {"castle", static_cast<std::uint32_t>(castle_exports)})),
              invalid("object export index is outside its package"));

    // A name index is only accepted in the plain (frame) form; the stored form needs name text.
    EXPECT_EQ(failure(restore_stored_value(world, SavedValue::name(3))),
              invalid("name index cannot be used in an instance value"));
    EXPECT_EQ(ok(restore_plain_value(world, SavedValue::name(3))), Value::name(3));
    // An unresolved object path survives in stored form but is refused in a frame.
    EXPECT_EQ(ok(restore_stored_value(world, SavedValue::unresolved_object("A.B"))),
              StoredValue{StoredValue::UnresolvedObject{"A.B"}});
    EXPECT_EQ(failure(restore_plain_value(world, SavedValue::unresolved_object("A.B"))),
              invalid("frame contains unresolved object `A.B`"));
    // Structure members always take the plain form, stored array elements the stored one.
    EXPECT_FALSE(restore_stored_value(
        world, SavedValue::structure({{"a", SavedValue::unresolved_object("A.B")}})));
    // Array elements keep the stored form, so the unresolved reference is accepted here.
    EXPECT_TRUE(restore_stored_value(world, SavedValue::array({SavedValue::unresolved_object("A.B")})));
    EXPECT_EQ(ok(restore_stored_value(world, SavedValue::self_object())), StoredValue{StoredValue::SelfObject{}});
    EXPECT_EQ(ok(restore_plain_value(world, SavedValue::self_object())), Value::object(-1));
    EXPECT_EQ(ok(restore_plain_value(world, SavedValue::object(std::nullopt))), Value::object(0));
    // Duplicate member names collapse and the later value wins: a=1 then a=2 gives a=2.
    EXPECT_EQ(ok(restore_plain_value(
                  world, SavedValue::structure({{"a", SavedValue::integer(1)}, {"a", SavedValue::integer(2)}}))),
              Value::structure({{"a", Value::integer(2)}}));
    // Restoring an object reference yields a handle that resolves back to the same package and
    // export.
    const auto handle = ok(restore_plain_value(world, SavedValue::object(SavedObject{"castle", 1})));
    EXPECT_EQ(ok(world.object_for_handle(handle.get_if<runtime::ValueKind::Object>()->handle)),
              (ObjectId{castle.package, 1}));
    // The saved game's spawned actors do not exist in the restored world.
    EXPECT_EQ(ok(restore_plain_value(world, SavedValue::object(SavedObject{"<runtime>", 7}))), Value::object(0));
    // In the stored form the spawned actor also becomes a null object.
    EXPECT_EQ(ok(restore_stored_value(world, SavedValue::object(SavedObject{"<runtime>", 7}))),
              StoredValue::object(std::nullopt));
}

TEST(TransientActors, AreStrippedFromSnapshotsThatListThem) {
    // Actor 7 of the "<runtime>" package is referenced from properties, locals, a latent move,
    // animation records and the actor lists, while the sleeper copy waits on a sleep instead.
    const SavedValue runtime_ref = SavedValue::object(SavedObject{"<runtime>", 7});
    const SavedValue mixed = SavedValue::array({SavedValue::integer(1), runtime_ref});
    SavedRuntime s;
    SavedActor authored;
    authored.index = 1;
    authored.object = {"castle", 1};
    authored.properties = {{{"game", 1}, mixed}, {{"game", 2}, SavedValue::self_object()}};
    authored.frame.emplace();
    authored.frame->function = {"castle", 0};
    authored.frame->locals = {{0, mixed}};
    authored.frame->latent_action = {SavedLatentAction::Kind::MoveToward, 0, 7};
    SavedActor sleeper = authored;
    sleeper.index = 2;
    sleeper.frame->latent_action = {SavedLatentAction::Kind::Sleep, 1, 0};
    s.actors = {authored, sleeper};
    s.object_instances = {{{"castle", 9}, {"game", 0}, {{{"game", 1}, mixed}}}};
    s.animation_commands = {{7, "Run", 1, 0, false, false, false}, {1, "Walk", 1, 0, false, false, false}};
    s.animation_channels = {{1, 0, 7}, {1, 1, 2}};
    s.tick_timed_animation_actors = {1, 7};
    s.player_touched_actors = {7, 2};

    // Actor 7 is not yet listed as an actor, so its references alone trigger no cleanup.
    SavedRuntime untouched = s;
    discard_transient_actors(untouched);  // no transient actor listed: nothing is cleaned
    EXPECT_EQ(untouched, s);

    // Its object lies in the "<runtime>" package, which makes it transient once listed.
    SavedActor spawned;
    spawned.index = 7;
    spawned.object = {"<runtime>", 7};
    s.actors.push_back(spawned);
    // The property is dropped whole, yet the frame local keeps its array with the reference
    // nulled. A latent action aimed at 7 resets to the default, and animation records and lists
    // naming 7 go.
    discard_transient_actors(s);
    ASSERT_EQ(s.actors.size(), 2u);
    EXPECT_EQ(s.actors[0].properties.size(), 1u);  // the property holding the array went whole
    EXPECT_EQ(s.actors[0].frame->locals[0].second,
              SavedValue::array({SavedValue::integer(1), SavedValue::object(std::nullopt)}));
    EXPECT_EQ(s.actors[0].frame->latent_action, SavedLatentAction{});
    EXPECT_EQ(s.actors[1].frame->latent_action.kind, SavedLatentAction::Kind::Sleep);
    EXPECT_TRUE(s.object_instances[0].properties.empty());
    EXPECT_EQ(s.animation_commands.size(), 1u);
    EXPECT_EQ(s.animation_channels, (std::vector<SavedAnimationChannel>{{1, 1, 2}}));
    EXPECT_EQ(s.tick_timed_animation_actors, std::vector<std::uint64_t>{1});
    EXPECT_EQ(s.player_touched_actors, std::vector<std::uint64_t>{2});
}

TEST(TransientActors, AreFoundThroughHandlesNamesAndNesting) {
    SaveWorldKit kit;
    ScriptRuntime world = kit.world();
    const std::int32_t spawned = ok(world.object_handle(runtime_actor_id(9)));
    // Returns whether the value contains a reference to a run-time actor, failing the test on an
    // error.
    const auto has = [&](const Value& v) { return ok(plain_value_has_runtime_reference(world, v)); };
    // The handle is found through a structure and an array.
    EXPECT_TRUE(has(Value::structure({{"a", Value::array({Value::object(spawned)})}})));
    EXPECT_FALSE(has(Value::object(-1)));
    // Negative handles other than -1 give "no reference" here, where saved_plain_value rejected
    // -2.
    EXPECT_FALSE(has(Value::object(-7)));
    EXPECT_FALSE(has(Value::object(0)));
    const auto past = static_cast<std::int32_t>(world.objects.size()) + 1;
    // A handle past the table is still an error.
    EXPECT_EQ(failure(plain_value_has_runtime_reference(world, Value::object(past))),
              fmt::format("runtime object handle {} is invalid", past));
    EXPECT_TRUE(ok(stored_value_has_runtime_reference(
        world, StoredValue{StoredArray{StoredValue::object(runtime_actor_id(3))}})));
    // The self object never counts as a run-time reference.
    EXPECT_FALSE(ok(stored_value_has_runtime_reference(world, StoredValue::SelfObject{})));
}

}  // namespace
}  // namespace quorvel::world
