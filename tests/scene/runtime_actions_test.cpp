/*
 * Tests apply_runtime_actions_with, which applies a batch of world ActorActions to a LoadedScene
 * in order. It passes host-bound actions to a host callable and syncs actor poses into the script
 * world. The RuntimeBatch fixture builds the world on first use and supplies a Host that records
 * actor handles. Every test loads the scene before applying. The tests then check the returned
 * AppliedRuntimeActions, the scene's actors, what the host saw, and the world's bone maps. They
 * cover placeholder growth for unknown handles, host filtering by kind, a mid-batch error stopping
 * the batch while keeping earlier effects, and how spawning, moving, hiding, destroying,
 * diagnostics and animation requests flow through.
 */
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "runtime_scene.h"
#include "scene/runtime/actions.h"

namespace quorvel::scene {
namespace {

using world::ActorAction;

// A host action of kind V for `actor`, every other field at its default.
template <typename V>
ActorAction for_actor(std::size_t actor) {
    // Value-initialises every other field before setting the actor handle, then converts to
    // ActorAction on return.
    V action{};
    action.actor = actor;
    return action;
}

// The runtime scene with a world over the same game folder; no actor is registered there,
// so the world only stores what the batches hand it.
class RuntimeBatch : public RuntimeScene {
protected:
    // The world is built once per test and reused, so the bone maps that later assertions read are
    // the same ones the batches wrote. A failed package scan throws, which stops the test.
    world::ScriptRuntime& world() {
        if (!m_world) {
            auto store = package::PackageStore::scan_game_root(fixture.game.root());
            if (!store) throw std::runtime_error{store.error().message()};
            m_world.emplace(world::ScriptRuntime::with_packages(std::move(*store)));
        }
        return *m_world;
    }

    // `scene` must already point at the loaded scene, because it is dereferenced here.
    std::expected<AppliedRuntimeActions, Error> apply(world::ActorActions batch) {
        return apply_runtime_actions_with(*scene, world(), std::move(batch), host);
    }

    // A host that keeps what it gets and fails on request.
    struct Host {
        std::vector<std::size_t> actors;
        bool fail = false;
        // A failure returns before recording, so `actors` lists only the actions the host
        // accepted.
        std::expected<void, std::string> operator()(world::ActorAction action) {
            if (fail) return std::unexpected(std::string{"no audio device"});
            actors.push_back(action.actor());
            return {};
        }
    };

