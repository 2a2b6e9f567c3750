/*
 * Tests LoadedScene's runtime actor table: spawn_actor, ensure_runtime_actor and destroy_actor.
 * Spawning past the end fills the gap with placeholders, and spawning into a placeholder slot
 * replaces it while keeping actor_submissions sorted by actor. A spawn into a loaded, spawned or
 * destroyed slot is refused and changes nothing, as is one with a non-finite location or an
 * unresolvable package. A hidden class spawns collapsed with its pose saved. Destroying removes
 * the actor from drawing and from the mesh counters only once, and counts placeholders nowhere.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "runtime_scene.h"
#include "scene/loader/runtime_actors.h"

namespace quorvel::scene {
namespace {

// Replacing a lower slot must insert its submission in order rather than append it, and this
// checks that order.
bool sorted_by_actor(const std::vector<ActorSubmission>& submissions) {
    return std::is_sorted(submissions.begin(), submissions.end(),
                          [](const auto& a, const auto& b) { return a.actor < b.actor; });
}

// From 5 actors, a spawn at 7 makes 5 and 6 placeholders with a "<runtime>" object id, class
// "<unknown>", a lost-spawn diagnostic and no render range. The spawn itself resolves the "Engine"
// package to a path ending in Engine.u.
TEST_F(RuntimeScene, SpawnsFillGapsWithPlaceholdersAndReplaceThem) {
    LoadedScene& scene = load();
    ASSERT_EQ(scene.actors.size(), 5u);
    const std::size_t meshes = scene.actor_mesh_count;
    ASSERT_TRUE(scene.spawn_actor(7, "Flag7", "Engine", export_of(flag_class), "Flag",
                                  {100, 0, 0}, {}));
    ASSERT_EQ(scene.actors.size(), 8u);
    ASSERT_EQ(scene.actor_render_states.size(), 8u);
    for (std::size_t placeholder : {5u, 6u}) {
        const SceneActor& actor = scene.actors[placeholder];
        EXPECT_EQ(actor.name, "RuntimeActor" + std::to_string(placeholder));
        EXPECT_EQ(actor.object, (SceneObjectId{"<runtime>", placeholder}));
        EXPECT_EQ(actor.class_name, "<unknown>");
        EXPECT_EQ(actor.diagnostics,
                  std::vector<std::string>{"spawn action was lost after a deferred script failure"});
        EXPECT_FALSE(actor.render_range);
    }
    const SceneActor& spawned = scene.actors[7];
    EXPECT_EQ(spawned.name, "Flag7");
    EXPECT_EQ(spawned.object, (SceneObjectId{"<runtime>", 7}));
    ASSERT_TRUE(spawned.klass);
    EXPECT_TRUE(spawned.klass->package.ends_with("Engine.u")) << spawned.klass->package;
    ASSERT_TRUE(spawned.render_range) << testing::PrintToString(spawned.diagnostics);
    EXPECT_EQ(positions_of(7)[0], glm::vec3(100, 0, 0));
    EXPECT_EQ(scene.actor_mesh_count, meshes + 1);
    ASSERT_FALSE(scene.render_scene.actor_submissions.empty());
    EXPECT_EQ(scene.render_scene.actor_submissions.back().actor, 7u);

    // The placeholder at 5 is replaced, and the submissions stay sorted.
    ASSERT_TRUE(scene.spawn_actor(5, "Flag5", "Engine", export_of(flag_class), "Flag", {}, {}));
    EXPECT_EQ(scene.actors[5].name, "Flag5");
    EXPECT_TRUE(sorted_by_actor(scene.render_scene.actor_submissions));
    // A placeholder is made on demand for a handle never spawned.
    scene.ensure_runtime_actor(9);
    EXPECT_EQ(scene.actors.size(), 10u);
    EXPECT_TRUE(is_runtime_placeholder(scene.actors[9]));
}

// The flagged actor loads at index 5, and 6 is spawned here. Refusals of 3 (loaded), 5 (mapped)
// and 6 (spawned) must leave geometry, animation, submissions, coronas and diagnostics exactly as
// they were.
TEST_F(RuntimeScene, ARefusedSpawnChangesNothing) {
    flag("Mapped");
    LoadedScene& scene = load();
    ASSERT_TRUE(scene.spawn_actor(6, "Flag6", "Engine", export_of(flag_class), "Flag", {}, {}));
    const std::size_t vertices = scene.render_scene.mesh.positions.size();
    const std::size_t animated = scene.animated_meshes.size();
    const auto submissions = scene.render_scene.actor_submissions;
    const auto coronas = scene.render_scene.coronas;
    const auto mapped_diagnostics = scene.actors[5].diagnostics;
    for (std::size_t taken : {3u, 5u, 6u}) {
        SCOPED_TRACE(taken);
        const auto refused = scene.spawn_actor(taken, "Again", "Engine", export_of(flag_class),
                                               "Flag", {}, {});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(),
                  "runtime actor index " + std::to_string(taken) + " already exists in the scene");
    }
    EXPECT_EQ(scene.render_scene.mesh.positions.size(), vertices);
    EXPECT_EQ(scene.animated_meshes.size(), animated);
    EXPECT_EQ(scene.render_scene.actor_submissions, submissions);
    EXPECT_EQ(scene.render_scene.coronas, coronas);
    EXPECT_EQ(scene.actors[5].diagnostics, mapped_diagnostics);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto not_finite = scene.spawn_actor(9, "Lost", "Engine", export_of(flag_class), "Flag",
                                              {0, nan, 0}, {});
    ASSERT_FALSE(not_finite);
    EXPECT_EQ(not_finite.error().message(), "spawned actor location is not finite");
    // The refused spawn at 9 did not grow the table past 7, so the location is checked before any
    // placeholder is made.
    EXPECT_EQ(scene.actors.size(), 7u);
    EXPECT_FALSE(scene.spawn_actor(9, "Lost", "NoSuchPackage", 0, "Flag", {}, {}));
}

// The ghost class spawns hidden. Its six-vertex pose is kept in hidden_positions (the second
// vertex at location + 10 on x), and every live vertex sits on saved[0].
TEST_F(RuntimeScene, AHiddenClassSpawnsCollapsedWithItsPoseSaved) {
    LoadedScene& scene = load();
    ASSERT_TRUE(scene.spawn_actor(5, "Ghost5", "Engine", export_of(ghost_class), "Ghost",
                                  {100, 0, 0}, {}));
    const SceneActor& ghost = scene.actors[5];
    EXPECT_TRUE(ghost.hidden);
    ASSERT_TRUE(scene.hidden_positions.contains(5));
    const auto& saved = scene.hidden_positions.at(5);
    ASSERT_EQ(saved.size(), 6u);
    EXPECT_EQ(saved[1], glm::vec3(110, 0, 0));
    for (const auto& p : positions_of(5)) EXPECT_EQ(p, saved[0]);
}

// AnimSequence makes the mapped actor the one animated mesh. The first destroy returns true and
// hides it, drops its range, playback, animated mesh and submission, and lowers both counters by
// one. A repeat destroy returns false.
TEST_F(RuntimeScene, DestroyingTakesTheActorOffScreenOnce) {
    const std::size_t mapped = flag("Mapped", {0, 0, 16}, [](auto& p) {
        p.name_value("AnimSequence", "Walk");
    });
    LoadedScene& scene = load();
    const std::size_t meshes = scene.actor_mesh_count;
    const std::size_t animated = scene.animated_actor_mesh_count;
    ASSERT_EQ(animated, 1u);
    const auto destroyed = scene.destroy_actor(mapped);
    ASSERT_TRUE(destroyed);
    EXPECT_TRUE(*destroyed);
    const SceneActor& actor = scene.actors[mapped];
    EXPECT_TRUE(actor.hidden);
    EXPECT_FALSE(actor.render_range);
    EXPECT_FALSE(actor.playback);
    EXPECT_TRUE(scene.animated_meshes.empty());
    EXPECT_TRUE(std::none_of(scene.render_scene.actor_submissions.begin(),
                             scene.render_scene.actor_submissions.end(),
                             [&](const auto& s) { return s.actor == mapped; }));
    EXPECT_EQ(scene.actor_mesh_count, meshes - 1);
    EXPECT_EQ(scene.animated_actor_mesh_count, animated - 1);

    const auto again = scene.destroy_actor(mapped);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
    // A spawn cannot take a destroyed actor's slot.
    EXPECT_FALSE(scene.spawn_actor(mapped, "New", "Engine", export_of(flag_class), "Flag", {}, {}));

    // Actors never counted leave the counters alone.
    scene.ensure_runtime_actor(8);
    ASSERT_TRUE(scene.destroy_actor(8));
    EXPECT_EQ(scene.actor_mesh_count, meshes - 1);
    EXPECT_EQ(scene.animated_actor_mesh_count, animated - 1);
    const auto missing = scene.destroy_actor(50);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "runtime refers to a missing scene actor");
}

}  // namespace
}  // namespace quorvel::scene
