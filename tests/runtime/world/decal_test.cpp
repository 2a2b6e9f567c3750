/*
 * Tests the decal geometry helpers, decal attachment through native calls on a Decal actor in the
 * box room, and the bounded mover trace. decal_basis, decal_probe_points and
 * decal_neighbor_allowed are checked as plain functions. DecalRoom then sets up a world whose
 * collision is the box room and whose Level1 map holds the Splat texture. It places Decal actors
 * whose maps the test holds and calls AttachDecal and DetachDecal through call_named_native. The
 * results then show in decal_attachments and decal_surfaces, and every piece must be gone after
 * the last detach.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/decal.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::ok;

float length(Vector v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
float dot(Vector a, Vector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

TEST(DecalGeometry, BasisLiesInThePlaneAndDiagonalModeTurnsIt) {
    const Vector up{0, 0, 1};
    // Direction (1, 0, 5) projected onto the plane of normal up leaves (1, 0, 0), so the first
    // axis has x 1 and the second axis lies in the plane, perpendicular to the first.
    const auto plain = decal_basis(up, {1, 0, 5}, false).value();
    EXPECT_NEAR(plain.first.x, 1, 1e-6);
    EXPECT_NEAR(dot(plain.second, up), 0, 1e-6);
    EXPECT_NEAR(dot(plain.first, plain.second), 0, 1e-6);
    const auto diagonal = decal_basis(up, {1, 0, 0}, true).value();
    // Diagonal mode lengthens the first axis to sqrt 2 while keeping the pair perpendicular.
    EXPECT_NEAR(length(diagonal.first), std::sqrt(2.0f), 1e-5);
    EXPECT_NEAR(dot(diagonal.first, diagonal.second), 0, 1e-5);
    EXPECT_FALSE(decal_basis(up, {0, 0, 3}, false)) << "a direction along the normal";
}

TEST(DecalGeometry, ProbesAGridOfAtMostFourByFour) {
    const std::array<Vector, 4> quad{Vector{0, 0, 0}, Vector{0, 4, 0}, Vector{4, 4, 0},
                                     Vector{4, 0, 0}};
    // Level 7 is limited to a 4 by 4 grid of 16 points, and level 0 probes nothing.
    EXPECT_EQ(decal_probe_points(quad, 7).size(), 16u);
    EXPECT_TRUE(decal_probe_points(quad, 0).empty());
    const auto one = decal_probe_points(quad, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].x, 4);
    EXPECT_EQ(one[0].y, 4) << "level 1 probes the corner opposite the first";
}

TEST(DecalGeometry, NeighboursSpreadUpToFortyFiveDegreesAndNeverOntoPanningSurfaces) {
    const Vector up{0, 0, 1};
    const auto tilted = [](float degrees) {
        const float r = degrees * 3.14159265f / 180.0f;
        return Vector{std::sin(r), 0, std::cos(r)};
    };
    // A 30-degree tilt is within 45 degrees and 60 is beyond it. The surface flag 0x200 forbids
    // spreading even onto the same normal, and a zero normal is refused.
    EXPECT_TRUE(decal_neighbor_allowed(up, tilted(30), 0));
    EXPECT_FALSE(decal_neighbor_allowed(up, tilted(60), 0));
    EXPECT_FALSE(decal_neighbor_allowed(up, up, 0x200));
    EXPECT_FALSE(decal_neighbor_allowed(up, {0, 0, 0}, 0));
}

// Decal actors in the box room, facing the -X wall from the middle of the room, with the
// texture Splat (USize 64) of the map Level1 as their Texture.
struct DecalRoom {
    DecalRoom() {
        // Decal gets the properties that attaching reads, plus the two natives as its functions.
        game.class_("Decal", "Engine.Actor")
            .property("Texture", support::type::object())
            .property("MultiDecalLevel", support::type::int_())
            .function("AttachDecal", {.flags = support::function_flag_native})
            .function("DetachDecal", {.flags = support::function_flag_native});
        // The value returned is Splat's stored reference; minus 1 it gives the export index used
        // below.
        const std::int32_t splat_reference = map.actor(
            "Texture", "Splat", support::PropertyWriter{map.package()}.int_value("USize", 64).bytes());
        folder.engine(classes).package(game).map("Level1", map);
        world.emplace(testing::open_world(folder));
        auto built = physics::BspCollision::from_model(support::box_room());
        EXPECT_TRUE(built);
        // Collision is assigned directly instead of through set_collision, so the map needs no
        // level or links.
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
        const auto level = ok(world->store.load_path(folder.map_path("Level1")));
        // The world's level package is set to Level1.
        world->level_package = level->name();
        splat = object_id(ResolvedObject{level, static_cast<std::size_t>(splat_reference - 1)});
        decal = testing::find(*world, "Game.Decal");
    }

    // A decal actor at (0, 0, 100) facing +X, its map held by the test.
    PropertyMap add(ActorIndex actor, std::int32_t multi_level) {
        // The map is moved out and erased, as for an actor whose code runs; call then passes it
        // into each native.
        testing::place_actor(*world, actor, runtime_actor_id(actor), decal);
        PropertyMap map = std::move(world->actor_properties.at(actor));
        world->actor_properties.erase(actor);
        ok(world->set_actor_value(decal, map, "Location", Value::vector(0, 0, 100)));
        ok(world->set_actor_value(decal, map, "Texture",
                                  Value::object(ok(world->object_handle(splat)))));
        ok(world->set_actor_value(decal, map, "MultiDecalLevel", Value::integer(multi_level)));
        return map;
    }

    std::expected<Value, DispatchError> call(std::string_view native, ActorIndex actor,
                                             PropertyMap& map, std::vector<Value> arguments) {
        const auto function =
            testing::find(*world, std::string{"Game.Decal."} + std::string{native}, "Function");
        return world->call_named_native(actor, decal, function, arguments, map, actions);
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::MapWriter map;
    support::WorldFolder folder;
    // The world is optional so it can be built in the constructor body, after the folder is
    // filled.
    std::optional<ScriptRuntime> world;
    ObjectId splat;
    ResolvedObject decal;
    ActorActions actions;
};

float distance(Vector a, Vector b) { return length({a.x - b.x, a.y - b.y, a.z - b.z}); }

TEST(Decals, AttachPlacesASquareOfTheTextureSizeAndDetachCleansUp) {
    DecalRoom room;
    auto& world = *room.world;
    // With a direction the quad turns diagonal: corners r * sqrt(2) = 64 from the centre,
    // r = sqrt(64 * 64 / 2) ~ 45.25; without one, r on randomly turned axes.
    PropertyMap aimed = room.add(1, 7);
    PropertyMap random = room.add(2, 0);
    // Actor 1 has level 7 and an aimed direction; actor 2 has level 0 and a zero direction.
    ok(room.call("AttachDecal", 1, aimed, {Value::floating(1000), Value::vector(0, 0, 1)}));
    ok(room.call("AttachDecal", 2, random, {Value::floating(1000), Value::vector(0, 0, 0)}));
    // Attaching stores the level limited to 4, the grid's largest side.
    EXPECT_EQ(ok(world.required_actor_property(room.decal, aimed, "MultiDecalLevel")),
              StoredValue{Value::integer(4)});

    ASSERT_EQ(world.decal_attachments.size(), 1u) << "the wall alone: its probes find no other";
    const auto& [surface, pieces] = *world.decal_attachments.begin();
    ASSERT_EQ(pieces.size(), 2u);
    // The key of the single attachment entry indexes the collision model's surfaces.
    const auto wall = world.collision->surfaces()[surface];
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->normal, (glm::vec3{1, 0, 0}));
    // The newer piece of the same texture comes first.
    EXPECT_EQ(pieces[0].actor, 2u);
    EXPECT_EQ(pieces[1].actor, 1u);
    // The centre is the hit point (-512, 0, 100), taken relative to the wall's base point, the
    // frame in which the corners are compared.
    const Vector centre{-512 - wall->base_point.x, -wall->base_point.y, 100 - wall->base_point.z};
    for (const auto& piece : pieces) {
        EXPECT_EQ(piece.texture, room.splat);
        // Aimed: diagonal corners lie 64 from the centre. Random: a half-size of 32 on each axis
        // gives sqrt(32 * 32 + 32 * 32) = sqrt 2048, about 45.25.
        const float expected = piece.actor == 1 ? 64.0f : std::sqrt(2048.0f);
        for (const Vector& corner : piece.corners) {
            // Every corner lies on the wall plane, at the centre's x.
            EXPECT_NEAR(corner.x, centre.x, 1e-3f);
            EXPECT_NEAR(distance(corner, centre), expected, 1e-3f);
        }
    }

    ok(room.call("DetachDecal", 1, aimed, {}));
    // Detaching one decal leaves the other decal's piece on the surface.
    ASSERT_EQ(world.decal_attachments.at(surface).size(), 1u);
    ok(room.call("DetachDecal", 2, random, {}));
    EXPECT_TRUE(world.decal_attachments.empty());
    // Removing the last piece clears both the attachment and the surface maps.
    EXPECT_TRUE(world.decal_surfaces.empty());
    ok(room.call("DetachDecal", 2, random, {}));  // nothing left to remove
}

TEST(MoverTrace, KeepsTheLatestLinesOnlyWhileOn) {
    support::EngineClasses classes;
    support::WorldFolder folder;
    folder.engine(classes);
    ScriptRuntime world = testing::open_world(folder);
    // While the trace is off, recording drops the line and the trace stays absent.
    world.record_mover_trace("dropped");
    EXPECT_FALSE(world.mover_trace);
    world.set_mover_trace_enabled(true);
    // Writing max_mover_trace_lines + 1 lines drops the oldest one, so "2" comes first and the
    // back holding "8193" shows a limit of 8192.
    for (std::size_t i = 1; i <= max_mover_trace_lines + 1; ++i)
        world.record_mover_trace(std::to_string(i));
    ASSERT_EQ(world.mover_trace->size(), max_mover_trace_lines);
    EXPECT_EQ(world.mover_trace->front(), "2");
    EXPECT_EQ(world.mover_trace->back(), "8193");
    world.set_mover_trace_enabled(true);
    EXPECT_TRUE(world.mover_trace->empty()) << "turning it on again empties it";
    world.set_mover_trace_enabled(false);
    EXPECT_FALSE(world.mover_trace);
}

}  // namespace
}  // namespace quorvel::world
