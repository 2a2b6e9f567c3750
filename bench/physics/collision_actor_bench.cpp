#include "allocation_counter.h"
#include "bench_util.h"
#include "physics/collision_actor.h"
#include "physics/placement.h"
#include "support/bsp_fixtures.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

using physics::ActorSweep;
using physics::CollisionActor;

constexpr float area = 4096.0f;

// A crowd of actors with the collision index over them, kept in order by moving one entry at a
// time, as the movement code does between moves.
struct Crowd {
    std::vector<CollisionActor> actors;
    std::vector<float> keys;
    std::vector<std::size_t> index;
    std::vector<ActorSweep> hits;  // reused by every move

    void insert(std::size_t actor) {
        const auto key = physics::collision_index_key(actors[actor]);
        if (!key) return;
        keys[actor] = *key;
        const auto at = std::lower_bound(index.begin(), index.end(), actor,
                                         [&](std::size_t entry, std::size_t wanted) {
                                             return physics::collision_index_before(
                                                 keys[entry], entry, keys[wanted], wanted);
                                         });
        index.insert(at, actor);
    }

    void reindex(std::size_t actor) {
        const auto at = std::find(index.begin(), index.end(), actor);
        if (at != index.end()) index.erase(at);
        insert(actor);
    }
};

// Cylinders and turned boxes spread over the area, with every 100th actor a brush mover.
Crowd crowd(std::size_t count) {
    support::BspBuilder b;
    b.add_solid_box({-64, -64, 0}, {64, 64, 16});
    b.model().first_flag = true;
    auto built = physics::BspCollision::from_model(b.take());
    if (!built) std::abort();
    const auto lift = std::make_shared<const physics::BspCollision>(std::move(*built));

    std::mt19937 random{11};
    std::uniform_real_distribution<float> along{0.0f, area};
    std::uniform_real_distribution<float> size{10.0f, 40.0f};
    std::uniform_real_distribution<float> turn{0.0f, 6.2831853f};
    Crowd out;
    for (std::size_t i = 0; i < count; ++i) {
        CollisionActor a{.actor_index = i,
                         .location = {along(random), along(random), 64.0f},
                         .collision_height = size(random),
                         .collision_radius = size(random),
                         .b_collide_actors = true,
                         .b_block_actors = true};
        if (i % 7 == 3) {
            const float r = turn(random);
            a.collide_type = physics::collide_turned_box;
            a.collision_width = size(random);
            a.rotation_axes = glm::mat3{glm::vec3{std::cos(r), std::sin(r), 0.0f},
                                        glm::vec3{-std::sin(r), std::cos(r), 0.0f},
                                        glm::vec3{0.0f, 0.0f, 1.0f}};
        }
        if (i % 100 == 50) a.brush = lift;
        out.actors.push_back(std::move(a));
    }
    out.keys.assign(count, 0.0f);
    std::vector<std::size_t> order(count);
    for (std::size_t i = 0; i < count; ++i) {
        order[i] = i;
        out.keys[i] = *physics::collision_index_key(out.actors[i]);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return physics::collision_index_before(out.keys[a], a, out.keys[b], b);
    });
    out.index = std::move(order);
    // More than any move meets, so that no move grows it after the warm-up.
    out.hits.reserve(256);
    return out;
}

struct Move {
    std::size_t actor;
    glm::vec3 delta;
};

std::vector<Move> moves(std::size_t actors, std::size_t count) {
    std::mt19937 random{5};
    std::uniform_int_distribution<std::size_t> who{0, actors - 1};
    std::uniform_real_distribution<float> step{-48.0f, 48.0f};
    std::vector<Move> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back({who(random), {step(random), step(random), 0}});
    return out;
}