    Host host;
    // Each test sets this from load() before its first apply.
    LoadedScene* scene = nullptr;

private:
    std::optional<world::ScriptRuntime> m_world;
};

// An empty batch returns the default result and writes no pose into the world.
TEST_F(RuntimeBatch, EmptyBatchChangesNothingAndSyncsNoPose) {
    flag("Flag");
    scene = &load();
    const auto applied = apply({});
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(*applied, AppliedRuntimeActions{});
    EXPECT_TRUE(world().bone_positions.empty());
}

// The scene loads with actors 0-4. Handles 12 and 20 grow the table to 21, filling 5-20 with
// placeholders named RuntimeActor<index>. The host still receives PlaySound for placeholder 20.
TEST_F(RuntimeBatch, UnknownHandlesGrowPlaceholdersForSceneAndHostActions) {
    scene = &load();
    ASSERT_EQ(scene->actors.size(), 5u);
    const auto applied =
        apply({ActorAction::SetHidden{12, true}, for_actor<ActorAction::PlaySound>(20)});
    ASSERT_TRUE(applied) << applied.error().message();
    ASSERT_EQ(scene->actors.size(), 21u);
    EXPECT_EQ(scene->actor_render_states.size(), 21u);
    EXPECT_EQ(scene->actors[7].name, "RuntimeActor7");
    EXPECT_TRUE(scene->actors[12].hidden);
    EXPECT_FALSE(applied->scene_changed) << "a placeholder draws nothing";
    EXPECT_EQ(host.actors, std::vector<std::size_t>{20});
}

// Log has actor 0, and 0 never appears in any expected list, so Log is not forwarded under any
// kind. PerFrame passes the five actor-bound host actions, SoundOnly only play and stop sound, and
// Silent nothing.
TEST_F(RuntimeBatch, EachHostKindTakesItsShareOfTheHostActions) {
    scene = &load();
    const world::ActorActions batch{for_actor<ActorAction::PlaySound>(1),
                                    for_actor<ActorAction::StopSound>(2),
                                    for_actor<ActorAction::ClientTravel>(3),
                                    for_actor<ActorAction::UnlockBrellball>(4),
                                    ActorAction::Log{"hello", std::nullopt, 0},
                                    for_actor<ActorAction::UpdateUrl>(4)};
    struct Case {
        HostKind kind;
        std::vector<std::size_t> seen;
    };
    for (const Case& c : {Case{HostKind::PerFrame, {1, 2, 3, 4, 4}},
                          Case{HostKind::SoundOnly, {1, 2}}, Case{HostKind::Silent, {}}}) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        host.actors.clear();
        // CallableHost holds the Host by reference, so host.actors, cleared before each case,
        // records what HostOfKind lets through.
        CallableHost<Host> inner{host};
        HostOfKind kind{c.kind, inner};
        const auto applied = apply_runtime_actions_with(*scene, world(), batch, kind);
        ASSERT_TRUE(applied) << applied.error().message();
        EXPECT_EQ(host.actors, c.seen);
    }
}

// The first SetLocation of `a` takes effect. The host then fails on PlaySound, so the SetLocation
// of `b` never runs. The host's message comes back inside a HostFailed error.
TEST_F(RuntimeBatch, HostErrorEndsTheBatchAndKeepsWhatWasApplied) {
    const std::size_t a = flag("A");
    const std::size_t b = flag("B");
    scene = &load();
    host.fail = true;
    const auto applied = apply({ActorAction::SetLocation{a, {5, 0, 0}},
                                for_actor<ActorAction::PlaySound>(a),
                                ActorAction::SetLocation{b, {7, 0, 0}}});
    ASSERT_FALSE(applied);
    EXPECT_TRUE(applied.error().is<HostFailed>());
    EXPECT_EQ(applied.error().message(), "no audio device");
    EXPECT_EQ(scene->actors[a].location, glm::vec3(5, 0, 0));
    EXPECT_EQ(scene->actors[b].location, glm::vec3(0, 0, 0));
    // `a` was moved, yet no pose reaches the world, so poses are synced only when the whole batch
    // succeeds.
    EXPECT_TRUE(world().bone_positions.empty()) << "a failed batch syncs no pose";
}

// The scene has actors 0-4, so spawning handle 6 turns 5 into a placeholder. The SetLocation in
// the same batch means the new vertices start at (10,0,32). The spawn also sends the mesh's bone
// names and one pose to the world.
TEST_F(RuntimeBatch, SpawnMoveHideAndDestroyFollowInGeometryCoronasAndSubmissions) {
    scene = &load();
    const std::size_t vertices = scene->render_scene.mesh.positions.size();
    const std::size_t spawned = 6;
    const auto applied = apply({ActorAction::SpawnActor{
                                    .actor_name = "Flag6",
                                    .class_name = "Flag",
                                    .class_package = package::make_shared_text(
                                        (fixture.game.root() / "System/Engine.u").string()),
                                    .actor = spawned,
                                    .class_export_index = export_of(flag_class),
                                    .location = {0, 0, 32},
                                    .rotation = {}},
                                ActorAction::SetLocation{spawned, {10, 0, 32}}});
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_TRUE(applied->scene_changed);
    ASSERT_EQ(scene->actors.size(), 7u);
    EXPECT_EQ(scene->actors[5].name, "RuntimeActor5");
    EXPECT_EQ(scene->actors[spawned].name, "Flag6");
    EXPECT_GT(scene->render_scene.mesh.positions.size(), vertices);
    const auto& submissions = scene->render_scene.actor_submissions;
    ASSERT_FALSE(submissions.empty());
    EXPECT_EQ(submissions.back().actor, spawned);
    EXPECT_EQ(positions_of(spawned).front(), glm::vec3(10, 0, 32));
    EXPECT_TRUE(world().bone_names.contains(spawned)) << "mesh data re-sent";
    EXPECT_TRUE(world().bone_positions.contains(spawned)) << "one pose sync";

    const auto hidden = apply({ActorAction::SetHidden{spawned, true}});
    ASSERT_TRUE(hidden) << hidden.error().message();
    EXPECT_TRUE(hidden->scene_changed);
    // Hiding collapses every vertex onto the first position.
    for (const auto& p : positions_of(spawned)) EXPECT_EQ(p, positions_of(spawned).front());

    const auto destroyed = apply({ActorAction::DestroyActor{spawned}});
    ASSERT_TRUE(destroyed) << destroyed.error().message();
    EXPECT_TRUE(destroyed->scene_changed);
    // The spawned actor was the last submission, so after the destroy it is either gone or no
    // longer last.
    EXPECT_TRUE(submissions.empty() || submissions.back().actor != spawned);
    EXPECT_FALSE(scene->actors[spawned].render_range);
}

// Hiding changes the scene but writes no pose. A later move does write one.
TEST_F(RuntimeBatch, PoseSyncFollowsPlacementButNotVisibility) {
    const std::size_t a = flag("A");
    scene = &load();
    const auto hidden = apply({ActorAction::SetHidden{a, true}});
    ASSERT_TRUE(hidden) << hidden.error().message();
    EXPECT_TRUE(hidden->scene_changed);
    EXPECT_TRUE(world().bone_positions.empty());
    const auto moved = apply({ActorAction::SetLocation{a, {1, 0, 0}}});
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_TRUE(world().bone_positions.contains(a));
}

// The NaN location stops the batch, leaving the earlier location (2,0,0). Both the later move and
// the SetHidden are dropped.
TEST_F(RuntimeBatch, AnErrorMidBatchKeepsEarlierActionsAndDropsLaterOnes) {
    const std::size_t a = flag("A");
    scene = &load();
    const float nan = std::nanf("");
    const auto applied = apply({ActorAction::SetLocation{a, {1, 0, 0}},
                                ActorAction::SetLocation{a, {2, 0, 0}},
                                ActorAction::SetLocation{a, {nan, 0, 0}},
                                ActorAction::SetLocation{a, {4, 0, 0}},
                                ActorAction::SetHidden{a, true}});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "actor location is not finite");
    EXPECT_EQ(scene->actors[a].location, glm::vec3(2, 0, 0));
    EXPECT_FALSE(scene->actors[a].hidden);
}

