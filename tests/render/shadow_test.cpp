#include "render/renderer/modern/volumetric/shadow.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "scene_builder.h"

namespace quorvel::render {
namespace {

TEST(ShadowCasters, OpaqueTrianglesCastWithTheirTexturesTransmission) {
    testing::SceneBuilder b;
    // Texture 0: left half black, right half white, 4 x 2 texels against a UV size of 8 x 4.
    scene::TextureImage image = testing::solid_texture(4, 0, 0, 0);
    image.height = 2;
    image.rgba.resize(4 * 2 * 4);
    for (std::uint32_t y = 0; y < 2; ++y)
        for (std::uint32_t x = 2; x < 4; ++x)
            for (int c = 0; c < 3; ++c) image.rgba[(x + 4 * y) * 4 + c] = 255;
    image.logical_width = 8;
    image.logical_height = 4;
    b.scene.textures.push_back(image);
    const auto wall = b.material({.texture = 0});
    const auto glass = b.material({.blend = scene::BlendKind::Translucent});
    const auto mirror = b.material({.mirrored = true});
    const auto sky = b.material({.blend = scene::BlendKind::FakeBackdrop});
    // Texture coordinates 0..12 wrap: the first triangle's centre is (8, 4) -> texel (0, 0),
    // the second's (4, 8) -> (2, 0).
    b.quad(wall, {0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, std::nullopt, 12.0f);
    b.quad(glass, {0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1});
    b.quad(mirror, {0, 0, 2}, {1, 0, 2}, {1, 1, 2}, {0, 1, 2});
    b.quad(sky, {0, 0, 3}, {1, 0, 3}, {1, 1, 3}, {0, 1, 3});
    b.scene.mesh.triangle_surfaces.push_back(99);  // a surface that does not exist
    b.scene.mesh.indices.insert(b.scene.mesh.indices.end(), {0, 1, 2});
    b.scene.mesh.triangle_surfaces.push_back(wall);  // a vertex that does not exist
    b.scene.mesh.indices.insert(b.scene.mesh.indices.end(), {0, 1, 500});

    const auto casters = shadow_vertices(b.scene);
    ASSERT_EQ(casters.size(), 6u);
    EXPECT_EQ(casters[1].position, (glm::vec3{0, 0, -10}));  // (y, z, -x)
    EXPECT_EQ(casters[0].transmission, 0.0f);
    EXPECT_FLOAT_EQ(casters[3].transmission, 1.0f);
}

TEST(ShadowCasters, ChangeBoundsCoverAMovedTriangleBeforeAndAfter) {
    std::vector<ShadowVertex> before = {{{0, 0, 0}}, {{1, 0, 0}}, {{0, 1, 0}},
                                        {{5, 5, 5}}, {{6, 5, 5}}, {{5, 6, 5}}};
    auto after = before;
    EXPECT_TRUE(shadow_change_bounds(before, after).empty());
    after[4].position = {9, 5, 4};
    const auto bounds = shadow_change_bounds(before, after);
    ASSERT_EQ(bounds.size(), 1u);
    EXPECT_EQ(bounds[0].min, (glm::vec3{5, 5, 4}));
    EXPECT_EQ(bounds[0].max, (glm::vec3{9, 6, 5}));
    after = before;
    after[0].transmission = 0.5f;  // light through it changed, not its place
    EXPECT_EQ(shadow_change_bounds(before, after).size(), 1u);
}

TEST(SunShadow, RadiusFollowsTheFarPlaneWithinItsLimits) {
    EXPECT_EQ(sun_shadow_radius(200.0f), 500.0f);
    EXPECT_EQ(sun_shadow_radius(1200.0f), 1200.0f);
    EXPECT_EQ(sun_shadow_radius(10000.0f), 3000.0f);
    EXPECT_EQ(2.0f * sun_shadow_radius(10000.0f) / sun_shadow_size, 5.859375f);
}

TEST(SunShadow, LightMatrixHoldsStillUnderSubTexelMovesAcrossTheLight) {
    const float elevation = 20.0f * 3.14159265f / 180.0f;
    // Light going down at 20 degrees along -z: its sideways axis is exactly -x.
    const glm::vec3 direction{0.0f, -std::sin(elevation), -std::cos(elevation)};
    Camera camera{.position = {10.2f * 2.0f * 500.0f / 1024.0f, 50, 0}, .far = 200.0f};
    const float texel = 2.0f * 500.0f / 1024.0f;
    const auto still = sun_light_view_projection(camera, direction);

    Camera across = camera;
    across.position.x += 0.1f * texel;  // 10.2 -> 10.3 texels: the same whole texel
    EXPECT_EQ(sun_light_view_projection(across, direction), still);
    across.position.x += 0.5f * texel;  // 10.8: rounds to the next texel
    EXPECT_NE(sun_light_view_projection(across, direction), still);
    Camera along = camera;
    along.position += 0.1f * texel * direction;
    EXPECT_NE(sun_light_view_projection(along, direction), still);

    // The focus, 0.35 r ahead of the camera, lands in the middle of the layer's depth range.
    const glm::vec3 focus = camera.position + camera.forward() * (0.35f * 500.0f);
    const glm::vec4 clip = still * glm::vec4{focus, 1.0f};
    EXPECT_NEAR(clip.x, 0.0f, 2.0f / 1024.0f);
    EXPECT_NEAR(clip.z, (2.0f * 500.0f - 1.0f) / (4.0f * 500.0f - 1.0f), 1e-4f);
}

TEST(SkyShafts, SunComesDownAgainstTheSideAPortalFaces) {
    // A ceiling: the light falls straight down whichever way it winds.
    EXPECT_EQ(portal_direction({0, 10, 0}, {1, 10, 0}, {0, 10, 1}, 20.0f), (glm::vec3{0, -1, 0}));
    EXPECT_EQ(portal_direction({0, 10, 0}, {0, 10, 1}, {1, 10, 0}, 20.0f), (glm::vec3{0, -1, 0}));
    // A wall facing +z (counter-clockwise seen from +z): the light travels towards -z.
    const auto d = portal_direction({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20.0f);
    EXPECT_NEAR(d.x, 0.0f, 1e-6f);
    EXPECT_NEAR(d.y, -std::sin(20.0f * 0.017453292f), 1e-6f);
    EXPECT_NEAR(d.z, -std::cos(20.0f * 0.017453292f), 1e-6f);
    // A degenerate triangle also falls straight down.
    EXPECT_EQ(portal_direction({1, 1, 1}, {1, 1, 1}, {2, 2, 2}, 20.0f), (glm::vec3{0, -1, 0}));
}

TEST(SkyShafts, DirectionsWithinAboutTwoDegreesShareAShadowLayer) {
    const auto turned = [](float degrees) {
        const float r = degrees * 0.017453292f;
        return glm::vec3{std::sin(r), 0.0f, -std::cos(r)};
    };
    const auto groups = direction_groups({turned(0), turned(2), turned(3), turned(0.5f),
                                          turned(90), turned(180), turned(270), turned(45)});
    using G = std::optional<std::size_t>;
    EXPECT_EQ(groups, (std::vector<G>{G{0}, G{0}, G{1}, G{0}, G{2}, G{3}, std::nullopt,
                                      std::nullopt}));
}

}  // namespace
}  // namespace quorvel::render
