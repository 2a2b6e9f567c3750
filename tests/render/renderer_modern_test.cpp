#include "render/renderer/renderer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "modern_fixture.h"
#include "render/renderer/modern/post.h"
#include "renderer_fixture.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

using testing::ok;
using testing::Rgba;

// The modern look with volumetric light and nothing else.
constexpr RendererSettings modern_settings = [] {
    auto settings = testing::classic_settings;
    settings.mode = RendererMode::Modern;
    settings.detail_textures = false;
    settings.volumetric = true;
    return settings;
}();

// Whole frames of a renderer read back, with the modern look's shadow maps at hand.
class ModernFrames : public testing::ModernTest {
protected:
    static constexpr std::uint32_t side = 64;

    Renderer make(const scene::RenderScene& scene, RendererSettings settings) {
        return ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, scene,
                                   {side, side, 1}, settings));
    }

    std::vector<Rgba> frame(Renderer& renderer, const Camera& camera) {
        auto output = target(side, side);
        const auto view = output.create_view();
        auto encoder = device().create_command_encoder({.label = "Quorvel test frame"});
        // Brightness 0.5 leaves the modern finish's exponent at 1.
        renderer.render(queue(), encoder, view, camera, 0.5f, 1.0f, to_game_axes(camera.position),
                        {side, side, 1}, {0, 0, 0, 1});
        submit(encoder);
        return read_rgba(output);
    }
};

// Played-game axes. The door is a horizontal hatch 100 units above the floor that slides
// 200 units across, under a sky opening (the sun falls straight down) and below a lamp.
const glm::vec3 lamp_at{300, 0, 150};
const glm::vec3 under_door{300, -100, 0}, under_moved_door{300, 100, 0};
const glm::vec3 door_centre{300, -100, 100}, moved_door_centre{300, 100, 100};
constexpr std::size_t lamp_actor = 7;

struct DoorScene {
    scene::RenderScene scene;
    std::size_t door_first_vertex = 0;
};

DoorScene door_under_sun_and_lamp() {
    testing::SceneBuilder b;
    b.scene.textures.push_back(testing::solid_texture(2, 128, 128, 128));
    b.scene.textures.push_back(testing::solid_texture(8, 255, 255, 255));
    const auto solid = b.material({.texture = 0, .two_sided = true});
    const auto sky = b.material({.blend = scene::BlendKind::FakeBackdrop});
    b.quad(solid, {-200, -400, 0}, {700, -400, 0}, {700, 400, 0}, {-200, 400, 0});
    // Wound so that its outward side faces up: the room below is behind it.
    b.quad(sky, {100, -200, 300}, {100, 200, 300}, {500, 200, 300}, {500, -200, 300});
    const std::size_t door = b.scene.mesh.positions.size();
    b.quad(solid, {250, -150, 100}, {350, -150, 100}, {350, -50, 100}, {250, -50, 100});
    b.scene.actor_submissions.push_back({.actor = 3, .first_index = 12, .end_index = 18});

    // The lamp: a light of the level with a textured corona, listed by the room's leaf.
    testing::add_light(b.scene, {.visibility = std::vector<std::uint8_t>(16, 255),
                                 .visibility_width = 4,
                                 .visibility_height = 4,
                                 .owner = lamp_actor,
                                 .position = scene::to_render_axes(lamp_at),
                                 .brightness = 255,
                                 .saturation = 255,
                                 .radius = 11});
    b.scene.coronas.push_back({.texture = 1,
                               .static_leaves = {{5, 0}},
                               .actor = lamp_actor,
                               .location = lamp_at,
                               .draw_scale = 0.5f,
                               .color = glm::vec3{1.0f},
                               .brightness = 255});
    b.scene.corona_visibility.collision = testing::room_collision();
    return {std::move(b.scene), door};
}

// Beside the lamp's height, looking along +X at it with nothing behind it.
Camera looking_at_lamp() {
    return Camera{.position = scene::to_render_axes({-100, 0, 150}), .far = 1000.0f};
}

