/*
 * Builds twenty particle fountains that share one triangle mesh and one submission list, then
 * measures how long it takes to advance all of them by one sixtieth of a second. Each system owns
 * a range of mesh slots and indices that is reserved while the fixture is built. Each tick passes
 * every system a view at its own location, with the shared collision model. Before timing, the
 * benchmark runs warm-up ticks and then counts the allocations made by one more tick. Elasticity 0
 * and 1 are run as two separate benchmarks.
 */
#include <cstdint>
#include <memory>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "physics/bsp.h"
#include "scene/particles.h"
#include "scene/render.h"
#include "support/bsp_fixtures.h"

namespace quorvel::scene {
namespace {

constexpr float step_seconds = 1.0f / 60.0f;
constexpr std::size_t system_count = 20;
constexpr std::size_t particles_per_system = 1000;

// Twenty fixed-slot fountains of 1,000 particles each in the room with the pillar, falling
// and (with elasticity) bouncing off the floor and the pillar.
struct Fountains {
    map::TriangleMesh mesh;
    std::vector<ActorSubmission> submissions;
    std::vector<ParticleSystem> systems;
    std::shared_ptr<const physics::BspCollision> collision;

    explicit Fountains(float elasticity)
        : collision{std::make_shared<const physics::BspCollision>(
              *physics::BspCollision::from_model(support::room_with_pillar()))} {
        for (std::size_t s = 0; s < system_count; ++s) {
            ParticleSystem system;
            auto& e = system.emitter;
            e.actor = s;
            e.emit = true;
            e.particles_alive = particles_per_system;
            e.particles_per_sec = {1000, 0};
            e.lifetime = {1, 0.2f};
            e.speed = {200, 50};
            e.angular_spread_width = {30, 0};
            e.angular_spread_height = {30, 0};
            e.size_width = e.size_length = {4, 2};
            e.gravity = {0, 0, -400};
            e.elasticity = elasticity;
            e.alpha_start = {1, 0};
            system.slot_count = particles_per_system;
            // The index count is read before the slots are appended, so that index_range covers
            // exactly the indices this system added. For system s the range starts at s times the
            // indices one system appends.
            const std::size_t first_index = mesh.indices.size();
            system.vertex_range =
                append_particle_slots(mesh, particles_per_system, 0, {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}});
            system.index_range = {first_index, mesh.indices.size()};
            system.rng_state = particle_seed(s);
            // Reserving all 1,000 places up front means that filling the list never reallocates.
            // This keeps the steady-state allocation count below free of vector growth.
            system.particles.reserve(particles_per_system);
            upsert_particle_submission(submissions, s, first_index, mesh.indices.size(), false);
            systems.push_back(std::move(system));
        }
    }

    void tick() {
        for (std::size_t s = 0; s < systems.size(); ++s) {
            ParticleActorView view;
            // The fountains are spaced 15 units apart along x, from -150 for system 0 to 135 for
            // system 19, all at the same y and height.
            view.location = {-150.0f + 15.0f * static_cast<float>(s), 100, 64};
            view.collision = collision.get();
            tick_particle_system(systems[s], s, view, step_seconds, mesh, submissions);
        }
    }
};

void BM_ParticleTick(benchmark::State& state) {
    Fountains fountains(static_cast<float>(state.range(0)));
    for (int i = 0; i < 120; ++i) fountains.tick();  // every system full and recycling
    // The counter is read around one tick after warm-up, outside the timed loop. The difference is
    // therefore the number of allocations made by a single full, recycling tick.
    const std::uint64_t allocations = bench::allocation_count();
    fountains.tick();
    state.counters["allocations_per_tick"] =
        static_cast<double>(bench::allocation_count() - allocations);
    // Passing the positions pointer to DoNotOptimize keeps the mesh writes from being treated as
    // unused by the optimizer.
    for (auto _ : state) {
        fountains.tick();
        benchmark::DoNotOptimize(fountains.mesh.positions.data());
    }
    // The live count is taken after timing. It shows how many particles each tick actually
    // advanced, given the elasticity of the run.
    std::size_t live = 0;
    for (const auto& system : fountains.systems) live += system.particles.size();
    state.counters["particles"] = static_cast<double>(live);
}
BENCHMARK(BM_ParticleTick)->ArgName("elasticity")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvel::scene
