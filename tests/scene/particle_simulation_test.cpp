/*
 * Unit tests for the particle simulation: the seeded random generator, slot allocation in a
 * triangle mesh, keying of draw submissions, capacity estimates, and tick_particle_system's
 * spawning, motion, collision, chaos and quad writing. Most tests build a Rig, which owns a mesh,
 * a submission list, one ParticleSystem for actor 5 and a view, and then tick it with a step in
 * seconds. Several expectations replay particle_draw from particle_seed(5). Any change to the
 * number or order of draws made while spawning or ticking therefore shows up as a different
 * rng_state.
 */
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "scene/particles.h"
#include "scene/render.h"
#include "support/bsp_fixtures.h"

namespace quorvel::scene {
namespace {

// Compares component by component with an absolute tolerance, because simulated positions and
// velocities pick up float rounding.
void expect_vec(const glm::vec3& actual, const glm::vec3& expected, float tolerance = 1e-4f) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// One system of actor 5 with `slots` fresh slots in an empty mesh, and its submission.
struct Rig {
    map::TriangleMesh mesh;
    std::vector<ActorSubmission> submissions;
    ParticleSystem system;
    ParticleActorView view;

    // The actor is forced to 5 whatever the emitter holds, and the generator is seeded from the
    // same 5 so tests can replay its draws; the four UV corners describe an 8 x 4 texture, and
    // both the index range and the submission cover every index just appended.
    explicit Rig(std::size_t slots, ParticleEmitter emitter = {}) {
        system.emitter = std::move(emitter);
        system.emitter.actor = 5;
        system.slot_count = slots;
        system.vertex_range = append_particle_slots(mesh, slots, 0, {{{0, 0}, {8, 0}, {8, 4}, {0, 4}}});
        system.index_range = {0, mesh.indices.size()};
        system.rng_state = particle_seed(5);
        upsert_particle_submission(submissions, 5, 0, mesh.indices.size(), false);
    }
    bool tick(float dt) { return tick_particle_system(system, 5, view, dt, mesh, submissions); }
    // A particle at rest that lives forever.
    Particle& add(glm::vec3 location = {}, glm::vec3 velocity = {}) {
        Particle p;
        p.location = location;
        p.velocity = velocity;
        // The returned reference points into particles, so a later emplace_back or a tick that
        // spawns may reallocate the vector and leave it dangling.
        return system.particles.emplace_back(p);
    }
};

TEST(ParticleRandom, DrawsTheSeededSequenceBitExactly) {
    std::uint32_t state = particle_seed(5);
    // The seed is the actor number XORed with a fixed constant, so each actor starts its own
    // sequence.
    EXPECT_EQ(state, 5u ^ 0xA341316Cu);
    const std::uint32_t states[] = {0x53af4bb4u, 0xb9138383u, 0x409dd306u, 0x021d0eadu};
    for (const std::uint32_t expected : states) {
        const float u = particle_draw(state);
        EXPECT_EQ(state, expected);
        // Each draw advances the state and turns its top 24 bits into a float in [0, 1) by
        // dividing by 2^24.
        EXPECT_EQ(u, static_cast<float>(expected >> 8) / 16777216.0f);
    }
}

TEST(ParticleSlots, AppendsQuadsAndKeysSubmissionsByActorAndKind) {
    map::TriangleMesh mesh;
    mesh.positions.resize(2);
    // Three slots after the 2 existing positions: each slot adds 4 vertices and 6 indices, so the
    // vertex range is [2, 14), 18 indices appear, and every one of the 6 triangles records surface
    // 7.
    const auto range = append_particle_slots(mesh, 3, 7, {{{0, 0}, {16, 0}, {16, 8}, {0, 8}}});
    EXPECT_EQ(range, (std::pair<std::size_t, std::size_t>{2, 14}));
    EXPECT_EQ(mesh.positions.size(), 14u);
    EXPECT_EQ(mesh.normals.size(), 12u);
    EXPECT_EQ(mesh.colors.size(), 12u);
    EXPECT_EQ(mesh.lightmap_indices.size(), 12u);
    ASSERT_EQ(mesh.indices.size(), 18u);
    EXPECT_EQ(mesh.triangle_surfaces, std::vector<std::size_t>(6, 7));
    // The second slot owns vertices 6 to 9, drawn as the triangles 6-8-7 and 6-9-8.
    EXPECT_EQ(std::vector<std::uint32_t>(mesh.indices.begin() + 6, mesh.indices.begin() + 12),
              (std::vector<std::uint32_t>{6, 8, 7, 6, 9, 8}));
    // Only positions had earlier entries, so uvs and colors index the new vertices from 0: uvs[6]
    // is the third corner of the second slot, and new colours start white.
    EXPECT_EQ(mesh.uvs[6], glm::vec2(16, 8));
    EXPECT_EQ(mesh.colors[0], glm::vec3(1.0f));

    // The emitter's own mesh draw keeps its range; particle entries go in sorted by actor,
    // after the equal-actor entries already there.
    std::vector<ActorSubmission> list{{2, 0, 6, false}, {9, 6, 12, false}};
    // Actor 2's particle entry lands after actor 2's own mesh draw, and actor 1's goes before
    // everything.
    EXPECT_TRUE(upsert_particle_submission(list, 2, 20, 38, false));
    EXPECT_TRUE(upsert_particle_submission(list, 1, 40, 46, true));
    // Re-adding an identical entry reports no change, while flipping only blended updates the
    // existing particle entry in place and reports a change, so the list stays at four.
    EXPECT_FALSE(upsert_particle_submission(list, 2, 20, 38, false));
    EXPECT_TRUE(upsert_particle_submission(list, 2, 20, 38, true));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].actor, 1u);
    EXPECT_EQ(list[1], (ActorSubmission{2, 0, 6, false}));
    EXPECT_EQ(list[2], (ActorSubmission{2, 20, 38, true, ActorSubmissionKind::Particles}));
    EXPECT_EQ(list[3].actor, 9u);
}

