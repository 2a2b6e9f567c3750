/*
 * Tests the world's physics modes one by one: keyframed movers, projectiles, flying and swimming
 * pawns, rolling, following a chain of interpolation points, trailing an owner, and an
 * interpolation manager that carries its owner along a curve between stations. ModesWorld declares
 * a class per mode with the properties the modes read and gives each a HitWall that logs its name.
 * Stations and the manager record their calls through the test natives. Each test builds actors
 * and sets properties by name, then calls step, which ticks one actor's physics and fails the test
 * on any script diagnostic. Results are read back from stored properties, logged events and
 * recorded calls.
 */
#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::Events;
using testing::ok;
namespace type = support::type;

// The zone actor made level_info below; its Zone properties set gravity, friction and water for
// every test.
constexpr ActorIndex zone_actor = 20;

// The movement world with a level zone and a class per physics mode: Lift (a keyframed
// mover), Bolt (a projectile), Flyer and Pilot (a pawn and a player pawn that fly or swim),
// Point (an interpolation point) and Traveller (an actor that follows points). Events that
// the modes raise log their names. Pawns have their point regions, which moves update.
struct ModesWorld : testing::MovementWorld {
    ModesWorld()
        : MovementWorld{[](support::ScriptPackage& game) {
              const auto vector = type::struct_("Core.Object.Vector");
              game.class_("Zone", "Engine.LevelInfo")
                  .property("ZoneGravity", vector)
                  .property("ZoneVelocity", vector)
                  .property("ZoneGroundFriction", type::float_())
                  .property("ZoneFluidFriction", type::float_())
                  .property("ZoneTerminalVelocity", type::float_())
                  .property("bWaterZone", type::bool_())
                  .property("bKillZone", type::bool_());
              // Adds a class with the properties every moving mode uses, the InterpolateEnd and
              // FellOutOfWorld events, and a HitWall method whose code only logs HitWall; it
              // returns the class so callers can chain more properties.
              auto moving = [&](std::string_view name, std::string_view parent) -> auto& {
                  auto& scope = game.class_(std::string{name}, std::string{parent})
                                    .property("OldLocation", vector)
                                    .property("Acceleration", vector)
                                    .property("bJustTeleported", type::bool_());
                  for (const char* event : {"InterpolateEnd", "FellOutOfWorld"})
                      event_function(game, scope, event);
                  auto& hit_wall = scope.method("HitWall");
                  hit_wall.parameter("HitNormal", vector);
                  hit_wall.parameter("Wall", type::object());
                  auto code = game.assembler();
                  code.native(testing::log_native).string_const("HitWall").end_parms();
                  hit_wall.code(code.finish());
                  return scope;
              };
              mover_questions(game, moving("Lift", "Engine.Mover"));
              moving("Bolt", "Engine.Projectile")
                  .property("MaxSpeed", type::float_())
                  .property("bBounce", type::bool_());
              // Flyer and Pilot get the same properties and differ only in parent class, which the
              // speed-limit test compares.
              for (const auto& [name, parent] : {std::pair{"Flyer", "Engine.Pawn"},
                                                 std::pair{"Pilot", "Engine.PlayerPawn"}})
                  moving(name, parent)
                      .property("AirSpeed", type::float_())
                      .property("WaterSpeed", type::float_())
                      .property("DesiredSpeed", type::float_())
                      .property("Mass", type::float_());
              game.class_("Barrel", "Engine.Decoration")
                  .property("Mass", type::float_())
                  .property("bPushable", type::bool_());
              auto& point = game.class_("Point", "Engine.InterpolationPoint")
                                .property("Next", type::object())
                                .property("Prev", type::object())
                                .property("RateModifier", type::float_());
              event_function(game, point, "InterpolateEnd");
              moving("Traveller", "Engine.Actor")
                  .property("Target", type::object())
                  .property("PhysRate", type::float_())
                  .property("PhysAlpha", type::float_())
                  .property("bInterpolating", type::bool_());
              // A manager's points record InterpolateEnd(forward) and run the hook.
              auto& station = game.class_("Station", "Engine.InterpolationPoint")
                                  .property("Next", type::object())
                                  .property("Prev", type::object())
                                  .property("DesiredSpeed", type::float_())
                                  .property("PathDist", type::float_())
                                  .property("StartControlPoint", vector)
                                  .property("EndControlPoint", vector)
                                  .property("bFaceMoveDirection", type::bool_());
              // The station's InterpolateEnd records its name and bForward, then calls the hook
              // native, which runs whatever the test stored in hook; tests use this to change Dest
              // at a segment end.
              auto& end = station.method("InterpolateEnd");
              end.parameter("Manager", type::object());
              const auto forward = end.parameter("bForward", type::bool_());
              auto end_code = game.assembler();
              end_code.native(testing::record_native).string_const("InterpolateEnd");
              end_code.local_variable(forward).end_parms();
              end_code.native(testing::hook_native).end_parms();
              end.code(end_code.finish());
              auto& manager = game.class_("InterpolationManager", "Engine.Actor")
                                  .property("Dest", type::object())
                                  .property("RemainingPause", type::float_())
                                  .property("PhysRate", type::float_())
                                  .property("PhysAlpha", type::float_());
              // UpdateCamera records the Alpha it receives, so tests can compare it with the
              // manager's PhysAlpha.
              auto& camera = manager.method("UpdateCamera");
              const auto alpha = camera.parameter("Alpha", type::float_());
              auto camera_code = game.assembler();
              camera_code.native(testing::record_native).string_const("UpdateCamera");
              camera_code.local_variable(alpha).end_parms();
              camera.code(camera_code.finish());
              // Rider carries IPSpeed, which the manager test uses to pace its owner.
              moving("Rider", "Engine.Actor")
                  .property("bInterpolating", type::bool_())
                  .property("IPSpeed", type::float_());
          },
                        [](support::EngineClasses& classes) {
                            classes.declare_regions();
                            classes.declare_movers();
                        }} {
        // recorded holds what the log and record natives capture, which mounts and calls read.
        recorded = testing::install_test_natives(*world);
        with_room();
        // The zone is placed by hand and made level_info, so zone properties set later reach every
        // mode.
        const auto zone = testing::find(*world, "Game.Zone");
        testing::place_actor(*world, zone_actor, runtime_actor_id(zone_actor), zone);
        world->level_info = zone_actor;
        set(zone_actor, "ZoneTerminalVelocity", Value::floating(4000));
    }

