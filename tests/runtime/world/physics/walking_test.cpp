/*
 * Tests walking and falling physics in a stepped room. Room loads the level model, and walking
 * gives a pawn Physics 1, GroundSpeed 300, AccelRate 2000 and an acceleration. Most tests call one
 * world method through held, which hands the actor's class, properties and action list to a
 * lambda. They then read back the physics mode, base, location, velocity and the recorded script
 * events. The cases cover taking a base, zone physics, landing, hitting walls, falling out, floor
 * keeping, regions, steps, pushing and gravity.
 */
#include <cmath>
#include <functional>

#include <gtest/gtest.h>

#include "runtime/world/physics/physics_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::ok;

// The pawn under test, while other is the second actor, usually a Rock that the pawn stands on or
// meets.
constexpr ActorIndex walker = 1;
constexpr ActorIndex other = 3;

// The physics world in the stepped room: floor at 0, a 16-unit step from x = 128, a 64-unit
// platform up to x = -256. Pawns are 40 high (half height), so they stand at z = 42.
struct Room : testing::PhysicsWorld {
    Room() { level_model(support::stepped_room()); }

    // A walking pawn with a fast, strong stride toward `acceleration`.
    void walking(ActorIndex actor, std::string_view class_path, Vector at, Vector acceleration) {
        put(actor, class_path, at);
        set(actor, "Physics", Value::byte(1));
        set(actor, "GroundSpeed", Value::floating(300));
        set(actor, "AccelRate", Value::floating(2000));
        set(actor, "Acceleration", Value::vector(acceleration.x, acceleration.y, acceleration.z));
    }
};

TEST(SetPhysics, AWalkerStandsOnWhatLiesWithinTenUnitsBelow) {
    struct Case {
        const char* name;
        float gap;
        bool on_actor;
        std::optional<ActorIndex> base;
    };
    // The pawn's z is floor + 40 + gap. A gap of 5 finds a base, and a gap of 15 does not.
    const Case cases[] = {
        {"level 5 below", 5, false, testing::PhysicsWorld::level},
        {"level 15 below", 15, false, std::nullopt},
        {"actor 5 below", 5, true, other},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room w;
        float floor = 0;
        if (c.on_actor) {
            // The Rock is treated as topping out at 110, so the pawn is placed above that instead
            // of the floor.
            w.put(other, "Game.Rock", {0, 0, 100}, 20, 10);
            floor = 110;
        }
        w.put(walker, "Game.Walker", {0, 0, floor + 40 + c.gap});
        ok(w.held(walker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            // Switching to mode 1 here looks for a base below the pawn.
            return w.world->set_actor_physics(walker, k, m, 1, a);
        }));
        EXPECT_EQ(w.physics(walker), 1);
        EXPECT_EQ(w.base(walker), c.base);
    }

    // Already walking: the base stays; every call tells the scene, also without a change.
    Room w;
    // The pawn is 5 above the floor, yet no base is taken, because Physics is already 1 before the
    // calls.
    w.put(walker, "Game.Walker", {0, 0, 45});
    w.set(walker, "Physics", Value::byte(1));
    // Each call, whether it repeats mode 2 or sets 200, yields exactly one SetPhysics action
    // carrying that mode.
    for (const std::uint8_t mode : {1, 2, 2, 200}) {
        ok(w.held(walker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            return w.world->set_actor_physics(walker, k, m, mode, a);
        }));
        ASSERT_EQ(w.last.size(), 1u);
        const auto* set = w.last[0].get_if<ActorAction::SetPhysics>();
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->physics, mode);
        EXPECT_EQ(w.physics(walker), mode);
        EXPECT_EQ(w.base(walker), std::nullopt);
    }
}

