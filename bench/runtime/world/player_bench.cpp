// What the game shell asks of the world every frame for the player and the particles: the
// UI snapshot of a pawn with its counters, 30 wizard cards and a counting-down HUD with a
// warning; 100 particle emitters gathered over 16 steps with 8 winds; and the wind summed
// at 20,000 particle positions, with half the sources traced against the level's walls.

#include <cstdint>
#include <optional>
#include <random>
#include <stdexcept>
#include <vector>

#include <benchmark/benchmark.h>

#include "allocation_counter.h"
#include "bench_util.h"
#include "physics/bsp.h"
#include "runtime/world/script_runtime.h"
#include "support/bsp_fixtures.h"
#include "support/world_kit.h"

namespace quorvel {
namespace {

using runtime::Value;
using runtime::ValueStruct;
using world::ScriptRuntime;
using world::StoredValue;

// A fresh world per benchmark, with the player UI and particle classes in Game and a LevelInfo at
// actor 0 named as the level.
struct PlayerWorld {
    PlayerWorld() {
        support::declare_player_ui_classes(game);
        support::declare_particle_classes(game);
        folder.engine(classes).package(game);
        world.emplace(ScriptRuntime::with_packages(bench::must(folder.store())));
        place(0, "Engine.LevelInfo");
        world->level_info = 0;
    }