    // at() throws for an actor that was never added.
    ObjectId id(ActorIndex actor) { return world->actor_ids.at(actor); }

    // Resolves the actor's class so the name is looked up as a property, then stores an object
    // reference, or none when target is empty.
    void set_object(ActorIndex actor, std::string_view name, std::optional<ObjectId> target) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        ok(world->set_actor_stored(class_object, world->actor_properties.at(actor), name,
                                   StoredValue::object(std::move(target))));
    }

    // Makes `to` follow `from` on a chain of points.
    void link(ActorIndex from, ActorIndex to) {
        set_object(from, "Next", id(to));
        set_object(to, "Prev", id(from));
    }

    // Goes through ok, so a name the class lacks fails the test.
    StoredValue property(ActorIndex actor, std::string_view name) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        return ok(world->required_actor_property(class_object, world->actor_properties.at(actor),
                                                 name));
    }

    float float_of(ActorIndex actor, std::string_view name) {
        return *property(actor, name).get_if<Value>()->get_if<runtime::ValueKind::Float>();
    }

    Vector vector_of(ActorIndex actor, std::string_view name) {
        return *property(actor, name).get_if<Value>()->get_if<runtime::ValueKind::Vector>();
    }

    // The recorded calls named `name`, their arguments after the name.
    std::vector<std::vector<Value>> calls(std::string_view name) const {
        std::vector<std::vector<Value>> out;
        for (const auto& call : recorded->calls)
            if (!call.empty() && call[0] == Value::string(std::string{name}))
                out.emplace_back(call.begin() + 1, call.end());
        return out;
    }

    // One physics step of `actor`; its actions.
    ActorActions step(ActorIndex actor, float delta) {
        ActorActions actions;
        // simulated_actors is cleared so that an actor stepped earlier in the same test is stepped
        // again.
        world->simulated_actors.clear();
        ok(world->tick_actor_physics_by_id(actor, actions, delta));
        // Script diagnostics become test failures, so a broken handler does not pass unnoticed.
        for (const auto& action : actions)
            if (const auto* d = action.get_if<ActorAction::ScriptDiagnostic>())
                ADD_FAILURE() << d->message;
        return actions;
    }

    std::shared_ptr<testing::Recorded> recorded;
};

// Lift 1 glides from (0, 0, 100) toward key 1 at (100, 0, 100) in one second, carrying
// Ball 2 that stands on it.
struct LiftFixture : ModesWorld {
    LiftFixture() {
        add(1, "Game.Lift", {0, 0, 100});
        set(1, "Physics", Value::byte(9));
        // Eight keys, all zero except key 1; the glide target is BasePos plus the key at KeyNum,
        // which is (100, 0, 100) here.
        StoredArray keys(8, StoredValue{Value::vector(0, 0, 0)});
        keys[1] = StoredValue{Value::vector(100, 0, 0)};
        const auto lift = class_("Lift");
        ok(world->set_actor_stored(lift, world->actor_properties.at(1), "KeyPos", keys));
        set(1, "KeyNum", Value::byte(1));
        set(1, "BasePos", Value::vector(0, 0, 100));
        set(1, "OldPos", Value::vector(0, 0, 100));
        set(1, "PhysRate", Value::floating(1));
        set(1, "bInterpolating", Value::boolean(true));
        add(2, "Game.Ball", {0, 0, 125});
        // The ball's map is taken out so set_actor_base can change it, then stored back.
        PropertyMap held = take(2);
        ActorActions actions;
        ok(world->set_actor_base(2, class_("Ball"), held, id(1), actions));
        world->actor_properties[2] = std::move(held);
    }

