/*
 * Drives runtime animation on a loaded scene and checks the results on the actor's
 * AnimatedActorMesh: starting, looping and restarting sequences, ticking with completions,
 * tweening into a pose, setting and restoring frames, hidden actors, capability diagnostics, and
 * failure when a mesh's range changes. The Animation fixture loads one Flag actor and caches a
 * pointer to its animated mesh, whose fields the tests read directly after each scene call. The
 * expected numbers assume the Flag's three sequences are as the tests describe them: Run has 20
 * frames at 10 fps and Walk has 4 frames at 4 fps. The expected heights place frame n of Run n
 * units above frame 0.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "log_capture.h"
#include "runtime_scene.h"
#include "scene/loader/runtime_display.h"
#include "scene/runtime/pose.h"

namespace quorvel::scene {
namespace {

class Animation : public RuntimeScene {
protected:
    // One Flag in zone 1 (lit), playing nothing.
    LoadedScene& load_flag() {
        // The Flag is placed at z 16, which the height checks use as the base.
        actor = flag("Flagged", {0, 0, 16});
        LoadedScene& scene = load();
        // The pointer refers to storage inside the scene, so it only holds while the scene keeps
        // that mesh.
        mesh = scene.animated_mesh_of(actor);
        // Throwing stops the test before any dereference of a null mesh.
        if (!mesh) throw std::runtime_error{"no animated mesh"};
        return scene;
    }
    std::size_t actor = 0;
    // Set by load_flag() and null before it.
    AnimatedActorMesh* mesh = nullptr;
};

TEST_F(Animation, RatesScaleBySequenceFramesAndLoopingAgainOnlyChangesSpeed) {
    LoadedScene& scene = load_flag();
    // Sequence names match regardless of case: RUN, run and Run all reach the sequence, which is
    // recorded under the mesh's own spelling.
    const auto started = scene.loop_actor_animation_with_tween(actor, "RUN", 1.0f, 0.0f);
    ASSERT_TRUE(started && *started);
    EXPECT_EQ(mesh->rate, 0.5f);  // 20 frames at 10 fps: two seconds a pass
    ASSERT_TRUE(scene.actors[actor].playback);
    EXPECT_EQ(scene.actors[actor].playback->sequence, "Run");
    EXPECT_EQ(scene.animated_actor_mesh_count, 1u);
    EXPECT_TRUE(scene.actor_animation_playing(actor));

    // Half a second at 0.5 passes per second moves the position to 0.25 of a pass.
    ASSERT_TRUE(scene.tick_animations_with_completions(0.5f));
    EXPECT_EQ(mesh->playback_position, 0.25f);
    // Looping the sequence that is already looping only rescales the rate, 2 × 0.5 = 1.0. The
    // position stays at 0.25, and the 0.3 tween time is not used.
    ASSERT_TRUE(*scene.loop_actor_animation_with_tween(actor, "run", 2.0f, 0.3f));
    EXPECT_EQ(mesh->rate, 1.0f);
    EXPECT_EQ(mesh->playback_position, 0.25f);
    EXPECT_FALSE(mesh->tween_vertex_positions);
    // Playing (not looping) restarts.
    ASSERT_TRUE(*scene.play_actor_animation_with_tween(actor, "run", 2.0f, 0.0f));
    EXPECT_EQ(mesh->playback_position, 0.0f);

    // An unknown sequence, or an actor without an animated mesh, gives false rather than an error.
    // Only a non-finite rate or tween time is an error.
    EXPECT_FALSE(*scene.play_actor_animation_with_tween(actor, "Fly", 1.0f, 0.0f));
    EXPECT_FALSE(*scene.play_actor_animation_with_tween(0, "Run", 1.0f, 0.0f));
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ(scene.play_actor_animation_with_tween(actor, "Run", inf, 0.0f).error().message(),
              "animation rate is not finite");
    EXPECT_EQ(scene.play_actor_animation_with_tween(actor, "Run", 1.0f, inf).error().message(),
              "animation tween time is not finite");
}

TEST_F(Animation, PassesEndOnTheirLastFrame) {
    LoadedScene& scene = load_flag();
    for (const bool looping : {false, true}) {
        SCOPED_TRACE(looping);
        // Walk: 4 frames at 4 fps, so rate 0.5 is half a pass a second; the last frame is 0.75.
        ASSERT_TRUE(*scene.set_actor_animation(actor, "Walk", looping, 0.5f, 0.0f, false));
        ASSERT_TRUE(*scene.set_actor_animation_frame(actor, 0.6f));
        // From 0.6, 0.4 s at rate 0.5 would reach 0.8, which is past the last frame at 0.75. The
        // position stops there and the pass completes, and only the looping run keeps playing.
        const auto step = scene.tick_animations_with_completions(0.4f);
        ASSERT_TRUE(step) << step.error().message();
        EXPECT_TRUE(step->changed);
        EXPECT_EQ(step->completed, std::vector<std::size_t>{actor});
        EXPECT_EQ(mesh->playback_position, 0.75f);
        EXPECT_EQ(mesh->playing, looping);
        if (looping) {
            // The next 0.4 s moves the looping sequence on by 0.2, from 0.75 to 0.95, into the
            // span after the last frame.
            ASSERT_TRUE(scene.tick_animations_with_completions(0.4f));
            EXPECT_NEAR(mesh->playback_position, 0.95f, 1e-6f);
            // A step past a whole pass from the last frame completes again without wrapping.
            ASSERT_TRUE(*scene.set_actor_animation_frame(actor, 0.8f));
            // 0.8 + 2.0 × 0.5 = 1.8 passes is more than a whole pass, yet only one completion is
            // reported and the position rests on the last frame.
            const auto big = scene.tick_animations_with_completions(2.0f);
            EXPECT_EQ(big->completed.size(), 1u);
            EXPECT_EQ(mesh->playback_position, 0.75f);
        }
    }
    // A negative rate runs backwards and wraps.
    ASSERT_TRUE(*scene.set_actor_animation(actor, "Walk", true, -0.3f, 0.0f, false));
    // 0.1 − 0.3 × 1.0 = −0.2, which wraps round to 0.8.
    ASSERT_TRUE(*scene.set_actor_animation_frame(actor, 0.1f));
    ASSERT_TRUE(scene.tick_animations_with_completions(1.0f));
    EXPECT_NEAR(mesh->playback_position, 0.8f, 1e-6f);
    // The vertices show the sampled frame, placed by the actor's transform.
    ASSERT_TRUE(*scene.set_actor_animation(actor, "Run", true, 0.0f, 0.0f, false));
    ASSERT_TRUE(*scene.set_actor_animation_frame(actor, 0.5f));
    // Setting the rate straight on the mesh lets the tick run while moving the position by only
    // about 1e-9. The sampled frame stays at half of Run, frame 10, which is 10 units above the
    // base.
    mesh->rate = 0.001f;
    ASSERT_TRUE(scene.tick_animations_with_completions(1e-6f));
    EXPECT_NEAR(positions_of(actor)[0].z, 16.0f + 10.0f, 1e-2f);
}

TEST_F(Animation, IdleStepsChangeNothing) {
    LoadedScene& scene = load_flag();
    ASSERT_TRUE(*scene.loop_actor_animation_with_tween(actor, "Run", 1.0f, 0.0f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zero, negative, infinite and NaN steps are all treated as no time passing: nothing changes,
    // nothing completes and the position stays at 0.
    for (const float delta : {0.0f, -1.0f, inf, nan}) {
        const auto step = scene.tick_animations_with_completions(delta);
        ASSERT_TRUE(step);
        EXPECT_FALSE(step->changed);
        EXPECT_TRUE(step->completed.empty());
    }
    EXPECT_EQ(mesh->playback_position, 0.0f);
}

TEST_F(Animation, APureTweenBlendsToThePoseAndStops) {
    LoadedScene& scene = load_flag();
    const float rest = positions_of(actor)[0].z;  // frame 0
    // Pose is frame 5: 5 units above frame 0.
    ASSERT_TRUE(*scene.play_actor_animation_with_tween(actor, "Pose", 0.0f, 0.25f));
    EXPECT_TRUE(mesh->tween_vertex_positions);
    EXPECT_TRUE(scene.actor_animation_playing(actor));
    // Each 0.1 s step adds 0.1 / 0.25 = 0.4 of the blend, so the factors are 0.4, 0.8 and then 1.0
    // once capped. The completion arrives on that third step.
    const float factors[] = {0.4f, 0.8f, 1.0f};
    for (std::size_t step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const auto ticked = scene.tick_animations_with_completions(0.1f);
        ASSERT_TRUE(ticked) << ticked.error().message();
        EXPECT_NEAR(positions_of(actor)[0].z, rest + 5.0f * factors[step], 1e-4f);
        EXPECT_EQ(ticked->completed.size(), step == 2 ? 1u : 0u);
    }
    EXPECT_FALSE(mesh->playing);
    EXPECT_FALSE(mesh->tween_vertex_positions);
    EXPECT_FALSE(scene.actor_animation_playing(actor));

    // With a rate the tween hands over to playback on the step after it ends.
    ASSERT_TRUE(*scene.play_actor_animation_with_tween(actor, "Run", 1.0f, 0.25f));
    for (int step = 0; step < 3; ++step) ASSERT_TRUE(scene.tick_animations_with_completions(0.1f));
    EXPECT_EQ(mesh->playback_position, 0.0f);
    EXPECT_FALSE(mesh->tween_vertex_positions);
    ASSERT_TRUE(scene.tick_animations_with_completions(0.1f));
    EXPECT_GT(mesh->playback_position, 0.0f);
}

TEST_F(Animation, SharedCornersAreLitOncePerStep) {
    LoadedScene& scene = load_flag();
    ASSERT_TRUE(*scene.loop_actor_animation_with_tween(actor, "Run", 1.0f, 0.0f));
    ASSERT_FALSE(mesh->unlit);
    const auto step = scene.tick_animations_with_completions(0.1f);
    ASSERT_TRUE(step);
    // Two triangles, six corners, four mesh vertices.
    EXPECT_EQ(step->lighting_evaluations, 4u);
    // The render range has one vertex per triangle corner, so the shared mesh vertex appears twice
    // and both copies carry the one colour computed for it.
    const auto& range = *scene.actors[actor].render_range;
    const auto& colors = scene.render_scene.mesh.colors;
    // Corner 1 of triangle 0 and corner 0 of triangle 1 are mesh vertex 1.
    EXPECT_EQ(colors[range.first_vertex + 1], colors[range.first_vertex + 3]);
}

TEST_F(Animation, AHiddenActorAnimatesItsSavedPose) {
    LoadedScene& scene = load_flag();
    // Hiding collapses the rendered vertices and moves the real pose into hidden_positions.
    ASSERT_TRUE(*scene.set_actor_hidden(actor, true));
    const auto collapsed = positions_of(actor);
    ASSERT_TRUE(*scene.loop_actor_animation_with_tween(actor, "Run", 1.0f, 0.2f));
    // The tween starts from the real pose, not the collapsed point.
    EXPECT_EQ(*mesh->tween_vertex_positions, scene.hidden_positions.at(actor));
    // The first step finishes the 0.2 s tween. The second advances 0.5 s at 0.5 passes per second,
    // a quarter of Run or frame 5, so the saved pose rises to 16 + 5 while the rendered vertices
    // stay collapsed.
    ASSERT_TRUE(scene.tick_animations_with_completions(0.2f));
    ASSERT_TRUE(scene.tick_animations_with_completions(0.5f));
    EXPECT_EQ(positions_of(actor), collapsed);
    EXPECT_NEAR(scene.hidden_positions.at(actor)[0].z, 16.0f + 5.0f, 1e-3f);
}

TEST_F(Animation, FramesAreCheckedAndStoredAsGiven) {
    LoadedScene& scene = load_flag();
    struct Case {
        float frame;
        bool accepted;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Finite values of zero or more are accepted and stored unchanged, including 3.7, which is
    // past a whole pass and is not wrapped. Negatives, infinity and NaN are rejected with the same
    // message.
    const Case cases[] = {{-0.0f, true},   {3.7f, true},  {-0.5f, false},
                          {inf, false},    {std::nanf(""), false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto set = scene.set_actor_animation_frame(actor, c.frame);
        ASSERT_EQ(set.has_value(), c.accepted);
        if (c.accepted) EXPECT_EQ(mesh->playback_position, c.frame);
        else EXPECT_EQ(set.error().message(), "animation frame is invalid");
    }
    EXPECT_FALSE(*scene.set_actor_animation_frame(0, 0.5f));  // no animated mesh
}

TEST_F(Animation, RestoringAndCarryingPlaybackOver) {
    LoadedScene& scene = load_flag();
    // Restoring Walk at phase 0.5 leaves it stopped at that position and records the same frame on
    // the actor's playback record.
    ASSERT_TRUE(*scene.restore_actor_animation(actor, "Walk", false, 1.0f, 0.0f, 0.5f, true, false));
    EXPECT_FALSE(mesh->playing);
    EXPECT_EQ(mesh->playback_position, 0.5f);
    EXPECT_EQ(scene.actors[actor].playback->frame, 0.5f);
    EXPECT_EQ(scene.restore_actor_animation(actor, "Walk", false, 1, 0, std::nanf(""), true, false)
                  .error()
                  .message(),
              "animation phase is not finite");

    // restore matches run to Run, the second sequence (index 1), and sets the position from the
    // phase. It also refreshes the record's frame count to Run's 20 frames.
    AnimationPlayback{.sequence = "run", .phase = 0.3f, .rate = 2.0f, .playing = true}.restore(
        mesh, &*scene.actors[actor].playback);
    EXPECT_EQ(mesh->sequence_index, 1u);
    EXPECT_EQ(mesh->playback_position, 0.3f);
    EXPECT_EQ(scene.actors[actor].playback->frame_count, 20u);
    // The copy lets the next check show that an unknown sequence, with a null record, leaves the
    // mesh position as it was.
    const AnimatedActorMesh kept = *mesh;
    AnimationPlayback{.sequence = "Fly", .phase = 0.9f}.restore(mesh, nullptr);
    EXPECT_EQ(mesh->playback_position, kept.playback_position);
}

TEST_F(Animation, CapabilityGapsAreRecordedOncePerActor) {
    LoadedScene& scene = load_flag();
    EXPECT_EQ(scene.actor_animation_sequences(actor).size(), 3u);
    // Without its animated mesh the request fails although the mesh has the sequence.
    scene.animated_meshes.clear();
    EXPECT_FALSE(*scene.play_actor_animation_with_tween(actor, "Walk", 1.0f, 0.0f));
    EXPECT_TRUE(scene.animation_request_exposes_capability_gap(actor, "walk"));
    EXPECT_FALSE(scene.animation_request_exposes_capability_gap(actor, "Fly"));
    EXPECT_FALSE(scene.animation_request_exposes_capability_gap(0, "Walk"));

    LogCapture log{"quorvel_scene::runtime"};
    auto& diagnostics = scene.actors[actor].diagnostics;
    const std::size_t before = diagnostics.size();
    // Three identical reports for the actor produce one log line and one diagnostic, so repeats
    // are not recorded again.
    for (int i = 0; i < 3; ++i)
        record_animation_diagnostic(actor, scene.actors[actor].name, diagnostics,
                                    "runtime could not play animation Walk");
    EXPECT_EQ(log.count("animation capability diagnostic"), 1u);
    EXPECT_EQ(diagnostics.size(), before + 1);
}

TEST_F(Animation, UnreadableMeshMetadataBecomesOneDiagnostic) {
    // Three bytes are not readable mesh data, so decoding the mesh's animation metadata fails.
    const auto broken = fixture.map.object("Mesh", "Broken", support::bytes_of({1, 2, 3}));
    fixture.level.actors.push_back(fixture.actor("Decoration", "Bad", [&](auto& p) {
        p.object_value("Mesh", broken);
    }));
    LoadedScene& scene = load();
    // Bad was added last, and the test takes it to be the last loaded actor.
    const std::size_t bad = scene.actors.size() - 1;
    // Querying twice still leaves a single decode diagnostic, so the failure is recorded once, not
    // on every query.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(scene.actor_animation_sequences(bad).empty());
    std::size_t found = 0;
    for (const auto& text : scene.actors[bad].diagnostics)
        if (text.starts_with("animation metadata could not be decoded: could not decode actor "
                             "mesh animation metadata: "))
            ++found;
    EXPECT_EQ(found, 1u);
    // An index past the actor list gives an empty list instead of failing.
    EXPECT_TRUE(scene.actor_animation_sequences(99).empty());
}

TEST_F(Animation, AMeshWhoseRangeNoLongerFitsFailsTheStep) {
    LoadedScene& scene = load_flag();
    ASSERT_TRUE(*scene.loop_actor_animation_with_tween(actor, "Run", 1.0f, 0.0f));
    // Shrinking the cached range by three vertices makes it disagree with the animation's vertex
    // count, and the next step returns an error.
    mesh->end_vertex -= 3;
    const auto step = scene.tick_animations_with_completions(0.1f);
    ASSERT_FALSE(step);
    EXPECT_EQ(step.error().message(), "animation changed actor vertex count");
}

}  // namespace
}  // namespace quorvel::scene
