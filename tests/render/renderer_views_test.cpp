#include "render/renderer/renderer.h"

#include <gtest/gtest.h>

#include "renderer_fixture.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

using testing::classic_settings;
using testing::ok;
using testing::RendererTest;
using testing::Rgba;
using testing::SceneBuilder;

constexpr Rgba red{255, 0, 0, 255};
constexpr Rgba green{0, 255, 0, 255};
constexpr Rgba yellow{255, 255, 0, 255};
// What an extra view shows where it sees nothing: (0.035, 0.045, 0.065).
constexpr Rgba nothing{9, 11, 17, 255};

// A two-sided unlit square of one colour facing along X at `x`, centred on (y, 100).
void square(SceneBuilder& b, std::size_t surface, float x, float y, float half) {
    b.quad(surface, {x, y - half, 100 - half}, {x, y + half, 100 - half},
           {x, y + half, 100 + half}, {x, y - half, 100 + half});
}

std::size_t colour(SceneBuilder& b, std::uint8_t r, std::uint8_t g, std::uint8_t bl,
                   scene::SurfaceMaterial m = {}) {
    b.scene.textures.push_back(testing::solid_texture(2, r, g, bl));
    m.texture = b.scene.textures.size() - 1;
    m.two_sided = true;
    m.unlit = true;
    return b.material(m);
}

// A frame of origin (the played game's +Y) identity axes at `origin`.
scene::WarpCoordinates frame_at(glm::vec3 origin) {
    return {origin, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
}

// A warp portal on `surface`, the plane x = `x` opening towards -X, leading `offset` away.
void portal(SceneBuilder& b, std::size_t surface, float x, float y, glm::vec3 offset,
            bool opens_towards_minus_x = true) {
    const glm::vec3 origin{x, y, 100};
    b.scene.warp_portals.push_back(
        {.destination = 1,
         .surface = surface,
         .plane = opens_towards_minus_x ? glm::vec4{-1, 0, 0, -x} : glm::vec4{1, 0, 0, x},
         .coordinates = frame_at(origin),
         .destination_coordinates = frame_at(origin + offset),
         .zone_on_back = true});
}

class RendererViews : public RendererTest {
protected:
    Rgba centre(const scene::RenderScene& scene, std::uint32_t x = 16, std::uint32_t y = 16) {
        auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, scene,
                                            {32, 32, 1}, classic_settings));
        return frame(renderer, 32, 32, eye()).texels[y * 32 + x];
    }
};

TEST_F(RendererViews, ARedBoxBehindTheEyeIsSeenOnlyInTheMirror) {
    SceneBuilder b;
    const auto box = colour(b, 255, 0, 0);
    const auto mirror = colour(b, 0, 0, 255, {.mirrored = true});
    square(b, box, -200, 0, 300);
    square(b, mirror, 300, 0, 2000);

    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                        {32, 32, 1}, classic_settings));
    ASSERT_EQ(renderer.mirrors().size(), 1u);
    const auto f = frame(renderer, 32, 32, eye());
    EXPECT_EQ(f.texels[16 * 32 + 16], red);
    // Beyond the box the reflection shows nothing, not the mirror's own blue.
    EXPECT_EQ(f.texels[0], nothing);
    // Mirror pass with the box's draw; main pass with the mirror's two triangles (mirror draws
    // are not merged) and the box (behind the eye, but nothing culls it on the CPU); the
    // display.
    EXPECT_EQ(f.stats.draw_calls, 7u);

    b.scene.materials[mirror].mirrored = false;
    auto plain = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                     {32, 32, 1}, classic_settings));
    for (const auto& texel : frame(plain, 32, 32, eye()).texels)
        EXPECT_EQ(texel, (Rgba{0, 0, 255, 255}));
}

TEST_F(RendererViews, APortalShowsTheDestinationBeyondItsPlaneOnly) {
    // The portal fills the view 300 units ahead and leads 10000 units along +Y; there a blue
    // wall stands between the carried eye and the destination plane (cut by the clip plane)
    // and a green one beyond it.
    SceneBuilder b;
    const auto surface = colour(b, 255, 0, 0, {.portal = true});
    square(b, surface, 300, 0, 2000);
    square(b, colour(b, 0, 0, 255), 150, 10000, 300);
    square(b, colour(b, 0, 255, 0), 600, 10000, 2000);
    portal(b, surface, 300, 0, {0, 10000, 0});
    EXPECT_EQ(centre(b.scene), green);

    // Without a destination the portal is an ordinary surface.
    b.scene.warp_portals[0].destination_coordinates.reset();
    EXPECT_EQ(centre(b.scene), red);
}

// The portal of the scene above leads to a mirror 600 units ahead; a second portal stands
// before the mirror (invisible through the first portal, as only one portal is drawn in each
// extra view) and is seen in it; it leads another 10000 units along +Y, where a wall stands.
SceneBuilder nested_views(scene::SurfaceMaterial far_wall) {
    SceneBuilder b;
    const auto first = colour(b, 255, 0, 0, {.portal = true});
    square(b, first, 300, 0, 2000);
    portal(b, first, 300, 0, {0, 10000, 0});
    square(b, colour(b, 0, 0, 255, {.mirrored = true}), 600, 10000, 400);
    const auto second = colour(b, 0, 255, 0, {.portal = true});
    square(b, second, 450, 10000, 200);
    portal(b, second, 450, 10000, {0, 10000, 0}, false);
    square(b, colour(b, 255, 255, 0, far_wall), 0, 20000, 2000);
    return b;
}

TEST_F(RendererViews, AMirrorInAPortalAndAPortalInThatMirrorAreDrawnButNoDeeper) {
    auto b = nested_views({});
    // A scene portal on a surface without triangles has no view.
    b.scene.warp_portals.push_back({.surface = 99});
    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                        {32, 32, 1}, classic_settings));
    EXPECT_TRUE(renderer.has_nested_view());
    EXPECT_EQ(renderer.warp_portals().size(), 2u);
    // Main view -> first portal -> mirror -> second portal -> the far wall.
    EXPECT_EQ(frame(renderer, 32, 32, eye()).texels[16 * 32 + 16], yellow);

    // A mirror there would be a fourth level: it is skipped, and nothing shows.
    EXPECT_EQ(centre(nested_views({.mirrored = true}).scene), nothing);
}

}  // namespace
}  // namespace quorvel::render