    // Counts only the InterpolateEnd events raised on the lift.
    int ends(const ActorActions& actions) {
        int count = 0;
        for (const auto& e : testing::events(actions)) count += e == "InterpolateEnd@1";
        return count;
    }
};

TEST(MovingBrush, GlidesToItsKeyCarryingItsRiderAndEndsOnce) {
    LiftFixture w;
    // Half of the one-second glide at PhysRate 1 moves the lift and its rider 50 units; Velocity
    // is those 50 units over 0.5 s.
    EXPECT_EQ(w.ends(w.step(1, 0.5f)), 0);
    EXPECT_NEAR(w.location_of(1).x, 50, 1e-3f);
    EXPECT_NEAR(w.location_of(2).x, 50, 1e-3f) << "the rider is carried";
    EXPECT_NEAR(w.location_of(2).z, 125, 1e-3f);
    EXPECT_NEAR(w.vector_of(1, "Velocity").x, 100, 0.1f);
    // The next 0.6 s would pass the key; the lift stops on it, alpha is held at 1, and the end is
    // raised once.
    EXPECT_EQ(w.ends(w.step(1, 0.6f)), 1);
    EXPECT_NEAR(w.location_of(1).x, 100, 1e-3f);
    EXPECT_EQ(w.float_of(1, "PhysAlpha"), 1);
    EXPECT_EQ(w.property(1, "bInterpolating"), StoredValue{Value::boolean(false)});
    // A third step after the glide is over raises nothing more.
    EXPECT_EQ(w.ends(w.step(1, 0.5f)), 0);
    EXPECT_EQ(w.vector_of(1, "Velocity").x, 0) << "at rest once the glide is over";
}

TEST(MovingBrush, SmoothGlideAndTheLastKey) {
    LiftFixture w;
    // 0.15625 is 3 × 0.25² − 2 × 0.25³, so the smooth glide at alpha 0.25 has covered less than a
    // linear one would.
    w.set(1, "MoverGlideType", Value::byte(1));
    w.set(1, "PhysAlpha", Value::floating(0.24f));
    w.step(1, 0.01f);  // alpha 0.25: 0.15625 of the way
    EXPECT_NEAR(w.location_of(1).x, 15.625f, 1e-3f);

    LiftFixture far;
    far.set(1, "KeyNum", Value::byte(9));  // key 7, which holds (0, 0, 0)
    far.set(1, "OldPos", Value::vector(40, 0, 100));
    // With the key at zero the target x is 0; half of the glide from OldPos 40 lands at 20.
    far.step(1, 0.5f);
    EXPECT_NEAR(far.location_of(1).x, 20, 1e-3f);
}

TEST(MovingBrush, ABlockedGlideStopsWithoutEnding) {
    LiftFixture w;
    w.set(1, "bBlockActors", Value::boolean(true));
    // Blocking ball 3 of radius 10 at x = 60, in the lift's path.
    w.add(3, "Game.Ball", {60, 0, 100}, 10, 10, true);
    EXPECT_EQ(w.ends(w.step(1, 1.0f)), 0);
    // The ball's side is at 50: the mover stops short of it, as every actor move does.
    EXPECT_GT(w.location_of(1).x, 36);
    EXPECT_LE(w.location_of(1).x, 40);
    // A blocked glide stops interpolating but raises no end, and PhysAlpha records only part of
    // the way.
    EXPECT_EQ(w.property(1, "bInterpolating"), StoredValue{Value::boolean(false)});
    EXPECT_LT(w.float_of(1, "PhysAlpha"), 0.45f);
}

TEST(MovingBrush, DropsUnderZoneGravityAndGlidesOnFromThere) {
    LiftFixture w;
    w.set(zone_actor, "ZoneGravity", Value::vector(0, 0, -100));
    // bCollideWorld lets the lift drop under the zone gravity of -100 while it glides.
    w.set(1, "bCollideWorld", Value::boolean(true));
    w.set(1, "Location", Value::vector(0, 0, 50));
    w.set(1, "BasePos", Value::vector(0, 0, 50));
    w.set(1, "OldPos", Value::vector(0, 0, 50));
    w.step(1, 0.1f);
    const Vector at = w.location_of(1);
    EXPECT_LT(at.z, 50.0f);
    // 0.1 s of the one-second glide moves x by 10 even as the lift drops.
    EXPECT_NEAR(at.x, 10, 0.01f);
    EXPECT_NEAR(w.vector_of(1, "OldPos").z, at.z, 0.01f) << "the glide starts where it fell";
}

