/*
 * Tests ledge mounting: whether a pawn that runs into a wall climbs onto the level above it. The
 * Ledge fixture places the climber against a flagged platform face, finds the wall hit with a line
 * check of the climber's shape, and passes that hit to detail::try_mount along with the climber's
 * class, properties and actions through held. A mount shows in three places: try_mount returns
 * true, a Mount event with the offset is recorded, and the climber's base becomes the level. The
 * last test reaches the same path from a physics tick instead of calling try_mount.
 */
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/detail/mounting.h"
#include "runtime/world/physics/physics_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::ok;

constexpr ActorIndex climber = 1;
// A yaw of half a turn, which points along -X toward the platform.
constexpr std::int32_t facing_minus_x = 32768;

// A room with a 64-unit platform up to x = -256 whose face is flagged as a ledge. The climber
// (radius 20, half height 40) stands against it at x = -235, facing it, and may climb 100
// units with a step of 10.
struct Ledge : testing::PhysicsWorld {
    // Rows can pass another model, such as a room whose wall lacks the ledge flag.
    explicit Ledge(const map::Model& model = support::ledge_room()) {
        level_model(model);
        put(climber, "Game.Runner", {-235, 0, 42});
        set(climber, "Rotation", Value::rotator(0, facing_minus_x, 0));
        set(climber, "MaxMountHeight", Value::floating(100));
        set(climber, "MaxStepHeight", Value::floating(10));
        set(climber, "Physics", Value::byte(1));
    }

    // The hit of the climber's shape moved toward the platform.
    MovementHit wall_hit() {
        return ok(held(climber, [&](const ResolvedObject& k, PropertyMap& m, ActorActions&) {
            // Sweeps the shape 50 units along -X; its side starts at -255, one unit from the
            // platform face at -256, so the hit comes early in the sweep.
            return world->single_line_check_actor(climber, k, {-50, 0, 0}, m);
        }));
    }

    std::expected<bool, std::string> try_mount(const MovementHit& hit) {
        return held(climber, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            // held passes the climber's resolved class, property map and action list to the
            // lambda.
            return detail::try_mount(*world, climber, k, m, hit, a);
        });
    }

    // The offsets the Mount events received.
    std::vector<Vector> mounts() const {
        // Only recorded calls with exactly two entries, the first being the string Mount, count;
        // the second entry is the offset vector.
        std::vector<Vector> out;
        for (const auto& call : recorded->calls)
            if (call.size() == 2 && call[0] == Value::string("Mount"))
                out.push_back(*call[1].get_if<runtime::ValueKind::Vector>());
        return out;
    }
};

TEST(Mounting, ClimbsAFlaggedLedgeItFacesAndStandsOnTheLevel) {
    Ledge w;
    const MovementHit hit = w.wall_hit();
    ASSERT_LT(hit.time, 1.0f);
    ASSERT_EQ(testing::xyz(hit.normal), testing::xyz({1, 0, 0}));
    EXPECT_TRUE(ok(w.try_mount(hit)));
    // Two radii across, onto the top the shape lands on (the centre 40 above the platform),
    // two units higher.
    ASSERT_EQ(w.mounts().size(), 1u);
    const Vector offset = w.mounts()[0];
    // The offset is relative to the start at (-235, 0, 42), so it holds the climb while the
    // location itself is unchanged.
    EXPECT_NEAR(offset.x, -40, 1e-3f);
    EXPECT_EQ(offset.y, 0);
    EXPECT_NEAR(offset.z, 64 + 40 + 2 - 42, 0.6f);
    EXPECT_EQ(w.base(climber), testing::PhysicsWorld::level);
    EXPECT_EQ(testing::xyz(w.location_of(climber)), testing::xyz({-235, 0, 42}))
        << "the Mount handler moves the pawn";
}

