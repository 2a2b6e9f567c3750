/*
 * Tests the world's actor-reachability query, its location-fit helper and native 520 on a physics
 * world extended with navigation, inventory and pawn properties. Reach sets up that world and
 * places the asking pawn as actor 1 and the default target as actor 2. It adds path links that
 * start at actor 3, and reachable() runs the query while the pawn's properties are held. The cases
 * cover the cheap answers (distance, destroyed targets, physics mode), the link rules for
 * navigation points and marked inventory, and the zone rules in the box room. They also cover the
 * errors for a damaged link list or a missing collision model.
 */
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/physics/physics_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::ok;
namespace type = support::type;

// The asking pawn. goal is the default target, and other is the node that link() starts every
// reach spec from.
constexpr ActorIndex pawn = 1;
constexpr ActorIndex goal = 2;
constexpr ActorIndex other = 3;

// The physics world with what reachability reads: path links on Game.Node (a navigation
// point), a marker on Game.Gem (an inventory), Game.Bot (a Walker that says whether it is a
// player), and the swimming, damage and placing flags of pawns.
struct Reach : testing::PhysicsWorld {
    // Adds Game.Node with int-array Paths and PrunedPaths and a player-only flag, Game.Gem holding
    // an object marker, and Game.Bot with bIsPlayer. The second callback adds placement collision
    // to every actor and adds swimming and damage resistance to pawns.
    Reach()
        : PhysicsWorld{[](support::ScriptPackage& game) {
                           game.class_("Node", "Engine.NavigationPoint")
                               .property("Paths", type::array(type::int_()))
                               .property("PrunedPaths", type::array(type::int_()))
                               .property("bPlayerOnly", type::bool_());
                           game.class_("Gem", "Engine.Inventory")
                               .property("myMarker", type::object());
                           game.class_("Bot", "Game.Walker").property("bIsPlayer", type::bool_());
                       },
                       [](support::EngineClasses& classes) {
                           classes.actor().property("bCollideWhenPlacing", type::bool_());
                           classes.pawn()
                               .property("bCanSwim", type::bool_())
                               .property("ReducedDamageType", type::name());
                       }} {}

    // A pawn of `class_path` at `at` in physics `mode`, its eye 30 units up. Without a level
    // it does not collide with the world, so that no part of the test needs one.
    void asker(Vector at, std::uint8_t mode = 1, std::string_view class_path = "Game.Walker") {
        put(pawn, class_path, at);
        set(pawn, "Physics", Value::byte(mode));
        set(pawn, "BaseEyeHeight", Value::floating(30));
        // The check reads world->collision at the time of the call, so level_model must run before
        // asker if the pawn is to keep world collision.
        if (!world->collision) set(pawn, "bCollideWorld", Value::boolean(false));
    }

    // A target that nothing bumps into.
    void target(ActorIndex actor, std::string_view class_path, Vector at, float radius = 10,
                float height = 10) {
        // Clearing bCollideActors keeps the target itself from counting as an obstacle on the way
        // to it.
        add(actor, class_path, at, radius, height, false);
        set(actor, "bCollideActors", Value::boolean(false));
    }

    // Replaces the whole array with the given link indexes in order; order matters because a
    // negative entry ends the list.
    void paths(ActorIndex node, std::string_view property, std::vector<std::int32_t> links) {
        StoredArray elements;
        for (const std::int32_t link : links) elements.emplace_back(Value::integer(link));
        store(node, property, StoredValue{std::move(elements)});
    }

    // Writes the value through the actor's resolved class, so the world checks the property name
    // and type; ok unwraps the result.
    void store(ActorIndex actor, std::string_view name, StoredValue value) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        ok(world->set_actor_stored(class_object, world->actor_properties.at(actor), name,
                                   std::move(value)));
    }

    // `index` is the number a Paths entry names, and radius and height set which pawns pass. The
    // 20 by 40 pawn fits the default 30 by 50 but not a radius of 10, and a nonzero `pruned` marks
    // the spec pruned.
    void link(std::size_t index, ActorIndex end, std::int32_t radius = 30,
              std::int32_t height = 50, std::uint8_t pruned = 0) {
        world->reach_specs.push_back(NavigationReachSpec{.index = index,
                                                         .start = world->actor_ids.at(other),
                                                         .end = world->actor_ids.at(end),
                                                         .collision_radius = radius,
                                                         .collision_height = height,
                                                         .pruned = pruned});
    }

    // Passes the pawn's resolved class and held property map to actor_reachable. The result is
    // either an error text or the yes/no answer.
    std::expected<bool, std::string> reachable(ActorIndex target_actor = goal) {
        return held(pawn, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
            return world->actor_reachable(pawn, k, m, target_actor);
        });
    }
};