TEST(ParticleCapacity, FollowsRateLifetimeSpacingAndLimits) {
    struct Case {
        const char* name;
        ParticleEmitter emitter;
        std::size_t expected;
    };
    ParticleEmitter rated;
    rated.particles_per_sec = {10, 2};
    rated.lifetime = {1.5f, 0.5f};
    ParticleEmitter capped = rated;
    capped.particles_max = 20;
    ParticleEmitter fixed = rated;
    fixed.particles_alive = 3;
    ParticleEmitter spaced;
    spaced.distribution = 1;
    spaced.points = {{0, 0, 0}, {3, 4, 0}, {3, 4, 12}};
    spaced.draw_scale = 2;
    spaced.particles_per_sec = {5, 1};
    ParticleEmitter parent = rated;
    parent.parent_rate = ParticleRange{20, 0};
    parent.parent_blend = 0.5f;  // |15| + |1| + 0 = 16 per second over 2 s
    ParticleEmitter huge;
    huge.particles_per_sec = {1e30f, 0};
    huge.lifetime = {1e30f, 0};
    // Capacity uses the upper end of each range: (10 + 2) per second over (1.5 + 0.5) s gives 24.
    // particles_max caps that figure and particles_alive replaces it, an emitter asking for
    // nothing still gets one slot, and a product too large for size_t saturates instead of
    // wrapping.
    const Case cases[] = {{"rate times lifetime", rated, 24},
                          {"capped by the maximum", capped, 20},
                          {"fixed slot count", fixed, 3},
                          {"spacing along the points", spaced, 9},
                          {"blended with the parent rate", parent, 32},
                          {"nothing asked still gets a slot", ParticleEmitter{}, 1},
                          {"saturates", huge, std::numeric_limits<std::size_t>::max()}};
    for (const Case& c : cases) EXPECT_EQ(particle_capacity(c.emitter), c.expected) << c.name;
}