TEST_F(ModernFrames, SunAndLampShadowsFollowAMovingDoorAndASwitchedOffLampShowsNothing) {
    auto [scene, door] = door_under_sun_and_lamp();
    auto renderer = make(scene, modern_settings);
    ASSERT_TRUE(renderer.modern() && renderer.modern()->volumetric());
    const auto& volumetric = *renderer.modern()->volumetric();
    const auto camera = looking_at_lamp();

    // Sun layer 0: 1 where a floor point is lit, 0 under the door.
    const auto sun_lit = [&](std::vector<glm::vec3> points) {
        std::vector<glm::vec4> probes;
        const glm::mat4 light = volumetric.sun_shadow().light_matrices()[0];
        for (const auto& p : points) {
            const glm::vec4 clip = light * glm::vec4{scene::to_render_axes(p), 1.0f};
            const glm::vec3 ndc = glm::vec3{clip} / clip.w;
            probes.push_back({ndc.x * 0.5f + 0.5f, 0.5f - ndc.y * 0.5f, 0.0f, ndc.z - 0.001f});
        }
        return probe_shadow(Probe::Layer, volumetric.sun_shadow().shadow_array_view(),
                            volumetric.sun_shadow().shadow_sampler(), probes);
    };
    // The lamp's cube (slot 0, far plane 300): 1 where the way to a point 1.6 times as far as
    // `towards` is clear, 0 where something stands in it.
    const auto lamp_lit = [&](std::vector<glm::vec3> towards) {
        std::vector<glm::vec4> probes;
        const float far = 300.0f;
        for (const auto& t : towards) {
            const glm::vec3 v = 1.6f * (scene::to_render_axes(t) - scene::to_render_axes(lamp_at));
            const float m = std::max({std::abs(v.x), std::abs(v.y), std::abs(v.z)});
            probes.push_back({v, far / (far - 1.0f) - far / ((far - 1.0f) * m)});
        }
        const auto& cubes = volumetric.point_shadows();
        return probe_shadow(Probe::Cube, cubes.cube_array_view(), cubes.sampler(), probes);
    };

    frame(renderer, camera);
    renderer.clock = 64.0f;  // a second later the corona has faded in
    const auto before = frame(renderer, camera);
    EXPECT_EQ(sun_lit({under_door, under_moved_door}), (std::vector<float>{0, 1}));
    EXPECT_EQ(lamp_lit({door_centre, moved_door_centre}), (std::vector<float>{0, 1}));

    for (std::size_t v = door; v < door + 4; ++v) scene.mesh.positions[v].y += 200.0f;
    ASSERT_TRUE(renderer.update_scene(queue(), scene));
    renderer.clock += 1.0f;
    frame(renderer, camera);
    EXPECT_EQ(sun_lit({under_door, under_moved_door}), (std::vector<float>{1, 0}));
    EXPECT_EQ(lamp_lit({door_centre, moved_door_centre}), (std::vector<float>{1, 0}));

    // The lamp, straight ahead in the middle of the picture, shows its corona and volume.
    ASSERT_EQ(renderer.coronas()->instance_count(), 1u);
    EXPECT_EQ(volumetric.shadowed_count(), 1u);
    const Rgba lamp = before[side / 2 * side + side / 2];
    EXPECT_GT(lamp.r, 150);

    // A script switches it off: flare and volume are gone the next frame, without a rebuild.
    ASSERT_TRUE(scene.set_light_brightness(lamp_actor, 0));
    ASSERT_TRUE(renderer.update_scene(queue(), scene));
    renderer.clock += 1.0f;
    const auto dark = frame(renderer, camera);
    EXPECT_EQ(renderer.coronas()->instance_count(), 0u);
    EXPECT_EQ(volumetric.shadowed_count() + volumetric.unshadowed_count(), 0u);
    for (const std::uint32_t x : {side / 2 - 4, side / 2, side / 2 + 4}) {
        SCOPED_TRACE(x);
        EXPECT_LT(dark[side / 2 * side + x].r + 100, lamp.r);
    }
}

// A floor lit by lightmap 0 and by a white light 100 units above its middle, and a second
// light at the same place, switched off.
scene::RenderScene lit_floor() {
    testing::SceneBuilder b;
    b.scene.textures.push_back(testing::solid_texture(2, 200, 200, 200));
    b.scene.lightmap_images.push_back(testing::solid_lightmap(4, 64, 64, 64));
    b.quad(b.material({.texture = 0, .two_sided = true}), {-400, -400, 0}, {400, -400, 0},
           {400, 400, 0}, {-400, 400, 0}, 0);
    scene::RenderLight light{.visibility = std::vector<std::uint8_t>(16, 255),
                             .visibility_width = 4,
                             .visibility_height = 4,
                             .owner = 1,
                             .position = scene::to_render_axes({0, 0, 100}),
                             .brightness = 255,
                             .saturation = 255,
                             .radius = 15};
    testing::add_light(b.scene, light);
    light.owner = 2;
    light.brightness = 0;
    testing::add_light(b.scene, light);
    return std::move(b.scene);
}

TEST_F(ModernFrames, ADarkLightDarkensTheModernLookAndLeavesTheClassicLightmapAlone) {
    const Camera down{.position = {0, 200, 0}, .pitch = -1.5f};
    auto scene = lit_floor();
    auto& second = scene.lightmaps[0].lights[1];
    const auto middle = [&](Renderer& renderer) {
        if (!renderer.update_scene(queue(), scene)) throw std::runtime_error("update refused");
        return frame(renderer, down)[side / 2 * side + side / 2];
    };
    auto settings = modern_settings;
    settings.volumetric = false;
    auto modern = make(scene, settings);
    const Rgba alone = middle(modern);
    second.brightness = 100;
    second.subtractive = true;
    const Rgba darkened = middle(modern);
    second.subtractive = false;
    const Rgba brightened = middle(modern);
    EXPECT_GT(darkened.r, 10);  // less light, not none
    EXPECT_LT(darkened.r + 20, alone.r);
    EXPECT_GT(brightened.r, alone.r + 20);

    // The classic look draws the baked lightmap, which the scene darkens itself.
    auto classic = make(scene, testing::classic_settings);
    const Rgba baked = middle(classic);
    second.subtractive = true;
    EXPECT_EQ(middle(classic), baked);
}

}  // namespace
}  // namespace quorvel::render