TEST(Projectile, CapsItsSpeedAndQueuesHitWallAtTheLevel) {
    ModesWorld w;
    w.add(1, "Game.Bolt", {400, 0, 100}, 5, 5);
    w.set(1, "Physics", Value::byte(6));
    w.set(1, "bCollideWorld", Value::boolean(true));
    w.set(1, "Velocity", Value::vector(900, 0, 0));
    w.set(1, "Acceleration", Value::vector(100000, 0, 0));
    w.set(1, "MaxSpeed", Value::floating(1000));
    // The bolt's Level points at the zone actor, which the queued HitWall later names as the wall.
    w.set_object(1, "Level", w.id(zone_actor));
    // An acceleration of 100000 would push the speed far past MaxSpeed; capped at 1000, the move
    // over 0.02 s is 20 units.
    const ActorActions first = w.step(1, 0.02f);
    EXPECT_NEAR(w.location_of(1).x, 420, 1e-3f) << "capped at 1000 before it moves";
    EXPECT_TRUE(testing::events(first).empty());

    w.set(1, "Acceleration", Value::vector(0, 0, 0));
    w.set(1, "MaxSpeed", Value::floating(5000));
    w.set(1, "Velocity", Value::vector(5000, 0, 0));  // 100 units: the wall stops it at 507
    const ActorActions hit = w.step(1, 0.02f);
    // A projectile's HitWall is queued rather than run, with the wall normal and the Level object
    // as its two arguments.
    ASSERT_EQ(testing::events(hit), (Events{"queued HitWall@1"}));
    for (const auto& action : hit)
        if (const auto* queued = action.get_if<ActorAction::QueueEvent>()) {
            ASSERT_EQ(queued->arguments.size(), 2u);
            EXPECT_EQ(queued->arguments[0], Value::vector(-1, 0, 0));
            EXPECT_EQ(queued->arguments[1],
                      Value::object(*w.world->object_handle(w.id(zone_actor))));
        }
    // Velocity is recomputed from the distance actually covered over the slice.
    const float travelled = w.location_of(1).x - 420;
    EXPECT_GT(travelled, 80);
    EXPECT_LT(travelled, 87.5f);
    EXPECT_NEAR(w.vector_of(1, "Velocity").x, travelled / 0.02f, 1);
}

TEST(Flying, LimitsSpeedByKindOfPawnAndLeavesTheWater) {
    struct Case {
        const char* class_path;
        float speed;
    };
    // The Flyer's limit is AirSpeed × DesiredSpeed, 400 × 0.5 = 200, while the Pilot reaches the
    // full 400; an acceleration of 5000 is stored back cut to AccelRate 1000, and the move covers
    // the limited speed × 0.5 s.
    for (const Case c : {Case{"Game.Flyer", 200}, Case{"Game.Pilot", 400}}) {
        SCOPED_TRACE(c.class_path);
        ModesWorld w;
        w.add(1, c.class_path, {0, 0, 100});
        w.set(1, "Physics", Value::byte(4));
        w.set(1, "AirSpeed", Value::floating(400));
        w.set(1, "DesiredSpeed", Value::floating(0.5f));
        w.set(1, "AccelRate", Value::floating(1000));
        w.set(1, "Acceleration", Value::vector(5000, 0, 0));
        w.step(1, 0.5f);
        EXPECT_NEAR(w.vector_of(1, "Velocity").x, c.speed, 0.01f);
        EXPECT_NEAR(w.location_of(1).x, c.speed * 0.5f, 0.01f);
        EXPECT_EQ(testing::xyz(w.vector_of(1, "Acceleration")), testing::xyz({1000, 0, 0}));
    }

    // Physics 3 in a zone that is not a water zone: the step switches it to Physics 2 and emits a
    // SetPhysics action.
    ModesWorld w;
    w.add(1, "Game.Flyer", {0, 0, 100});
    w.set(1, "Physics", Value::byte(3));
    w.set(1, "WaterSpeed", Value::floating(1000));
    w.set(1, "DesiredSpeed", Value::floating(1));
    w.set(1, "Velocity", Value::vector(300, 0, 50));
    const ActorActions actions = w.step(1, 0.1f);
    EXPECT_NEAR(w.vector_of(1, "Velocity").z, 200, 0.01f);
    EXPECT_EQ(w.property(1, "Physics"), StoredValue{Value::byte(2)});
    EXPECT_TRUE(std::ranges::any_of(actions, [](const ActorAction& a) {
        return a.get_if<ActorAction::SetPhysics>() != nullptr;
    }));
}