TEST(ParticleTick, InvalidStepsChangeNothing) {
    // Zero, negative, NaN and infinite steps all return false and leave particles, ages and the
    // generator untouched, even with emission on.
    for (const float dt : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()}) {
        ParticleEmitter emitter;
        emitter.emit = true;
        emitter.particles_per_sec = {100, 0};
        Rig rig(4, emitter);
        rig.add();
        EXPECT_FALSE(rig.tick(dt)) << dt;
        EXPECT_EQ(rig.system.particles.size(), 1u);
        EXPECT_EQ(rig.system.rng_state, particle_seed(5));
        EXPECT_EQ(rig.system.particles[0].age, 0.0f);
    }
    Rig rig(1);
    // A tiny subnormal step is still positive and finite, so it counts as a real tick.
    EXPECT_TRUE(rig.tick(1e-40f));
}

TEST(ParticleTick, OwedParticlesSpawnAndGrowTheSlotBlock) {
    ParticleEmitter emitter;
    emitter.emit = true;
    emitter.particles_per_sec = {10, 0};
    emitter.lifetime = {0.4f, 0};
    Rig rig(4, emitter);
    // At 10 per second a 0.25 s step owes 2.5 particles: two spawn and 0.5 carries over in the
    // accumulator.
    ASSERT_TRUE(rig.tick(0.25f));
    EXPECT_EQ(rig.system.particles.size(), 2u);
    EXPECT_FLOAT_EQ(rig.system.spawn_accumulator, 0.5f);
    EXPECT_EQ(rig.system.emitted, 2u);

    // The next step owes 0.5 + 2.5 = 3, making five particles for four slots. The block doubles to
    // eight slots and is appended after the old one, giving vertices [16, 48) and indices [24,
    // 72).
    ASSERT_TRUE(rig.tick(0.25f));
    EXPECT_EQ(rig.system.slot_count, 8u);
    EXPECT_EQ(rig.system.particles.size(), 5u);
    EXPECT_EQ(rig.system.vertex_range, (std::pair<std::size_t, std::size_t>{16, 48}));
    EXPECT_EQ(rig.system.index_range, (std::pair<std::size_t, std::size_t>{24, 72}));
    EXPECT_EQ(rig.mesh.positions.size(), 48u);
    EXPECT_EQ(rig.mesh.uvs[16], glm::vec2(0, 0));
    EXPECT_EQ(rig.mesh.uvs[18], glm::vec2(8, 4));
    // The abandoned block's 16 vertices are zeroed, and the actor's single submission moves to the
    // new index range.
    for (std::size_t v = 0; v < 16; ++v) EXPECT_EQ(rig.mesh.positions[v], glm::vec3(0.0f));
    ASSERT_EQ(rig.submissions.size(), 1u);
    EXPECT_EQ(rig.submissions[0].first_index, 24u);
    EXPECT_EQ(rig.submissions[0].end_index, 72u);
}

TEST(ParticleTick, SpawningStopsAtTheLimitsButOwedParticlesAccumulate) {
    ParticleEmitter emitter;
    emitter.emit = true;
    emitter.particles_per_sec = {10, 0};
    emitter.particles_max = 5;
    Rig limited(8, emitter);
    // Once emitted reaches particles_max no particle spawns, yet the 10 owed by a 1 s step at 10
    // per second stay in the accumulator.
    limited.system.emitted = 5;
    limited.tick(1.0f);
    EXPECT_TRUE(limited.system.particles.empty());
    EXPECT_FLOAT_EQ(limited.system.spawn_accumulator, 10.0f);

    emitter.particles_max = 0;
    // At max_particle_slots the block cannot grow, so the mesh keeps its size and 0.5 + 10 stays
    // owed.
    Rig full(max_particle_slots, emitter);
    full.system.particles.resize(max_particle_slots);
    full.system.spawn_accumulator = 0.5f;
    const std::size_t vertices = full.mesh.positions.size();
    full.tick(1.0f);
    EXPECT_EQ(full.system.slot_count, max_particle_slots);
    EXPECT_EQ(full.mesh.positions.size(), vertices);
    EXPECT_FLOAT_EQ(full.system.spawn_accumulator, 10.5f);

    // A hidden actor spawns nothing but still draws its rate and follows the actor.
    emitter.parent_rate = ParticleRange{1, 0};
    Rig hidden(4, emitter);
    hidden.view.hidden = true;
    hidden.view.location = {3, 0, 0};
    hidden.tick(1.0f);
    // With a parent rate set the tick makes exactly two draws, even though the hidden actor spawns
    // nothing.
    std::uint32_t two_draws = particle_seed(5);
    (void)particle_draw(two_draws);
    (void)particle_draw(two_draws);
    EXPECT_EQ(hidden.system.rng_state, two_draws);
    EXPECT_TRUE(hidden.system.particles.empty());
    EXPECT_EQ(hidden.system.last_location, glm::vec3(3, 0, 0));
}