// Repeated diagnostic and property texts for the same actor are stored once and logged once. The
// actor `own`, with DrawType 8, gets no property diagnostic. QueueEvent creates placeholder 9,
// which ends with exactly one diagnostic.
TEST_F(RuntimeBatch, DiagnosticsAreStoredAndLoggedOncePerActorAndText) {
    const std::size_t a = flag("A");
    const std::size_t own = flag("Own", {}, [](auto& p) { p.byte_value("DrawType", 8); });
    scene = &load();
    // Captures log records of the quorvel_scene::runtime target for the counts below.
    LogCapture log{"quorvel_scene::runtime"};
    const auto applied = apply({ActorAction::ScriptDiagnostic{"Touch: boom", a},
                                ActorAction::ScriptDiagnostic{"Touch: boom", a},
                                ActorAction::UnprojectedProperty{"Fatness", a},
                                ActorAction::UnprojectedProperty{"Fatness", a},
                                ActorAction::UnprojectedProperty{"Fatness", own},
                                ActorAction::QueueEvent{{}, "Bump", 9},
                                ActorAction::Log{"hi", std::nullopt, a}});
    ASSERT_TRUE(applied) << applied.error().message();
    EXPECT_EQ(applied->deferred, 2u);
    const auto& diagnostics = scene->actors[a].diagnostics;
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(),
                         "runtime deferred call: Touch: boom"),
              1);
    EXPECT_EQ(std::count(diagnostics.begin(), diagnostics.end(),
                         "runtime property Fatness is not projected into the scene"),
              1);
    EXPECT_EQ(log.count("deferred script call"), 1u);
    EXPECT_EQ(log.count("render capability diagnostic"), 1u);
    // A Log action with no tag is logged with tag="".
    EXPECT_EQ(log.count("tag=\"\""), 1u) << "a log without a tag has an empty tag";
    EXPECT_TRUE(scene->actors[own].diagnostics.empty());
    EXPECT_TRUE(scene->actors[9].diagnostics.size() == 1u) << "a placeholder's event is dropped";
}

// The first batch fails only at the NaN rate, so Walk, lowercase walk and Fly before it raise no
// error. The second batch, a PlayAnimation followed by FinishAnimation, counts one animation.
TEST_F(RuntimeBatch, AnimationRequestsCountOrLeaveOneDiagnostic) {
    const std::size_t a = flag("A");
    scene = &load();
    const auto applied = apply({ActorAction::PlayAnimation{"Walk", a, 1.0f, 0.0f},
                                ActorAction::LoopAnimation{"walk", a, 1.0f, 0.0f},
                                ActorAction::PlayAnimation{"Fly", a, 1.0f, 0.0f},
                                ActorAction::PlayAnimation{"Walk", a, std::nanf(""), 0.0f}});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message(), "animation rate is not finite");
    const auto counted = apply({ActorAction::PlayAnimation{"Walk", a, 1.0f, 0.0f},
                                ActorAction::FinishAnimation{a}});
    ASSERT_TRUE(counted) << counted.error().message();
    EXPECT_EQ(counted->animations, 1u);
}

}  // namespace
}  // namespace quorvel::scene