TEST(Swimming, APlayerPushingADecorationKeepsItsShareOfTheMasses) {
    struct Case {
        const char* name;
        float mass, barrel_mass, speed_after;
    };
    // A Pilot of mass 100 moving at 200 into a barrel of mass 300 keeps 100 / (100 + 300) of its
    // speed, which is 50; with both masses zero the speed is kept.
    const Case cases[] = {
        {"a quarter against three times its mass", 100, 300, 50},
        {"two massless bodies keep their speed", 0, 0, 200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ModesWorld w;
        w.set(zone_actor, "bWaterZone", Value::boolean(true));
        w.add(1, "Game.Pilot", {0, 0, 100});
        w.set(1, "Physics", Value::byte(3));
        w.set(1, "WaterSpeed", Value::floating(1000));
        w.set(1, "Velocity", Value::vector(200, 0, 0));
        w.set(1, "Mass", Value::floating(c.mass));
        w.set(1, "bBlockPlayers", Value::boolean(true));
        // The barrel is 25 away with radius 10 and is blocking and pushable, so the Pilot meets it
        // within the step.
        w.add(2, "Game.Barrel", {25, 0, 100}, 10, 10, true);
        w.set(2, "Mass", Value::floating(c.barrel_mass));
        w.set(2, "bPushable", Value::boolean(true));
        w.set(2, "bBlockPlayers", Value::boolean(true));
        const Events events = testing::events(w.step(1, 0.1f));
        EXPECT_EQ(std::ranges::count(events, "HitWall@1"), 1);
        const Vector velocity = w.vector_of(1, "Velocity");
        EXPECT_EQ(testing::xyz(velocity), testing::xyz({c.speed_after, 0, 0}))
            << "not recomputed from the few units travelled";
        EXPECT_GT(w.location_of(1).x, 0);  // stopped short of the barrel, at most at 5
        EXPECT_LE(w.location_of(1).x, 5);
    }
}

TEST(Flying, SlidesAlongAWallAndNonPawnsStay) {
    ModesWorld w;
    w.add(1, "Game.Flyer", {490, 0, 100});
    w.set(1, "Physics", Value::byte(4));
    w.set(1, "bCollideWorld", Value::boolean(true));
    w.set(1, "AirSpeed", Value::floating(1000));
    w.set(1, "DesiredSpeed", Value::floating(1));
    // 0.1 s at (500, 500) would add 50 on each axis; the +X wall stops x near 502 and the rest of
    // the move goes on in y.
    w.set(1, "Velocity", Value::vector(500, 500, 0));
    EXPECT_EQ(testing::events(w.step(1, 0.1f)), (Events{"HitWall@1"}));
    const Vector at = w.location_of(1);
    EXPECT_LT(at.x, 502.1f);
    EXPECT_GT(at.y, 45) << "the rest of the move slides along the wall";

    // A Traveller is not a pawn, so flying physics leaves it in place despite its velocity.
    w.add(3, "Game.Traveller", {0, 0, 100});
    w.set(3, "Physics", Value::byte(4));
    w.set(3, "Velocity", Value::vector(100, 0, 0));
    w.step(3, 0.1f);
    EXPECT_EQ(w.location_of(3).x, 0);
}

TEST(Flying, IntoACornerSpendsTheRestAlongTheCrease) {
    ModesWorld w;
    w.add(1, "Game.Flyer", {480, 470, 100});
    w.set(1, "Physics", Value::byte(4));
    w.set(1, "bCollideWorld", Value::boolean(true));
    w.set(1, "AirSpeed", Value::floating(1000));
    w.set(1, "DesiredSpeed", Value::floating(1));
    w.set(1, "Velocity", Value::vector(600, 600, 200));
    // The +X wall first, then the +Y wall along the slide: the crease of the two is upright,
    // so what is left of the move goes up it and the whole rise of 20 is travelled.
    EXPECT_EQ(testing::events(w.step(1, 0.1f)), (Events{"HitWall@1", "HitWall@1"}));
    const Vector at = w.location_of(1);
    // Both sides end against their walls, between 499 and 502.
    EXPECT_GT(at.x, 499.0f);
    EXPECT_LE(at.x, 502.0f);
    EXPECT_GT(at.y, 499.0f);
    EXPECT_LE(at.y, 502.0f);
    EXPECT_NEAR(at.z, 120, 0.01f);
    EXPECT_NEAR(w.vector_of(1, "Velocity").z, 200, 0.1f) << "the displacement per second";
}

// Traveller 1 rolls in the box room (floor at 0) in a zone with ground friction 2.
struct RollFixture : ModesWorld {
    explicit RollFixture(Vector at, Vector velocity) {
        set(zone_actor, "ZoneGroundFriction", Value::floating(2));
        add(1, "Game.Traveller", at);
        set(1, "Physics", Value::byte(7));
        set(1, "bCollideWorld", Value::boolean(true));
        set(1, "Velocity", Value::vector(velocity.x, velocity.y, velocity.z));
    }
    // The Base object id, or none when Base holds no object.
    std::optional<ObjectId> base() {
        const StoredValue stored = property(1, "Base");
        const auto* object = stored.get_if<StoredValue::Object>();
        return object ? object->id : std::nullopt;
    }
};

TEST(Rolling, SlowsByGroundFrictionAndKeepsToTheFloor) {
    // The traveller starts at z = 12 on the floor at 0 and rolls along +X.
    RollFixture w{{0, 0, 12}, {100, 0, 0}};
    w.step(1, 0.02f);
    // 100 less 100 × 2 × 0.02: 96 units a second for one slice.
    EXPECT_NEAR(w.location_of(1).x, 1.92f, 1e-4f);
    EXPECT_NEAR(w.vector_of(1, "Velocity").x, 96, 0.01f);
    EXPECT_EQ(w.property(1, "Physics"), StoredValue{Value::byte(7)});
    EXPECT_EQ(w.base(), std::nullopt) << "the level's floor is no base";

    // Into the +X wall at a slant: HitWall, and the rest slides along it.
    RollFixture wall{{495, 0, 12}, {1000, 1000, 0}};
    EXPECT_EQ(testing::events(wall.step(1, 0.02f)), (Events{"HitWall@1"}));
    EXPECT_LE(wall.location_of(1).x, 502);
    EXPECT_GT(wall.location_of(1).y, 15);
}

TEST(Rolling, FallsOffWhereNoFloorIsNearAndStandsOnTheActorBelow) {
    // It looks 0.684 of its height (6.84 units) down for a floor, which it meets 2 units
    // above the level's surface.
    RollFixture high{{0, 0, 20}, {10, 0, 0}};
    // Ball 2 is 300 away but is set as the base anyway, so the test can show the base is dropped.
    high.add(2, "Game.Ball", {0, 300, 20});
    ActorActions actions;
    PropertyMap held = high.take(1);
    ok(high.world->set_actor_base(1, high.class_("Traveller"), held, high.id(2), actions));
    high.world->actor_properties[1] = std::move(held);
    high.step(1, 0.02f);
    EXPECT_EQ(high.property(1, "Physics"), StoredValue{Value::byte(2)});
    // Falling also clears the base that pointed at ball 2.
    EXPECT_EQ(high.base(), std::nullopt);

    RollFixture near{{0, 0, 16}, {10, 0, 0}};
    near.step(1, 0.02f);
    EXPECT_EQ(near.property(1, "Physics"), StoredValue{Value::byte(7)}) << "4 units above";

    // On top of a ball, both blocking: the ball becomes its base.
    RollFixture riding{{0, 0, 72}, {10, 0, 0}};
    // Ball 2 has radius 50 and height 10 at z = 50, so it lies under the traveller at 72; both
    // block.
    riding.set(1, "bBlockActors", Value::boolean(true));
    riding.add(2, "Game.Ball", {0, 0, 50}, 50, 10, true);
    riding.step(1, 0.02f);
    EXPECT_EQ(riding.property(1, "Physics"), StoredValue{Value::byte(7)});
    EXPECT_EQ(riding.base(), riding.id(2));
}

// Points 10 → 11 → 12 along x at 100, 200, 300; traveller 1 starts at point 10.
struct PathFixture : ModesWorld {
    PathFixture() {
        for (ActorIndex p = 10; p <= 12; ++p) {
            // Point p sits at x = 100 × (p − 9): 100, 200 and 300, each with rate modifier 1.
            add(p, "Game.Point", {static_cast<float>(100 * (p - 9)), 0, 100});
            set(p, "bCollideActors", Value::boolean(false));
            set(p, "RateModifier", Value::floating(1));
        }
        link(10, 11);
        link(11, 12);
        add(1, "Game.Traveller", {100, 0, 100});
        set(1, "bCollideActors", Value::boolean(false));
        set(1, "Physics", Value::byte(8));
        set(1, "bInterpolating", Value::boolean(true));
        set_object(1, "Target", id(10));
    }
};

TEST(Interpolating, FollowsThePointChainAcrossASegmentEnd) {
    PathFixture w;
    w.set(1, "PhysRate", Value::floating(2));
    w.set(1, "PhysAlpha", Value::floating(0.99f));
    // PhysRate 2 over 0.02 s adds 0.04 to alpha 0.99: segment 10 → 11 ends at 1, and the extra
    // 0.03 runs on 11 → 12, giving x = 200 + 0.03 × 100 = 203. Point 10 raises InterpolateEnd
    // before the traveller does.
    const ActorActions actions = w.step(1, 0.02f);
    EXPECT_EQ(testing::events(actions), (Events{"InterpolateEnd@10", "InterpolateEnd@1"}));
    EXPECT_EQ(w.property(1, "Target"), StoredValue::object(w.id(11)));
    EXPECT_NEAR(w.float_of(1, "PhysAlpha"), 0.03f, 1e-4f);
    EXPECT_NEAR(w.location_of(1).x, 203, 0.01f);

    w.set(1, "PhysRate", Value::floating(-1));
    w.set(1, "PhysAlpha", Value::floating(0.01f));
    w.step(1, 0.02f);
    EXPECT_EQ(w.property(1, "Target"), StoredValue::object(w.id(10)));
    // Backward past point 11: Target becomes 10 at alpha 1, and the 0.01 s left runs on
    // segment 10 → 11 from its end.
    EXPECT_NEAR(w.float_of(1, "PhysAlpha"), 0.99f, 1e-4f);
    // 100 + 0.99 × 100 on segment 10 → 11.
    EXPECT_NEAR(w.location_of(1).x, 199, 0.01f);
}

TEST(Interpolating, AHugeRateOnACyclicChainEnds) {
    PathFixture w;
    w.link(12, 10);
    w.set(1, "PhysRate", Value::floating(1e30f));
    const ActorActions actions = w.step(1, 0.02f);
    std::size_t ends = 0;
    for (const auto& e : testing::events(actions)) ends += e.starts_with("InterpolateEnd");
    EXPECT_GT(ends, 0u);
    // A segment end raised two events above, so this bound allows at most 64 ends in the slice.
    EXPECT_LE(ends, 2u * 64 * 1) << "the passes of one slice are bounded";
}

TEST(Trailer, FollowsItsOwner) {
    ModesWorld w;
    w.add(1, "Game.Ball", {0, 0, 100});
    w.set(1, "bCollideActors", Value::boolean(false));
    // Physics 11 copies the owner's location and rotation when it steps.
    w.set(1, "Physics", Value::byte(11));
    w.add(2, "Game.Ball", {50, 60, 70});
    w.set(2, "Rotation", Value::rotator(0, 1000, 0));
    w.set_object(1, "Owner", w.id(2));
    w.step(1, 0.02f);
    EXPECT_EQ(testing::xyz(w.location_of(1)), testing::xyz({50, 60, 70}));
    EXPECT_EQ(w.property(1, "Rotation"), StoredValue{Value::rotator(0, 1000, 0)});

    w.set(1, "DrawType", Value::byte(1));
    w.set(2, "Rotation", Value::rotator(0, 5000, 0));
    w.set_object(1, "Owner", ObjectId{w.id(2).package, 999});  // not an actor: stays
    w.set(2, "Location", Value::vector(0, 0, 0));
    w.step(1, 0.02f);
    EXPECT_EQ(testing::xyz(w.location_of(1)), testing::xyz({50, 60, 70}));
    w.set_object(1, "Owner", w.id(2));
    w.step(1, 0.02f);
    // With a real owner again the trailer moves to the origin, but it keeps the rotation it copied
    // before DrawType was set.
    EXPECT_EQ(testing::xyz(w.location_of(1)), testing::xyz({0, 0, 0}));
    EXPECT_EQ(w.property(1, "Rotation"), StoredValue{Value::rotator(0, 1000, 0)})
        << "DrawType 1 keeps its own rotation";
}

// Manager 40 moves its owner, Rider 41, from Station 30 at (0, 0, 100) toward Station 31 at
// (400, 0, 100), which follows it; Station 32 at (400, 400, 100) follows 31. The stations'
// InterpolateEnd runs `hook`, which plays the script that sets up the next segment.
struct ManagerFixture : ModesWorld {
    static constexpr ActorIndex manager = 40;
    static constexpr ActorIndex owner = 41;

    ManagerFixture() {
        const Vector places[] = {{0, 0, 100}, {400, 0, 100}, {400, 400, 100}};
        for (ActorIndex p = 30; p <= 32; ++p) {
            add(p, "Game.Station", places[p - 30]);
            set(p, "bCollideActors", Value::boolean(false));
        }
        link(30, 31);
        link(31, 32);
        add(owner, "Game.Rider", {0, 0, 100});
        set(owner, "bCollideActors", Value::boolean(false));
        set(owner, "bInterpolating", Value::boolean(true));
        add(manager, "Game.InterpolationManager", {0, 0, 0});
        set(manager, "bCollideActors", Value::boolean(false));
        // The manager's Owner is the rider it moves; Dest is the station it travels toward.
        set_object(manager, "Owner", id(owner));
        set_object(manager, "Dest", id(31));
        set(manager, "PhysRate", Value::floating(1));
    }
};

TEST(InterpolationManager, TravelsTheCurveAtTheOwnersSpeed) {
    ManagerFixture w;
    // IPSpeed 200 over a PathDist of 400 sets alpha's rate to half a unit per second.
    w.set(31, "PathDist", Value::floating(400));
    w.set(ManagerFixture::owner, "IPSpeed", Value::floating(200));
    w.step(ManagerFixture::manager, 0.98f);
    w.step(ManagerFixture::manager, 0.02f);  // one whole slice, which Velocity measures
    // 200 units a second over a 400-unit segment: half way after a second.
    EXPECT_NEAR(w.float_of(ManagerFixture::manager, "PhysAlpha"), 0.5f, 1e-4f);
    EXPECT_NEAR(w.location_of(ManagerFixture::owner).x, 200, 0.05f);
    EXPECT_NEAR(w.vector_of(ManagerFixture::owner, "Velocity").x, 300, 1)
        << "the curve eases in: at its middle it runs at one and a half times the mean";
    const auto cameras = w.calls("UpdateCamera");
    // One second of steps makes at least 50 UpdateCamera calls, and the last carries the final
    // PhysAlpha.
    ASSERT_GE(cameras.size(), 50u);
    EXPECT_EQ(cameras.back(), (std::vector<Value>{Value::floating(
                                  w.float_of(ManagerFixture::manager, "PhysAlpha"))}));
    // Half way along, no station has been reached.
    EXPECT_TRUE(w.calls("InterpolateEnd").empty());

    // Without an owner nothing moves.
    ManagerFixture alone;
    alone.set_object(ManagerFixture::manager, "Owner", std::nullopt);
    alone.step(ManagerFixture::manager, 0.5f);
    // Without an owner, PhysAlpha stays 0 and the camera is never updated.
    EXPECT_EQ(alone.float_of(ManagerFixture::manager, "PhysAlpha"), 0);
    EXPECT_TRUE(alone.calls("UpdateCamera").empty());
}

TEST(InterpolationManager, PausesThenGoesOnWithinTheSameSlice) {
    ManagerFixture w;
    w.set(ManagerFixture::manager, "RemainingPause", Value::floating(0.5f));
    // 0.49 s of a 0.5 s pause leaves 0.01 s; no station end runs and the camera is not updated.
    w.step(ManagerFixture::manager, 0.49f);
    EXPECT_NEAR(w.float_of(ManagerFixture::manager, "RemainingPause"), 0.01f, 1e-5f);
    EXPECT_TRUE(w.calls("InterpolateEnd").empty());
    EXPECT_TRUE(w.calls("UpdateCamera").empty());
    // The pause ends 0.01 s into this slice; the other 0.01 s is travelled.
    w.step(ManagerFixture::manager, 0.02f);
    // InterpolateEnd is recorded once with bForward true. With PathDist and IPSpeed unset, alpha
    // advances at PhysRate alone: 0.01 over the 0.01 s left.
    EXPECT_EQ(w.calls("InterpolateEnd"), (std::vector<std::vector<Value>>{{Value::boolean(true)}}));
    EXPECT_NEAR(w.float_of(ManagerFixture::manager, "PhysAlpha"), 0.01f, 1e-5f);
}

TEST(InterpolationManager, ASegmentEndHandsTheRestToTheNextSegment) {
    ManagerFixture w;
    w.set(ManagerFixture::manager, "PhysAlpha", Value::floating(0.99f));
    // The hook moves Dest to 32 when station 31's end runs, so the rest of the slice goes on
    // toward 32.
    w.hook = [&](ScriptRuntime&, ActorIndex point) {
        if (point == 31) w.set_object(ManagerFixture::manager, "Dest", w.id(32));
    };
    // Alpha 0.99 reaches 1 after 0.01 s; the other 0.01 s is spent on the new segment.
    w.step(ManagerFixture::manager, 0.02f);
    EXPECT_EQ(w.calls("InterpolateEnd"), (std::vector<std::vector<Value>>{{Value::boolean(true)}}));
    EXPECT_EQ(w.property(ManagerFixture::manager, "Dest"), StoredValue::object(w.id(32)));
    EXPECT_NEAR(w.float_of(ManagerFixture::manager, "PhysAlpha"), 0.01f, 1e-4f);
    const Vector at = w.location_of(ManagerFixture::owner);
    EXPECT_NEAR(at.x, 400, 1e-3f);
    EXPECT_GT(at.y, 0) << "on its way from 31 to 32";
    EXPECT_LT(at.y, 1);

    // A hook that keeps the same Dest without a pause ends the slice at the point.
    ManagerFixture stays;
    stays.set(ManagerFixture::manager, "PhysAlpha", Value::floating(0.99f));
    stays.step(ManagerFixture::manager, 0.02f);
    // Alpha resets to 0 and the owner waits at station 31.
    EXPECT_EQ(stays.float_of(ManagerFixture::manager, "PhysAlpha"), 0);
    EXPECT_NEAR(stays.location_of(ManagerFixture::owner).x, 400, 1e-3f);
}

TEST(InterpolationManager, FacesAlongTheCurveWhenThePointAsks) {
    ManagerFixture w;
    w.set(31, "Location", Value::vector(100, 0, 200));  // rising at 45 degrees
    w.set(31, "bFaceMoveDirection", Value::boolean(true));
    w.step(ManagerFixture::manager, 0.2f);
    const StoredValue stored = w.property(ManagerFixture::owner, "Rotation");
    const auto* rotation = stored.get_if<Value>()->get_if<runtime::ValueKind::Rotator>();
    ASSERT_NE(rotation, nullptr);
    // 8192 is an eighth of 65536, a 45-degree climb; the yaw is 0 because the rise is along +X.
    EXPECT_EQ(rotation->pitch, 8192);
    EXPECT_EQ(rotation->yaw, 0);
}

TEST(InterpolationManager, AHugeRateOnACyclicChainEnds) {
    ManagerFixture w;
    // Linking 32 back to 30 closes the loop, and a rate of 1e30 would cross many segments in one
    // slice.
    w.link(32, 30);
    w.set(ManagerFixture::manager, "PhysRate", Value::floating(1e30f));
    // Each segment end moves Dest one station on round the loop.
    w.hook = [&](ScriptRuntime&, ActorIndex point) {
        w.set_object(ManagerFixture::manager, "Dest", w.id(point == 32 ? 30 : point + 1));
    };
    w.step(ManagerFixture::manager, 0.02f);
    EXPECT_GT(w.calls("InterpolateEnd").size(), 0u);
    EXPECT_LE(w.calls("InterpolateEnd").size(), 64u) << "the passes of one slice are bounded";
}

}  // namespace
}  // namespace quorvel::world