TEST(ZonePhysics, ComesFromTheZoneActorOrTheLevelAndNotFromAKillZone) {
    Room w;
    w.put(walker, "Game.Walker", {0, 0, 42});
    const auto query = [&] {
        return w.held(walker, [&](const ResolvedObject&, PropertyMap& m, ActorActions&) {
            return w.world->zone_physics({0, 0, 42}, walker, m);
        });
    };
    // No zone actor is registered for the room's zone: the LevelInfo stands in.
    const auto level = ok(query());
    ASSERT_TRUE(level);
    EXPECT_EQ(testing::as_value(level->gravity), Value::vector(0, 0, -950));
    EXPECT_EQ(level->ground_friction, 8.0f);
    EXPECT_EQ(level->terminal_velocity, 2500.0f);

    // A negative ground friction makes the query fail with an error naming the property.
    w.set(testing::PhysicsWorld::level, "ZoneGroundFriction", Value::floating(-1));
    const auto broken = query();
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().starts_with("actor property ZoneGroundFriction is")) << broken.error();
    // Restored so that later queries get past the friction check.
    w.set(testing::PhysicsWorld::level, "ZoneGroundFriction", Value::floating(8));

    // The room's zone names export 3 of the level package: a kill zone there has no physics,
    // and a pawn walking in it falls out of the world.
    w.world->level_package = std::make_shared<const std::string>("Level");
    testing::place_actor(*w.world, 8, ObjectId{w.world->level_package, 3},
                         testing::find(*w.world, "Engine.ZoneInfo"));
    w.set(8, "bKillZone", Value::boolean(true));
    // A kill zone yields no physics at all, rather than falling back to the LevelInfo's.
    EXPECT_EQ(ok(query()), std::nullopt);
    w.set(walker, "Physics", Value::byte(1));
    // One walking tick in the kill zone records FellOutOfWorld as the only event.
    w.tick(walker, 0.1f);
    EXPECT_EQ(w.recorded_events(), std::vector<std::string>{"FellOutOfWorld"});
}

TEST(PhysicsEvents, LandingRules) {
    struct Case {
        const char* name;
        const char* class_path;
        bool on_actor;
        bool landed_starts_flying;
        std::uint8_t physics;
        std::optional<ActorIndex> base;
        bool stops;
    };
    // A pawn keeps Physics 1 and its velocity, and takes the hit actor as base. A non-pawn gets
    // Physics 0 and zero velocity. A Landed handler that sets Physics 4 has its mode kept, and no
    // base is set.
    const Case cases[] = {
        {"pawn on the level", "Game.Walker", false, false, 1, std::nullopt, false},
        {"pawn on an actor", "Game.Walker", true, false, 1, other, false},
        {"other actor on the level", "Game.Rock", false, false, 0, std::nullopt, true},
        {"Landed takes over", "Game.Walker", true, true, 4, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room w;
        w.put(other, "Game.Rock", {0, 0, 100}, 20, 10);
        // 152 is the Rock's top of 110, plus the half height of 40, plus 2.
        w.put(walker, c.class_path, {0, 0, 152});
        w.set(walker, "Physics", Value::byte(2));
        w.set(walker, "Velocity", Value::vector(10, 0, -300));
        if (c.landed_starts_flying)
            w.on_event = [](ScriptRuntime& world, const NativeContext& event) {
                ok(world.set_actor_value(event.class_object, event.properties, "Physics",
                                         Value::byte(4)));
            };
        ok(w.held(walker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            return w.world->phys_landed(walker, k, m, {0, 0, 1},
                                        c.on_actor ? std::optional{other} : std::nullopt, a);
        }));
        EXPECT_EQ(w.recorded_events(), std::vector<std::string>{"Landed"});
        EXPECT_EQ(w.physics(walker), c.physics);
        EXPECT_EQ(w.base(walker), c.base);
        EXPECT_EQ(testing::as_value(w.vector(walker, "Velocity")),
                  c.stops ? Value::vector(0, 0, 0) : Value::vector(10, 0, -300));
    }
}

TEST(PhysicsEvents, HitWallNamesTheWallAndFallingOutDependsOnTheClass) {
    Room w;
    w.put(walker, "Game.Walker", {0, 0, 42});
    w.put(other, "Game.Rock", {100, 0, 42});
    // Once its id is erased, the Rock is passed to HitWall as object 0.
    w.world->actor_ids.erase(other);  // an actor without identity is the none object
    for (const std::optional<ActorIndex> hit : {std::optional<ActorIndex>{}, std::optional{other}})
        ok(w.held(walker, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            return w.world->call_hit_wall(walker, k, m, {-1, 0, 0}, hit, a);
        }));
    // With no hit actor, HitWall's wall argument is the LevelInfo's object handle.
    const std::int32_t level =
        ok(w.world->object_handle(w.world->actor_ids.at(testing::PhysicsWorld::level)));
    ASSERT_EQ(w.recorded->calls.size(), 2u);
    // Argument 1 is the wall normal and argument 2 is the wall object.
    EXPECT_EQ(w.recorded->calls[0][1], Value::vector(-1, 0, 0));
    EXPECT_EQ(w.recorded->calls[0][2], Value::object(level));
    EXPECT_EQ(w.recorded->calls[1][2], Value::object(0));

    w.recorded->calls.clear();
    w.put(4, "Game.Imp", {0, 100, 42});
    w.set(4, "Physics", Value::byte(2));
    // The walker gets FellOutOfWorld. The Imp gets KillPelloran with true, and its Physics drops
    // from 2 to 0.
    for (const ActorIndex actor : {walker, ActorIndex{4}})
        ok(w.held(actor, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            return w.world->fell_out_of_world(actor, k, m, a);
        }));
    EXPECT_EQ(w.recorded_events(), (std::vector<std::string>{"FellOutOfWorld", "KillPelloran"}));
    EXPECT_EQ(w.recorded->calls[1][1], Value::boolean(true));
    EXPECT_EQ(w.physics(4), 0);
}