// One move: candidates from the index prefix, a box test, the shape sweeps, the hit order, the
// first blocking hit, then the new location and the actor's new place in the index.
std::size_t move_one(Crowd& c, const Move& m) {
    CollisionActor& mover = c.actors[m.actor];
    glm::vec3 reach = physics::collision_actor_world_extents(mover);
    const glm::vec3 start = physics::collision_actor_centre(mover);
    const glm::vec3 low = glm::min(start, start + m.delta) - reach - 1.0f;
    const glm::vec3 high = glm::max(start, start + m.delta) + reach + 1.0f;
    const auto end = std::partition_point(c.index.begin(), c.index.end(),
                                          [&](std::size_t e) { return c.keys[e] <= high.x; });
    c.hits.clear();
    std::size_t tested = 0;
    for (auto it = c.index.begin(); it != end; ++it) {
        const std::size_t other = *it;
        if (other == m.actor) continue;
        const auto bounds = physics::collision_actor_world_bounds(c.actors[other]);
        if (!bounds) continue;
        const glm::vec3 omin = bounds->centre - bounds->half_extents;
        const glm::vec3 omax = bounds->centre + bounds->half_extents;
        if (omax.x < low.x || omax.y < low.y || omax.z < low.z || omin.y > high.y ||
            omin.z > high.z)
            continue;
        ++tested;
        const auto contact = physics::sweep_collision_actors(mover, c.actors[other], m.delta);
        if (!contact) continue;
        c.hits.push_back({.node = contact->node,
                          .actor = other,
                          .time = contact->time,
                          .normal = contact->normal,
                          .blocking = physics::collision_actors_block(mover, c.actors[other])});
    }
    physics::sort_actor_sweeps(c.hits);
    float time = 1.0f;
    for (const ActorSweep& hit : c.hits) {
        if (hit.blocking) {
            time = hit.time;
            break;
        }
    }
    mover.location += m.delta * time;
    // Keep the crowd inside the area.
    mover.location.x = std::clamp(mover.location.x, 0.0f, area);
    mover.location.y = std::clamp(mover.location.y, 0.0f, area);
    c.reindex(m.actor);
    return tested;
}

// Runs `step` once per iteration; reports its rate and the allocations per call. Answers the
// number of calls.
template <typename Step>
double run_counted(benchmark::State& state, const char* rate, const char* allocations,
                   Step&& step) {
    const std::uint64_t before = bench::allocation_count();
    std::uint64_t done = 0;
    for (auto _ : state) {
        step();
        ++done;
    }
    // Read before the counters are filled: adding them allocates too.
    const auto allocated = static_cast<double>(bench::allocation_count() - before);
    const auto n = static_cast<double>(done);
    state.counters[rate] = benchmark::Counter(n, benchmark::Counter::kIsRate);
    state.counters[allocations] = allocated / n;
    return n;
}

void BM_MoveCrowd(benchmark::State& state) {
    Crowd c = crowd(static_cast<std::size_t>(state.range(0)));
    const auto plan = moves(c.actors.size(), 4096);
    // Warm up: the hit list reaches its working capacity.
    for (const Move& m : plan) move_one(c, m);
    std::size_t next = 0, tested = 0;
    const double n = run_counted(state, "moves", "allocs_per_move", [&] {
        tested += move_one(c, plan[next]);
        next = (next + 1) % plan.size();
    });
    state.counters["shape_tests_per_move"] = static_cast<double>(tested) / n;
    // The floor: the same moves sweeping the mover against every actor, without the index.
    const auto brute = [&] {
        for (std::size_t i = 0; i < 256; ++i) {
            const Move& m = plan[i];
            for (const CollisionActor& other : c.actors)
                benchmark::DoNotOptimize(
                    physics::sweep_collision_actors(c.actors[m.actor], other, m.delta));
        }
    };
    Crowd copy = c;
    const auto indexed = [&] {
        for (std::size_t i = 0; i < 256; ++i) benchmark::DoNotOptimize(move_one(copy, plan[i]));
    };
    state.counters["x_floor"] = bench::median_ns(indexed, 5) / bench::median_ns(brute, 5);
}
BENCHMARK(BM_MoveCrowd)->Arg(1000)->Arg(3000);

// The placement search for actors dropped into the pillars and walls of a grid of rooms.
void BM_PlacementSearch(benchmark::State& state) {
    auto built = physics::BspCollision::from_model(support::room_grid(8, 8));
    if (!built) std::abort();
    const physics::BspCollision& level = *built;
    std::mt19937 random{3};
    std::uniform_real_distribution<float> along{0.0f, 8 * 256.0f};
    std::uniform_real_distribution<float> height{20.0f, 150.0f};
    std::vector<glm::vec3> targets;
    for (int i = 0; i < 1024; ++i)
        targets.push_back({along(random), along(random), height(random)});
    CollisionActor actor{.collision_height = 40, .collision_radius = 20};
    std::size_t next = 0, found = 0;
    const double n = run_counted(state, "searches", "allocs_per_search", [&] {
        found += physics::find_placement_location(level, actor, targets[next]).has_value();
        next = (next + 1) % targets.size();
    });
    state.counters["found"] = static_cast<double>(found) / n;
    // The floor: one overlap test per target, the first step of every search.
    const auto searches = [&] {
        for (const glm::vec3 t : targets)
            benchmark::DoNotOptimize(physics::find_placement_location(level, actor, t));
    };
    const auto overlaps = [&] {
        for (const glm::vec3 t : targets)
            benchmark::DoNotOptimize(level.overlaps_cylinder(t, 20, 40));
    };
    state.counters["x_floor"] = bench::median_ns(searches, 5) / bench::median_ns(overlaps, 5);
}
BENCHMARK(BM_PlacementSearch);

}  // namespace
}  // namespace quorvel
