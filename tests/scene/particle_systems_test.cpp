/*
 * Tests LoadedScene::sync_particle_emitters, tick_particles and particle_counts on the
 * RuntimeScene fixture. Sync turns an emitter list into particle systems keyed by actor, appending
 * slot blocks to the shared render mesh and adding particle submissions in actor order beside the
 * actors' own draws. Its result carries a value on success, holding whether anything changed, and
 * is empty when a texture package cannot be found. Dropping an emitter from the list discards its
 * system and zeroes its vertices. Relisting it builds a fresh system in a new block.
 */
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "runtime_scene.h"

namespace quorvel::scene {
namespace {

// An emitter of `actor` with `slots` fixed slots drawing the fixture's 16 x 8 texture.
ParticleEmitter emitter_of(std::size_t actor, std::size_t slots) {
    ParticleEmitter emitter;
    emitter.actor = actor;
    // particles_alive fixes the slot count, and the single texture comes from the fixture's
    // package.
    emitter.particles_alive = slots;
    emitter.textures = {{"System/Tex.u", 1}};
    return emitter;
}

std::vector<ActorSubmission> particle_submissions(const LoadedScene& scene) {
    std::vector<ActorSubmission> found;
    for (const auto& s : scene.render_scene.actor_submissions)
        if (s.kind == ActorSubmissionKind::Particles) found.push_back(s);
    return found;
}

TEST_F(RuntimeScene, SyncMakesSystemsAndSkipsOversizedEmittersOnce) {
    const std::size_t sprite_actor = sprite("Spark");
    LoadedScene& scene = load();
    const auto own = scene.render_scene.actor_submissions;
    const std::size_t vertices = scene.render_scene.mesh.positions.size();
    const std::size_t indices = scene.render_scene.mesh.indices.size();
    LogCapture log;

    ParticleEmitter translucent = emitter_of(sprite_actor, 3);
    translucent.style = 3;
    translucent.particles_emitted = 7;
    // Actor 3 asks for one slot past the limit and is skipped, actor 2 gets exactly
    // max_particle_slots, and actor 99 gets no system. The mesh grows by max_particle_slots + 3
    // slots of 4 vertices and 6 indices each.
    const std::vector<ParticleEmitter> list{emitter_of(3, max_particle_slots + 1),
                                            emitter_of(2, max_particle_slots), translucent,
                                            emitter_of(99, 4)};
    ASSERT_EQ(scene.sync_particle_emitters(list), true);
    ASSERT_EQ(scene.particle_systems.size(), 2u);
    const ParticleSystem& sparks = scene.particle_systems.at(sprite_actor);
    EXPECT_EQ(sparks.slot_count, 3u);
    EXPECT_EQ(sparks.vertex_range.second - sparks.vertex_range.first, 12u);
    EXPECT_EQ(sparks.index_range.second - sparks.index_range.first, 18u);
    EXPECT_EQ(scene.render_scene.mesh.positions.size(),
              vertices + 4 * (max_particle_slots + 3));
    EXPECT_EQ(scene.render_scene.mesh.indices.size(), indices + 6 * (max_particle_slots + 3));
    EXPECT_EQ(scene.render_scene.mesh.uvs[sparks.vertex_range.first + 2], glm::vec2(16, 8));
    EXPECT_EQ(sparks.rng_state, particle_seed(sprite_actor));
    // Each pair is a system's actor with its emitter's particles_emitted, in actor order.
    EXPECT_EQ(scene.particle_counts(),
              (std::vector<std::pair<std::size_t, std::size_t>>{{2, 0}, {sprite_actor, 7}}));

    // The sprite keeps its own draw beside its particles; all stay sorted by actor.
    for (const auto& s : own)
        EXPECT_NE(std::ranges::find(scene.render_scene.actor_submissions, s),
                  scene.render_scene.actor_submissions.end());
    EXPECT_TRUE(std::ranges::is_sorted(scene.render_scene.actor_submissions, {},
                                       &ActorSubmission::actor));
    const auto particles = particle_submissions(scene);
    ASSERT_EQ(particles.size(), 2u);
    // Style 3 makes the sprite's particles blended, while actor 2's stay opaque.
    EXPECT_FALSE(particles[0].blended);
    EXPECT_TRUE(particles[1].blended);

    // A second identical sync changes nothing and names the oversized emitter no more.
    EXPECT_EQ(scene.sync_particle_emitters(list), false);
    // The oversize message is logged and stored in the actor's diagnostics only during the first
    // sync.
    EXPECT_EQ(log.count("particle emitter requests 100001 particles"), 1u);
    EXPECT_EQ(scene.actors[3].diagnostics.back(), "particle emitter requests 100001 particles");

    // An opacity drop flips blending in place.
    scene.actor_render_states[2].state.opacity = 0.5f;
    const auto before = scene.render_scene.actor_submissions;
    EXPECT_EQ(scene.sync_particle_emitters(list), true);
    const auto& after = scene.render_scene.actor_submissions;
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].actor, before[i].actor);
        EXPECT_EQ(after[i].first_index, before[i].first_index);
    }
    EXPECT_TRUE(particle_submissions(scene)[0].blended);
}