TEST(Walking, TheFloorKeeperHoldsAPawnJustAboveItsFloor) {
    struct Case {
        const char* name;
        float gap;
        float z;  // where the pawn ends
        bool walking;
    };
    // The level's sweeps stop half a unit short of a surface: a pawn `gap` above the floor is
    // seen `gap` - 0.5 above it.
    const Case cases[] = {
        {"seen 2.2 above: left alone", 2.7f, 42.7f, true},
        {"seen 1.0 above: lifted to 2.1", 1.5f, 42.6f, true},
        {"seen 3.0 above: put down, 2 short", 3.5f, 42.5f, true},
        {"no floor within reach", 30.0f, 70.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Room w;
        // The pawn starts at 40 + gap. A gap of 1.5 is seen 1.0 above and lifted 1.1 to 42.6. A
        // gap of 3.5 is seen 3.0 above and lowered 1.0 to 42.5.
        w.put(walker, "Game.Walker", {0, 0, 40 + c.gap});
        w.set(walker, "Physics", Value::byte(1));
        w.set_object(walker, "Base", testing::PhysicsWorld::level);
        const bool still = ok(w.held(walker, [&](const ResolvedObject& k, PropertyMap& m,
                                                 ActorActions& a) {
            // The result says whether the pawn still walks. At a gap of 30 it stays at 70,
            // switches to Physics 2 and loses its base.
            return w.world->walk_to_floor(walker, k, m, {0, 0, -27}, a);
        }));
        EXPECT_EQ(still, c.walking);
        EXPECT_NEAR(w.location_of(walker).z, c.z, 0.02f);
        EXPECT_EQ(w.physics(walker), c.walking ? 1 : 2);
        if (!c.walking) {
            EXPECT_EQ(w.base(walker), std::nullopt);
        }
    }
}

TEST(Walking, APawnsRegionsFollowItsMovesAndOtherActorsKeepNone) {
    Room w;
    w.put(walker, "Game.Walker", {0, 0, 42});
    w.put(other, "Game.Rock", {200, 0, 42});
    for (const ActorIndex actor : {walker, other})
        ok(w.held(actor, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            // Both actors move 10 along Y, but only the pawn's regions get a zone.
            return w.world->try_move_actor_inner(actor, k, {0, 10, 0}, std::nullopt, false, m,
                                                 &a);
        }));
    // The zone a region names, 0 for none.
    const auto zone = [&](ActorIndex actor, std::string_view region) {
        const StoredValue stored = w.property(actor, region);
        const auto* value = stored.get_if<Value>();
        const auto* members = value ? value->get_if<runtime::ValueKind::Struct>() : nullptr;
        // −1 marks a region that is not a struct, or whose Zone is not an object. 0 marks a struct
        // with no Zone member.
        if (!members) return -1;
        const auto found = members->find("Zone");
        if (found == members->end()) return 0;
        const auto* object = found->second.get_if<runtime::ValueKind::Object>();
        return object ? object->handle : -1;
    };
    // The LevelInfo stands in for the room's one zone.
    const std::int32_t level =
        ok(w.world->object_handle(w.world->actor_ids.at(testing::PhysicsWorld::level)));
    for (const std::string_view region : {"Region", "FootRegion", "HeadRegion"})
        EXPECT_EQ(zone(walker, region), level) << region;
    // The Rock's Region stays a struct without a Zone after its move.
    EXPECT_EQ(zone(other, "Region"), 0);
}

