#include "render/renderer/corona.h"

#include <gtest/gtest.h>

#include <memory>

#include "physics/bsp.h"
#include "support/bsp_fixtures.h"

namespace quorvel::render {
namespace {

constexpr float frame_time = 1.0f / 60.0f;

std::optional<float> fade_of(const CoronaHistory& history, std::size_t actor) {
    for (const auto& slot : history.slots())
        if (slot && slot->actor == actor) return slot->fade;
    return std::nullopt;
}

TEST(CoronaHistory, FadesInAndOutOverAboutTwentyFramesAtSixtyHertz) {
    CoronaHistory history;
    const std::size_t seen[] = {7};
    float time = 0.0f;
    history.advance(seen, time);
    EXPECT_EQ(fade_of(history, 7), 0.0f);  // entered at once, drawn black on the first frame
    int frames = 1;
    while (fade_of(history, 7) < 1.0f && frames < 100) {
        time += frame_time;
        history.advance(seen, time);
        ++frames;
    }
    EXPECT_GE(frames, 19);
    EXPECT_LE(frames, 22);

    int gone = 0;
    while (fade_of(history, 7) && gone < 100) {
        time += frame_time;
        history.advance({}, time);
        ++gone;
    }
    EXPECT_GE(gone, 19);
    EXPECT_LE(gone, 22);
}

TEST(CoronaHistory, NamedTwiceGainsTwiceAndAPausedClockFreezes) {
    CoronaHistory history;
    const std::size_t once[] = {1, 2};
    const std::size_t twice[] = {1, 2, 2};
    history.advance(once, 0.0f);
    history.advance(twice, 0.1f);
    // Step 0.3: both lose it, then 1 gains 0.6 and 2 gains 1.2 (limited to 1).
    EXPECT_NEAR(*fade_of(history, 1), 0.6f, 1e-6f);
    EXPECT_EQ(fade_of(history, 2), 1.0f);
    history.advance({}, 0.1f);
    history.advance({}, 0.05f);  // a clock going back steps by nothing too
    EXPECT_NEAR(*fade_of(history, 1), 0.6f, 1e-6f);
}

TEST(CoronaHistory, TheThirtyThirdWaitsForAFreeSlot) {
    CoronaHistory history;
    std::vector<std::size_t> many;
    for (std::size_t i = 0; i < 33; ++i) many.push_back(100 + i);
    history.advance(many, 0.0f);
    history.advance(many, 1.0f);
    for (std::size_t i = 0; i < 32; ++i) EXPECT_EQ(fade_of(history, 100 + i), 1.0f) << i;
    EXPECT_FALSE(fade_of(history, 132));

    // Corona 100 leaves view; once its fade is gone the newcomer takes its slot.
    const std::vector<std::size_t> rest(many.begin() + 1, many.end());
    history.advance(rest, 1.2f);
    EXPECT_FALSE(fade_of(history, 132));
    history.advance(rest, 1.4f);
    EXPECT_FALSE(fade_of(history, 100));
    EXPECT_EQ(history.slots()[0]->actor, 132u);
    EXPECT_EQ(history.slots()[0]->fade, 1.0f);
}

// The box room with every node's empty side in leaf 5, so the eye anywhere inside it lies in
// leaf 5; its pillar blocks the line of sight along y = 0.
scene::CoronaVisibility pillar_room() {
    auto model = support::room_with_pillar();
    for (auto& node : model.nodes) node.leaves = {-1, 5};
    auto built = physics::BspCollision::from_model(model);
    EXPECT_TRUE(built) << built.error().message();
    return {std::make_shared<const physics::BspCollision>(std::move(*built))};
}

scene::Corona corona(std::size_t actor, glm::vec3 location) {
    scene::Corona c;
    c.texture = 0;
    c.actor = actor;
    c.location = location;
    c.brightness = 255;
    return c;
}

TEST(CoronaCandidates, LeafListsThenSpheresInSightOfTheCamera) {
    const auto visibility = pillar_room();
    const glm::vec3 eye{-300, 0, 64};
    // Looking along +X of the played game from the eye.
    const Camera camera{.position = scene::to_render_axes(eye)};
    std::vector<scene::Corona> coronas;
    auto listed_second = corona(1, {300, 300, 64});
    listed_second.static_leaves = {{3, 0}, {5, 1}};
    auto listed_first = corona(2, {300, 350, 64});
    listed_first.static_leaves = {{5, 0}};
    auto behind_pillar = corona(3, {300, 0, 64});  // listed, but the pillar hides it
    behind_pillar.static_leaves = {{5, 2}};
    auto other_leaf = corona(4, {300, 200, 64});
    other_leaf.static_leaves = {{6, 0}};
    // A light the world moves: found by its light sphere.
    const auto moving = [](std::size_t actor, glm::vec3 location, std::size_t leaf) {
        auto c = corona(actor, location);
        c.dynamic = true;
        c.light_radius = 50.0f;
        c.leaves = {leaf};
        return c;
    };
    const auto sphere = moving(5, {300, 300, 64}, 5);
    const auto sphere_behind = moving(6, {-450, 0, 64}, 5);  // behind the eye, beyond its radius
    const auto sphere_elsewhere = moving(7, {300, 150, 64}, 4);
    auto untextured = corona(8, {300, 150, 64});
    untextured.texture.reset();
    untextured.static_leaves = {{5, 3}};
    // The same sphere, but a light of the level that never moved: only leaf lists name it.
    auto fixed = moving(9, {300, 250, 64}, 5);
    fixed.dynamic = false;
    // Switched off by a script, whether listed or found by its sphere.
    auto dark_listed = corona(10, {300, 250, 64});
    dark_listed.static_leaves = {{5, 4}};
    dark_listed.brightness = 0;
    auto dark_sphere = moving(11, {300, 250, 64}, 5);
    dark_sphere.brightness = 0;
    coronas = {listed_second, listed_first, behind_pillar, other_leaf, sphere, sphere_behind,
               sphere_elsewhere, untextured, fixed, dark_listed, dark_sphere};

    EXPECT_EQ(corona_candidates(coronas, visibility, camera, eye, 1.0f),
              (std::vector<std::size_t>{2, 1, 5}));
    // An eye in no leaf sees nothing.
    EXPECT_TRUE(corona_candidates(coronas, scene::CoronaVisibility{}, camera, eye, 1.0f).empty());
}

TEST(CoronaDraws, SkipsWhatIsBehindAndBatchesNeighboursByTexture) {
    std::vector<scene::Corona> coronas;
    for (std::size_t i = 0; i < 5; ++i) coronas.push_back(corona(i, {500, 0, 0}));
    coronas[1].texture = 0;
    coronas[2].texture = 9;  // past the scene's two textures: the fallback, index 2
    coronas[3].location = {-500, 0, 0};  // behind the camera
    coronas[4].texture = 0;
    coronas[4].color = {1, 0.5f, 0};
    coronas[4].draw_scale = 3.0f;
    CoronaHistory history;
    const std::size_t all[] = {0, 1, 2, 3, 4};
    history.advance(all, 0.0f);
    history.advance(all, 0.1f);  // gone below 0 and entered again at 0.6

    // Switched off after it was seen: no flare from the next frame on, though it still fades.
    auto switched_off = coronas;
    switched_off[1].brightness = 0;
    const auto dark = corona_draws(history, switched_off, Camera{}.view(), 2);
    ASSERT_EQ(dark.instances.size(), 3u);
    EXPECT_EQ(dark.batches, (std::vector<CoronaBatch>{{0, 0, 1}, {2, 1, 2}, {0, 2, 3}}));

    const auto draws = corona_draws(history, coronas, Camera{}.view(), 2);
    ASSERT_EQ(draws.instances.size(), 4u);
    EXPECT_EQ(draws.batches, (std::vector<CoronaBatch>{{0, 0, 2}, {2, 2, 3}, {0, 3, 4}}));
    EXPECT_EQ(draws.instances[3].position, scene::to_render_axes({500, 0, 0}));
    EXPECT_NEAR(draws.instances[3].color_and_scale.r, 0.6f, 1e-6f);
    EXPECT_NEAR(draws.instances[3].color_and_scale.g, 0.3f, 1e-6f);
    EXPECT_EQ(draws.instances[3].color_and_scale.w, 3.0f);
    // The corona behind keeps fading in its slot.
    EXPECT_TRUE(fade_of(history, 3));
}

}  // namespace
}  // namespace quorvel::render
