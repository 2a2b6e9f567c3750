/*
 * Tests how lights become volume instances with colour, fog and radius, and which lights get a
 * volume for each owner. It also covers how texture tints are taken, the camera block, and the
 * passes and updates of the GPU renderer. The VolumetricGpu fixture builds a renderer over a depth
 * target filled with 1.0. It then draws single frames onto a black HDR image and counts the
 * recorded passes. update returns false when the set of volumes, shadow casters or sky surfaces
 * changes. A changed tint reaches the instances on the update after update_textures.
 */
#include "render/renderer/modern/volumetric.h"

#include <cmath>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "modern_fixture.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

using testing::Hdr;
using testing::ok;

// An authored volume: volume brightness 10, volume radius 3 (radius 100), full brightness.
scene::RenderLight authored(std::size_t owner, glm::vec3 position) {
    // Volume fog 51 gives the fog alpha 51 / 255 = 0.2 checked below. The light has no sprite
    // texture.
    return {.owner = owner, .position = position, .brightness = 255, .saturation = 255,
            .volume_brightness = 10, .volume_fog = 51, .volume_radius = 3};
}

TEST(LightVolumes, InstanceFollowsTheAuthoredSphereOrTheSoftCore) {
    const auto light = authored(1, {1, 2, 3});
    // With no corona and no tint, the sphere keeps the light's position and radius 100. Its colour
    // is the light colour times 0.78125, and its profile is zero.
    const auto sphere = volume_instance(light, nullptr, std::nullopt, 1.0f);
    EXPECT_EQ(sphere.position_radius, (glm::vec4{1, 2, 3, 100}));
    const glm::vec3 want = light.color() * 0.78125f;
    EXPECT_FLOAT_EQ(sphere.color_fog.r, want.r);
    EXPECT_FLOAT_EQ(sphere.color_fog.a, 0.2f);
    EXPECT_EQ(sphere.profile, glm::vec4{0.0f});
    // The authored sphere wins over a corona, and takes the energy scale.
    const scene::Corona corona{.texture = 0, .draw_scale = 1.0f, .color = {1, 0, 0}};
    // The last argument scales only the colour: a quarter scale gives a quarter of the red.
    EXPECT_FLOAT_EQ(volume_instance(light, &corona, std::nullopt, 0.25f).color_fog.r,
                    want.r * 0.25f);

    struct Case {
        float draw_scale;
        float radius;
    };
    // A light with no volume radius takes its radius from the corona's draw scale: 50, 75 and 150
    // for 0.1, 1 and 3. A scale of -3 gives the same as 3.
    for (const auto& c : {Case{0.1f, 50}, Case{1.0f, 75}, Case{3.0f, 150}, Case{-3.0f, 150}}) {
        SCOPED_TRACE(c.draw_scale);
        const scene::Corona scaled{.texture = 0, .draw_scale = c.draw_scale, .color = {1, 0, 0}};
        const auto core =
            volume_instance({.owner = 1, .brightness = 10}, &scaled, std::nullopt, 1.0f);
        EXPECT_EQ(core.position_radius.w, c.radius);
        // The red corona colour is mixed half and half with its luminance 0.2126, the Rec. 709 red
        // weight. Green therefore gets only 0.2126 / 2, and profile.x marks the soft core.
        EXPECT_FLOAT_EQ(core.color_fog.r, 0.02f * (1.0f + 0.2126f) / 2.0f);
        EXPECT_FLOAT_EQ(core.color_fog.g, 0.02f * 0.2126f / 2.0f);
        EXPECT_EQ(core.profile.x, 1.0f);
    }
    const scene::RenderLight textured{
        .sprite_texture = 0, .owner = 1, .brightness = 10, .saturation = 255};
    const auto tinted = volume_instance(textured, nullptr, glm::vec3{0, 0, 1}, 1.0f);
    EXPECT_EQ(tinted.position_radius.w, 50.0f);
    // A blue texture tint is mixed the same way using the blue weight 0.0722. Without a tint, the
    // source colour is used as it stands.
    EXPECT_FLOAT_EQ(tinted.color_fog.b, 0.002f * (1.0f + 0.0722f) / 2.0f);
    const auto untinted = volume_instance(textured, nullptr, std::nullopt, 1.0f);
    EXPECT_FLOAT_EQ(untinted.color_fog.r, 0.002f * textured.source_color().r);
}

