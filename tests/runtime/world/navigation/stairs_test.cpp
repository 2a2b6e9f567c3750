/*
 * Tests the stair pitch easing at three levels: interpolate_stair_rotation alone against a table
 * of pitches, the world's find_stair_rotation on a pawn in or near a stepped room, and the same
 * query reached through native dispatch. The Stairs fixture takes actor 1's property map out,
 * hands it to the query and puts it back afterwards, so stored_pitch can read what the query
 * wrote. A test calls level() when it wants collision; without it there is nothing to probe and
 * the pitch only eases toward 0.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/movement/movement_world.h"
#include "runtime/world/native/navigation.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::ok;

// Each row eases current toward target over delta seconds, closing rate × delta of the gap. For
// example, 2000 at rate 8 for 0.1 s closes 0.8 of the gap and lands on 400, and 500 toward 5400
// closes 0.8 of 4900, which is 3920, giving 4420.
TEST(StairRotation, InterpolatesTowardTheTarget) {
    struct Case {
        std::int32_t current, target;
        float delta;
        std::int32_t result;
    };
    const Case cases[] = {
        {800, 0, 0.05f, 400},       // near: rate 8000 / 800, half way
        {2000, 0, 0.1f, 400},       // far: rate 8
        {500, 5400, 0.1f, 4420},    // far upward
        {10, 0, 1.0f, 0},           // never past the target
        {1234, 1234, 5.0f, 1234},   // at the target whatever the delta
        {-5, 0, 0.0f, -5},          // no time, no change
        {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(),
         0.0f, std::numeric_limits<std::int32_t>::min()},  // the difference wraps
    };
    for (const Case& c : cases) {
        // The trace names the row, so a failing row is identified by its pitches.
        SCOPED_TRACE(std::to_string(c.current) + " -> " + std::to_string(c.target));
        EXPECT_EQ(interpolate_stair_rotation(c.current, c.target, c.delta), c.result);
    }
}

// A walking pawn (actor 1, Game.Climber) in the stepped room: a step 16 high from x = 128 on.
struct Stairs : testing::MovementWorld {
    // Declares the physics classes and an EyeHeight float on the pawn class before actor 1 is
    // added, so the rows below can set EyeHeight by name.
    Stairs()
        : MovementWorld{[](support::ScriptPackage& game) { game.class_("Climber", "Engine.Pawn"); },
                        [](support::EngineClasses& classes) {
                            classes.declare_physics();
                            classes.pawn().property("EyeHeight", support::type::float_());
                        }} {
        climber = add(1, "Game.Climber", {0, 0, 40}, 10, 40);
    }
    void level() {
        // Builds collision from the stepped room and shares it read-only with the world; a failed
        // build stops the test before the world is changed.
        auto built = physics::BspCollision::from_model(support::stepped_room());
        ASSERT_TRUE(built);
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
    }
    std::expected<std::int32_t, std::string> rotate(float delta) {
        // take removes actor 1's map so the query can work on it; insert_or_assign puts it back
        // even when the query returns an error, which later set and stored_pitch calls rely on.
        PropertyMap map = take(1);
        auto pitch = world->find_stair_rotation(1, climber, map, delta);
        world->actor_properties.insert_or_assign(1, std::move(map));
        return pitch;
    }
    std::int32_t stored_pitch() {
        // Reads Rotation from the stored map, so it shows what find_stair_rotation wrote back
        // rather than the pitch it returned.
        return ok(world->actor_rotator(climber, world->actor_properties.at(1), "Rotation")).pitch;
    }
    ResolvedObject climber;
};

TEST(StairRotation, TiltsTheViewTowardStepsAhead) {
    struct Case {
        const char* name;
        runtime::Vector location;
        std::int32_t yaw;
        float eye;
        std::int32_t pitch;
        float delta;
        std::int32_t result;
    };
    // The flat-floor and no-probe rows expect 400, the same as easing 800 toward 0 for 0.05 s in
    // the first test, so neither finds a step to tilt toward. In the last row, -25536 is 40000
    // less 65536.
    const Case cases[] = {
        {"toward the step", {100, 0, 40}, 0, 0, 0, 0.1f, 4320},
        {"down from the step", {140, 0, 56}, 32768, 20, 0, 0.1f, -4000},
        {"over the flat floor", {-100, 0, 40}, 0, 0, 800, 0.05f, 400},
        {"without a probe", {100, 0, 40}, 0, -40, 800, 0.05f, 400},
        {"after a hitch", {100, 0, 40}, 0, 0, 40000, 0.5f, -25536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture and level per row keep the rows independent of one another.
        Stairs w;
        w.level();
        w.set(1, "Location", Value::vector(c.location.x, c.location.y, c.location.z));
        w.set(1, "Rotation", Value::rotator(c.pitch, c.yaw, 0));
        w.set(1, "EyeHeight", Value::floating(c.eye));
        EXPECT_EQ(ok(w.rotate(c.delta)), c.result);
    }
}

TEST(StairRotation, NormalisesThePitchAndDecaysWithoutALevel) {
    Stairs w;
    // This test never calls level(), so the world has no collision here.
    w.set(1, "Rotation", Value::rotator(40000, 0, 0));
    EXPECT_EQ(ok(w.rotate(0.1f)), -5107) << "-25536 decays by four fifths toward 0";
    EXPECT_EQ(w.stored_pitch(), -25536) << "the pitch is written back, not the result";
    // 2000 is already in range; easing it for 0.1 s at the far rate of 8 keeps a fifth, 400, and
    // the stored pitch stays 2000.
    w.set(1, "Rotation", Value::rotator(2000, 0, 0));
    EXPECT_EQ(ok(w.rotate(0.1f)), 400);
    EXPECT_EQ(w.stored_pitch(), 2000);
    // A non-finite delta gives an error instead of a pitch.
    EXPECT_EQ(w.rotate(std::numeric_limits<float>::infinity()).error(),
              "FindStairRotation delta time is not finite");

    // The map is taken out and not put back; the script context below works on it directly.
    PropertyMap map = w.take(1);
    ActorActions actions;
    const ScriptContext context{1, w.climber, w.climber, map, actions, 0};
    // Dispatch checks the argument kinds before the native runs: an int where one float is
    // expected gives an error naming FindStairRotation.
    const auto refused =
        w.world->dispatch_native_call(context, w.climber.package, 524, {{Value::integer(1)}});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("FindStairRotation expects one float, found int"),
              std::string::npos);
    // With a float argument the same native returns, as an int, the eased pitch of the stored
    // 2000: the 400 seen above.
    const auto pitch =
        w.world->dispatch_native_call(context, w.climber.package, 524, {{Value::floating(0.1f)}});
    ASSERT_TRUE(pitch);
    EXPECT_EQ(pitch->value, Value::integer(400));
}

}  // namespace
}  // namespace quorvel::world
