/*
 * Tests the LoadedScene setters that change how runtime actors are shown: location, rotation,
 * pre-pivot, hidden, render-visibility sync and warp destination, plus scale_bounds_about. A
 * setter returns an error for non-finite input or a missing actor, false when nothing changes, and
 * true after updating vertices, coronas, owned lights, animated-mesh transforms, render states or
 * portal links. Hidden actors keep a saved pose that moves with them while their live vertices
 * stay collapsed.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime_scene.h"
#include "scene/loader/runtime_display.h"

namespace quorvel::scene {
namespace {

// Indices of actors in the loaded fixture map: two warp zones and an actor that owns real-time
// lights.
constexpr std::size_t warp_a = 2, warp_b = 3, light1 = 4;

// The tolerance is looser than elsewhere because rotation applies trig to coordinates of around
// 100 units.
void expect_near(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

// A corona is static only for an actor loaded with the map and never moved. Physics byte 2, a
// runtime spawn, or a later move all make it dynamic.
TEST_F(RuntimeScene, CoronasOfLightsTheWorldSpawnsMovesOrFlingsAreDynamic) {
    const auto beacon = fixture.engine_class("Beacon", fixture.decoration,
                                             [](auto& p) { p.bool_value("bCorona", true); });
    const std::size_t still =
        flag("Still", {0, 0, 16}, [](auto& p) { p.bool_value("bCorona", true); });
    const std::size_t falling = flag("Falling", {0, 0, 16}, [](auto& p) {
        p.bool_value("bCorona", true).byte_value("Physics", 2);
    });
    LoadedScene& scene = load();
    // Returns a copy found fresh on each call, so it reflects the coronas after every change. It
    // throws if the actor has none.
    const auto corona_of = [&](std::size_t actor) {
        for (const auto& corona : scene.render_scene.coronas)
            if (corona.actor == actor) return corona;
        throw std::runtime_error{"no corona"};
    };
    EXPECT_FALSE(corona_of(still).dynamic);
    EXPECT_TRUE(corona_of(falling).dynamic);
    ASSERT_TRUE(scene.spawn_actor(20, "Beacon20", "Engine", export_of(beacon), "Beacon", {}, {}));
    EXPECT_TRUE(corona_of(20).dynamic);
    ASSERT_TRUE(scene.set_actor_location(still, {5, 0, 16}));
    EXPECT_TRUE(corona_of(still).dynamic);
}

TEST_F(RuntimeScene, MovingAnActorMovesItsVerticesCoronasAndLightsButNotNormals) {
    const std::size_t lamp = flag("Lamp", {0, 0, 16}, [](auto& p) { p.bool_value("bCorona", true); });
    LoadedScene& scene = load();
    const auto before = positions_of(lamp);
    // Held by reference so that the check after the move reads the live normals.
    const auto& normals = scene.render_scene.mesh.normals;
    const auto first = scene.actors[lamp].render_range->first_vertex;
    const glm::vec3 normal = normals[first];
    ASSERT_EQ(scene.render_scene.coronas.size(), 1u);
    // A copy taken before the move. In glm's column-major mat4, column 3 holds the translation
    // compared below.
    const glm::mat4 transform = scene.animated_meshes.at(0).transform;

    const auto moved = scene.set_actor_location(lamp, {10, 0, 16});
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_TRUE(*moved);
    const auto after = positions_of(lamp);
    for (std::size_t v = 0; v < after.size(); ++v) EXPECT_EQ(after[v], before[v] + glm::vec3(10, 0, 0));
    EXPECT_EQ(normals[first], normal);
    EXPECT_EQ(scene.render_scene.coronas[0].location, glm::vec3(10, 0, 16));
    EXPECT_EQ(glm::vec3{scene.animated_meshes[0].transform[3]},
              glm::vec3{transform[3]} + glm::vec3(10, 0, 0));
    EXPECT_EQ(scene.actor_render_states[lamp].state.location, glm::vec3(10, 0, 16));

    // The same place again (-0 equals 0) changes nothing.
    const auto same = scene.set_actor_location(lamp, {10, -0.0f, 16});
    ASSERT_TRUE(same);
    EXPECT_FALSE(*same);
    const auto nan = scene.set_actor_location(lamp, {std::nanf(""), 0, 0});
    ASSERT_FALSE(nan);
    EXPECT_EQ(nan.error().message(), "actor location is not finite");
    // An out-of-range actor is an error here, not a reason to grow placeholders.
    EXPECT_FALSE(scene.set_actor_location(99, {1, 2, 3}));

    // A light actor carries its real-time lights, stored in render axes.
    const auto owned = [&] {
        for (const auto& lightmap : scene.render_scene.lightmaps)
            for (const auto& light : lightmap.lights)
                if (light.owner == light1) return light.position;
        throw std::runtime_error{"no light of Light1"};
    };
    // Light1's owned lights follow its location, stored through to_render_axes.
    ASSERT_TRUE(scene.set_actor_location(light1, {10, 0, 64}));
    EXPECT_EQ(owned(), to_render_axes({10, 0, 64}));
}

// Yaw 16384 turns vertices a quarter turn about location plus pre-pivot, (100,4,16). An offset
// (dx,dy,dz) becomes (-dy,dx,dz), so (1,0,0) from the pivot ends at (0,1,0).
TEST_F(RuntimeScene, TurningAndPrePivotsMoveAboutThePivot) {
    const std::size_t turned =
        flag("Turned", {100, 0, 16}, [](auto& p) { p.vector_value("PrePivot", 0, 4, 0); });
    const std::size_t shifted = flag("Shifted", {0, 0, 16});
    LoadedScene& scene = load();
    const auto before = positions_of(turned);
    const auto rotated = scene.set_actor_rotation(turned, {0, 16384, 0});
    ASSERT_TRUE(rotated);
    EXPECT_TRUE(*rotated);
    // A quarter turn about location + pre-pivot: x offsets become y offsets.
    const glm::vec3 pivot{100, 4, 16};
    const auto after = positions_of(turned);
    for (std::size_t v = 0; v < after.size(); ++v) {
        const glm::vec3 offset = before[v] - pivot;
        expect_near(after[v], pivot + glm::vec3(-offset.y, offset.x, offset.z));
    }
    EXPECT_FALSE(*scene.set_actor_rotation(turned, {0, 16384, 0}));

    const auto base = positions_of(shifted);
    // Setting pre-pivot (1,0,0) on an unrotated actor shifts every vertex by +1 on x. Setting it
    // again reports no change.
    ASSERT_TRUE(scene.set_actor_pre_pivot(shifted, {1, 0, 0}));
    const auto pivoted = positions_of(shifted);
    for (std::size_t v = 0; v < pivoted.size(); ++v) EXPECT_EQ(pivoted[v], base[v] + glm::vec3(1, 0, 0));
    EXPECT_FALSE(*scene.set_actor_pre_pivot(shifted, {1, 0, 0}));
    const auto infinite =
        scene.set_actor_pre_pivot(shifted, {std::numeric_limits<float>::infinity(), 0, 0});
    ASSERT_FALSE(infinite);
    EXPECT_EQ(infinite.error().message(), "actor pre-pivot is not finite");
}

// While hidden, a move shifts only the saved pose. Showing restores it, offset by (0,5,0), and
// drops the saved entry.
TEST_F(RuntimeScene, AHiddenActorMovesItsSavedPoseAndShowsItAgain) {
    const std::size_t actor = flag("Hider", {0, 0, 16});
    LoadedScene& scene = load();
    const auto shown = positions_of(actor);
    ASSERT_TRUE(*scene.set_actor_hidden(actor, true));
    EXPECT_FALSE(*scene.set_actor_hidden(actor, true));
    const auto collapsed = positions_of(actor);
    for (const auto& p : collapsed) EXPECT_EQ(p, shown[0]);

    ASSERT_TRUE(*scene.set_actor_location(actor, {0, 5, 16}));
    EXPECT_EQ(positions_of(actor), collapsed);  // live positions stay collapsed
    ASSERT_TRUE(*scene.set_actor_hidden(actor, false));
    const auto back = positions_of(actor);
    for (std::size_t v = 0; v < back.size(); ++v) EXPECT_EQ(back[v], shown[v] + glm::vec3(0, 5, 0));
    EXPECT_FALSE(scene.hidden_positions.contains(actor));

    // Drawn as nothing, an actor stays collapsed however it is shown.
    scene.actors[actor].draw_type = 0;
    ASSERT_TRUE(*scene.sync_actor_render_visibility(actor));
    EXPECT_FALSE(*scene.set_actor_hidden(actor, true));  // already collapsed
    EXPECT_FALSE(*scene.set_actor_hidden(actor, false));
    EXPECT_TRUE(scene.hidden_positions.contains(actor));
}

// Linking a to b points a's portals at b's coordinates, here with origin (128,0,0). Clearing the
// link with nullopt reports a change once, and any repeat reports none.
TEST_F(RuntimeScene, WarpZonesAreLinkedOnlyWhenTheLinkChanges) {
    LoadedScene& scene = load();
    const SceneObjectId b = scene.actors[warp_b].object;
    ASSERT_TRUE(*scene.set_warp_destination(warp_a, b));
    EXPECT_FALSE(*scene.set_warp_destination(warp_a, b));
    for (const auto& portal : scene.render_scene.warp_portals) {
        if (portal.zone_actor != warp_a) continue;
        EXPECT_EQ(portal.destination, warp_b);
        ASSERT_TRUE(portal.destination_coordinates);
        EXPECT_EQ(portal.destination_coordinates->origin, glm::vec3(128, 0, 0));
    }
    EXPECT_TRUE(*scene.set_warp_destination(warp_a, std::nullopt));
    EXPECT_FALSE(*scene.set_warp_destination(warp_a, std::nullopt));

    struct Case {
        std::size_t actor;
        SceneObjectId destination;
        const char* message;
    };
    // The failures are a missing zone actor, an object id not in the scene, and a scene actor
    // (light1) that has no authored warp coordinates.
    const Case cases[] = {
        {99, b, "runtime refers to a missing warp-zone actor"},
        {warp_a, {"Room", 9999}, "warp destination is not a scene actor"},
        {warp_a, scene.actors[light1].object, "warp destination has no authored coordinates"},
    };
    for (const auto& c : cases) {
        const auto result = scene.set_warp_destination(c.actor, c.destination);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message(), c.message);
    }
}

// Scaling about (1,0,0) by -2 sends min (0,0,0) to (3,0,0) and max (2,4,6) to (-1,-8,-12). Each
// axis is then reordered, so min becomes (-1,-8,-12) and max becomes (3,0,0).
TEST(RuntimeGeometry, ScalingBoundsKeepsMinimumBelowMaximum) {
    const VisualBounds bounds{{0, 0, 0}, {2, 4, 6}};
    const VisualBounds scaled = scale_bounds_about(bounds, {1, 0, 0}, -2.0f);
    EXPECT_EQ(scaled.min, glm::vec3(-1, -8, -12));
    EXPECT_EQ(scaled.max, glm::vec3(3, 0, 0));
}

}  // namespace
}  // namespace quorvel::scene
