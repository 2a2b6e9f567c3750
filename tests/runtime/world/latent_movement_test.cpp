/*
 * Tests the latent movement natives MoveTo and TurnTo, both over whole ticks and step by step.
 * FlightWorld builds a flying Flyer pawn in the box room with the zone and pawn properties it
 * declares, and its Fly state code logs once after each latent call ends. The first test ticks
 * until both logs appear, then checks position and facing. The second takes the flyer's map out of
 * the world and calls tick_move_to, tick_turn_to and tick_move_toward on it directly, checking
 * which inputs finish a step.
 */
#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/tick_fixture.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using Texts = std::vector<std::string>;
namespace type = support::type;

// Native numbers the Fly state code calls for MoveTo and TurnTo.
constexpr std::uint16_t move_to_number = 500;
constexpr std::uint16_t turn_to_number = 508;

// A flying pawn in the box room whose state code moves to (200, 0, 100), then turns to face
// (200, 500, 100), logging after each.
struct FlightWorld : testing::TickWorld {
    FlightWorld()
        : TickWorld{[](support::EngineClasses& classes, support::ScriptPackage& game) {
              const auto vector = type::struct_("Core.Object.Vector");
              classes.level_info()
                  .property("ZoneGravity", vector)
                  .property("ZoneVelocity", vector)
                  .property("ZoneGroundFriction", type::float_())
                  .property("ZoneFluidFriction", type::float_())
                  .property("ZoneTerminalVelocity", type::float_())
                  .property("bWaterZone", type::bool_());
              classes.pawn()
                  .property("MaxDesiredSpeed", type::float_())
                  .property("DesiredSpeed", type::float_())
                  .property("AirSpeed", type::float_())
                  .property("MoveTimer", type::float_())
                  .property("bReducedSpeed", type::bool_())
                  .property("bJustTeleported", type::bool_())
                  .property("MoveTarget", type::object())
                  .property("Destination", vector)
                  .property("OldLocation", vector)
                  .property("Focus", vector);
              game.class_("Flyer", "Engine.Pawn")
                  .state("Fly", {.code = testing::state_code(game, [](auto& code) {
                             code.native(move_to_number).vector_const(200, 0, 100).end_parms();
                             testing::log_line(code, "arrived");
                             code.native(turn_to_number).vector_const(200, 500, 100).end_parms();
                             testing::log_line(code, "turned");
                         })});
          }} {
        auto built = physics::BspCollision::from_model(support::box_room());
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
        // The flyer starts 200 units short of its goal along x, at the goal's height of 100.
        add(1, "Game.Flyer");
        set(1, "Location", Value::vector(0, 0, 100));
        set(1, "CollisionRadius", Value::floating(10));
        set(1, "CollisionHeight", Value::floating(10));
        set(1, "Physics", Value::byte(4));
        set(1, "AirSpeed", Value::floating(500));
        set(1, "AccelRate", Value::floating(2000));
        set(1, "MaxDesiredSpeed", Value::floating(1));
        set(1, "bCanStrafe", Value::boolean(true));
        set(1, "RotationRate", Value::rotator(0, 100000, 0));
    }

    // Reads actor 1's Location; this works only while its map is in the world.
    runtime::Vector location() {
        return *property(1, "Location").get_if<Value>()->get_if<runtime::ValueKind::Vector>();
    }
};

TEST(LatentMovement, MoveToAndTurnToReachTheirGoalsThroughTheTick) {
    FlightWorld w;
    w.enter(1, "Fly");
    Texts logged;
    std::size_t arrived_after = 0;
    // Up to 30 ticks of 0.1 seconds, stopping once both logs are in. arrived_after is the 1-based
    // tick of the first log, and stays 0 until then.
    for (int i = 0; i < 30 && logged.size() < 2; ++i) {
        const auto actions = w.tick(0.1f);
        EXPECT_EQ(testing::diagnostics(actions), Texts{});
        for (auto& text : testing::logged(actions)) logged.push_back(text);
        if (!arrived_after && !logged.empty()) arrived_after = static_cast<std::size_t>(i) + 1;
    }
    EXPECT_EQ(logged, (Texts{"arrived", "turned"}));
    EXPECT_GT(arrived_after, 2u) << "the flight takes several ticks";
    EXPECT_GT(w.location().x, 80.0f) << "close enough for its speed";
    const auto rotation =
        *w.property(1, "Rotation").get_if<Value>()->get_if<runtime::ValueKind::Rotator>();
    const auto desired =
        *w.property(1, "DesiredRotation").get_if<Value>()->get_if<runtime::ValueKind::Rotator>();
    // Yaw is compared on a 16-bit circle: masking the difference to 0..65535 makes 2,000 either
    // side count as close. For example, desired 100 against 65,500 gives 136.
    const std::uint32_t apart =
        (static_cast<std::uint32_t>(desired.yaw) - static_cast<std::uint32_t>(rotation.yaw)) &
        0xffff;
    EXPECT_TRUE(apart < 2000 || apart > 63536) << apart;
}