TEST(ParticleTick, FixedSlotsDropTheOldest) {
    ParticleEmitter emitter;
    emitter.emit = true;
    emitter.particles_alive = 4;
    emitter.particles_per_sec = {2, 0};
    emitter.lifetime = {10, 0};
    Rig rig(4, emitter);
    for (int i = 0; i < 4; ++i) rig.add({100.0f * static_cast<float>(i + 1), 0, 0}).lifetime = 10;
    rig.tick(1.0f);
    ASSERT_EQ(rig.system.particles.size(), 4u);
    // Two new particles need room in four fixed slots, so the two oldest, at x = 100 and 200, are
    // dropped. The new ones follow with age 0, and slot_count does not grow.
    EXPECT_EQ(rig.system.particles[0].location.x, 300.0f);
    EXPECT_EQ(rig.system.particles[1].location.x, 400.0f);
    EXPECT_EQ(rig.system.particles[2].age, 0.0f);
    EXPECT_EQ(rig.system.slot_count, 4u);
}

TEST(ParticleTick, MotionFollowsGravityDampingAndWind) {
    ParticleEmitter emitter;
    emitter.gravity = {0, 0, -100};
    emitter.wind = {50, 0, 0};
    emitter.wind_modifier = 1;
    Rig free_fall(1, emitter);
    free_fall.add({0, 0, 0}, {1, 0, 0});
    free_fall.tick(0.5f);
    // Without damping the wind leaves velocity alone: x stays 1 and z becomes -100 x 0.5 = -50.
    // Position follows exact constant-acceleration motion, 0.5 x -100 x 0.25 = -12.5.
    expect_vec(free_fall.system.particles[0].velocity, {1, 0, -50});
    expect_vec(free_fall.system.particles[0].location, {0.5f, 0, -12.5f});

    emitter.wind = {};
    emitter.damping = 2;
    Rig damped(1, emitter);
    damped.add();
    damped.tick(1.0f);
    // Damping 2 drives velocity exponentially toward gravity / damping = -50, so after 1 s it has
    // covered 1 - e^-2 of the way.
    expect_vec(damped.system.particles[0].velocity, {0, 0, -50.0f * (1.0f - std::exp(-2.0f))});

    emitter.wind = {10, 0, 0};
    Rig windy(1, emitter);
    windy.add();
    for (int i = 0; i < 40; ++i) windy.tick(0.25f);
    // With wind, the same damping settles velocity on the wind plus gravity / damping; 40 steps of
    // 0.25 s leave only e^-20 of the gap.
    expect_vec(windy.system.particles[0].velocity, {10, 0, -50}, 1e-3f);
}

TEST(ParticleTick, BouncesOffTheLevelOnlyWithElasticity) {
    const auto collision = std::make_shared<const physics::BspCollision>(
        *physics::BspCollision::from_model(support::room_with_pillar()));
    for (const float elasticity : {1.0f, 0.0f}) {
        ParticleEmitter emitter;
        emitter.elasticity = elasticity;
        Rig rig(1, emitter);
        rig.view.collision = collision.get();
        rig.add({-100, 0, 64}, {100, 0, 0});
        // With elasticity 1 the particle meets the fixture's geometry and its velocity reverses.
        // With 0 it is not collided and travels the full 100 units to x = 0.
        rig.tick(1.0f);
        const Particle& p = rig.system.particles[0];
        if (elasticity != 0.0f) {
            expect_vec(p.velocity, {-100, 0, 0});
            EXPECT_NEAR(p.location.x, -64.5f, 1e-3f);
        } else {
            expect_vec(p.location, {0, 0, 64});
        }
    }
}

