/*
 * Checks how ScriptRuntime finds functions, states and state labels along a class chain, and how
 * it keeps per-actor state bookkeeping. Function lookups prefer a function of the actor's current
 * state anywhere in the chain over class functions. Names match without regard to case. A walk
 * longer than 64 classes fails with CallDepth, and failed walks leave function_lookups unchanged.
 * set_actor_state resets the tick registration, tick_failed, pending_latent, the state frame and
 * the state change count together. Disabled events are keyed by actor and state name. LookupWorld
 * prints each found export as "Outer.Name" so results compare as strings.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"

namespace quorvel::world {
namespace {

using support::FunctionOptions;
using support::ScriptPackage;
using support::StateOptions;
using testing::find;
using testing::ok;
using testing::open_world;

// A state flag that find_state(..., "auto") looks for, as the StateLookup test shows.
constexpr std::uint32_t auto_state = 0x2;

// State code that stops at each of its labels, then its label table.
support::ScriptCode labelled_code(ScriptPackage& package,
                                  std::initializer_list<std::string_view> labels) {
    // Each label is placed before its own Stop, so the k-th label sits at offset k. The second
    // label is at 1.
    auto code = package.assembler();
    std::vector<std::pair<std::string_view, support::CodeLabel>> table;
    for (const auto label : labels) {
        table.emplace_back(label, code.label());
        code.place(table.back().second).stop();
    }
    // The label table lists the labels in order, for the one- and two-label cases these tests use.
    if (table.size() == 1) code.label_table({table[0]});
    if (table.size() == 2) code.label_table({table[0], table[1]});
    return code.finish();
}

// A Game world whose tests name the exports lookups find as "Outer.Name".
struct LookupWorld : testing::GameWorld {
    using GameWorld::GameWorld;

    std::string name_of(const std::optional<ResolvedObject>& found) {
        if (!found) return "none";
        const auto& summary = found->package->summary;
        const auto& entry = summary.exports[found->export_index];
        // The outer name comes from the export's package reference; with none it prints as empty.
        // A missing result prints "none".
        const auto outer = summary.object_name(entry.package).value_or("");
        return fmt::format("{}.{}", outer, summary.export_name(entry));
    }
};

TEST(FunctionLookup, StateFunctionsAnywhereInTheChainWin) {
    LookupWorld w{[](ScriptPackage& game) {
        game.class_("Guard", "Engine.Pawn").function("Greet").state("Idle").function("Touch");
        game.class_("Captain", "Guard").function("Touch").function("greet");
    }};
    auto& world = *w.world;
    const auto captain = w.class_("Captain");
    // With no state set, Captain's own Touch is found.
    EXPECT_EQ(w.name_of(ok(world.find_actor_function(1, captain, "Touch"))), "Captain.Touch");
    // The state name is stored in lower case; the lookup below still finds Idle.
    world.actor_states[1] = "idle";
    // Idle is declared in Guard, yet its Touch wins over Captain's more derived class function.
    EXPECT_EQ(w.name_of(ok(world.find_actor_function(1, captain, "touch"))), "Idle.Touch");
    // Captain's lower-case "greet" overrides Guard's Greet, because function names match without
    // regard to case.
    EXPECT_EQ(w.name_of(ok(world.find_actor_function(1, captain, "Greet"))), "Captain.greet");
    EXPECT_EQ(w.name_of(ok(world.find_function(w.class_("Guard"), "GREET"))), "Guard.Greet");

    // A miss returns an empty result, not an error.
    EXPECT_EQ(w.name_of(ok(world.find_function(captain, "Vanish"))), "none");
    const auto cached = world.function_lookups.size();
    EXPECT_EQ(w.name_of(ok(world.find_function(captain, "VANISH"))), "none");
    // Repeating the miss in another case adds no cache entry, so cached lookups are keyed without
    // regard to case.
    EXPECT_EQ(world.function_lookups.size(), cached);
}

TEST(FunctionLookup, Walks64ClassesAndCachesNothingBeyond) {
    LookupWorld w{[](ScriptPackage& game) {
        game.class_("C0").function("Root");
        // Builds a chain of 65 classes, C0 through C64, each the parent of the next.
        for (int i = 1; i < 65; ++i) game.class_(fmt::format("C{}", i), fmt::format("C{}", i - 1));
    }};
    auto& world = *w.world;
    // From C63 the walk visits 64 classes, C63 down to C0, which is still within the limit.
    EXPECT_EQ(w.name_of(ok(world.find_function(w.class_("C63"), "Root"))), "C0.Root");
    const auto cached = world.function_lookups.size();
    // From C64 the walk would need a 65th class and fails.
    const auto too_deep = world.find_function(w.class_("C64"), "Root");
    ASSERT_FALSE(too_deep);
    EXPECT_TRUE(too_deep.error().is<dispatch::CallDepth>());
    // The third argument is a starting depth. Starting at 64 fails even on C0, which declares Root
    // itself.
    EXPECT_TRUE(world.find_function(w.class_("C0"), "Root", 64).error().is<dispatch::CallDepth>());
    // Neither failed walk added a cache entry.
    EXPECT_EQ(world.function_lookups.size(), cached);
}

TEST(StateLookup, FindsNamedAutoAndLabelledStates) {
    LookupWorld w{[](ScriptPackage& game) {
        auto& base = game.class_("Guard", "Engine.Pawn");
        base.state("Patrol", {.code = labelled_code(game, {"Begin", "Turn"})});
        base.state("Sleeping", {.flags = auto_state});
        auto& captain = game.class_("Captain", "Guard");
        captain.state("Patrol", {.code = labelled_code(game, {"Begin"})});
        captain.state("Watching", {.flags = auto_state});
        // The End label is placed after the last instruction, so it points past the end of the
        // code.
        captain.state("Broken", {.code = [&] {
            auto code = game.assembler();
            const auto end = code.label();
            code.label_table({{"End", end}});
            code.place(end);
            return code.finish();
        }()});
    }};
    auto& world = *w.world;
    const auto captain = w.class_("Captain");
    // The auto state is searched from the given class up. Captain's Watching wins over Guard's
    // Sleeping, and the name "AUTO" matches without regard to case.
    EXPECT_EQ(w.name_of(ok(world.find_state(captain, "AUTO"))), "Captain.Watching");
    EXPECT_EQ(w.name_of(ok(world.find_state(w.class_("Guard"), "auto"))), "Guard.Sleeping");
    EXPECT_EQ(w.name_of(ok(world.find_state(captain, "patrol"))), "Captain.Patrol");
    EXPECT_EQ(w.name_of(ok(world.find_state(captain, "Nowhere"))), "none");

    const auto own = ok(world.find_state_label(captain, "Patrol", "begin"));
    ASSERT_TRUE(own);
    EXPECT_EQ(w.name_of(own->state), "Captain.Patrol");
    EXPECT_EQ(own->offset, 0u);
    // Captain's Patrol has no Turn label, so the search falls through to Guard's Patrol of the
    // same name. It returns that state and its offset.
    const auto inherited = ok(world.find_state_label(captain, "Patrol", "Turn"));
    ASSERT_TRUE(inherited);
    EXPECT_EQ(w.name_of(inherited->state), "Guard.Patrol");
    EXPECT_EQ(inherited->offset, 1u);  // after the first label's Stop
    // A label named None finds nothing; the result is empty, not an error.
    EXPECT_EQ(ok(world.find_state_label(captain, "Patrol", "None")), std::nullopt);

    // A label pointing past the end of the code is an error, not a miss.
    const auto past_end = world.find_state_label(captain, "Broken", "End");
    ASSERT_FALSE(past_end);
    EXPECT_TRUE(past_end.error().is<dispatch::InvalidStateLabel>()) << past_end.error().message();
}

TEST(States, TickFollowsTheIgnoreMaskAndWaitingStatesRunNothing) {
    const auto tick_bit = std::uint64_t{1} << 36;
    LookupWorld w{[&](ScriptPackage& game) {
        auto& guard = game.class_("Guard", "Engine.Pawn").function("Tick");
        // A clear bit in ignore_mask marks that event ignored. Here only bit 36, which is tick's,
        // is clear.
        guard.state("Frozen", {.code = labelled_code(game, {"Begin"}), .ignore_mask = ~tick_bit});
        guard.state("Dozing");  // no code, so no Begin label
    }};
    auto& world = *w.world;
    const auto guard = w.class_("Guard");
    // Guard declares Tick, so actor 4 is registered in tick_functions.
    ASSERT_TRUE(world.refresh_tick_actor(4, guard));
    EXPECT_TRUE(world.tick_functions.contains(4));

    // Seeds a tick failure and a pending Sleep so the state change can be seen clearing both.
    world.tick_failed.insert(4);
    world.pending_latent = LatentAction{LatentAction::Sleep{1}};
    const auto frozen = ok(world.find_state(guard, "Frozen"));
    ASSERT_TRUE(world.set_actor_state(4, guard, frozen, "None"));
    EXPECT_EQ(world.actor_states.at(4), "Frozen");
    // Frozen ignores tick, so entering it drops the tick registration.
    EXPECT_FALSE(world.tick_functions.contains(4));
    EXPECT_FALSE(world.tick_failed.contains(4));
    EXPECT_FALSE(world.pending_latent);
    EXPECT_EQ(world.state_changes.at(4), 1u);
    EXPECT_TRUE(world.state_frames.at(4).latent.is<LatentAction::None>());
    EXPECT_EQ(ok(world.state_ignores_event(4, guard, "tick")), true);
    // PostBeginPlay has no probe bit, so no mask can make a state ignore it.
    EXPECT_EQ(ok(world.state_ignores_event(4, guard, "PostBeginPlay")), false);

    // Dozing has no code, so its frame is Halted. Dozing does not ignore tick, so the registration
    // returns.
    ASSERT_TRUE(world.set_actor_state(4, guard, ok(world.find_state(guard, "Dozing")), ""));
    EXPECT_TRUE(world.tick_functions.contains(4));
    EXPECT_TRUE(world.state_frames.at(4).latent.is<LatentAction::Halted>());
    EXPECT_EQ(world.state_changes.at(4), 2u);

    // Passing no state clears the stored state name and removes the actor's frame.
    ASSERT_TRUE(world.set_actor_state(4, guard, std::nullopt, ""));
    EXPECT_EQ(world.actor_states.at(4), std::nullopt);
    EXPECT_FALSE(world.state_frames.contains(4));
}

TEST(States, DisabledEventsBelongToTheStateTheyWereDisabledIn) {
    LookupWorld w{[&](ScriptPackage& game) {
        auto& guard = game.class_("Guard", "Engine.Pawn");
        guard.state("A", {.code = labelled_code(game, {"Begin", "Other"})});
        guard.state("B");
    }};
    auto& world = *w.world;
    const auto guard = w.class_("Guard");
    const auto a = ok(world.find_state(guard, "A"));
    const auto b = ok(world.find_state(guard, "B"));
    ASSERT_TRUE(world.set_actor_state(2, guard, a, ""));
    set_event_disabled(world.disabled_events, 2, "A", "Touch", true);
    // State and event names match without regard to case.
    EXPECT_TRUE(event_disabled(world.disabled_events, 2, "a", "TOUCH"));
    EXPECT_FALSE(event_disabled(world.disabled_events, 2, "B", "Touch"));
    // Changing label within the same state keeps the disabled events.
    ASSERT_TRUE(world.set_actor_state(2, guard, a, "Other"));  // staying in A keeps it
    EXPECT_TRUE(event_disabled(world.disabled_events, 2, "A", "Touch"));
    ASSERT_TRUE(world.set_actor_state(2, guard, b, ""));
    // Leaving A and entering it again clears what was disabled in A.
    ASSERT_TRUE(world.set_actor_state(2, guard, a, ""));  // entering A again forgets it
    EXPECT_FALSE(event_disabled(world.disabled_events, 2, "A", "Touch"));

    // An empty state key holds events disabled outside any state, and clearing the flag enables
    // them again.
    set_event_disabled(world.disabled_events, 2, std::nullopt, "Bump", true);
    EXPECT_TRUE(event_disabled(world.disabled_events, 2, std::nullopt, "bump"));
    set_event_disabled(world.disabled_events, 2, std::nullopt, "Bump", false);
    EXPECT_FALSE(event_disabled(world.disabled_events, 2, std::nullopt, "bump"));
}

TEST(ProbeEvents, NameTheirBits) {
    EXPECT_EQ(probe_event_bit("tick"), 36u);
    EXPECT_EQ(probe_event_bit("Spawned"), 0u);
    EXPECT_EQ(probe_event_bit("Probe50"), 50u);
    EXPECT_EQ(probe_event_bit("All"), 63u);
    // Events that are not probe events have no bit.
    EXPECT_EQ(probe_event_bit("PostBeginPlay"), std::nullopt);
    EXPECT_EQ(probe_event_name(47), "BotDesireability");
}

}  // namespace
}  // namespace quorvel::world