TEST(LightVolumes, OneVolumePerActorFromItsFirstQualifyingLight) {
    scene::RenderScene scene;
    scene.coronas.push_back({.texture = 0, .actor = 3});
    scene.coronas.push_back({.actor = 4});  // no texture: never shown
    testing::add_light(scene, authored(1, {1, 0, 0}));
    testing::add_light(scene, authored(1, {2, 0, 0}));
    testing::add_light(scene, {.sprite_texture = 0, .owner = 2, .effect = 4});
    testing::add_light(scene, {.owner = 3, .brightness = 80});  // its actor's corona shows it
    testing::add_light(scene, {.owner = 4, .brightness = 80});
    testing::add_light(scene, {.owner = 5, .brightness = 255, .volume_radius = 3});
    auto off = authored(6, {6, 0, 0});  // switched off: it keeps an empty place
    off.brightness = 0;
    testing::add_light(scene, off);
    // Owner 1's second light is ignored, and owner 3 shows through its actor's textured corona.
    // Owners 2, 4 and 5 get no volume.
    const auto volumes = light_volumes(scene, {}, point_fixtures(scene, {}));
    EXPECT_EQ(volumes.owners, (std::vector<std::uint64_t>{1, 3, 6}));
    EXPECT_EQ(volumes.instances.at(0).position_radius.x, 1.0f);
    EXPECT_GT(volumes.instances.at(1).position_radius.w, 0.0f);
    // The switched-off light keeps its slot, with its position, radius 0 and everything else zero.
    EXPECT_EQ(volumes.instances.at(2), (VolumetricInstance{.position_radius = {6, 0, 0, 0}}));
}

TEST(LightVolumes, MergedFixturesShareTheirEnergy) {
    scene::RenderScene scene;
    // Four lamps within reach of each other merge: each volume gets a quarter of its light.
    for (std::size_t i = 0; i < 4; ++i) {
        // Lamps 10 units apart that carry a sprite texture merge. Lamp 9 at x = 1000 has neither
        // neighbours nor a texture.
        auto light = authored(i, {10.0f * i, 0, 0});
        light.sprite_texture = 0;
        testing::add_light(scene, light);
    }
    testing::add_light(scene, authored(9, {1000, 0, 0}));  // alone and untinted: full light
    const auto volumes = light_volumes(scene, {}, point_fixtures(scene, {}));
    ASSERT_EQ(volumes.instances.size(), 5u);
    const float full = authored(0, {}).color().r * 0.78125f;
    // Each of the four merged volumes gets a quarter of the lone lamp's red.
    EXPECT_FLOAT_EQ(volumes.instances[0].color_fog.r, full / 4.0f);
    EXPECT_FLOAT_EQ(volumes.instances[4].color_fog.r, full);
}

