/*
 * Replaces the program's global allocation functions so that every plain and nothrow `new` adds
 * one to a shared atomic counter, then runs batches of BSP, shape and collision-actor queries
 * through `allocations_of` and expects the counter not to move. Every `delete` form just calls
 * `free`, so releases are not counted, only requests. The nonzero `hits` totals show that the
 * measured queries really found something and did not just return early. The final
 * `clipped_surface_nodes` check shows the replaced operators are the ones in use.
 */
#include "physics/actor.h"
#include "physics/bsp.h"
#include "physics/collision_actor.h"
#include "physics/placement.h"
#include "support/bsp_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Counts the allocations of this test program while a query runs: queries must allocate
// nothing, so that the movement code can run many of them per frame.
namespace {
// Relaxed ordering is enough because only the total is read; the counter orders no other memory.
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    // `malloc(0)` may return null, which would look like a failure, so a zero-size request asks
    // for one byte and still gets a distinct pointer; a real failure throws as plain `new` must.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc{};
}
// The array form forwards to the counting scalar form, so one array allocation counts once.
void* operator new[](std::size_t size) { return operator new(size); }
// The standard library's temporary buffers (stable sorts) come from the nothrow forms.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Counted like the plain form, but a failed `malloc` comes back as null instead of throwing.
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
// Each release goes to `free` to match the `malloc` in both `new` forms; the sized forms ignore
// the size.
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace quorvel::physics {
namespace {

// The result is the difference of two loads around the call, so anything allocated during the call
// is included, whichever code asked for it.
template <typename Query>
long allocations_of(Query&& query) {
    const long before = allocations.load();
    query();
    return allocations.load() - before;
}

TEST(Queries, AllocateNothing) {
    const auto model = support::room_grid(6, 6);
    auto built = BspCollision::from_model(model);
    ASSERT_TRUE(built);
    const BspCollision& bsp = *built;
    const glm::vec3 a{-100, 200, 64};
    const glm::vec3 b{1700, 1500, 80};
    const glm::mat3 identity{1.0f};
    int hits = 0;
    // The model, the tree and the lambda are all set up before measuring starts, and capturing by
    // reference copies nothing. Each result is folded into `hits` so that no query can be dropped
    // as unused.
    const long counted = allocations_of([&] {
        hits += bsp.line_trace(a, b).has_value();
        hits += bsp.sweep_point(a, b).has_value();
        hits += bsp.sweep_aabb(a, b, {16, 16, 32}).has_value();
        hits += bsp.sweep_aabb(a, b, {0, 0, 0}).has_value();
        hits += bsp.sweep_shape(a, b, SweepShape::cylinder(16, 32)).has_value();
        hits += bsp.sweep_transformed_aabb(a, b, {8, 8, 8}, {10, 0, 0}, identity, {0, 0, 0},
                                           {1, 2, 1})
                    .has_value();
        hits += bsp.sweep_transformed_cylinder(a, b, {10, 0, 0}, identity, 16, 32, {0, 0, 0},
                                               {1, 1, 2})
                    .has_value();
        hits += bsp.overlaps_aabb({128, 128, 64}, {16, 16, 16});
        hits += bsp.overlaps_cylinder({300, 300, 100}, 16, 32);
        hits += bsp.overlaps_transformed_aabb(a, {4, 4, 4}, {0, 0, 0}, identity, {0, 0, 0},
                                              {1, 1, 1});
        hits += bsp.single_line_clear(a, b);
        hits += bsp.zone_at(a).has_value();
        hits += bsp.transformed_bounds({0, 0, 0}, identity, {0, 0, 0}, {1, 1, 1}).has_value();
        hits += sweep_cylinder(a, b, {500, 500, 64}, 32, 16, 32, 16).has_value();
        hits += sweep_box(a, b, {8, 8, 8}, {500, 500, 64}, {8, 8, 8}, identity).has_value();
    });
    EXPECT_EQ(counted, 0);
    EXPECT_GT(hits, 0);
    // The counter itself works: the surface query allocates its answer.
    const std::array<glm::vec3, 4> quad{glm::vec3{10, 10, 0}, glm::vec3{20, 10, 0},
                                        glm::vec3{20, 20, 0}, glm::vec3{10, 20, 0}};
    // The answer is a vector with one element, so this query must allocate; a count above zero
    // proves the counting `new` is active.
    EXPECT_GT(allocations_of([&] { EXPECT_EQ(bsp.clipped_surface_nodes(0, quad).size(), 1u); }),
              0);
}

TEST(Queries, CollisionActorQueriesAllocateNothing) {
    auto built = BspCollision::from_model(support::room_grid(3, 3));
    ASSERT_TRUE(built);
    // The level is moved into a shared pointer before measuring, so the brush the mover refers to
    // costs nothing inside the measured block.
    const auto level = std::make_shared<const BspCollision>(std::move(*built));
    const CollisionActor pawn{.location = {100, 100, 60},
                              .collision_height = 40,
                              .collision_radius = 20,
                              .b_collide_actors = true};
    CollisionActor crate = pawn;
    crate.location = {300, 100, 60};
    crate.collide_type = collide_turned_box;
    CollisionActor mover = pawn;
    mover.location = {0, 0, 0};
    mover.brush = level;
    // Filled outside the measured block with descending actor numbers and times cycling 0, 1, 2,
    // so sorting the first 20 has ties and real reordering to do.
    std::array<ActorSweep, 40> hits_list{};
    for (std::size_t i = 0; i < hits_list.size(); ++i)
        hits_list[i] = {.actor = 40 - i, .time = static_cast<float>(i % 3)};
    // `find_placement_location` takes `working`, a mutable copy made here, rather than the const
    // `pawn`.
    CollisionActor working = pawn;
    int hits = 0;
    const long counted = allocations_of([&] {
        hits += sweep_collision_actors(pawn, crate, {400, 0, 0}).has_value();
        hits += sweep_collision_actors(pawn, mover, {0, 400, 0}).has_value();
        hits += sweep_collision_actors(mover, pawn, {0, 400, 0}).has_value();
        hits += collision_actors_overlap(pawn, crate);
        hits += collision_actors_overlap(mover, pawn);
        hits += sphere_collision_actor_overlap({100, 100, 60}, crate, 300);
        hits += collision_actor_world_bounds(mover).has_value();
        hits += collision_index_key(crate).has_value();
        sort_actor_sweeps(std::span<ActorSweep>{hits_list}.first(20));
        hits += bsp_placement_blocked(*level, pawn);
        hits += find_placement_location(*level, working, {128, 128, 30}).has_value();
        hits += sweep_world_collision(*level, pawn, {600, 0, 0}).has_value();
    });
    EXPECT_EQ(counted, 0);
    EXPECT_GT(hits, 0);
}

}  // namespace
}  // namespace quorvel::physics
