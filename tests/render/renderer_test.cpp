#include "render/renderer/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "renderer_fixture.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

using testing::classic_settings;
using testing::neutral_brightness;
using testing::ok;
using testing::RendererTest;
using testing::Rgba;
using testing::SceneBuilder;

// A 2000 x 2000 floor at z = 0 lit by lightmap 0, and far beyond it a tall fake-backdrop wall
// that shows the sky zone; the eye stands 100 units up looking along +X.
SceneBuilder room(bool sky_zone) {
    SceneBuilder b;
    b.scene.textures.push_back(testing::solid_texture(2, 100, 150, 200));
    b.scene.textures.push_back(testing::solid_texture(2, 255, 0, 0));
    b.scene.lightmap_images.push_back(testing::solid_lightmap(4, 64, 128, 96));
    const auto floor = b.material({.texture = 0, .two_sided = true});
    const auto sky = b.material(
        {.texture = 1, .two_sided = true, .blend = scene::BlendKind::FakeBackdrop});
    b.quad(floor, {-1000, -1000, 0}, {1000, -1000, 0}, {1000, 1000, 0}, {-1000, 1000, 0}, 0);
    b.quad(sky, {1500, -5000, 0}, {1500, 5000, 0}, {1500, 5000, 5000}, {1500, -5000, 5000});
    // The sky zone floats far above, where nothing of the level is in view.
    if (sky_zone) b.scene.sky_zone = map::SkyZone{.location = {0, 0, 20000}, .rotation = {}};
    return b;
}

TEST_F(RendererTest, ClassicRoomFloorAndSky) {
    auto b = room(true);
    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                        {160, 120, 1}, classic_settings));
    EXPECT_TRUE(renderer.has_sky_view());
    EXPECT_FALSE(renderer.has_reflected_pipelines());
    const auto f = frame(renderer, 160, 120, eye());
    const auto at = [&](std::uint32_t x, std::uint32_t y) { return f.texels[y * 160 + x]; };
    // Floor: texture x lightmap x 2 = (100 x 0.502, 150 x 1.004, 200 x 0.753).
    for (const auto& texel : {at(80, 110), at(20, 100), at(150, 115)}) {
        EXPECT_NEAR(texel.r, 50, 1);
        EXPECT_NEAR(texel.g, 151, 1);
        EXPECT_NEAR(texel.b, 151, 1);
    }
    // Sky pixels show the sky-zone view, which sees nothing but its clear colour. The scene
    // marks them with alpha 0, but the displayed picture is opaque throughout.
    for (const auto& texel : {at(80, 10), at(5, 5), at(150, 30)}) {
        EXPECT_NEAR(texel.r, 9, 1);   // 0.035
        EXPECT_NEAR(texel.g, 11, 1);  // 0.045
        EXPECT_NEAR(texel.b, 17, 1);  // 0.065
        EXPECT_EQ(texel.a, 255);
    }
    // Sky pass with its floor draw; main pass with the floor and the two backdrop triangles
    // (sky surfaces are not merged); the display.
    EXPECT_EQ(f.stats.draw_calls, 7u);
}

TEST_F(RendererTest, WithoutSkyZoneOnlyTheMainPassAndTheOutputStage) {
    auto b = room(false);
    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                        {32, 32, 1}, classic_settings));
    EXPECT_FALSE(renderer.has_sky_view());
    const auto f = frame(renderer, 32, 32, eye());
    // Without a sky zone the backdrop is drawn as a plain opaque surface: red, unlit by any
    // lightmap, times its white vertex light.
    EXPECT_EQ(f.texels[2 * 32 + 16], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(f.stats.draw_calls, 4u);  // main pass, two draws, display
}

TEST_F(RendererTest, EmptySceneBuildsAndDrawsNothing) {
    const scene::RenderScene empty;
    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, empty,
                                        {0, 0, 1}, classic_settings));
    EXPECT_EQ(renderer.bounds_min, glm::vec3(0.0f));
    EXPECT_EQ(renderer.bounds_max, glm::vec3(1.0f));
    EXPECT_EQ(renderer.texture_bytes(), 16u);  // the fallback texture
    const auto f = frame(renderer, 4, 4, eye());
    EXPECT_EQ(f.stats.draw_calls, 2u);
    for (const auto& texel : f.texels) EXPECT_EQ(texel, (Rgba{0, 0, 0, 255}));
}

TEST_F(RendererTest, MirrorGeometryBuildsReflectedPipelinesAndBoundsCoverVertices) {
    auto b = room(false);
    b.scene.materials[0].mirrored = true;
    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                        {8, 8, 1}, classic_settings));
    EXPECT_TRUE(renderer.has_reflected_pipelines());
    // Render axes: (Y, Z, -X).
    EXPECT_EQ(renderer.bounds_min, glm::vec3(-5000, 0, -1500));
    EXPECT_EQ(renderer.bounds_max, glm::vec3(5000, 5000, 1000));
}

TEST_F(RendererTest, ClassicFinishAppliesTheFlash) {
    auto b = room(false);
    auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                        {16, 16, 1}, classic_settings));
    const auto f = frame(renderer, 16, 16, eye(), neutral_brightness, {0.5f, 0, 0, 0.5f});
    // Red 255 x 0.5 + 0.5: saturates; green and blue 0 stay at 0.
    EXPECT_EQ(f.texels[16], (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(f.stats.draw_calls, 5u);
}

TEST_F(RendererTest, ModernPassCountsFollowTheChainSettings) {
    // The room's own passes and draws (sky pass with its floor, main pass with floor and two
    // backdrop triangles) come first; the chain adds its composite and whatever is switched on.
    constexpr std::uint64_t room_draws = 6;
    struct Case {
        bool bloom;
        AmbientOcclusion ao;
        Antialiasing aa;
        std::uint64_t chain;
    };
    // At 32 x 24 the depth pyramid has its full 5 levels.
    const Case cases[] = {
        {false, AmbientOcclusion::Off, Antialiasing::Off, 1},
        {true, AmbientOcclusion::Off, Antialiasing::Off, 4},
        {false, AmbientOcclusion::Ssao, Antialiasing::Off, 6},
        {false, AmbientOcclusion::XeGtao, Antialiasing::Off, 10},
        {false, AmbientOcclusion::Off, Antialiasing::Fxaa, 2},
        {false, AmbientOcclusion::Off, Antialiasing::Smaa, 4},
        {true, AmbientOcclusion::XeGtao, Antialiasing::Smaa, 16},
    };
    auto b = room(true);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.bloom << " " << static_cast<int>(c.ao) << " "
                                          << static_cast<int>(c.aa));
        auto settings = classic_settings;
        settings.mode = RendererMode::Modern;
        settings.bloom = c.bloom;
        settings.ambient_occlusion = c.ao;
        settings.antialiasing = c.aa;
        auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                            {32, 24, 1}, settings));
        EXPECT_EQ(renderer.scene_format(), gpu::TextureFormat::Rgba16Float);
        EXPECT_EQ(frame(renderer, 32, 24, eye()).stats.draw_calls, room_draws + c.chain);
    }
}

TEST_F(RendererTest, ModernVolumetricLightAddsItsShadowAndLightingPasses) {
    auto b = room(false);
    // A lamp with an authored volume 300 units ahead of the eye, over the floor.
    testing::add_light(b.scene, {.owner = 1, .position = {0, 100, -300}, .brightness = 255,
                                 .saturation = 255, .volume_brightness = 10,
                                 .volume_radius = 3});
    auto settings = classic_settings;
    settings.mode = RendererMode::Modern;
    const auto draws = [&](bool volumetric) {
        settings.volumetric = volumetric;
        auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                            {32, 24, 1}, settings));
        const auto first = frame(renderer, 32, 24, eye());
        const auto second = frame(renderer, 32, 24, eye());
        return std::pair{first.stats.draw_calls, second.stats.draw_calls};
    };
    const auto [plain, plain_again] = draws(false);
    const auto [lit, lit_again] = draws(true);
    EXPECT_EQ(plain, plain_again);
    EXPECT_EQ(lit, plain + 6 + 1);  // the lamp's shadow cube and the additive pass
    EXPECT_EQ(lit_again, plain + 1);
}

// A floor running up to a fake-backdrop wall 250 units ahead, which shows a sky zone that
// sees nothing but a white unlit wall: bright sky pixels meet the floor in a corner.
SceneBuilder sky_corner() {
    SceneBuilder b;
    b.scene.textures.push_back(testing::solid_texture(2, 100, 150, 200));
    b.scene.textures.push_back(testing::solid_texture(2, 255, 0, 0));
    b.scene.textures.push_back(testing::solid_texture(2, 255, 255, 255));
    const auto floor = b.material({.texture = 0, .two_sided = true});
    const auto sky = b.material(
        {.texture = 1, .two_sided = true, .blend = scene::BlendKind::FakeBackdrop});
    const auto white = b.material({.texture = 2, .two_sided = true, .unlit = true});
    b.quad(floor, {-1000, -3000, 0}, {250, -3000, 0}, {250, 3000, 0}, {-1000, 3000, 0});
    b.quad(sky, {250, -3000, 0}, {250, 3000, 0}, {250, 3000, 5000}, {250, -3000, 5000});
    b.quad(white, {3000, -20000, 10000}, {3000, 20000, 10000}, {3000, 20000, 30000},
           {3000, -20000, 30000});
    b.scene.sky_zone = map::SkyZone{.location = {0, 0, 20000}, .rotation = {}};
    return b;
}

TEST_F(RendererTest, ModernFrameIsToneMappedAndOcclusionSparesTheSky) {
    constexpr std::uint32_t w = 64, h = 48;
    auto b = sky_corner();
    const auto modern_frame = [&](AmbientOcclusion ao, std::vector<float>* hdr = nullptr) {
        auto settings = classic_settings;
        settings.mode = RendererMode::Modern;
        settings.ambient_occlusion = ao;
        auto renderer = ok(
            Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene, {w, h, 1}, settings));
        auto f = frame(renderer, w, h, eye());
        if (hdr) *hdr = read_floats(renderer.scene_texture());
        return f.texels;
    };
    std::vector<float> hdr;
    const auto plain = modern_frame(AmbientOcclusion::Off, &hdr);
    const auto alpha = [&](std::uint32_t i) { return hdr[i * 4 + 3]; };

    // The backdrop marks sky with alpha 0; the opaque floor keeps alpha 1.
    const std::uint32_t floor_pixel = (h - 2) * w + w / 2, sky_pixel = 2 * w + w / 2;
    EXPECT_EQ(alpha(floor_pixel), 1.0f);
    EXPECT_EQ(alpha(sky_pixel), 0.0f);
    // Tone-mapped and encoded: the floor is neither black nor clipped, and the sky shows the
    // white wall of the sky zone.
    const Rgba ground = plain[floor_pixel];
    EXPECT_GT(ground.b, ground.r);
    EXPECT_GT(ground.r, 0);
    EXPECT_LT(ground.b, 255);
    EXPECT_GT(plain[sky_pixel].r, 100);
    EXPECT_EQ(ground.a, 255);

    for (const auto ao : {AmbientOcclusion::Ssao, AmbientOcclusion::XeGtao}) {
        SCOPED_TRACE(static_cast<int>(ao));
        const auto occluded = modern_frame(ao);
        std::uint32_t sky = 0, sky_changed = 0, darker = 0;
        for (std::uint32_t i = 0; i < w * h; ++i) {
            if (alpha(i) == 0.0f) {
                ++sky;
                if (occluded[i] != plain[i]) ++sky_changed;
            } else if (occluded[i].g < plain[i].g) {
                ++darker;
            }
        }
        EXPECT_GT(sky, w * 8);
        EXPECT_EQ(sky_changed, 0u);
        // The occlusion ran: the floor darkens into the corner.
        EXPECT_GT(darker, 0u);
    }
}

// A square wall facing the eye at game x = `distance`, centred at the eye's height.
void wall(SceneBuilder& b, std::size_t surface, float distance, float half = 2000.0f,
          float uv = 1.0f) {
    b.quad(surface, {distance, -half, 100 - half}, {distance, half, 100 - half},
           {distance, half, 100 + half}, {distance, -half, 100 + half}, std::nullopt, uv);
}

class ShaderCases : public RendererTest {
protected:
    // The centre texel of a 32 x 32 classic frame of `b` from the eye.
    Rgba centre(SceneBuilder& b, float clock = 0.0f, std::uint32_t x = 16) {
        auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                            {32, 32, 1}, classic_settings));
        renderer.clock = clock;
        return frame(renderer, 32, 32, eye()).texels[16 * 32 + x];
    }
};

std::uint8_t unit(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

TEST_F(ShaderCases, BlendKinds) {
    const float dst[3] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f};
    const float src = 100 / 255.0f, alpha = 128 / 255.0f;
    struct Case {
        scene::BlendKind blend;
        float (*mix)(float src, float dst, float alpha);
    };
    const Case cases[] = {
        {scene::BlendKind::Opaque, [](float s, float, float) { return s; }},
        {scene::BlendKind::Translucent, [](float s, float d, float) { return s + d * (1 - s); }},
        {scene::BlendKind::Modulated, [](float s, float d, float) { return 2 * s * d; }},
        {scene::BlendKind::AlphaBlended,
         [](float s, float d, float a) { return s * a + d * (1 - a); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.blend));
        SceneBuilder b;
        b.scene.textures.push_back(testing::solid_texture(2, 200, 100, 50));
        b.scene.textures.push_back(testing::solid_texture(2, 100, 100, 100, 128));
        wall(b, b.material({.texture = 0, .two_sided = true}), 500);
        wall(b, b.material({.texture = 1, .two_sided = true, .blend = c.blend}), 300);
        const Rgba got = centre(b);
        EXPECT_NEAR(got.r, unit(c.mix(src, dst[0], alpha)), 2);
        EXPECT_NEAR(got.g, unit(c.mix(src, dst[1], alpha)), 2);
        EXPECT_NEAR(got.b, unit(c.mix(src, dst[2], alpha)), 2);
    }
}

TEST_F(ShaderCases, MaskedSurfacesCutBelowHalfAlpha) {
    for (const auto& [texture_alpha, cut] : {std::pair{127, true}, std::pair{128, false}}) {
        SceneBuilder b;
        b.scene.textures.push_back(testing::solid_texture(2, 200, 100, 50));
        b.scene.textures.push_back(
            testing::solid_texture(2, 0, 255, 0, static_cast<std::uint8_t>(texture_alpha)));
        wall(b, b.material({.texture = 0, .two_sided = true}), 500);
        wall(b, b.material({.texture = 1, .masked = true, .two_sided = true}), 300);
        const Rgba got = centre(b);
        EXPECT_EQ(got.g, cut ? 100 : 255) << texture_alpha;
    }
}

TEST_F(ShaderCases, TexturesPanWithTheClock) {
    // 64 texels: the left half red, the right half green; panning 32 texels per 64th of a
    // second swaps the halves after one tick.
    scene::TextureImage halves = testing::solid_texture(64, 255, 0, 0);
    for (std::uint32_t y = 0; y < 64; ++y)
        for (std::uint32_t x = 32; x < 64; ++x) {
            auto* texel = &halves.rgba[(y * 64 + x) * 4];
            texel[0] = 0;
            texel[1] = 255;
        }
    SceneBuilder b;
    b.scene.textures.push_back(halves);
    wall(b, b.material({.texture = 0, .two_sided = true}), 300, 300, 64);
    b.scene.mesh.pan_speeds.assign(b.scene.mesh.positions.size(), glm::vec4{32, 0, 32, 0});
    const Rgba still = centre(b, 0.0f, 8), moved = centre(b, 1.0f, 8);
    EXPECT_TRUE((still == Rgba{255, 0, 0, 255} && moved == Rgba{0, 255, 0, 255}) ||
                (still == Rgba{0, 255, 0, 255} && moved == Rgba{255, 0, 0, 255}))
        << ::testing::PrintToString(still) << " " << ::testing::PrintToString(moved);
    EXPECT_EQ(centre(b, 2.0f, 8), still);
}

TEST_F(ShaderCases, DetailLayersFadeInWithDistance) {
    // A white unlit wall with a black detail texture: far away the detail layers are cut;
    // at 200 units only layer 0 draws, with alpha round((380 / 200 - 1) x 100) = 90 of 255.
    const auto seen_at = [&](float distance) {
        SceneBuilder b;
        b.scene.textures.push_back(testing::solid_texture(2, 255, 255, 255));
        b.scene.textures.push_back(testing::solid_texture(2, 0, 0, 0));
        wall(b, b.material({.texture = 0, .detail_texture = 1, .two_sided = true, .unlit = true}),
             distance);
        return centre(b);
    };
    EXPECT_EQ(seen_at(1000), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(seen_at(380), (Rgba{255, 255, 255, 255}));
    const std::uint8_t faded = unit((1 - 90 / 255.0f) * (128 / 255.0f) * 2);
    EXPECT_NEAR(seen_at(200).r, faded, 1);
}

TEST_F(ShaderCases, ReflectedPipelinesCullTheOppositeFace) {
    // A one-sided red wall 200 units behind the eye and a two-sided mirror 300 units ahead.
    // The mirror shows the face of the wall that the eye sees when it turns round, whichever
    // way the wall is wound: reflected pipelines cull the other face.
    constexpr Rgba red{255, 0, 0, 255};
    int seen = 0;
    for (const bool reversed : {false, true}) {
        SCOPED_TRACE(reversed);
        SceneBuilder b;
        b.scene.textures.push_back(testing::solid_texture(2, 255, 0, 0));
        b.scene.textures.push_back(testing::solid_texture(2, 0, 0, 255));
        const auto wall_surface = b.material({.texture = 0, .unlit = true});
        const glm::vec3 corners[] = {{-200, -400, -300}, {-200, 400, -300}, {-200, 400, 500},
                                     {-200, -400, 500}};
        if (reversed)
            b.quad(wall_surface, corners[0], corners[3], corners[2], corners[1]);
        else
            b.quad(wall_surface, corners[0], corners[1], corners[2], corners[3]);
        wall(b, b.material({.texture = 1, .two_sided = true, .unlit = true, .mirrored = true}),
             300);
        auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                            {32, 32, 1}, classic_settings));
        Camera back = eye();
        back.yaw = std::numbers::pi_v<float>;
        const bool direct = frame(renderer, 32, 32, back).texels[16 * 32 + 16] == red;
        const bool mirrored = frame(renderer, 32, 32, eye()).texels[16 * 32 + 16] == red;
        EXPECT_EQ(direct, mirrored);
        seen += direct ? 1 : 0;
    }
    EXPECT_EQ(seen, 1);
}

float srgb_to_linear(float c) {
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

TEST_F(ShaderCases, ModernLightingByEffectCode) {
    // A white wall 300 units ahead in lightmap 0 (ambient 0.25) with one light at its middle;
    // the HDR target holds (white x illumination x 2) in linear colour.
    const auto lit = [&](std::optional<std::uint8_t> effect, bool in_lightmap = true) {
        SceneBuilder b;
        b.scene.textures.push_back(testing::solid_texture(2, 255, 255, 255));
        b.scene.lightmap_images.push_back(testing::solid_lightmap(4, 255, 255, 255));
        scene::RenderLightmap lightmap{.lights = {}, .ambient = glm::vec3{0.25f}};
        if (effect) {
            scene::RenderLight light;
            light.visibility.assign(16, 255);
            light.visibility_width = light.visibility_height = 4;
            light.position = scene::to_render_axes({290, 0, 100});
            light.effect = *effect;
            light.brightness = 255;
            light.radius = 3;  // 100 units
            lightmap.lights.push_back(light);
        }
        b.scene.lightmaps.push_back(lightmap);
        const auto surface = b.material({.texture = 0, .two_sided = true});
        b.quad(surface, {300, -300, -200}, {300, 300, -200}, {300, 300, 400}, {300, -300, 400},
               in_lightmap ? std::optional<std::size_t>{0} : std::nullopt);
        auto settings = classic_settings;
        settings.mode = RendererMode::Modern;
        auto renderer = ok(Renderer::create(device(), gpu::TextureFormat::Rgba8Unorm, b.scene,
                                            {32, 32, 1}, settings));
        frame(renderer, 32, 32, eye());
        const auto texels = read_floats(renderer.scene_texture());
        return texels[(16 * 32 + 16) * 4];
    };
    const float ambient = srgb_to_linear(0.5f);  // 1 x 0.25 x 2
    EXPECT_NEAR(lit(std::nullopt), ambient, 2e-3f);
    EXPECT_NEAR(lit(4), ambient, 2e-3f);  // effect 4 never lights
    EXPECT_GT(lit(13), ambient + 0.1f);   // a light 10 units off the wall brightens it
    EXPECT_NEAR(lit(std::nullopt, false), 1.0f, 2e-3f);  // no lightmap: the white vertex light
}

}  // namespace
}  // namespace quorvel::render
