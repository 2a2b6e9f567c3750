/*
 * Checks two startup paths of the world. The first is initialize_game's errors when the game spawn
 * native fails, when it returns no actor, or when no LevelInfo is registered. The second is
 * initialize_actor_bases, which bases each live actor whose Tag matches another actor's AttachTag
 * and then ends level startup on actor 0.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::ok;

TEST(GameStartup, InitializeGameFailsWithoutALevelInfoOrASpawn) {
    testing::TickWorld w{[](support::EngineClasses& classes, support::ScriptPackage&) {
        classes.level_info().property("Game", support::type::object());
    }};
    auto& world = *w.world;
    // Native 278 is replaced with one that fails, and its message comes back wrapped as an
    // unresolved runtime object.
    world.natives.set(278, [](ScriptRuntime&, const NativeContext&, std::span<const Value>)
                               -> std::expected<Value, std::string> {
        return std::unexpected(std::string{"no room"});
    });
    const auto unspawned = world.initialize_game();
    ASSERT_FALSE(unspawned.ok());
    EXPECT_EQ(unspawned.result.error().message(), "runtime object is unresolved: no room");
    // Even after the failure, actor 0's property map must be present again.
    EXPECT_TRUE(world.actor_properties.contains(0)) << "the LevelInfo's map is back";

    // A native that succeeds but returns an empty Value reaches the separate no-actor error.
    world.natives.set(278, [](ScriptRuntime&, const NativeContext&, std::span<const Value>)
                               -> std::expected<Value, std::string> { return Value{}; });
    const auto nothing = world.initialize_game();
    ASSERT_FALSE(nothing.ok());
    EXPECT_EQ(nothing.result.error().message(),
              "runtime object is unresolved: GameInfo spawn returned no actor");

    // Without a LevelInfo the call fails with its own message, even though the native still
    // returns an empty Value.
    world.level_info.reset();
    const auto missing = world.initialize_game();
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.result.error().message(), "the level has no registered LevelInfo");
}

TEST(GameStartup, AttachTagsBaseEveryActorWithTheSameTagInAnyCase) {
    testing::TickWorld w{[](support::EngineClasses& classes, support::ScriptPackage& game) {
        classes.actor().property("AttachTag", support::type::name());
        game.class_("Thing", "Engine.Actor");
    }};
    auto& world = *w.world;
    for (ActorIndex actor = 1; actor <= 6; ++actor) w.add(actor, "Game.Thing");
    // Matching ignores case but not length: Lift bases lift and LIFT, but never Lifts.
    w.set(1, "AttachTag", Value::name_text("Lift"));
    w.set(2, "Tag", Value::name_text("lift"));
    w.set(3, "Tag", Value::name_text("LIFT"));
    w.set(4, "Tag", Value::name_text("Lifts"));
    w.set(5, "AttachTag", Value::name_text("none"));
    w.set(6, "Tag", Value::name_text("None"));
    // Startup is switched on first. Afterwards actor 0 must show bStartup false and bBegunPlay
    // true.
    ok(world.set_level_startup(true));
    world.destroyed_actors.insert(3);  // a destroyed actor is passed over

    const auto done = world.initialize_actor_bases();
    ASSERT_TRUE(done.ok()) << done.result.error().message();
    const auto base_of = [&](ActorIndex actor) {
        const auto it = world.actor_bases.find(actor);
        return it == world.actor_bases.end() ? std::nullopt : it->second;
    };
    // The base is stored as the attaching actor's runtime id, not as its index.
    EXPECT_EQ(base_of(2), std::optional<ObjectId>{runtime_actor_id(1)});
    EXPECT_EQ(base_of(3), std::nullopt);
    EXPECT_EQ(base_of(4), std::nullopt);
    EXPECT_EQ(base_of(6), std::nullopt) << "an AttachTag of None attaches nothing";
    EXPECT_EQ(w.property(0, "bStartup"), StoredValue{Value::boolean(false)});
    EXPECT_EQ(w.property(0, "bBegunPlay"), StoredValue{Value::boolean(true)});
}

}  // namespace
}  // namespace quorvel::world
