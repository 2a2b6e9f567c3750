/*
 * Checks that sprite quads are rebuilt to face a view only when the view or their visibility
 * changes, that frame matrices turn into rotators, and that the pose sync hands each actor's bones
 * to a PoseReceiver. The scene tests load a fixture level, then call update_sprite_billboards with
 * view rotators. Its return value reports whether any quad was rewritten. A RecordingWorld
 * collects what sync_runtime_pose sends, so later meshes and empty scenes can be checked against
 * it.
 */
#include <map>

#include <gtest/gtest.h>

#include "runtime_scene.h"
#include "scene/runtime/pose.h"

namespace quorvel::scene {
namespace {

TEST_F(RuntimeScene, SpritesTurnTowardTheViewAndAreRewrittenOnlyWhenMoved) {
    const std::size_t sign = sprite("Sign");
    const std::size_t hidden = sprite("Hidden", {50, 0, 0}, [](auto& p) {
        p.bool_value("bHidden", true);
    });
    LoadedScene& scene = load();
    const auto hidden_before = positions_of(hidden);
    // This entry's actor index lies past the scene's actors, and the updates below must still
    // succeed with it present.
    scene.sprites.push_back(SpriteActor{.actor_index = 999, .half_width = 1, .half_height = 1});

    // The return value is ignored here. This call only moves the stored view, so the next call
    // with the zero view has something to rewrite.
    scene.update_sprite_billboards({0, 16384, 0});  // away from the view the quads face at load
    ASSERT_TRUE(scene.update_sprite_billboards({0, 0, 0}));
    // At the zero view the sign's quad lies in the x = 0 plane, spanning ±8 along y and ±4 along
    // z.
    EXPECT_EQ(positions_of(sign), (std::vector<glm::vec3>{{0, -8, -4}, {0, 8, -4}, {0, 8, 4},
                                                          {0, -8, 4}}));
    EXPECT_EQ(glm::vec3{scene.billboard_basis[1]}, glm::vec3(0, 1, 0));
    // The same view a second time rewrites nothing and reports false.
    EXPECT_FALSE(scene.update_sprite_billboards({0, 0, 0}));

    ASSERT_TRUE(scene.update_sprite_billboards({0, 16384, 0}));
    const glm::vec3 right{scene.billboard_basis[1]};
    // Turning yaw from 0 to 16384 moves the right axis from (0, 1, 0) to (-1, 0, 0).
    EXPECT_NEAR(right.x, -1.0f, 1e-6f);
    EXPECT_NEAR(right.y, 0.0f, 1e-6f);
    // The hidden sprite keeps its load-time positions even though the view turned.
    EXPECT_EQ(positions_of(hidden), hidden_before);

    // Drawn as nothing, a sprite stays collapsed too.
    scene.actors[sign].draw_type = 0;
    // A true result means the sign's visibility changed, which collapses its quad.
    ASSERT_TRUE(*scene.sync_actor_render_visibility(sign));
    const auto collapsed = positions_of(sign);
    // The view moves back to zero, yet neither collapsed sprite is rewritten, so the call reports
    // false.
    EXPECT_FALSE(scene.update_sprite_billboards({0, 0, 0}));
    EXPECT_EQ(positions_of(sign), collapsed);
}

TEST(AttachmentRotation, FramesBecomeRotatorsUnlessAnAxisIsDegenerate) {
    // The columns are forward, side and up axes, with a translation of (1, 2, 3) in the last
    // column.
    const auto frame = [](glm::vec3 f, glm::vec3 s, glm::vec3 u) {
        return glm::mat4{glm::vec4{f, 0}, glm::vec4{s, 0}, glm::vec4{u, 0}, glm::vec4{1, 2, 3, 1}};
    };
    const auto turned = attachment_rotation(frame({0, 1, 0}, {-1, 0, 0}, {0, 0, 1}));
    ASSERT_TRUE(turned);
    EXPECT_EQ(*turned, (map::Rotator{0, 16384, 0}));
    // Axis lengths of 3 and 2 still give a rotator, so the axes need not be unit length.
    const auto scaled = attachment_rotation(frame({0, 0, 3}, {0, 2, 0}, {-1, 0, 0}));
    ASSERT_TRUE(scaled);
    EXPECT_EQ(scaled->pitch, 16384);
    // A zero-length side axis gives no rotator, and neither does a NaN component.
    EXPECT_FALSE(attachment_rotation(frame({1, 0, 0}, {0, 0, 0}, {0, 0, 1})));
    EXPECT_FALSE(attachment_rotation(frame({1, 0, 0}, {0, 1, 0}, {0, 0, std::nanf("")})));
}

// The world's side of the pose sync, as plain maps.
struct RecordingWorld : PoseReceiver {
    // Each call replaces the actor's entry, so a later mesh of the same actor wins.
    std::map<std::size_t, std::vector<glm::vec3>> bones;
    // Weapon poses are appended in call order.
    std::vector<WeaponPose> weapons;
    void set_actor_bone_positions(std::size_t actor, std::vector<glm::vec3> positions) override {
        bones[actor] = std::move(positions);
    }
    std::expected<void, Error> set_actor_weapon_pose(const WeaponPose& pose) override {
        weapons.push_back(pose);
        return {};
    }
};

TEST_F(RuntimeScene, PoseSyncHandsOverTheLaterMeshOfAnActor) {
    const std::size_t actor = flag("Flagged", {0, 0, 16});
    LoadedScene& scene = load();
    RecordingWorld world;
    ASSERT_TRUE(sync_runtime_pose(scene, world));
    EXPECT_EQ(world.bones.size(), 1u);
    EXPECT_TRUE(world.weapons.empty());  // vertex meshes have no attachment

    // This is a copy of the first mesh with different bones, appended after it, so both meshes
    // name the same actor.
    AnimatedActorMesh later = scene.animated_meshes.at(0);
    later.bone_positions = {{1, 2, 3}};
    scene.animated_meshes.push_back(later);
    ASSERT_TRUE(sync_runtime_pose(scene, world));
    // The second mesh's bones replaced the first's in the map.
    EXPECT_EQ(world.bones.at(actor), (std::vector<glm::vec3>{{1, 2, 3}}));
    EXPECT_TRUE(scene.actor_bone_names(actor).empty());  // not skeletal

    // With no animated meshes the sync still succeeds and sends nothing.
    scene.animated_meshes.clear();
    RecordingWorld empty;
    ASSERT_TRUE(sync_runtime_pose(scene, empty));
    EXPECT_TRUE(empty.bones.empty());
}

}  // namespace
}  // namespace quorvel::scene