TEST(Walking, UpAStepAlongAWallAndOffALedge) {
    {
        SCOPED_TRACE("up the step");
        Room w;
        // Full acceleration along X reaches GroundSpeed 300 well before the step at x = 128.
        w.walking(walker, "Game.Walker", {0, 0, 42}, {2000, 0, 0});
        for (int i = 0; i < 10; ++i) w.tick(walker, 0.1f);
        const Vector at = w.location_of(walker);
        EXPECT_GT(at.x, 160.0f);
        // The 16-unit step plus the pawn's standing height of 42 gives 58.
        EXPECT_NEAR(at.z, 16 + 42, 0.5f);
        EXPECT_EQ(w.physics(walker), 1);
        EXPECT_TRUE(w.recorded_events().empty()) << "a step is no wall";
        EXPECT_NEAR(w.vector(walker, "Velocity").x, 300, 1.0f) << "the displacement per second";
    }
    {
        SCOPED_TRACE("along the +Y wall");
        Room w;
        // The diagonal acceleration, about 2000 long, presses into the wall at y = 512 while
        // moving toward −X.
        w.walking(walker, "Game.Walker", {0, 480, 42}, {-1414, 1414, 0});
        for (int i = 0; i < 5; ++i) w.tick(walker, 0.1f);
        const Vector at = w.location_of(walker);
        EXPECT_LT(at.x, -50.0f) << "slides on";
        // The pawn stays at least 20 short of the wall.
        EXPECT_LE(at.y, 512 - 20.0f);
        EXPECT_EQ(w.recorded_events().at(0), "HitWall");
        // HitWall's normal points back out of the +Y wall.
        EXPECT_EQ(w.recorded->calls[0][1], Value::vector(0, -1, 0));
    }
    {
        SCOPED_TRACE("off the platform");
        Room w;
        // The pawn starts on the 64-high platform at z = 106, 144 units inside its edge at x =
        // −256.
        w.walking(walker, "Game.Walker", {-400, 0, 64 + 42}, {2000, 0, 0});
        bool fell = false;
        // The loop ends once the pawn has fallen and is walking again, or after 40 ticks of 0.05
        // s.
        for (int i = 0; i < 40 && !(fell && w.physics(walker) == 1); ++i) {
            w.tick(walker, 0.05f);
            fell = fell || w.physics(walker) == 2;
        }
        EXPECT_TRUE(fell);
        EXPECT_EQ(w.physics(walker), 1);
        EXPECT_NEAR(w.location_of(walker).z, 42, 1.0f) << "landed short of the floor by the pad";
        EXPECT_GT(w.location_of(walker).x, -256.0f);
        EXPECT_EQ(w.recorded_events(), std::vector<std::string>{"Landed"});
    }
}

TEST(Walking, APlayerPushesADecorationByTheirMasses) {
    struct Case {
        float own, crate;
        float velocity;
    };
    // Two massless bodies leave the velocity as it was rather than making it NaN.
    for (const Case& c : {Case{100, 100, 150}, Case{100, 300, 75}, Case{0, 0, 300}}) {
        SCOPED_TRACE(c.crate);
        Room w;
        // Zero friction and zero acceleration leave the 300 unchanged apart from the push.
        w.set(testing::PhysicsWorld::level, "ZoneGroundFriction", Value::floating(0));
        w.walking(walker, "Game.Runner", {0, 0, 42}, {0, 0, 0});
        // GroundSpeed 400 leaves the starting 300 uncapped.
        w.set(walker, "GroundSpeed", Value::floating(400));
        w.set(walker, "Velocity", Value::vector(300, 0, 0));
        w.set(walker, "Mass", Value::floating(c.own));
        w.put(other, "Game.Crate", {45, 0, 42});
        w.set(other, "bPushable", Value::boolean(true));
        w.set(other, "Mass", Value::floating(c.crate));
        w.tick(walker, 0.1f);
        EXPECT_EQ(testing::as_value(w.vector(walker, "Velocity")), Value::vector(c.velocity, 0, 0));
        // The push sets bJustTeleported on the pawn and still records HitWall.
        EXPECT_EQ(w.property(walker, "bJustTeleported"), StoredValue{Value::boolean(true)});
        EXPECT_EQ(w.recorded_events(), std::vector<std::string>{"HitWall"});
    }
}

TEST(Falling, GravityPerSliceAndABobbingHalf) {
    for (const bool bobbing : {false, true}) {
        Room w;
        w.put(walker, bobbing ? "Game.Crate" : "Game.Rock", {0, 0, 150});
        w.set(walker, "Physics", Value::byte(2));
        if (bobbing) w.set(walker, "bBobbing", Value::boolean(true));
        w.tick(walker, 0.02f);
        // Gravity of −950 over one 0.02 s slice gives −19, and bBobbing halves that to −9.5.
        EXPECT_FLOAT_EQ(w.vector(walker, "Velocity").z, bobbing ? -9.5f : -19.0f);
        EXPECT_LT(w.location_of(walker).z, 150.0f);
    }
}

}  // namespace
}  // namespace quorvel::world
