/*
 * Runs the Destroy native, dispatched by number in crate actor 1's own script context, on a
 * movement world where actors ride on bases. It checks what Destroy undoes and in what order.
 * DestroyWorld sets up crate 1 standing on ball 4 with balls 2 and 3 riding on it. For each call
 * it takes an actor's property map out of the registry and writes it back afterward. The cases
 * follow the emitted actions and events, the tables cleared for the destroyed actor, refusals on
 * bStatic and bNoDelete, re-entry from the Destroyed event, and a retry that finishes a destroy
 * that failed part-way.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::Events;
using testing::ok;

// The native number passed to dispatch_native_call in destroy; nothing else in these cases depends
// on its value.
constexpr std::uint16_t destroy_number = 279;

// The movement world with Game.Crate, a Ball whose Destroyed logs and runs the hook. Crate 1
// stands on Ball 4 and carries Balls 2 and 3.
struct DestroyWorld : testing::MovementWorld {
    DestroyWorld()
        : MovementWorld{[](support::ScriptPackage& game) {
              // Crate derives from Ball and adds a Destroyed function that logs "Destroyed"
              // through log_native and then calls hook_native. One case replaces hook_native so it
              // can destroy again from inside the event.
              auto& crate = game.class_("Crate", "Ball");
              auto code = game.assembler();
              code.native(testing::log_native).string_const("Destroyed").end_parms();
              code.native(testing::hook_native).end_parms();
              crate.function("Destroyed", {.code = code.finish()});
          }} {
        // The crate's resolved class object is kept so destroy can build the script context for
        // actor 1.
        crate = add(1, "Game.Crate", {0, 0, 0});
        // Balls 2, 3 and 4 are placed at x = 200, 300 and 400, which is 100 units per index.
        for (ActorIndex ball : {2u, 3u, 4u}) add(ball, "Game.Ball", {100.0f * ball, 0, 0});
        // Crate 1 is based on ball 4 first, and then balls 2 and 3 are based on it, giving the
        // chain 2 and 3 on 1, and 1 on 4.
        base(1, 4);
        base(2, 1);
        base(3, 1);
    }

    // Sets rider's Base to actor on through set_actor_base, with rider's map taken out for the
    // call and written back afterward. The actions it produces are dropped, so each case starts
    // from an empty list.
    void base(ActorIndex rider, ActorIndex on) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(rider));
        PropertyMap map = take(rider);
        ActorActions ignored;
        ok(world->set_actor_base(rider, class_object, map, world->actor_ids.at(on), ignored));
        world->actor_properties[rider] = std::move(map);
    }
    // Reads an actor's Base from its registered map; nullopt means the actor has no base.
    std::optional<ObjectId> base_of(ActorIndex actor) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        return ok(world->actor_object(class_object, world->actor_properties.at(actor), "Base"));
    }

    // Destroy as actor 1's own code calls it; its map goes back to the registry afterwards.
    std::expected<bool, std::string> destroy(ActorActions& actions) {
        PropertyMap map = take(1);
        const ScriptContext context{1, crate, crate, map, actions, 0};
        auto result = world->dispatch_native_call(context, crate.package, destroy_number, {});
        world->actor_properties[1] = std::move(map);
        if (!result) return std::unexpected(result.error().message());
        // A successful dispatch carries Destroy's boolean result. False is a refusal, whereas a
        // dispatch error comes back as its message.
        return *result->value.get_if<runtime::ValueKind::Bool>();
    }

    ResolvedObject crate;
};

// Counts only the DestroyActor entries, so a destroy queued twice would show up as 2.
std::size_t destroy_actions(const ActorActions& actions) {
    return static_cast<std::size_t>(std::count_if(
        actions.begin(), actions.end(),
        [](const ActorAction& a) { return a.get_if<ActorAction::DestroyActor>() != nullptr; }));
}

TEST(Destroy, TakesAnActorOutOfPlayInItsOrder) {
    DestroyWorld w;
    auto& world = *w.world;
    // Collision actors are built first so the case can see actor 1 leave collision_index.
    ok(world.ensure_collision_actors(0, {}));
    // Each table gets an entry for actor 1 so the case can see Destroy clear it. The sound channel
    // keyed by actor 2 must survive.
    world.timers[1] = ActorTimer{1, 1, true};
    world.state_frames[1] = StateFrame{};
    world.animated_actors.insert(1);
    world.sound_channels[{1, 3}] = SoundChannel{world.actor_ids.at(4), 1, 1};
    world.sound_channels[{2, 3}] = SoundChannel{world.actor_ids.at(4), 1, 1};
    world.destroyed_actors.insert(3);  // passed over: it keeps its base

    ActorActions actions;
    ASSERT_EQ(w.destroy(actions), true);
    // The crate leaves ball 4 first, then Destroyed runs, then rider 2 is detached. Rider 3 is
    // skipped because it is already in destroyed_actors.
    EXPECT_EQ(testing::events(actions),
              (Events{"Detach@4", "BaseChange@1", "Destroyed@1", "Detach@1", "BaseChange@2"}));
    ASSERT_FALSE(actions.empty());
    // DestroyActor comes last, after every event that the destroy raised.
    EXPECT_EQ(actions.back().get_if<ActorAction::DestroyActor>()->actor, 1u);
    EXPECT_EQ(w.base_of(1), std::nullopt);
    EXPECT_EQ(w.base_of(2), std::nullopt);
    // Rider 3 keeps actor 1 as its base because it was passed over.
    EXPECT_EQ(w.base_of(3), std::optional<ObjectId>{world.actor_ids.at(1)});
    EXPECT_TRUE(world.destroyed_actors.contains(1));
    EXPECT_FALSE(world.timers.contains(1));
    EXPECT_FALSE(world.state_frames.contains(1));
    EXPECT_FALSE(world.animated_actors.contains(1));
    EXPECT_FALSE(world.sound_channels.contains({1, 3}));
    EXPECT_TRUE(world.sound_channels.contains({2, 3}));
    EXPECT_FALSE(world.collision_actors[1]);
    EXPECT_EQ(std::count(world.collision_index.begin(), world.collision_index.end(), 1u), 0);
    const auto& live = world.live_actor_handles();
    EXPECT_EQ(std::count(live.begin(), live.end(), 1u), 0);
    // Still registered and readable, marked as deleted.
    EXPECT_EQ(ok(world.actor_bool(w.crate, world.actor_properties.at(1), "bDeleteMe")), true);

    ActorActions again;
    // The repeat still answers true, because actor 1 is already in destroyed_actors.
    EXPECT_EQ(w.destroy(again), true);
    EXPECT_TRUE(again.empty()) << "a second Destroy changes nothing";
}

TEST(Destroy, RefusesStaticAndUndeletableActors) {
    // Either flag on its own makes Destroy return false without changing anything, so rider 2
    // keeps its base.
    for (const char* flag : {"bStatic", "bNoDelete"}) {
        SCOPED_TRACE(flag);
        DestroyWorld w;
        w.set(1, flag, Value::boolean(true));
        ActorActions actions;
        EXPECT_EQ(w.destroy(actions), false);
        EXPECT_TRUE(actions.empty());
        EXPECT_FALSE(w.world->destroyed_actors.contains(1));
        EXPECT_EQ(w.base_of(2), std::optional<ObjectId>{w.world->actor_ids.at(1)});
    }
    DestroyWorld w;
    // bStatic holding an int instead of a bool is an error rather than a refusal, and the message
    // shows the stored value.
    w.set(1, "bStatic", Value::integer(1));
    ActorActions actions;
    EXPECT_NE(w.destroy(actions).error().find("Destroy property bStatic is Value(Int(1))"),
              std::string::npos);
}

TEST(Destroy, ADestroyFromItsOwnDestroyedEventAnswersTrue) {
    DestroyWorld w;
    std::optional<std::expected<bool, std::string>> inner;
    // The hook runs inside Destroyed, so this calls destroy_actor on an actor whose destroy is
    // already under way.
    w.world->natives.set(testing::hook_native,
                         [&](ScriptRuntime& world, const NativeContext& context,
                             std::span<const Value>) -> std::expected<Value, std::string> {
                             inner = world.destroy_actor(context.actor, context.class_object,
                                                         context.properties, context.actions);
                             return Value{};
                         });
    ActorActions actions;
    ASSERT_EQ(w.destroy(actions), true);
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, true);
    // The nested call answers true but queues no second DestroyActor and raises Destroyed only
    // once.
    EXPECT_EQ(destroy_actions(actions), 1u);
    const Events events = testing::events(actions);
    EXPECT_EQ(std::count(events.begin(), events.end(), "Destroyed@1"), 1);
}

// A Destroy that fails half-way (a rider's map is out) leaves the actor marked but not
// destroyed; the next Destroy does what was left, without raising Destroyed again.
TEST(Destroy, ALaterDestroyFinishesOneThatFailed) {
    DestroyWorld w;
    auto& world = *w.world;
    // Taking rider 2's map out makes the first destroy fail when it reaches that rider.
    PropertyMap rider = w.take(2);
    ActorActions first;
    const auto failed = w.destroy(first);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("based actor 2 instance is active"), std::string::npos)
        << failed.error();
    // By the time it fails, the call has set bDeleteMe, but it has neither added actor 1 to
    // destroyed_actors nor queued DestroyActor.
    EXPECT_EQ(ok(world.actor_bool(w.crate, world.actor_properties.at(1), "bDeleteMe")), true);
    EXPECT_FALSE(world.destroyed_actors.contains(1));
    EXPECT_EQ(destroy_actions(first), 0u);
    // Putting the map back lets the retry complete.
    world.actor_properties[2] = std::move(rider);

    ActorActions second;
    ASSERT_EQ(w.destroy(second), true);
    // The retry does not repeat the crate's detach from 4 or the Destroyed event; it detaches
    // riders 2 and 3 from 1.
    EXPECT_EQ(testing::events(second),
              (Events{"Detach@1", "BaseChange@2", "Detach@1", "BaseChange@3"}))
        << "Destroyed ran in the first";
    EXPECT_EQ(destroy_actions(second), 1u);
    EXPECT_TRUE(world.destroyed_actors.contains(1));
    EXPECT_EQ(w.base_of(2), std::nullopt);
    // unfinished_destroys no longer holds actor 1 once the retry completes.
    EXPECT_FALSE(world.unfinished_destroys.contains(1));

    // A script that marks an actor bDeleteMe itself is taken at its word.
    w.set(4, "bDeleteMe", Value::boolean(true));
    const auto ball = *world.resolve_object(world.actor_classes.at(4));
    PropertyMap map = w.take(4);
    ActorActions third;
    // For a bDeleteMe that script set directly, destroy_actor answers true with no actions and
    // leaves actor 4 out of destroyed_actors.
    EXPECT_EQ(ok(world.destroy_actor(4, ball, map, third)), true);
    EXPECT_TRUE(third.empty());
    EXPECT_FALSE(world.destroyed_actors.contains(4));
}

}  // namespace
}  // namespace quorvel::world
