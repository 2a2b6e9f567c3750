// The walking mode at scale: a room of 100 walking pawns, each stepping once per world tick
// over a floor with a step and a platform, sliding along walls and each other.

#include <cmath>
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

constexpr ActorIndex pawns = 100;
constexpr ActorIndex level = pawns;
constexpr float frame = 1.0f / 60.0f;

// 100 pawns on a 10 × 10 grid in the stepped room, walking, with the LevelInfo as their zone.
struct WalkingRoom {
    WalkingRoom() {
        classes.declare_physics();
        game.class_("Walker", "Engine.Pawn");
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(*folder.store()));
        walker = **world->store.find_object("Game.Walker", "Class");
        const auto level_class = **world->store.find_object("Engine.LevelInfo", "Class");
        const auto register_actor = [&](ActorIndex actor, const world::ResolvedObject& k) {
            const auto id = world::runtime_actor_id(actor);
            world->actor_ids[actor] = id;
            world->actor_handles[id] = actor;
            world->actor_classes[actor] = world::object_id(k);
            world->actor_properties[actor] = *world->load_class_defaults(k);
        };
        register_actor(level, level_class);
        world->level_info = level;
        const auto defaults = *world->load_class_defaults(walker);
        for (ActorIndex actor = 0; actor < pawns; ++actor) {
            register_actor(actor, walker);
            auto& map = world->actor_properties[actor];
            const float x = -440.0f + static_cast<float>(actor % 10) * 96.0f;
            const float y = -440.0f + static_cast<float>(actor / 10) * 96.0f;
            // On the platform, the step or the floor, 2 units above it.
            const float floor = x <= -256.0f ? 64.0f : x >= 128.0f ? 16.0f : 0.0f;
            set(map, "Location", Value::vector(x, y, floor + 42.0f));
            set(map, "CollisionRadius", Value::floating(20));
            set(map, "CollisionHeight", Value::floating(40));
            set(map, "bCollideActors", Value::boolean(true));
            set(map, "bCollideWorld", Value::boolean(true));
            set(map, "bBlockActors", Value::boolean(true));
            set(map, "Physics", Value::byte(1));
            set(map, "GroundSpeed", Value::floating(300));
            set(map, "AccelRate", Value::floating(2000));
            if (!world->set_actor_stored(walker, map, "Level",
                                         world::StoredValue::object(world->actor_ids.at(level))))
                std::abort();
        }
        world->actor_handle_end = pawns + 1;
        auto model = physics::BspCollision::from_model(support::stepped_room());
        if (!model) std::abort();
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*model));
    }

    void set(world::PropertyMap& map, std::string_view name, const Value& value) {
        if (!world->set_actor_value(walker, map, name, value)) std::abort();
    }

    // Every pawn heads a way of its own that turns each second.
    void steer(std::int64_t tick) {
        for (ActorIndex actor = 0; actor < pawns; ++actor) {
            const float angle = static_cast<float>(actor * 37 + tick / 60) * 0.7f;
            set(world->actor_properties.at(actor), "Acceleration",
                Value::vector(2000.0f * std::cos(angle), 2000.0f * std::sin(angle), 0));
        }
    }

    // One world tick's physics for every pawn.
    void step(world::ActorActions& actions) {
        world->simulated_actors.clear();
        actions.clear();
        for (ActorIndex actor = 0; actor < pawns; ++actor)
            if (!world->tick_actor_physics_by_id(actor, actions, frame)) std::abort();
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    world::ResolvedObject walker;
};

void BM_WalkingPawnRoom(benchmark::State& state) {
    WalkingRoom room;
    world::ActorActions actions;
    std::int64_t tick = 0;
    for (; tick < 60; ++tick) {  // warm-up: the cache, spare lists, settled pawns
        room.steer(tick);
        room.step(actions);
    }
    for (auto _ : state) {
        if (tick % 60 == 0) room.steer(tick);
        room.step(actions);
        ++tick;
    }
    for (const auto& action : actions)
        if (action.get_if<world::ActorAction::ScriptDiagnostic>()) std::abort();
    // The floor: one plain move of each pawn, the least a walking step does.
    auto& world = *room.world;
    const auto moves = [&] {
        actions.clear();
        for (ActorIndex actor = 0; actor < pawns; ++actor) {
            auto held = world.actor_properties.extract(actor);
            benchmark::DoNotOptimize(world.try_move_actor_inner(
                actor, room.walker, {0.5f, 0, 0}, std::nullopt, false, held.mapped(), &actions));
            world.actor_properties.insert(std::move(held));
        }
    };
    state.counters["x_floor"] = bench::median_ns([&] { room.step(actions); }) /
                                bench::median_ns(moves);
    state.counters["room_steps_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(pawns));
}
BENCHMARK(BM_WalkingPawnRoom);

}  // namespace
}  // namespace quorvel