// The stepped room: floor at 0, a 16-unit step from x = 128, a 64-unit platform up to
// x = -256. The pawn (radius 20, half height 40, steps of 25) stands on the floor.
TEST(ActorReachable, ClimbsALedgeAStepHighButNotAPlatform) {
    struct Case {
        const char* name;
        Vector at;
        bool reachable;
    };
    // The step's top is 16 up, within the pawn's 25-unit step, so a rock on it is reachable; the
    // platform's 64 is not.
    const Case cases[] = {
        {"on the step", {300, 0, 26}, true},
        {"on the platform", {-400, 0, 74}, false},
        {"across the floor", {0, 300, 10}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, so nothing one case sets leaks into the next.
        Reach w;
        w.level_model(support::stepped_room());
        w.asker({0, 0, 40});
        w.target(goal, "Game.Rock", c.at);
        EXPECT_EQ(ok(w.reachable()), c.reachable);
        // A query: the pawn has not moved, and the scene was told nothing.
        EXPECT_EQ(testing::xyz(w.location_of(pawn)), (std::array<float, 3>{0, 0, 40}));
        EXPECT_TRUE(w.last.empty());
    }
}

TEST(ActorReachable, AnswersTheCheapCasesFirst) {
    struct Case {
        const char* name;
        std::function<void(Reach&)> setup;
        bool reachable;
    };
    // Builds a setup with the pawn at the origin and a rock at `at`. Going by the case names, mode
    // 0 is no physics, 1 walking, 2 falling, 3 swimming and 4 flying.
    const auto rock_at = [](Vector at, std::uint8_t mode = 1) {
        return [at, mode](Reach& w) {
            w.asker({0, 0, 0}, mode);
            w.target(goal, "Game.Rock", at);
        };
    };
    // Distance cuts off between 999 and 1,001 for a rock but not for a pawn 5,000 away. With no
    // level, flying and swimming reach a rock 300 off while falling and no physics do not. A
    // walker within a unit sideways counts as there at a rise of 39 but not 41, around its 40-unit
    // half height.
    const Case cases[] = {
        {"a thing 999 away", rock_at({999, 0, 0}), true},
        {"a thing 1,001 away", rock_at({1001, 0, 0}), false},
        {"a pawn 5,000 away",
         [](Reach& w) {
             w.asker({0, 0, 0});
             w.target(goal, "Game.Walker", {5000, 0, 0});
         },
         true},
        {"a destroyed thing",
         [&](Reach& w) {
             rock_at({10, 0, 0})(w);
             // A destroyed target is refused even though it is only 10 away.
             w.world->destroyed_actors.insert(goal);
         },
         false},
        {"walking, within a unit and its own height", rock_at({0.5f, 0.5f, 39}), true},
        {"walking, within a unit but higher than itself", rock_at({0.5f, 0.5f, 41}), false},
        {"flying, within a unit", rock_at({0.5f, 0, 0.5f}, 4), true},
        {"flying, far off", rock_at({300, 200, 100}, 4), true},
        {"swimming", rock_at({300, 0, 0}, 3), true},
        {"falling", rock_at({300, 0, 0}, 2), false},
        {"no physics", rock_at({300, 0, 0}, 0), false},
        {"blocked by an actor on the way",
         [&](Reach& w) {
             rock_at({300, 0, 0}, 4)(w);
             // put leaves this rock colliding. At 30 wide and 300 high, standing at x = 150, it
             // sits across the flying path to the rock at 300.
             w.put(other, "Game.Rock", {150, 0, 0}, 30, 300);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reach w;
        c.setup(w);
        EXPECT_EQ(ok(w.reachable()), c.reachable);
    }
}

TEST(ActorReachable, NeedsAPathLinkThatAdmitsThePawn) {
    struct Case {
        const char* name;
        std::function<void(Reach&)> setup;
        // Most cases ask as a plain Walker and expect false unless they say otherwise.
        std::string_view asker_class = "Game.Walker";
        bool reachable = false;
    };
    // Node `other` links to the goal node through link 1 (wide enough) or 8 (too narrow) or 7
    // (pruned); link 5 leads to the goal too, link 4 elsewhere.
    const Case cases[] = {
        {"a wide link", [](Reach& w) { w.paths(other, "Paths", {1}); }, "Game.Walker", true},
        {"a wide pruned-paths entry", [](Reach& w) { w.paths(other, "PrunedPaths", {1}); },
         "Game.Walker", true},
        {"a narrow link", [](Reach& w) { w.paths(other, "Paths", {8}); }},
        {"a pruned link", [](Reach& w) { w.paths(other, "Paths", {7}); }},
        {"no link", [](Reach&) {}},
        {"a list ends at its first negative entry",
         [](Reach& w) { w.paths(other, "Paths", {4, -1, 5}); }},
        {"player-only, asked by a pawn",
         [](Reach& w) {
             w.paths(other, "Paths", {1});
             // The player-only flag on the goal node refuses a Walker even through the wide link.
             w.set(goal, "bPlayerOnly", Value::boolean(true));
         }},
        {"player-only, asked by a player pawn",
         [](Reach& w) {
             w.paths(other, "Paths", {1});
             w.set(goal, "bPlayerOnly", Value::boolean(true));
         },
         "Game.Runner", true},
        {"player-only, asked by a pawn that says it is a player",
         [](Reach& w) {
             w.paths(other, "Paths", {1});
             w.set(goal, "bPlayerOnly", Value::boolean(true));
             // A Bot passes the player-only check once its bIsPlayer is set.
             w.set(pawn, "bIsPlayer", Value::boolean(true));
         },
         "Game.Bot", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reach w;
        w.asker({0, 0, 0}, 1, c.asker_class);
        // The goal is a navigation point, so even with no level to block the way it is reached
        // only through a link listed on other.
        w.target(goal, "Game.Node", {200, 0, 0});
        w.target(other, "Game.Node", {-200, 0, 0});
        // Links 1 and 5 reach the goal with room for the pawn, 4 leads back to other, 7 is pruned
        // and 8 is only 10 wide. Which of them other's list names decides each case.
        w.link(1, goal);
        w.link(4, other);
        w.link(5, goal);
        w.link(7, goal, 30, 50, 1);
        w.link(8, goal, 10, 50);
        c.setup(w);
        EXPECT_EQ(ok(w.reachable()), c.reachable);
    }

    // An inventory with a marker is reached through the marker's links; one without is not
    // asked about links at all.
    for (const bool marked : {true, false}) {
        // Entry 1 is the wide link and 8 the narrow one.
        for (const std::size_t entry : {1u, 8u}) {
            SCOPED_TRACE(::testing::Message() << "marked " << marked << ", link " << entry);
            Reach w;
            w.asker({0, 0, 0});
            w.target(goal, "Game.Node", {200, 0, 0});
            w.target(other, "Game.Node", {-200, 0, 0});
            // Actor 4 is the inventory. When its marker is stored it is the goal node, whose links
            // then decide.
            w.target(4, "Game.Gem", {100, 50, 0});
            if (marked) w.store(4, "myMarker", StoredValue::object(w.world->actor_ids.at(goal)));
            w.link(1, goal);
            w.link(8, goal, 10, 50);
            w.paths(other, "Paths", {static_cast<std::int32_t>(entry)});
            // Unmarked, the gem 100 away is reached directly, so only a marked gem behind the
            // narrow link 8 is refused.
            EXPECT_EQ(ok(w.reachable(4)), !marked || entry == 1);
        }
    }

    // A link list with something other than ints in it is damaged, not a false answer.
    Reach w;
    w.asker({0, 0, 0});
    w.target(goal, "Game.Node", {200, 0, 0});
    w.target(other, "Game.Node", {-200, 0, 0});
    // A one-element array holding a float where an int belongs.
    w.store(other, "Paths", StoredValue{StoredArray{StoredValue{Value::floating(1)}}});
    const auto damaged = w.reachable();
    ASSERT_FALSE(damaged);
    // The error names node 3, which is other.
    EXPECT_EQ(damaged.error(), "navigation point 3 Paths is not an int");
}

// The box room, whose one zone the LevelInfo stands for.
TEST(ActorReachable, RefusesWaterWithoutSwimmingPainWithoutProtectionAndHiddenGoals) {
    struct Case {
        const char* name;
        std::function<void(Reach&)> setup;
        bool reachable;
    };
    // Makes the level's zone painful and optionally stores the zone's DamageType name and the
    // pawn's ReducedDamageType name.
    const auto pain = [](std::optional<std::string> zone, std::optional<std::string> pawn_type) {
        return [zone, pawn_type](Reach& w) {
            w.set(testing::PhysicsWorld::level, "bPainZone", Value::boolean(true));
            if (zone) w.store(testing::PhysicsWorld::level, "DamageType", StoredValue::name(*zone));
            if (pawn_type) w.store(pawn, "ReducedDamageType", StoredValue::name(*pawn_type));
        };
    };
    // Resisting needs the two names to match ignoring case, as Burned and burned do. A pawn also
    // passes when neither name is stored.
    const Case cases[] = {
        {"dry land", [](Reach&) {}, true},
        {"water, not a swimmer",
         [](Reach& w) { w.set(testing::PhysicsWorld::level, "bWaterZone", Value::boolean(true)); },
         false},
        {"water, a swimmer",
         [](Reach& w) {
             w.set(testing::PhysicsWorld::level, "bWaterZone", Value::boolean(true));
             w.set(pawn, "bCanSwim", Value::boolean(true));
         },
         true},
        {"pain the pawn does not resist", pain("Burned", std::nullopt), false},
        {"pain of another kind", pain("Burned", "Drowned"), false},
        {"pain the pawn resists", pain("Burned", "burned"), true},
        {"pain of no kind, a pawn of no resistance", pain(std::nullopt, std::nullopt), true},
        {"behind the ceiling",
         [](Reach& w) { w.set(goal, "Location", Value::vector(200, 0, 300)); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Reach w;
        // The level model goes in before asker so the pawn keeps world collision.
        w.level_model(support::box_room());
        w.asker({0, 0, 40});
        // The rock is 200 along x inside the room. The last case moves it up to z = 300, beyond
        // the ceiling.
        w.target(goal, "Game.Rock", {200, 0, 10});
        c.setup(w);
        EXPECT_EQ(ok(w.reachable()), c.reachable);
    }

    // A pawn that must fit where it goes needs a level to fit into.
    Reach w;
    w.asker({0, 0, 40});
    w.target(goal, "Game.Rock", {200, 0, 10});
    // No level_model here, so a pawn that must fit has no collision model to test against, and the
    // query fails rather than answering.
    w.set(pawn, "bCollideWhenPlacing", Value::boolean(true));
    const auto unplaced = w.reachable();
    ASSERT_FALSE(unplaced);
    EXPECT_EQ(unplaced.error(), "actorReachable requires a configured BSP collision model");
}

// The box room's +X wall is solid from x = 512 to 576.
TEST(ActorReachableCheckLocation, LooksForRoomAtTheGoalAndOneStepAroundIt) {
    // Builds the collision directly from the box room's model, with no world involved.
    auto built = physics::BspCollision::from_model(support::box_room());
    ASSERT_TRUE(built);
    const physics::BspCollision& room = *built;
    struct Case {
        const char* name;
        Vector point;
        float radius, height;
        bool fits;
    };
    // The step equals the height. A 10-unit step from x = 520 leaves a 10-radius box still
    // overlapping the wall that runs from 512 to 576. A 30-unit step to 490 leaves the box ending
    // at 500, in the open.
    const Case cases[] = {
        {"in the open", {0, 0, 128}, 10, 10, true},
        {"in the wall, a step of 10 still inside it", {520, 0, 128}, 10, 10, false},
        {"in the wall, a step of 30 (the height) clears it", {520, 0, 128}, 10, 30, true},
        {"sunk into the floor, one step up clears it", {0, 0, 5}, 10, 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ok(ScriptRuntime::actor_reachable_check_location(&room, c.point, true,
                                                                   c.radius, c.height)),
                  c.fits);
    }
    // With the fit check off no model is needed and the answer is yes. With it on, a null model
    // gives the same error text the query gives.
    EXPECT_TRUE(ok(ScriptRuntime::actor_reachable_check_location(nullptr, {}, false, 10, 10)));
    const auto no_model = ScriptRuntime::actor_reachable_check_location(nullptr, {}, true, 10, 10);
    ASSERT_FALSE(no_model);
    EXPECT_EQ(no_model.error(), "actorReachable requires a configured BSP collision model");
}

TEST(ActorReachableNative, ChecksItsArgumentAndAsksOnlyForAnActor) {
    Reach w;
    w.asker({0, 0, 0});
    w.target(goal, "Game.Rock", {100, 0, 0});
    // The goal's script handle, the form an actor argument takes.
    const std::int32_t handle = ok(w.world->object_handle(w.world->actor_ids.at(goal)));
    // Native 520 is actorReachable. Its context carries the pawn, its class and package, the
    // native number, the held properties and the actions.
    const NativeFunction* native = w.world->natives.find(520);
    ASSERT_NE(native, nullptr);
    const auto call = [&](std::vector<Value> arguments) {
        return w.held(pawn, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            const NativeContext context{pawn, k, k.package, 520, m, a};
            return (*native)(*w.world, context, arguments);
        });
    };
    struct Case {
        const char* name;
        std::vector<Value> arguments;
        std::expected<Value, std::string> result;
    };
    // None and handle 0 both answer false without an error. Any other kind or number of arguments
    // is an error.
    const Case cases[] = {
        {"an actor", {Value::object(handle)}, Value::boolean(true)},
        {"none", {Value{}}, Value::boolean(false)},
        {"the none object", {Value::object(0)}, Value::boolean(false)},
        {"an int", {Value::integer(2)}, std::unexpected("actorReachable actor is int")},
        {"two actors",
         {Value::object(handle), Value::object(handle)},
         std::unexpected("actorReachable expects one actor, found 2")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.arguments), c.result);
    }
}

}  // namespace
}  // namespace quorvel::world