TEST_F(RuntimeScene, SyncRemovesUnlistedSystemsAndStartsReturningOnesAfresh) {
    LoadedScene& scene = load();
    ASSERT_EQ(scene.sync_particle_emitters({emitter_of(2, 2)}), true);
    ParticleSystem& first = scene.particle_systems.at(2);
    first.particles.resize(2);
    first.particles[0].half_width = first.particles[0].half_length = 1;
    first.particles[0].end_scale = 1;
    first.emitted = 9;
    // One sized, visible particle makes the tick write non-zero positions into the old block.
    ASSERT_TRUE(scene.tick_particles(0.1f));
    const auto old_range = first.vertex_range;
    EXPECT_NE(scene.render_scene.mesh.positions[old_range.first], glm::vec3(0.0f));

    // A listed emitter without textures keeps its system as it was.
    ParticleEmitter bare = emitter_of(2, 2);
    bare.textures.clear();
    // A listed emitter without textures leaves the existing system as it was, including its
    // emitted count, and the sync reports no change.
    EXPECT_EQ(scene.sync_particle_emitters({bare}), false);
    EXPECT_EQ(scene.particle_systems.at(2).emitted, 9u);

    // An empty list drops the system and its submission and zeroes the old vertices; repeating the
    // empty sync reports no change.
    EXPECT_EQ(scene.sync_particle_emitters({}), true);
    EXPECT_TRUE(scene.particle_systems.empty());
    EXPECT_TRUE(particle_submissions(scene).empty());
    for (std::size_t v = old_range.first; v < old_range.second; ++v)
        EXPECT_EQ(scene.render_scene.mesh.positions[v], glm::vec3(0.0f));
    EXPECT_EQ(scene.sync_particle_emitters({}), false);

    ASSERT_EQ(scene.sync_particle_emitters({emitter_of(2, 2)}), true);
    const ParticleSystem& fresh = scene.particle_systems.at(2);
    EXPECT_EQ(fresh.emitted, 0u);
    EXPECT_TRUE(fresh.particles.empty());
    // The relisted system starts fresh, and its block is appended right after the abandoned one
    // instead of reusing it.
    EXPECT_EQ(fresh.vertex_range.first, old_range.second);
}

TEST_F(RuntimeScene, SyncLogsEachCapabilityDiagnosticOncePerActor) {
    LoadedScene& scene = load();
    LogCapture log;
    ParticleEmitter emitter = emitter_of(2, 1);
    emitter.render_primitive = 0;
    emitter.has_palette = true;
    emitter.textures.push_back(emitter.textures[0]);
    ASSERT_TRUE(scene.sync_particle_emitters({emitter}));
    // The second sync still succeeds even if nothing changed, so only the presence of a value is
    // checked.
    ASSERT_TRUE(scene.sync_particle_emitters({emitter}).has_value());
    // The unusual settings yield three capability diagnostics in total, and none is repeated by
    // the second sync.
    EXPECT_EQ(log.count("particle capability diagnostic"), 3u);
    EXPECT_EQ(log.count("particle render primitive is unsupported"), 1u);
    const auto& diagnostics = scene.actors[2].diagnostics;
    EXPECT_EQ(std::ranges::count(diagnostics, "particle palette color cycling is unsupported"), 1);
}

TEST_F(RuntimeScene, SyncFailsOnAMissingTexturePackage) {
    LoadedScene& scene = load();
    ParticleEmitter emitter = emitter_of(2, 1);
    emitter.textures = {{"System/Nowhere.u", 0}};
    // A package that cannot be found gives an empty result and creates no system.
    EXPECT_FALSE(scene.sync_particle_emitters({emitter}));
    EXPECT_TRUE(scene.particle_systems.empty());
}

}  // namespace
}  // namespace quorvel::scene