TEST(Mounting, RefusesWhatIsNoLedgeToClimb) {
    struct Case {
        const char* name;
        std::function<void(Ledge&, MovementHit&)> change;
        // Rows that leave the model or mounts unset take the ledge room and expect a refusal.
        map::Model model = support::ledge_room();
        bool mounts = false;
    };
    // Each row changes one thing from the mounting setup: a zero MaxMountHeight, a hit normal
    // tilted up like a floor or down like an overhang, a yaw facing away, a wall without the flag,
    // a room built with 150, or a MaxStepHeight of 70, which is above the 64-unit platform. The
    // last row keeps that step height but sets Physics 2, and then the mount goes ahead.
    const Case cases[] = {
        {"no mount height",
         [](Ledge& w, MovementHit&) { w.set(climber, "MaxMountHeight", Value::floating(0)); }},
        {"a floor", [](Ledge&, MovementHit& hit) { hit.normal = {0, 0.7f, 0.7f}; }},
        {"an overhang", [](Ledge&, MovementHit& hit) { hit.normal = {0.98f, 0, -0.2f}; }},
        {"looking away",
         [](Ledge& w, MovementHit&) { w.set(climber, "Rotation", Value::rotator(0, 0, 0)); }},
        {"a wall without the flag", [](Ledge&, MovementHit&) {}, support::stepped_room()},
        {"no headroom", [](Ledge&, MovementHit&) {}, support::ledge_room(150)},
        {"a step", [](Ledge& w, MovementHit&) {
             w.set(climber, "MaxStepHeight", Value::floating(70));
         }},
        {"a falling pawn takes any ledge",
         [](Ledge& w, MovementHit&) {
             w.set(climber, "MaxStepHeight", Value::floating(70));
             w.set(climber, "Physics", Value::byte(2));
         },
         support::ledge_room(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own fixture from its model, then finds the real wall hit before
        // applying its change, so rows that edit the normal start from that hit.
        Ledge w{c.model};
        MovementHit hit = w.wall_hit();
        ASSERT_LT(hit.time, 1.0f);
        c.change(w, hit);
        EXPECT_EQ(ok(w.try_mount(hit)), c.mounts);
        // A refused mount records no Mount event and leaves the climber without a base.
        EXPECT_EQ(w.mounts().size(), c.mounts ? 1u : 0u);
        EXPECT_EQ(w.base(climber), c.mounts ? std::optional{testing::PhysicsWorld::level}
                                            : std::nullopt);
    }
}

TEST(Mounting, WalkingPlayersAndFallingPawnsClimbWhatTheyRunInto) {
    struct Case {
        const char* class_path;
        std::uint8_t physics;
        float z;
        bool mounts;
    };
    // Each row moves at 300 along -X for 0.2 s, 60 units from x = -200, which is past the platform
    // face at -256, so every row meets the wall.
    const Case cases[] = {
        {"Game.Runner", 1, 42, true},
        {"Game.Walker", 1, 42, false},  // only players climb while walking
        {"Game.Walker", 2, 100, true},  // high enough to meet the wall before the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string{c.class_path} + " physics " + std::to_string(c.physics));
        Ledge w;
        // The row's class and starting height replace the fixture's climber, and its movement
        // state is set in full.
        w.put(climber, c.class_path, {-200, 0, c.z});
        w.set(climber, "Rotation", Value::rotator(0, facing_minus_x, 0));
        w.set(climber, "MaxMountHeight", Value::floating(100));
        w.set(climber, "MaxStepHeight", Value::floating(10));
        w.set(climber, "Physics", Value::byte(c.physics));
        w.set(climber, "GroundSpeed", Value::floating(300));
        w.set(climber, "AccelRate", Value::floating(2000));
        w.set(climber, "Acceleration", Value::vector(-2000, 0, 0));
        w.set(climber, "Velocity", Value::vector(-300, 0, 0));
        // One tick runs the walking or falling mode, which meets the wall and decides on a mount
        // without the test calling try_mount.
        w.tick(climber, 0.2f);
        EXPECT_EQ(w.mounts().size(), c.mounts ? 1u : 0u);
        const auto walls = std::ranges::count(w.recorded_events(), "HitWall");
        if (c.mounts && c.physics == 1)
            EXPECT_EQ(walls, 0) << "a walking pawn that climbs ends its step at once";
        else
            EXPECT_GE(walls, 1);
    }
}

}  // namespace
}  // namespace quorvel::world
