// Keyframed movers gliding back and forth in a room: physics steps per second of a room of
// 20 movers, each carrying a rider.

#include <memory>
#include <optional>

#include <benchmark/benchmark.h>

#include "bench_util.h"
#include "physics/bsp.h"
#include "runtime/world/script_runtime.h"
#include "support/bsp_fixtures.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using world::ActorIndex;
using world::ScriptRuntime;

// Movers take indices 0..19 and their riders 20..39.
constexpr std::size_t mover_count = 20;

// Movers 0..19 on a grid in the box room, each gliding 100 units along x in one second, with
// a ball riding on it (actors 20..39).
struct MoverRoom {
    MoverRoom() {
        const auto vector = support::type::struct_("Core.Object.Vector");
        const auto rotator = support::type::struct_("Core.Object.Rotator");
        // Lift declares the key, base and interpolation properties the mover glide reads, with
        // eight keys for positions and rotations.
        game.class_("Lift", "Engine.Mover")
            .property("OldLocation", vector)
            .property("KeyPos", vector, {.dimension = 8})
            .property("KeyRot", rotator, {.dimension = 8})
            .property("KeyNum", support::type::byte_())
            .property("BasePos", vector)
            .property("BaseRot", rotator)
            .property("OldPos", vector)
            .property("OldRot", rotator)
            .property("PhysAlpha", support::type::float_())
            .property("PhysRate", support::type::float_())
            .property("MoverGlideType", support::type::byte_())
            .property("bInterpolating", support::type::bool_());
        game.class_("Rider", "Engine.Actor");
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        // The result of from_model is dereferenced unchecked; every move and physics tick then
        // runs against this box room.
        world->collision = std::make_shared<const physics::BspCollision>(
            *physics::BspCollision::from_model(support::box_room()));
        lift = **world->store.find_object("Game.Lift", "Class");
        rider = **world->store.find_object("Game.Rider", "Class");
        for (ActorIndex i = 0; i < mover_count; ++i) {
            // The movers sit five per row, 180 apart in x from -400 and 150 apart in y from -300:
            // mover 7 sits at (-40, -150, 100).
            const float x = -400.0f + static_cast<float>(i % 5) * 180.0f;
            const float y = -300.0f + static_cast<float>(i / 5) * 150.0f;
            add(i, lift, {x, y, 100});
            auto& map = world->actor_properties.at(i);
            // Key 1 is (100, 0, 0) and the other seven keys stay at the origin; rearm only
            // alternates keys 0 and 1.
            world::StoredArray keys(8, world::StoredValue{Value::vector(0, 0, 0)});
            keys[1] = world::StoredValue{Value::vector(100, 0, 0)};
            if (!world->set_actor_stored(lift, map, "KeyPos", std::move(keys))) std::abort();
            set(lift, map, "Physics", Value::byte(9));
            set(lift, map, "KeyNum", Value::byte(1));
            set(lift, map, "BasePos", Value::vector(x, y, 100));
            set(lift, map, "OldPos", Value::vector(x, y, 100));
            set(lift, map, "PhysRate", Value::floating(1));
            set(lift, map, "bInterpolating", Value::boolean(true));
            // The rider for mover i is actor i + 20, 25 units above it.
            add(i + mover_count, rider, {x, y, 125});
            // The rider's map is taken out for the call and put back afterwards; extract moves the
            // map out through a node handle without copying it.
            auto held = world->actor_properties.extract(i + mover_count);
            world::ActorActions actions;
            // This makes the mover the rider's base by its id; the actions it produces are
            // dropped.
            if (!world->set_actor_base(i + mover_count, rider, held.mapped(),
                                       world->actor_ids.at(i), actions))
                std::abort();
            world->actor_properties.insert(std::move(held));
        }
        // The collision-actor cache is built once, after all 40 actors exist.
        auto first = world->actor_properties.extract(0);
        if (!world->ensure_collision_actors(0, first.mapped())) std::abort();
        world->actor_properties.insert(std::move(first));
    }

    void add(ActorIndex actor, const world::ResolvedObject& class_object,
             runtime::Vector location) {
        const auto id = world::runtime_actor_id(actor);
        world->actor_ids[actor] = id;
        world->actor_handles[id] = actor;
        world->actor_classes[actor] = world::object_id(class_object);
        // The class defaults are copied into the actor's map, then location and a collision
        // cylinder of radius and height 10 are set.
        auto& map = world->actor_properties[actor] = *world->load_class_defaults(class_object);
        set(class_object, map, "Location", Value::vector(location.x, location.y, location.z));
        set(class_object, map, "CollisionRadius", Value::floating(10));
        set(class_object, map, "CollisionHeight", Value::floating(10));
        set(class_object, map, "bCollideActors", Value::boolean(true));
        // Movers and riders are added interleaved, so the maximum keeps the end past the highest
        // index: after mover 0 and rider 20 it is 21, and after mover 1 and rider 21 it is 22.
        world->actor_handle_end = std::max(world->actor_handle_end, actor + 1);
    }

    void set(const world::ResolvedObject& class_object, world::PropertyMap& map,
             std::string_view name, const Value& value) {
        if (!world->set_actor_value(class_object, map, name, value)) std::abort();
    }

    // A mover at the end of its glide turns round: the other key, from where it stands.
    void rearm(ActorIndex i) {
        auto& map = world->actor_properties.at(i);
        // A mover still interpolating is left alone, so this acts only once a glide has ended.
        if (*world->actor_bool(lift, map, "bInterpolating")) return;
        const auto key = *world->actor_byte(lift, map, "KeyNum");
        set(lift, map, "KeyNum", Value::byte(key == 1 ? 0 : 1));
        // The new glide starts from the current location, with PhysAlpha reset to 0.
        const auto at = *world->actor_vector(lift, map, "Location");
        set(lift, map, "OldPos", Value::vector(at.x, at.y, at.z));
        set(lift, map, "PhysAlpha", Value::floating(0));
        set(lift, map, "bInterpolating", Value::boolean(true));
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    world::ResolvedObject lift;
    world::ResolvedObject rider;
};

void BM_MoverRoom(benchmark::State& state) {
    MoverRoom room;
    auto& world = *room.world;
    world::ActorActions actions;
    // Each step clears the simulated set and actions, rearms any finished mover, then ticks every
    // mover's physics by 1/60 s.
    const auto step = [&] {
        world.simulated_actors.clear();
        actions.clear();
        for (ActorIndex i = 0; i < mover_count; ++i) {
            room.rearm(i);
            if (!world.tick_actor_physics_by_id(i, actions, 1.0f / 60.0f)) std::abort();
        }
    };
    // Sixty warm-up steps of 1/60 s each span one second of simulated time before the timed steps.
    for (int i = 0; i < 60; ++i) step();  // warm-up
    for (auto _ : state) step();
    // The floor: the same movers' raw actor moves, one per slice, without the glide.
    state.counters["x_floor"] = bench::median_ns(step) / bench::median_ns([&] {
        for (ActorIndex i = 0; i < mover_count; ++i) {
            auto held = world.actor_properties.extract(i);
            actions.clear();
            benchmark::DoNotOptimize(world.try_move_actor_inner(
                i, room.lift, {0.5f, 0, 0}, std::nullopt, false, held.mapped(), &actions));
            world.actor_properties.insert(std::move(held));
        }
    });
    state.counters["movers"] = mover_count;
    // One item is one step of the whole room of 20 movers.
    state.SetItemsProcessed(state.iterations());  // room steps
}
BENCHMARK(BM_MoverRoom);

}  // namespace
}  // namespace quorvel
