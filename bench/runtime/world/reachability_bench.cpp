// Reachability at scale: one walking pawn asks whether it can reach each of 2,000 navigation
// points spread over a room of pillars, every point linked to the next by a path link.

#include <cstdlib>
#include <optional>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "runtime/world/script_runtime.h"
#include "support/bsp_fixtures.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ActorIndex;
using world::ScriptRuntime;
namespace type = support::type;

// Points take indices 0 to 1999, the pawn 2000 and LevelInfo 2001, which is why actor_handle_end
// ends at 2002.
constexpr ActorIndex points = 2000;
constexpr ActorIndex pawn = points;
constexpr ActorIndex level = points + 1;

// An 8 × 8 room grid (2,048 units square, a pillar in each cell) with 2,000 navigation
// points 40 units apart in 50 columns, some inside pillars, and the pawn in the middle.
struct NavigationRoom {
    NavigationRoom() {
        classes.declare_physics();
        // These properties are declared on the engine classes before the folder writes the
        // packages.
        classes.actor().property("bCollideWhenPlacing", type::bool_());
        classes.pawn()
            .property("bCanSwim", type::bool_())
            .property("ReducedDamageType", type::name());
        game.class_("Walker", "Engine.Pawn");
        game.class_("Node", "Engine.NavigationPoint")
            .property("Paths", type::array(type::int_()))
            .property("PrunedPaths", type::array(type::int_()))
            .property("bPlayerOnly", type::bool_());
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        walker = find("Game.Walker");
        const auto node = find("Game.Node");
        // The LevelInfo is seated and named the level before any point or the pawn.
        enroll(level, find("Engine.LevelInfo"));
        world->level_info = level;
        for (ActorIndex actor = 0; actor < points; ++actor) {
            enroll(actor, node);
            // Column actor % 50, row actor / 50: actor 123 lies in column 23, row 2, at (944,
            // 104); the 40 rows reach y = 1584.
            const float x = 24.0f + static_cast<float>(actor % 50) * 40.0f;
            const float y = 24.0f + static_cast<float>(actor / 50) * 40.0f;
            set(node, actor, "Location", Value::vector(x, y, 40));
            // Each point's Paths holds its own index, the same index its reach spec receives
            // below.
            world::StoredArray links{world::StoredValue{Value::integer(
                static_cast<std::int32_t>(actor))}};
            if (!world->set_actor_stored(node, world->actor_properties.at(actor), "Paths",
                                         world::StoredValue{std::move(links)}))
                std::abort();
            // Each spec runs from a point to the next, the last wrapping to point 0, so the 2,000
            // specs form one ring.
            world->reach_specs.push_back(world::NavigationReachSpec{
                .index = actor,
                .start = world->actor_ids.at(actor),
                .end = world::runtime_actor_id((actor + 1) % points),
                .collision_radius = 40,
                .collision_height = 60});
        }
        // The pawn stands at (1024, 1152, 40) with radius 20 and height 40; the floor below sweeps
        // that same box.
        enroll(pawn, walker);
        set(walker, pawn, "Location", Value::vector(1024, 1024 + 128, 40));
        set(walker, pawn, "CollisionRadius", Value::floating(20));
        set(walker, pawn, "CollisionHeight", Value::floating(40));
        set(walker, pawn, "bCollideActors", Value::boolean(true));
        set(walker, pawn, "bCollideWorld", Value::boolean(true));
        set(walker, pawn, "Physics", Value::byte(1));
        set(walker, pawn, "BaseEyeHeight", Value::floating(30));
        world->actor_handle_end = level + 1;
        // An 8 × 8 grid model; setup aborts if it fails to build, and the world shares it
        // read-only.
        auto model = physics::BspCollision::from_model(support::room_grid(8, 8));
        if (!model) std::abort();
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*model));
    }

    world::ResolvedObject find(std::string_view path) {
        return **world->store.find_object(path, "Class");
    }

    // Seats an actor as registration does, its object handle made.
    void enroll(ActorIndex actor, const world::ResolvedObject& class_object) {
        const auto id = world::runtime_actor_id(actor);
        world->actor_ids[actor] = id;
        world->actor_handles[id] = actor;
        world->actor_classes[actor] = world::object_id(class_object);
        world->actor_properties[actor] = *world->load_class_defaults(class_object);
        if (!world->object_handle(id)) std::abort();
    }

    void set(const world::ResolvedObject& k, ActorIndex actor, std::string_view name,
             const Value& value) {
        if (!world->set_actor_value(k, world->actor_properties.at(actor), name, value))
            std::abort();
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    world::ResolvedObject walker;
};

void BM_ActorReachableOverNavigationPoints(benchmark::State& state) {
    NavigationRoom room;
    auto& world = *room.world;
    // The pawn's map is taken out of the table for the timed calls and passed in directly, then
    // put back once measuring ends.
    auto held = world.actor_properties.extract(pawn);
    std::int64_t reachable = 0;
    const auto ask_all = [&] {
        // Reset each pass, so the reported count is that of the last pass.
        reachable = 0;
        for (ActorIndex point = 0; point < points; ++point) {
            const auto answer = world.actor_reachable(pawn, room.walker, held.mapped(), point);
            if (!answer) std::abort();
            reachable += *answer ? 1 : 0;
        }
    };
    // Untimed, so the loop measures warm lookups.
    ask_all();  // warm-up: lookups, the collision cache, spare lists
    for (auto _ : state) ask_all();
    // The floor: one level sweep of the pawn's box from where it stands to each point.
    const glm::vec3 start{1024, 1024 + 128, 40};
    // Each point's goal repeats the placement formula above, and the half extents (20, 20, 40)
    // match the pawn's radius and height.
    state.counters["x_floor"] = bench::median_ns(ask_all) / bench::median_ns([&] {
        for (ActorIndex point = 0; point < points; ++point) {
            const glm::vec3 goal{24.0f + static_cast<float>(point % 50) * 40.0f,
                                 24.0f + static_cast<float>(point / 50) * 40.0f, 40.0f};
            benchmark::DoNotOptimize(
                world.collision->sweep_aabb(start, goal, glm::vec3{20, 20, 40}));
        }
    });
    // The world holds the pawn's map again from here on.
    world.actor_properties.insert(std::move(held));
    state.counters["reachable"] = static_cast<double>(reachable);
    // Each iteration asks about all 2,000 points.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(points));
}
BENCHMARK(BM_ActorReachableOverNavigationPoints)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