    // Seats an actor as registration does: its id in both directions, its class, a copy of the
    // class defaults, and actor_handle_end raised to cover it, so placing actor 3 after actor 0
    // leaves the end at least 4.
    void place(std::size_t actor, std::string_view class_path) {
        const auto class_object = **world->store.find_object(class_path, "Class");
        const auto id = world::runtime_actor_id(actor);
        world->actor_ids[actor] = id;
        world->actor_handles[id] = actor;
        world->actor_classes[actor] = world::object_id(class_object);
        world->actor_properties[actor] = bench::must(world->load_class_defaults(class_object));
        world->actor_handle_end = std::max(world->actor_handle_end, actor + 1);
    }
    // Finds the property's slot through the actor's own class and writes the value into the
    // actor's map; an undeclared name throws, so a misspelt name stops setup instead of being
    // dropped.
    void set(std::size_t actor, std::string_view name, StoredValue value) {
        const auto class_object = bench::must(world->resolve_object(world->actor_classes.at(actor)));
        const auto property = bench::must(world->find_property(class_object, name));
        if (!property) throw std::runtime_error(std::string{name} + " is not declared");
        world->actor_properties.at(actor)[*property] = std::move(value);
    }
    // An object value holding the actor's runtime id, used to link hero to HUD and HUD to popup.
    StoredValue reference(std::size_t actor) {
        return StoredValue::object(world->actor_ids.at(actor));
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
};

void BM_PlayerUiState(benchmark::State& state) {
    PlayerWorld w;
    w.place(1, "Game.Hero");
    w.world->player_pawn = 1;
    w.set(1, "lifePotions", Value::floating(3));
    w.set(1, "MaxLifePotions", Value::floating(4));
    world::StoredArray cards;
    // Every third card, IDs 0, 3, …, 27, has bHasCard false: 10 without, 20 with.
    for (int i = 0; i < 30; ++i)
        cards.push_back(Value::structure(
            ValueStruct{{"bHasCard", Value::boolean(i % 3 != 0)}, {"ID", Value::integer(i)}}));
    w.set(1, "WizardCards", std::move(cards));
    w.set(1, "numBeans", Value::integer(120));
    w.place(2, "Game.MyHud");
    w.place(3, "Game.baseWarning");
    // The snapshot follows this chain: the hero's myHUD is actor 2, whose curPopup is actor 3 with
    // the warning text.
    w.set(1, "myHUD", w.reference(2));
    w.set(2, "bCountingDown", Value::boolean(true));
    w.set(2, "fCountdownTime", Value::floating(30));
    w.set(2, "fStartCountdown", Value::floating(60));
    w.set(2, "curPopup", w.reference(3));
    w.set(3, "DisplayText", Value::string("Look out"));

    std::uint64_t allocations = 0;
    for (auto _ : state) {
        // Allocations are counted only around each snapshot call and averaged over the iterations.
        const std::uint64_t before = bench::allocation_count();
        benchmark::DoNotOptimize(bench::must(w.world->player_ui_state()));
        allocations += bench::allocation_count() - before;
    }
    state.counters["allocs_per_frame"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PlayerUiState)->Unit(benchmark::kMicrosecond);

// Eight winds: four directional and four point sources, radius 200, half of them permeating.
std::vector<world::ParticleWind> eight_winds() {
    std::vector<world::ParticleWind> winds;
    for (std::uint8_t i = 0; i < 8; ++i) {
        world::ParticleWind wind;
        // x runs from -300 to 260 in steps of 80; even winds stand at y -150 and odd ones at y
        // 150, all at height 64.
        wind.location = {-300.0f + 80.0f * i, (i % 2 ? 150.0f : -150.0f), 64};
        wind.direction = i % 2 ? runtime::Vector{0, 1, 0} : runtime::Vector{1, 0, 0};
        wind.fluctuation = {0.2f, 0.1f, 0};
        wind.speed = 40;
        wind.radius = 200;
        wind.radius_inner = 64;
        // The first four winds have source 1 and the last four source 0.
        wind.source = i < 4 ? 1 : 0;
        // The even winds permeate, so the four odd ones are traced against walls when collision is
        // given.
        wind.permeating = i % 2 == 0;
        // Actors 10 to 17, one per wind.
        wind.actor = 10 + i;
        winds.push_back(wind);
    }
    return winds;
}

void BM_ParticleEmitters16Steps(benchmark::State& state) {
    PlayerWorld w;
    // Actors 1 to 8 become wind actors and 9 to 108 particle actors; both sets must be filled for
    // the emitters to be gathered.
    std::size_t actor = 1;
    for (int i = 0; i < 8; ++i, ++actor) {
        w.place(actor, "Game.Breeze");
        w.world->wind_actors.insert(actor);
        w.set(actor, "WindSpeed", Value::floating(40));
        w.set(actor, "WindRadius", Value::byte(200));
        // WindSource alternates 0 and 1 across the eight breezes.
        w.set(actor, "WindSource", Value::byte(static_cast<std::uint8_t>(i % 2)));
    }
    const auto color = Value::structure(ValueStruct{
        {"R", Value::byte(255)}, {"G", Value::byte(128)}, {"B", Value::byte(0)},
        {"A", Value::byte(255)}});
    for (int i = 0; i < 100; ++i, ++actor) {
        w.place(actor, "Game.Fx");
        w.world->particle_actors.insert(actor);
        w.set(actor, "ParticlesMax", Value::integer(64));
        // The start colour sits in a structure's Base field.
        w.set(actor, "ColorStart", Value::structure(ValueStruct{{"Base", color}}));
        w.set(actor, "Damping", Value::floating(0.5f));
        w.set(actor, "WindModifier", Value::floating(1));
    }
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench::allocation_count();
        // Sixteen gathers per iteration over 100 emitters: 3,200 allocations in one iteration
        // would give an allocs_per_emitter_step of 2.
        for (int step = 0; step < 16; ++step) {
            const auto emitters = bench::must(w.world->particle_emitters());
            benchmark::DoNotOptimize(emitters.data());
        }
        allocations += bench::allocation_count() - before;
    }
    state.counters["allocs_per_emitter_step"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * 16 * 100);
    state.SetItemsProcessed(state.iterations() * 16 * 100);
}
BENCHMARK(BM_ParticleEmitters16Steps)->Unit(benchmark::kMillisecond);

// The wind at 20,000 particles inside the pillar room; the non-permeating sources trace
// a line to each particle in range.
void BM_WindTotalAt(benchmark::State& state) {
    // Argument 0 passes no collision to total_at; 1 passes the room's BSP, so only then are lines
    // traced.
    const bool walls = state.range(0) != 0;
    const auto collision = bench::must(physics::BspCollision::from_model(support::room_with_pillar()));
    const auto winds = eight_winds();
    std::mt19937 random{7};
    // Seed 7 gives the same 20,000 positions each run, x and y in [-480, 480], height in [8, 240].
    std::uniform_real_distribution<float> across{-480, 480};
    std::uniform_real_distribution<float> up{8, 240};
    std::vector<runtime::Vector> particles(20'000);
    for (auto& p : particles) p = {across(random), across(random), up(random)};

    std::uint64_t allocations = 0;
    for (auto _ : state) {
        const std::uint64_t before = bench::allocation_count();
        // Every result feeds the sum, which goes to DoNotOptimize, so no total_at call can be
        // dropped.
        runtime::Vector sum{};
        for (const auto& p : particles) {
            const auto wind = world::ParticleWind::total_at(winds, walls ? &collision : nullptr, p);
            sum = {sum.x + wind.x, sum.y + wind.y, sum.z + wind.z};
        }
        benchmark::DoNotOptimize(sum);
        allocations += bench::allocation_count() - before;
    }
    // The count covers all 20,000 positions of one iteration.
    state.counters["allocs"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(particles.size()));
}
BENCHMARK(BM_WindTotalAt)->ArgName("walls")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvel
