/*
 * Tests how a Renderer takes changes between frames: moved actors, texture and lightmap patches,
 * corona fades, resizes and reloads, and that steady frames create no GPU objects. Each test
 * builds a small scene from the SceneBuilder helpers, creates a renderer with make, renders
 * through the fixture and reads texels back. It then edits the scene, calls an update method and
 * checks both the method's bool and the next frame's pixels. An update returns false when the
 * change does not fit what the renderer already holds; reload_scene is the path that then
 * succeeds, and it keeps the clock, the size and the corona fades.
 */
#include "render/renderer/renderer.h"

#include <gtest/gtest.h>

#include "renderer_fixture.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

using testing::ok;
using testing::RendererTest;
using testing::Rgba;
using testing::SceneBuilder;

// The renderer's updates between frames, a suite of their own so that CTest can run them beside
// the frame tests: both are among the longest GPU tests.
class RendererUpdates : public RendererTest {};

// The wall texture's colour with full alpha, as the tests read it back from the unlit wall.
constexpr Rgba grey{128, 128, 128, 255};
// The actor texture's colour, read back where the actor covers a texel.
constexpr Rgba red{255, 0, 0, 255};

// A grey unlit wall 500 units ahead and, before it, an actor's red square on the left half
// of the view (the played game's -Y).
SceneBuilder wall_and_actor() {
    // Texture indices follow push order: 0 is the grey wall and 1 is the red actor.
    SceneBuilder b;
    b.scene.textures.push_back(testing::solid_texture(2, 128, 128, 128));
    b.scene.textures.push_back(testing::solid_texture(2, 255, 0, 0));
    const auto wall = b.material({.texture = 0, .two_sided = true, .unlit = true});
    const auto actor = b.material({.texture = 1, .two_sided = true, .unlit = true});
    b.quad(wall, {500, -2000, -1900}, {500, 2000, -1900}, {500, 2000, 2100}, {500, -2000, 2100});
    // The actor spans y -250..-50, left of centre. Its vertices are positions 4..7 because the
    // wall's quad added 0..3 first, and the move test relies on this.
    b.quad(actor, {300, -250, 50}, {300, -50, 50}, {300, -50, 150}, {300, -250, 150});
    // Each quad adds six indices, so 6..12 are the actor quad's two triangles, submitted as actor
    // 0.
    b.scene.actor_submissions.push_back({.actor = 0, .first_index = 6, .end_index = 12});
    return b;
}

// Every renderer here is 32 x 32 with an Rgba8Unorm target. ok unwraps the create result.
Renderer make(gpu::Device& device, const scene::RenderScene& scene,
              RendererSettings settings = testing::classic_settings) {
    return ok(Renderer::create(device, gpu::TextureFormat::Rgba8Unorm, scene, {32, 32, 1},
                               settings));
}

TEST_F(RendererUpdates, MovingAnActorMovesItsPixelsNextFrame) {
    auto b = wall_and_actor();
    auto renderer = make(device(), b.scene);
    // Texels are indexed row * 32 + column. Row 16 is mid-height, column 6 falls on the actor and
    // column 25 on the wall.
    const auto before = frame(renderer, 32, 32, eye()).texels;
    EXPECT_EQ(before[16 * 32 + 6], red);
    EXPECT_EQ(before[16 * 32 + 25], grey);

    // The actor steps 300 units to the right.
    for (std::size_t i = 4; i < 8; ++i) b.scene.mesh.positions[i].y += 300;
    // Only positions changed, not counts or materials, so the scene fits the existing buffers and
    // the update succeeds.
    ASSERT_TRUE(renderer.update_scene(queue(), b.scene));
    const auto after = frame(renderer, 32, 32, eye()).texels;
    // Adding 300 moves the actor from y -250..-50 to 50..250. It leaves column 6 and now covers
    // column 25.
    EXPECT_EQ(after[16 * 32 + 6], grey);
    EXPECT_EQ(after[16 * 32 + 25], red);
}

TEST_F(RendererUpdates, ChangesThatDoNotFitAskForARebuild) {
    struct Case {
        const char* name;
        void (*change)(scene::RenderScene&);
    };
    // Each case makes a change update_scene cannot apply in place: a material flag, a corona where
    // there were none, an extra texture, or an extra vertex.
    const Case cases[] = {
        {"a material changed",
         [](scene::RenderScene& s) { s.materials[1].two_sided = false; }},
        {"the first corona", [](scene::RenderScene& s) { s.coronas.push_back({.texture = 0}); }},
        {"a texture more",
         [](scene::RenderScene& s) { s.textures.push_back(testing::solid_texture(2, 0, 0, 0)); }},
        {"a vertex more",
         [](scene::RenderScene& s) {
             s.mesh.positions.push_back({});
             s.mesh.vertex_surfaces.push_back(0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh scene and renderer per case keep one change from carrying into the next.
        auto b = wall_and_actor();
        auto renderer = make(device(), b.scene);
        c.change(b.scene);
        EXPECT_FALSE(renderer.update_scene(queue(), b.scene));
    }
}

TEST_F(RendererUpdates, AResizedTextureRebindsItsMaterials) {
    auto b = wall_and_actor();
    auto renderer = make(device(), b.scene);
    // The texture indices to upload; only the wall's texture 0 is listed.
    const std::size_t wall_texture[] = {0};
    // Same size: written in place.
    b.scene.textures[0] = testing::solid_texture(2, 0, 0, 200);
    // The new image is still 2 x 2 like the old one, so it is written into the existing texture.
    ASSERT_TRUE(renderer.update_textures(device(), queue(), b.scene.textures, wall_texture));
    EXPECT_EQ(frame(renderer, 32, 32, eye()).texels[16 * 32 + 25], (Rgba{0, 0, 200, 255}));
    // Another size: a new texture, which the wall's material bind group must now name.
    b.scene.textures[0] = testing::solid_texture(8, 0, 200, 0);
    // This image is 8 x 8, not 2 x 2, so a new texture is made. The wall's material bind group
    // must switch to it, or the wall would stay blue.
    ASSERT_TRUE(renderer.update_textures(device(), queue(), b.scene.textures, wall_texture));
    EXPECT_EQ(frame(renderer, 32, 32, eye()).texels[16 * 32 + 25], (Rgba{0, 200, 0, 255}));
    // 8 x 8 x 4 = 256 bytes for the resized wall texture, plus 16 for the 2 x 2 actor texture,
    // plus a further 16, for 288 in all. The old wall texture is not counted.
    EXPECT_EQ(renderer.texture_bytes(), 8u * 8 * 4 + 2 * 2 * 4 + 16);

    const std::size_t outside[] = {2};
    // Index 2 is past the scene's two textures, so the update fails.
    EXPECT_FALSE(renderer.update_textures(device(), queue(), b.scene.textures, outside));
}

// A floor lit by lightmap 0, seen from above.
SceneBuilder lit_floor() {
    SceneBuilder b;
    b.scene.textures.push_back(testing::solid_texture(2, 200, 200, 200));
    // A 4 x 4 map, matching the builder's lightmap coordinates, which span 1..3 of a 4 x 4 map.
    b.scene.lightmap_images.push_back(testing::solid_lightmap(4, 64, 64, 64));
    // The last argument puts every floor vertex on lightmap 0. The material is not unlit, so the
    // lightmap shades it.
    b.quad(b.material({.texture = 0, .two_sided = true}), {-1000, -1000, 0}, {1000, -1000, 0},
           {1000, 1000, 0}, {-1000, 1000, 0}, 0);
    return b;
}

TEST_F(RendererUpdates, ALightmapPatchChangesTheFloor) {
    auto b = lit_floor();
    auto renderer = make(device(), b.scene);
    const Camera down{.position = {0, 100, 0}, .pitch = -1.5f};
    // Renders a fresh frame looking down and returns its centre texel, which lands on the floor.
    const auto floor = [&] { return frame(renderer, 32, 32, down).texels[16 * 32 + 16]; };
    EXPECT_NEAR(floor().r, 100, 1);  // 200 x 64/255 x 2

    b.scene.lightmap_images[0] = testing::solid_lightmap(4, 128, 0, 0);
    const std::size_t changed[] = {0};
    ASSERT_TRUE(renderer.update_lightmaps(queue(), b.scene.lightmap_images, changed));
    const Rgba patched = floor();
    // Red becomes 200 x 128/255 x 2 ≈ 200.8. The lightmap's green is 0, so green drops to 0.
    EXPECT_NEAR(patched.r, 200, 1);
    EXPECT_EQ(patched.g, 0);

    // A lightmap of another size, or one the atlas does not have, does not fit.
    const std::size_t missing[] = {1};
    // Index 1 names no lightmap in the scene.
    EXPECT_FALSE(renderer.update_lightmaps(queue(), b.scene.lightmap_images, missing));
    b.scene.lightmap_images[0] = testing::solid_lightmap(8, 128, 0, 0);
    // An 8 x 8 image cannot go where the 4 x 4 one sat.
    EXPECT_FALSE(renderer.update_lightmaps(queue(), b.scene.lightmap_images, changed));

    // The modern look does not draw lightmaps: nothing to do, whatever they are.
    auto settings = testing::classic_settings;
    settings.mode = RendererMode::Modern;
    auto modern = make(device(), lit_floor().scene, settings);
    // Succeeds even with index 1 missing, because Modern mode does not draw lightmaps.
    EXPECT_TRUE(modern.update_lightmaps(queue(), b.scene.lightmap_images, missing));
}

// A white corona 300 units ahead, listed by the eye's leaf, with a quarter scale.
scene::Corona corona_ahead(std::size_t texture) {
    scene::Corona corona;
    corona.texture = texture;
    corona.static_leaves = {{5, 0}};
    corona.location = {300, 0, 100};
    corona.color = glm::vec3{1.0f};
    corona.draw_scale = 0.25f;
    corona.brightness = 255;
    return corona;
}

// The wall and actor with a mirror, a warp portal, a sky zone and a corona in view.
scene::RenderScene every_view() {
    auto b = wall_and_actor();
    b.scene.textures.push_back(testing::solid_texture(2, 255, 255, 255));
    const auto mirror = b.material({.texture = 0, .two_sided = true, .mirrored = true});
    b.quad(mirror, {400, 100, 0}, {400, 300, 0}, {400, 300, 200}, {400, 100, 200});
    const auto portal = b.material({.texture = 0, .portal = true, .two_sided = true});
    b.quad(portal, {400, -100, 200}, {400, 100, 200}, {400, 100, 400}, {400, -100, 400});
    b.scene.warp_portals.push_back(
        {.surface = portal,
         .coordinates = {{400, 0, 300}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
         .destination_coordinates =
             scene::WarpCoordinates{{400, 5000, 300}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}});
    const auto sky = b.material({.texture = 0, .two_sided = true,
                                 .blend = scene::BlendKind::FakeBackdrop});
    b.quad(sky, {450, -100, -200}, {450, 100, -200}, {450, 100, 0}, {450, -100, 0});
    b.scene.sky_zone = map::SkyZone{.location = {0, 0, 20000}, .rotation = {}};
    // Corona visibility needs collision to test against; room_collision supplies it.
    b.scene.corona_visibility.collision = testing::room_collision();
    b.scene.coronas.push_back(corona_ahead(2));
    return std::move(b.scene);
}

TEST_F(RendererUpdates, CoronaQuadsAreEightTenthsOfTheirScaleWideAndFadeIn) {
    scene::RenderScene scene;
    scene.textures.push_back(testing::solid_texture(8, 255, 255, 255));
    scene.corona_visibility.collision = testing::room_collision();
    scene.coronas.push_back(corona_ahead(0));
    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, scene,
                                        {64, 64, 1}, testing::classic_settings));
    // The scene has a corona, so the renderer holds a corona set.
    ASSERT_TRUE(renderer.coronas());
    // Counts texels whose red is above 128, along the middle row when row is true and down the
    // middle column otherwise.
    const auto lit = [](const std::vector<Rgba>& texels, bool row) {
        int count = 0;
        for (std::uint32_t i = 0; i < 64; ++i)
            count += texels[row ? 32 * 64 + i : i * 64 + 32].r > 128 ? 1 : 0;
        return count;
    };
    // The first frame enters the corona at fade 0: drawn, but black.
    const auto first = frame(renderer, 64, 64, eye());
    EXPECT_EQ(lit(first.texels, true), 0);
    // The fade is 0, yet the corona batch is still issued as a draw.
    EXPECT_EQ(first.stats.draw_calls, 3u);  // main pass, the corona batch, the display
    renderer.clock = 64.0f;  // a second later it is at full strength
    const auto texels = frame(renderer, 64, 64, eye()).texels;
    // Expected width is 0.8 x draw_scale 0.25 x 64 = 12.8 texels, allowing one texel either way;
    // the corona is square, so the same holds for height.
    EXPECT_NEAR(lit(texels, true), 0.8 * 0.25 * 64, 1.0);
    EXPECT_NEAR(lit(texels, false), 0.8 * 0.25 * 64, 1.0);
}

class SteadyFrames : public RendererTest {
protected:
    // Records straight into the caller's view, so one target can be reused across frames and
    // object counts compare like with like.
    void render(Renderer& renderer, const gpu::TextureView& view, gpu::Extent3d size) {
        auto encoder = device().create_command_encoder({.label = "Quorvel test frame"});
        renderer.render(queue(), encoder, view, eye(), 0.4f, 1.0f, {0, 0, 100}, size,
                        {0, 0, 0, 1});
        submit(encoder);
    }
};

TEST_F(SteadyFrames, AFrameMakesNoGpuObject) {
    const auto scene = every_view();
    auto renderer = make(device(), scene);
    ASSERT_EQ(renderer.mirrors().size(), 1u);
    ASSERT_EQ(renderer.warp_portals().size(), 1u);
    ASSERT_TRUE(renderer.has_sky_view());
    ASSERT_TRUE(renderer.coronas());
    const auto output = target(32, 32);
    const auto view = output.create_view();
    render(renderer, view, {32, 32, 1});
    // Counted after the first frame, so any setup that frame needs is excluded.
    const auto before = device().created_objects();
    renderer.clock += 1.0f;
    render(renderer, view, {32, 32, 1});
    // The same scene, unchanged, must update in place without new objects.
    ASSERT_TRUE(renderer.update_scene(queue(), scene));
    render(renderer, view, {32, 32, 1});
    ASSERT_TRUE(renderer.resize(device(), {32, 32, 1}));  // the size it has: nothing to do
    // Neither advancing the clock, a scene update, nor a same-size resize may create GPU objects.
    EXPECT_EQ(device().created_objects(), before);
}

TEST_F(SteadyFrames, ResizeRemakesEveryTarget) {
    const auto scene = every_view();
    auto renderer = make(device(), scene);
    // A 0 x 0 request is held to 1 x 1, as the size checks below show.
    ASSERT_TRUE(renderer.resize(device(), {0, 0, 1}));
    EXPECT_EQ(renderer.size().width, 1u);
    EXPECT_EQ(renderer.size().height, 1u);
    render(renderer, target(1, 1).create_view(), {1, 1, 1});
    // Every view's target must match the new size, or its passes fail validation.
    ASSERT_TRUE(renderer.resize(device(), {48, 40, 1}));
    const auto output = target(48, 40);
    render(renderer, output.create_view(), {48, 40, 1});
    // Row 20, column 47 is the right edge at mid-height of the 48 x 40 target, and shows the grey
    // wall.
    EXPECT_EQ(read_rgba(output)[20 * 48 + 47], (Rgba{128, 128, 128, 255}));
}

TEST_F(RendererUpdates, ReloadKeepsTheClockSizeAndCoronaFades) {
    auto scene = every_view();
    auto renderer = make(device(), scene);
    frame(renderer, 32, 32, eye());
    renderer.clock = 64.0f;
    frame(renderer, 32, 32, eye());
    // Corona fade history is kept per slot; slot 0 is the one corona, now fully faded in.
    const auto fades = renderer.coronas()->history().slots();
    ASSERT_TRUE(fades[0]);
    EXPECT_EQ(fades[0]->fade, 1.0f);

    scene.materials[0].two_sided = false;  // a change only a rebuild takes
    ASSERT_FALSE(renderer.update_scene(queue(), scene));
    // The rebuild takes the material change that update_scene refused.
    ASSERT_TRUE(renderer.reload_scene(device(), scene));
    EXPECT_EQ(renderer.clock, 64.0f);
    EXPECT_EQ(renderer.size().width, 32u);
    ASSERT_TRUE(renderer.coronas());
    const auto kept = renderer.coronas()->history().slots();
    ASSERT_TRUE(kept[0]);
    EXPECT_EQ(kept[0]->fade, 1.0f);
    // After the reload the renderer matches this scene, so the same scene now updates in place.
    EXPECT_TRUE(renderer.update_scene(queue(), scene));
}

}  // namespace
}  // namespace quorvel::render