TEST(ParticleTick, ChaosKicksAtMostOncePerDelay) {
    ParticleEmitter emitter;
    emitter.chaos = 2;
    emitter.chaos_delay = 0.5f;
    Rig rig(1, emitter);
    rig.add();
    rig.tick(0.25f);
    // The first tick kicks a resting particle to a speed equal to chaos. The next kick waits until
    // chaos_delay of 0.5 s has passed, which the third 0.25 s tick reaches.
    EXPECT_NEAR(glm::length(rig.system.particles[0].velocity), 2.0f, 1e-4f);
    const glm::vec3 kicked = rig.system.particles[0].velocity;
    rig.tick(0.25f);
    EXPECT_EQ(rig.system.particles[0].velocity, kicked);
    rig.tick(0.25f);
    EXPECT_NE(rig.system.particles[0].velocity, kicked);
}

TEST(ParticleSlotsWrite, QuadsFaceTheViewAndCarryColourAndAlpha) {
    ParticleEmitter emitter;
    emitter.render_primitive = 2;
    Rig rig(2, emitter);
    Particle& p = rig.add();
    p.half_width = p.half_length = 1;
    p.start_color = p.end_color = {1, 0.5f, 0};
    p.start_alpha = p.end_alpha = 0.5f;
    // Vertex 4 belongs to the second, unused slot; filling it with junk shows that the tick
    // rewrites unused slots as zero.
    rig.mesh.positions[4] = {9, 9, 9};
    rig.view.view_right = {0, 1, 0};
    rig.view.view_up = {0, 0, 1};
    rig.tick(1e-30f);
    expect_vec(rig.mesh.positions[0], {0, -1, -1.5f});
    expect_vec(rig.mesh.positions[1], {0, 0, -2});
    expect_vec(rig.mesh.positions[2], {0, 1, -1});
    expect_vec(rig.mesh.positions[3], {0, 0, 0});
    expect_vec(rig.mesh.positions[4], {0, 0, 0});
    // The vertex colour is the particle colour scaled by its alpha: (1, 0.5, 0) x 0.5.
    expect_vec(rig.mesh.colors[0], {0.5f, 0.25f, 0});

    rig.system.particles[0].start_alpha = 0.0009f;
    rig.tick(1e-30f);
    // A near-zero alpha writes black, while style 4 writes white instead of the faded colour.
    expect_vec(rig.mesh.colors[3], {0, 0, 0});
    rig.system.emitter.style = 4;
    rig.tick(1e-30f);
    expect_vec(rig.mesh.colors[3], {1, 1, 1});
}

TEST(ParticleSpawn, ParticlesTakeTheirDrawsInOrder) {
    ParticleEmitter emitter;
    emitter.emit = true;
    emitter.distribution = 3;
    emitter.particles_per_sec = {1, 0};
    emitter.lifetime = {2, 1};
    emitter.speed = {10, 0};
    emitter.color_start.base[0] = 255;
    Rig rig(1, emitter);
    rig.view.location = {7, 0, 0};
    // last_location matches the view's location, so the expected spawn point is simply (7, 0, 0).
    rig.system.last_location = {7, 0, 0};
    rig.tick(1.0f);
    ASSERT_EQ(rig.system.particles.size(), 1u);
    // One rate draw, then six box draws, the pattern draw and five direction draws before
    // the lifetime draw; 22 particle draws in all.
    std::uint32_t state = particle_seed(5);
    for (int i = 0; i < 13; ++i) (void)particle_draw(state);
    const float lifetime_u = particle_draw(state);
    for (int i = 0; i < 9; ++i) (void)particle_draw(state);
    const Particle& p = rig.system.particles[0];
    // The lifetime is its base plus the range times its own draw, here 2 + 1 x u, and the 255 red
    // channel becomes a start colour of 1.
    EXPECT_FLOAT_EQ(p.lifetime, 2.0f + lifetime_u);
    EXPECT_EQ(rig.system.rng_state, state);
    expect_vec(p.location, {7, 0, 0});
    expect_vec(p.velocity, {10, 0, 0});
    expect_vec(p.start_color, {1, 0, 0});
    EXPECT_EQ(p.age, 0.0f);
}

}  // namespace
}  // namespace quorvel::scene