// The steps themselves, on a map the test holds: arrival rules, facing and the turn's limit.
TEST(LatentMovement, StepRules) {
    FlightWorld w;
    const auto flyer = testing::find(*w.world, "Game.Flyer");
    // The map is moved out as running code holds it. The last line puts it back.
    auto held = std::move(w.world->actor_properties.at(1));
    w.world->actor_properties.erase(1);
    const auto set = [&](std::string_view name, Value value) {
        testing::ok(w.world->set_actor_value(flyer, held, name, value));
    };
    struct Case {
        const char* name;
        std::uint8_t physics;
        Value destination;
        Value velocity;
        float timer;
        bool finished;
    };
    // Each case resets location, physics, destination, velocity and move timer. Walking starts at
    // z 0 and flying at z 100, so both height cases are 100 apart. At 5 units off, velocity 30
    // counts as arrived and 20 does not. A 0.05 timer runs out within the 0.1 tick.
    const Case cases[] = {
        {"walking ignores height", 1, Value::vector(10, 0, 100), Value::vector(0, 0, 0), 1, true},
        {"flying does not", 4, Value::vector(10, 0, 0), Value::vector(0, 0, 0), 1, false},
        {"flying within a unit", 4, Value::vector(0.9f, 0, 100), Value::vector(0, 0, 0), 1,
         true},
        {"fast enough to count as there", 4, Value::vector(5, 0, 100), Value::vector(30, 0, 0),
         1, true},
        {"too slow to count", 4, Value::vector(5, 0, 100), Value::vector(20, 0, 0), 1, false},
        {"timed out", 4, Value::vector(400, 0, 100), Value::vector(0, 0, 0), 0.05f, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        set("Location", Value::vector(0, 0, c.physics == 1 ? 0 : 100));
        set("Physics", Value::byte(c.physics));
        set("Destination", c.destination);
        set("Velocity", c.velocity);
        set("MoveTimer", Value::floating(c.timer));
        EXPECT_EQ(testing::ok(w.world->tick_move_to(flyer, held, 0.1f)), c.finished);
    }

    // A walker faces a point above it level; a flyer climbs toward it.
    set("Location", Value::vector(0, 0, 0));
    set("Focus", Value::vector(100, 0, 100));
    // From the origin, a focus 100 ahead and 100 up is 45 degrees, which is 8,192 of the 65,536
    // units in a turn. Walking keeps pitch 0.
    for (const auto& [physics, pitch] : {std::pair{1, 0}, std::pair{4, 8192}}) {
        set("Physics", Value::byte(static_cast<std::uint8_t>(physics)));
        testing::ok(w.world->tick_turn_to(flyer, held));
        const auto desired = testing::ok(w.world->actor_rotator(flyer, held, "DesiredRotation"));
        EXPECT_NEAR(desired.pitch, pitch, 1);
    }
    // The turn ends within 1,999 units of yaw either way.
    set("Focus", Value::vector(100, 0, 0));
    for (const auto& [yaw, finished] : {std::pair{1999, true}, std::pair{2000, false},
                                        std::pair{-1999, true}}) {
        set("Rotation", Value::rotator(0, yaw, 0));
        EXPECT_EQ(testing::ok(w.world->tick_turn_to(flyer, held)), finished) << yaw;
    }
    // MoveToward an object that is no registered actor finishes at once, writing nothing.
    testing::ok(w.world->set_actor_stored(flyer, held, "MoveTarget",
                                          StoredValue::object(ObjectId{w.world->actor_ids.at(1).package, 999})));
    set("Destination", Value::vector(1, 2, 3));
    EXPECT_TRUE(testing::ok(w.world->tick_move_toward(flyer, held, 0.1f)));
    EXPECT_EQ(testing::xyz(testing::ok(w.world->actor_vector(flyer, held, "Destination"))),
              testing::xyz({1, 2, 3}));
    // Toward itself: its own map is held, so the read fails.
    testing::ok(w.world->set_actor_stored(flyer, held, "MoveTarget",
                                          StoredValue::object(w.world->actor_ids.at(1))));
    EXPECT_EQ(w.world->tick_move_toward(flyer, held, 0.1f).error(), "actor 1 instance is active");
    // Puts the held map back into the world's actor properties.
    w.world->actor_properties[1] = std::move(held);
}

}  // namespace
}  // namespace quorvel::world