TEST(LightVolumes, TextureTintIsTheSaturatedPartOfItsPixels) {
    struct Case {
        const char* name;
        scene::TextureImage image;
        glm::vec3 want;
    };
    const Case cases[] = {
        {"grey", testing::solid_texture(2, 128, 128, 128), {1, 1, 1}},
        {"transparent red", testing::solid_texture(2, 255, 0, 0, 0), {1, 1, 1}},
        {"orange", testing::solid_texture(2, 255, 128, 0), {1, 128.0f / 255.0f, 0}},
        {"empty", scene::TextureImage{}, {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The test expects white for grey, fully transparent or empty images. For orange (255,
        // 128, 0), the channels are scaled so red is 1 and blue is 0.
        const auto tint = texture_color(c.image);
        EXPECT_NEAR(tint.r, c.want.r, 1e-5f);
        EXPECT_NEAR(tint.g, c.want.g, 1e-5f);
        EXPECT_NEAR(tint.b, c.want.b, 1e-5f);
    }
}

TEST(VolumetricSettings, CameraBlockFollowsTheCameraAndTheSize) {
    const Camera camera{.position = {1, 2, 3}, .fov_y = 1.5707964f, .near = 2.0f, .far = 500.0f};
    // Viewport {64, 0, 1} gives projection (64, 1, near 2, 1.5), where 1.5 is the third argument.
    // The haze values come from VolumetricTuning's defaults.
    const auto settings = volumetric_settings(camera, {64, 0, 1}, 1.5f, VolumetricTuning{});
    EXPECT_FLOAT_EQ(settings.projection.x, 64.0f);  // a height of 0 counts as 1
    EXPECT_FLOAT_EQ(settings.projection.y, 1.0f);
    EXPECT_EQ(settings.projection.z, 2.0f);
    EXPECT_EQ(settings.projection.w, 1.5f);
    EXPECT_EQ(settings.camera_position, (glm::vec4{1, 2, 3, 0}));
    EXPECT_EQ(settings.haze, (glm::vec4{30, 2, 1, 25}));
    const glm::vec4 point{1, 2, -10, 1};
    // Projecting a point and unprojecting it returns its depth, which checks that the two matrices
    // are inverses.
    const glm::vec4 back = settings.inverse_view_projection * (settings.view_projection * point);
    EXPECT_NEAR(back.z / back.w, -10.0f, 1e-3f);
}

class VolumetricGpu : public testing::ModernTest {
protected:
    static constexpr std::uint32_t side = 48;

    // The depth target is stored in the fixture, so later frames render against the same target
    // whose view the renderer was given.
    VolumetricRenderer build(const scene::RenderScene& scene) {
        m_depth = ok(DepthTarget::create(device(), {side, side, 1}, true));
        fill_depth(upload_floats(side, side, std::vector<float>(side * side, 1.0f)), *m_depth);
        return ok(VolumetricRenderer::create(device(), {side, side, 1}, m_depth->view(), scene));
    }

    struct Drawn {
        std::vector<Hdr> pixels;
        std::uint32_t passes;
    };
    // One frame onto a black HDR image; the scene depth lies at the far plane.
    Drawn frame(VolumetricRenderer& volumetric, const Camera& camera) {
        auto hdr = target(side, side, gpu::TextureFormat::Rgba16Float);
        const auto view = hdr.create_view();
        blit(upload_hdr(side, side, std::vector<Hdr>(side * side, Hdr{0, 0, 0, 1})), view,
             gpu::TextureFormat::Rgba16Float);
        // The count that render returns is the number of passes the tests compare.
        volumetric.prepare_frame(queue(), camera, {side, side, 1}, 0.0f);
        auto encoder = device().create_command_encoder({.label = "test volumetric frame"});
        const auto passes = volumetric.render(encoder, view, m_depth->view());
        submit(encoder);
        return {read_hdr(hdr), passes};
    }

    // Sum of red over the columns [first, end) of the middle rows.
    static float band(const Drawn& d, std::uint32_t first, std::uint32_t end) {
        // Sums rows side / 2 - 4 to side / 2 + 3, which are rows 20 to 27 for side 48.
        float sum = 0;
        for (std::uint32_t y = side / 2 - 4; y < side / 2 + 4; ++y)
            for (std::uint32_t x = first; x < end; ++x) sum += d.pixels[y * side + x].r;
        return sum;
    }

    std::optional<DepthTarget> m_depth;
};

// The vertical field of view is about π / 2.
Camera at(glm::vec3 position) {
    return Camera{.position = position, .fov_y = 1.5707964f, .near = 1.0f, .far = 1000.0f};
}

TEST_F(VolumetricGpu, SceneWithoutLightsRecordsNothing) {
    auto volumetric = build(scene::RenderScene{});
    const auto drawn = frame(volumetric, at({0, 0, 0}));
    EXPECT_EQ(drawn.passes, 0u);
    EXPECT_EQ(volumetric.unshadowed_count(), 0u);
    EXPECT_EQ(volumetric.shadowed_count(), 0u);
}

TEST_F(VolumetricGpu, CameraInsideAVolumeFillsTheScreenAndOneBehindItDrawsNothing) {
    scene::RenderScene inside;
    testing::add_light(inside, authored(1, {0, 0, -20}));
    auto volumetric = build(inside);
    const auto drawn = frame(volumetric, at({0, 0, 0}));
    EXPECT_EQ(drawn.passes, 6u + 1u);  // its shadow cube, cleared, and the additive pass
    for (const auto& p : drawn.pixels) ASSERT_GT(p.r, 0.0f);

    scene::RenderScene behind;
    testing::add_light(behind, authored(1, {0, 0, 200}));
    auto behind_volumetric = build(behind);
    const auto none = frame(behind_volumetric, at({0, 0, 0}));
    // A light 200 units behind the camera still gets an unshadowed volume and one pass, but writes
    // no red.
    EXPECT_EQ(behind_volumetric.unshadowed_count(), 1u);
    EXPECT_EQ(none.passes, 1u);
    for (const auto& p : none.pixels) ASSERT_EQ(p.r, 0.0f);
}

// A lamp at the origin seen from 300 units away; a wall in the plane x = 20 (render axes)
// shades everything beyond it from the lamp, on the right of the picture.
scene::RenderScene lamp_beside_wall(float wall_x) {
    testing::SceneBuilder builder;
    const auto surface = builder.material({});
    // Render x is the played game's y.
    builder.quad(surface, {-200, wall_x, -200}, {200, wall_x, -200}, {200, wall_x, 200},
                 {-200, wall_x, 200});
    // The lamp's sprite texture is plain white.
    builder.scene.textures.push_back(testing::solid_texture(1, 255, 255, 255));
    auto light = authored(1, {0, 0, 0});
    light.sprite_texture = 0;
    testing::add_light(builder.scene, light);
    return builder.scene;
}

TEST_F(VolumetricGpu, ShadowedVolumeIsDarkerBehindAnOccluder) {
    // At wall_x -500 the wall is far from the lamp, so this is the reference with nothing in the
    // way.
    auto open_scene = build(lamp_beside_wall(-500.0f));
    const auto open = frame(open_scene, at({0, 0, 300}));
    auto shaded_scene = build(lamp_beside_wall(20.0f));
    const auto shaded = frame(shaded_scene, at({0, 0, 300}));
    // A wall this close to the lamp makes its volume shadowed instead of unshadowed.
    EXPECT_EQ(shaded_scene.shadowed_count(), 1u);
    EXPECT_EQ(shaded_scene.unshadowed_count(), 0u);

    const std::uint32_t c = side / 2;
    // The bands cover columns two to eight either side of the centre. The wall at render x = 20
    // shades the right band.
    const float open_left = band(open, c - 8, c - 2), open_right = band(open, c + 2, c + 8);
    const float shaded_left = band(shaded, c - 8, c - 2);
    const float shaded_right = band(shaded, c + 2, c + 8);
    ASSERT_GT(open_left, 0.0f);
    ASSERT_GT(open_right, 0.0f);
    // The lamp's side of the wall is lit as if there were no wall.
    EXPECT_NEAR(shaded_left, open_left, 0.02f * open_left);
    EXPECT_LT(shaded_right, 0.5f * open_right);
}

TEST_F(VolumetricGpu, StaticSceneRendersItsCubeOnceAndANearbyChangeAgain) {
    auto scene = lamp_beside_wall(20.0f);
    auto volumetric = build(scene);
    const auto camera = at({0, 0, 300});
    // The first frame renders the six cube faces. Later frames reuse the cube, even after an
    // update that changed nothing.
    EXPECT_EQ(frame(volumetric, camera).passes, 6u + 1u);
    EXPECT_EQ(frame(volumetric, camera).passes, 1u);
    ASSERT_TRUE(volumetric.update(queue(), scene));
    EXPECT_EQ(frame(volumetric, camera).passes, 1u);
    // Moving one wall corner near the lamp makes the next frame render the cube again.
    scene.mesh.positions[0].y = 25.0f;  // a corner of the wall, near the lamp
    ASSERT_TRUE(volumetric.update(queue(), scene));
    EXPECT_EQ(frame(volumetric, camera).passes, 6u + 1u);
}

TEST_F(VolumetricGpu, UpdatesFollowLightChangesInPlaceWhileTheVolumeCountHolds) {
    auto scene = lamp_beside_wall(20.0f);
    auto volumetric = build(scene);
    const auto before = volumetric.instances().at(0);
    // A brightness change keeps the volume count, so update succeeds and lowers the colour in
    // place.
    scene.lightmaps[0].lights[0].brightness = 128;
    ASSERT_TRUE(volumetric.update(queue(), scene));
    EXPECT_LT(volumetric.instances().at(0).color_fog.r, before.color_fog.r);

    // One volume more, one shadow caster more, or the first sky surface: rebuilds.
    auto more = scene;
    testing::add_light(more, authored(2, {0, 50, 0}));
    EXPECT_FALSE(volumetric.update(queue(), more));
    testing::SceneBuilder builder{scene};
    builder.quad(0, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    // Adding a quad on surface 0 adds a shadow caster. Each check starts from a renderer freshly
    // built for the original scene.
    EXPECT_FALSE(build(scene).update(queue(), builder.scene));
    auto sky = scene;
    sky.materials[0].blend = scene::BlendKind::FakeBackdrop;
    EXPECT_FALSE(build(scene).update(queue(), sky));
}

TEST_F(VolumetricGpu, ChangedTintTextureRefreshesTheVolumesOnTheNextUpdate) {
    scene::RenderScene scene;
    scene.textures.push_back(testing::solid_texture(2, 255, 0, 0));
    testing::add_light(scene, {.sprite_texture = 0, .owner = 1, .position = {0, 0, -100},
                               .brightness = 200});
    auto volumetric = build(scene);
    EXPECT_GT(volumetric.instances().at(0).color_fog.r, volumetric.instances()[0].color_fog.g);

    scene.textures[0] = testing::solid_texture(2, 0, 255, 0);
    const std::size_t changed[] = {0};
    // update_textures recomputes the tints of the listed textures; the instances change only on
    // the next update.
    ASSERT_TRUE(volumetric.update_textures(scene.textures, changed));
    EXPECT_EQ(volumetric.texture_colors().at(0), (glm::vec3{0, 1, 0}));
    ASSERT_TRUE(volumetric.update(queue(), scene));  // no light changed
    EXPECT_GT(volumetric.instances()[0].color_fog.g, volumetric.instances()[0].color_fog.r);

    // A tint texture that is no longer there cannot be followed; others are not ours.
    const std::size_t unknown[] = {5};
    // An index past the texture list is accepted, while an empty list with index 0 makes
    // update_textures return false.
    EXPECT_TRUE(volumetric.update_textures(scene.textures, unknown));
    EXPECT_FALSE(volumetric.update_textures({}, changed));
}

}  // namespace
}  // namespace quorvel::render
