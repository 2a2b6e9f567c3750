#include "render/renderer/modern/volumetric/shafts.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "modern_fixture.h"
#include "render/renderer/modern/volumetric.h"
#include "render/renderer/modern/volumetric/aperture.h"
#include "render/renderer/modern/volumetric/froxel.h"
#include "render/renderer/modern/volumetric/occlusion.h"
#include "render/renderer/target.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

// A sky quad at height `z` (the played game's axes) over [-50, 50]^2, wound so that its
// outward side faces up: a camera below it is behind it.
void ceiling(testing::SceneBuilder& b, std::size_t surface, float z,
             std::optional<std::size_t> lightmap = std::nullopt) {
    b.quad(surface, {-50, -50, z}, {-50, 50, z}, {50, 50, z}, {50, -50, z}, lightmap);
}

TEST(SkyShafts, PortalsCarryDirectionTintLayerAndTheirSurfaceBox) {
    testing::SceneBuilder b;
    b.scene.textures.push_back(testing::solid_texture(4, 10, 10, 10));
    b.scene.lightmap_images.push_back(testing::solid_lightmap(4, 200, 100, 50));
    const auto sky = b.material({.blend = scene::BlendKind::FakeBackdrop});
    const auto window = b.material({.texture = 0, .fake_backdrop = true});
    const auto wall = b.material({});
    ceiling(b, sky, 100, 0);
    // A window in the wall x = 0 (game axes), wound to face render +z.
    b.quad(window, {0, -10, 0}, {0, 10, 0}, {0, 10, 20}, {0, -10, 20});
    b.quad(wall, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0});
    const std::map<std::size_t, std::uint32_t> layers{{0, 3}};
    const auto portals = shaft_portals(b.scene, layers, 20.0f);
    ASSERT_EQ(portals.size(), 4u);

    // The visible sky: straight down, lightmap tint scaled to its brightest channel, alpha 0
    // and layer 0 whatever its texture.
    EXPECT_EQ(glm::vec3{portals[0].direction}, (glm::vec3{0, -1, 0}));
    EXPECT_EQ(portals[0].color, (glm::vec4{1.0f, 0.5f, 0.25f, 0.0f}));
    EXPECT_EQ(portals[0].direction.w, 0.0f);
    EXPECT_EQ(portals[1].center_scale, (glm::vec4{0, 100, 0, 1.5f}));  // the whole quad's box
    EXPECT_EQ(portals[0].uv_bounds, (glm::vec4{0, 0, 1, 1}));
    // The window: its aperture layer, white without a lightmap, full alpha.
    EXPECT_EQ(portals[2].direction.w, 3.0f);
    EXPECT_EQ(portals[2].color, (glm::vec4{1, 1, 1, 1}));
    // The light travels against the side the window faces, 20 degrees downward.
    EXPECT_LT(portals[2].direction.z, -0.9f);
    EXPECT_NEAR(portals[2].direction.y, -std::sin(20.0f * 0.017453292f), 1e-6f);
    // Texture coordinates are in repeats of the 4 x 4 texture.
    EXPECT_EQ(portals[2].uv_bounds, (glm::vec4{0, 0, 0.25f, 0.25f}));
}

TEST(SkyShafts, CandidatesAreBehindInViewAndNearestFirst) {
    testing::SceneBuilder b;
    const auto sky = b.material({.blend = scene::BlendKind::FakeBackdrop});
    ceiling(b, sky, 300);
    ceiling(b, sky, 100);
    const auto portals = shaft_portals(b.scene, {}, 20.0f);
    ASSERT_EQ(portals.size(), 4u);
    const Camera below{.position = {0, 0, 200}, .fov_y = 1.5707964f, .near = 1, .far = 1000};
    const glm::mat4 vp = perspective(below.fov_y, 1.0f, below.near, below.far) * below.view();
    const auto candidates = portal_candidates(portals, below.position, vp, 500.0f);
    std::vector<std::uint32_t> order;
    for (const auto& c : candidates) order.push_back(c.index);
    EXPECT_EQ(order, (std::vector<std::uint32_t>{2, 3, 0, 1}));

    // Above both ceilings the camera sees their outward side: no shaft comes its way.
    Camera above = below;
    above.position.y = 400;
    EXPECT_TRUE(portal_candidates(portals, above.position, vp, 500.0f).empty());
    // Looking away, behind the prisms.
    Camera away = below;
    away.position.z = -2000;
    const glm::mat4 back = perspective(away.fov_y, 1.0f, away.near, away.far) * away.view();
    EXPECT_TRUE(portal_candidates(portals, away.position, back, 500.0f).empty());
}

TEST(SkyShafts, VisiblePortalsDropRepeatedMissesUnlessTheCameraStandsInTheShaft) {
    testing::SceneBuilder b;
    const auto sky = b.material({.blend = scene::BlendKind::FakeBackdrop});
    ceiling(b, sky, 100);
    const auto portals = shaft_portals(b.scene, {}, 20.0f);
    const std::vector<PortalCandidate> candidates = {{0, portals[0]}, {1, portals[1]}};
    const std::vector<std::uint8_t> misses = {2, 1};
    // Beside the shaft, portal 0 is hidden twice in a row and dropped.
    auto groups = group_visible_portals(candidates, misses, {500, 50, 500}, 500.0f);
    ASSERT_EQ(groups.visible.size(), 1u);
    EXPECT_EQ(groups.visible[0].a, portals[1].a);
    // Inside the shaft (under the ceiling) it is kept, whatever the queries say.
    groups = group_visible_portals(candidates, misses, {20, 50, -10}, 500.0f);
    EXPECT_EQ(groups.visible.size(), 2u);
    EXPECT_EQ(groups.groups[0].size(), 2u);  // one direction: one shadow layer
    // Misses beyond the list count as 0.
    EXPECT_EQ(group_visible_portals(candidates, {}, {500, 50, 500}, 500.0f).visible.size(), 2u);

    // At most 128 are kept, and a fifth direction is dropped.
    std::vector<PortalCandidate> many;
    for (std::uint32_t i = 0; i < 200; ++i) {
        auto p = portals[0];
        const float turn = static_cast<float>(i % 5) * 0.5f;  // five directions
        p.direction = {std::sin(turn), -0.3f, std::cos(turn), 0.0f};
        p.direction = glm::vec4{glm::normalize(glm::vec3{p.direction}), 0.0f};
        many.push_back({i, p});
    }
    groups = group_visible_portals(many, {}, {500, 50, 500}, 500.0f);
    EXPECT_EQ(groups.visible.size(), 128u - 128u / 5u);
    for (std::size_t g = 0; g < sun_shadow_layers; ++g) {
        ASSERT_FALSE(groups.groups[g].empty());
        EXPECT_EQ(groups.groups[g][0].uv_a.z, static_cast<float>(g));
    }
}

TEST(WindowApertures, OneLayerPerWindowTextureWithinTheDeviceLimit) {
    testing::SceneBuilder b;
    EXPECT_EQ(aperture_images(b.scene, 256).layer_count, 1u);
    EXPECT_TRUE(std::ranges::all_of(aperture_images(b.scene, 256).texels,
                                    [](std::uint8_t v) { return v == 255; }));
    for (int i = 0; i < 3; ++i) b.scene.textures.push_back(testing::solid_texture(2, 80, 80, 80));
    b.material({.texture = 2, .fake_backdrop = true});
    b.material({.texture = 0, .fake_backdrop = true});
    b.material({.texture = 2, .fake_backdrop = true});  // shares its texture's layer
    b.material({.texture = 1, .blend = scene::BlendKind::FakeBackdrop});  // a visible sky
    b.material({.texture = 7, .fake_backdrop = true});  // no such texture
    const auto images = aperture_images(b.scene, 256);
    EXPECT_EQ(images.layer_count, 3u);
    EXPECT_EQ(images.layers, (std::map<std::size_t, std::uint32_t>{{0, 1}, {2, 2}}));
    EXPECT_EQ(images.texels.size(), 3 * aperture_cells * 4);
    // A device with two layers keeps the first window; the other falls back to layer 0.
    const auto limited = aperture_images(b.scene, 2);
    EXPECT_EQ(limited.layers, (std::map<std::size_t, std::uint32_t>{{0, 1}}));
    EXPECT_EQ(limited.texels.size(), 2 * aperture_cells * 4);
}

TEST(ShaftOcclusion, QueriesAreCappedAndMissesCountHiddenBatches) {
    EXPECT_EQ(shaft_query_count(0), 1u);
    EXPECT_EQ(shaft_query_count(7), 7u);
    EXPECT_EQ(shaft_query_count(2000), 1024u);

    std::vector<std::uint8_t> misses = {0, 0, 254};
    const std::uint32_t measured[] = {0, 2, 9};
    const std::uint64_t hidden[] = {0, 0, 0};
    apply_occlusion_counts(misses, measured, hidden);
    EXPECT_EQ(misses, (std::vector<std::uint8_t>{1, 0, 255}));
    apply_occlusion_counts(misses, measured, hidden);
    EXPECT_EQ(misses, (std::vector<std::uint8_t>{2, 0, 255}));  // saturates
    const std::uint64_t seen[] = {3};  // a short read-back goes only as far as it reaches
    apply_occlusion_counts(misses, measured, seen);
    EXPECT_EQ(misses, (std::vector<std::uint8_t>{0, 0, 255}));

    testing::SceneBuilder b;
    ceiling(b, b.material({.blend = scene::BlendKind::FakeBackdrop}), 100);
    const auto portals = shaft_portals(b.scene, {}, 20.0f);
    const auto prisms = occlusion_vertices(portals, 500.0f);
    ASSERT_EQ(prisms.size(), 48u);
    EXPECT_EQ(prisms[0], glm::vec3{portals[0].a});
    // The far cap lies 500 below, widened 1.5 times about the quad's centre.
    EXPECT_EQ(prisms[3], (glm::vec3{portals[0].a} * glm::vec3{1.5f, 1, 1.5f} - glm::vec3{0, 500, 0}));
}

TEST(FroxelVolume, GridAndFogDistanceFollowTheFrame) {
    struct Case {
        gpu::Extent3d size, grid, dispatch;
    };
    for (const auto& c : {Case{{1920, 1080, 1}, {240, 135, 64}, {30, 17, 1}},
                          Case{{0, 0, 1}, {1, 1, 64}, {1, 1, 1}},
                          Case{{160, 90, 1}, {20, 12, 64}, {3, 2, 1}}}) {
        SCOPED_TRACE(c.size.width);
        const auto grid = froxel_grid(c.size);
        EXPECT_EQ(grid.width, c.grid.width);
        EXPECT_EQ(grid.height, c.grid.height);
        EXPECT_EQ(grid.depth_or_array_layers, c.grid.depth_or_array_layers);
        const auto groups = froxel_dispatch(grid);
        EXPECT_EQ(groups.width, c.dispatch.width);
        EXPECT_EQ(groups.height, c.dispatch.height);
    }
    EXPECT_EQ(fog_distance(400.0f), 250.0f);
    EXPECT_EQ(fog_distance(2000.0f), 1000.0f);
    EXPECT_EQ(fog_distance(10000.0f), 1500.0f);
}

using testing::Hdr;
using testing::ok;

// A dark room with a sky opening in its ceiling, seen at 160 x 90 with the scene depth at the
// far plane. The whole room (floor and walls) casts sun shadows.
class SunlitRoomGpu : public testing::ModernTest {
protected:
    static constexpr std::uint32_t width = 160, height = 90;

    static scene::RenderScene room(bool sky) {
        testing::SceneBuilder b;
        const auto floor = b.material({});
        const auto opening = b.material({.blend = sky ? scene::BlendKind::FakeBackdrop
                                                      : scene::BlendKind::Opaque});
        b.quad(floor, {-400, -400, 0}, {400, -400, 0}, {400, 400, 0}, {-400, 400, 0});
        ceiling(b, opening, 200);
        return b.scene;
    }

    const gpu::TextureView& depth(float value) {
        m_depth = ok(DepthTarget::create(device(), {width, height, 1}, true));
        fill_depth(upload_floats(width, height, std::vector<float>(width * height, value)),
                   *m_depth);
        return m_depth->view();
    }

    void run(const std::function<std::uint32_t(gpu::CommandEncoder&)>& record,
             std::uint32_t* passes = nullptr) {
        auto encoder = device().create_command_encoder({.label = "test sunlit frame"});
        const auto n = record(encoder);
        if (passes) *passes = n;
        submit(encoder);
    }

    std::optional<DepthTarget> m_depth;
};

// Below the opening, beside the shaft, looking at it across the room.
Camera beside_the_shaft() {
    return Camera{.position = {0, 100, 400}, .fov_y = 1.5707964f, .near = 1.0f, .far = 1000.0f};
}

TEST_F(SunlitRoomGpu, SunLayersRenderOnlyWhenTheirMatrixOrTheCastersChange) {
    auto scene = room(true);
    auto shadow = ok(DirectionalShadow::create(device(), depth(1.0f), scene));
    ASSERT_TRUE(shadow.enabled());
    const float aspect = float(width) / float(height);
    auto camera = beside_the_shaft();
    const auto frame = [&] {
        shadow.prepare(queue(), camera, {width, height, 1}, aspect, 0.0f);
        std::uint32_t passes = 0;
        run([&](gpu::CommandEncoder& e) { return shadow.render(e); }, &passes);
        return passes;
    };
    EXPECT_EQ(frame(), 1u);  // both triangles fall straight down: one layer
    EXPECT_EQ(shadow.instance_count(0), 2u);
    EXPECT_EQ(shadow.visible_portals(), 2u);
    EXPECT_EQ(frame(), 0u);  // still
    camera.position.x += 0.01f;  // far below a shadow texel (about 1 unit)
    EXPECT_EQ(frame(), 0u);

    EXPECT_TRUE(shadow.update(queue(), scene)->empty());
    scene.mesh.positions[1].z = 5.0f;  // one corner of one floor triangle rises
    const auto bounds = shadow.update(queue(), scene);
    ASSERT_TRUE(bounds);
    EXPECT_EQ(bounds->size(), 1u);
    for (std::size_t layer = 0; layer < sun_shadow_layers; ++layer) EXPECT_TRUE(shadow.dirty(layer));
    EXPECT_EQ(frame(), 1u);
    EXPECT_FALSE(shadow.update(queue(), room(false)));  // the sky is gone: rebuild
}

TEST_F(SunlitRoomGpu, ALayerWithoutCastersIsStillClearedOnce) {
    // Only the sky opening: nothing casts, yet the fog samples the layer its shaft uses.
    testing::SceneBuilder b;
    ceiling(b, b.material({.blend = scene::BlendKind::FakeBackdrop}), 200);
    auto shadow = ok(DirectionalShadow::create(device(), depth(1.0f), b.scene));
    ASSERT_TRUE(shadow.enabled());
    const auto frame = [&] {
        shadow.prepare(queue(), beside_the_shaft(), {width, height, 1},
                       float(width) / float(height), 0.0f);
        std::uint32_t passes = 0;
        run([&](gpu::CommandEncoder& e) { return shadow.render(e); }, &passes);
        return passes;
    };
    EXPECT_EQ(frame(), 1u);
    EXPECT_EQ(frame(), 0u);
}

TEST_F(SunlitRoomGpu, OcclusionMissesCountHiddenReadbacksAndBothSlotsBusyIssueNothing) {
    const auto scene = room(true);
    const auto portals = shaft_portals(scene, {}, 20.0f);
    auto occlusion = ok(ShaftOcclusion::create(device(), portals, 500.0f));
    const auto camera = beside_the_shaft();
    const float aspect = float(width) / float(height);
    const glm::mat4 vp = perspective(camera.fov_y, aspect, camera.near, camera.far) * camera.view();
    const auto candidates = portal_candidates(portals, camera.position, vp, 500.0f);
    ASSERT_EQ(candidates.size(), 2u);

    const auto measure = [&](const gpu::TextureView& scene_depth) {
        occlusion.prepare(queue(), camera, portals, candidates, aspect, 500.0f);
        run([&](gpu::CommandEncoder& e) { return occlusion.render(e, scene_depth) ? 1u : 0u; });
        device().poll(gpu::PollType::Wait);
    };
    // A wall right at the near plane hides every prism.
    measure(depth(0.0f));
    EXPECT_EQ(occlusion.misses()[0], 0u);  // results arrive on a later frame
    measure(m_depth->view());
    EXPECT_EQ(occlusion.misses()[0], 1u);
    measure(m_depth->view());
    EXPECT_EQ(occlusion.misses()[0], 2u);
    measure(depth(1.0f));
    measure(m_depth->view());
    EXPECT_EQ(occlusion.misses()[0], 0u);
    EXPECT_EQ(occlusion.misses()[1], 0u);

    // The GPU two frames behind: no slot is free, nothing is recorded.
    occlusion.prepare(queue(), camera, portals, candidates, aspect, 500.0f);
    std::uint32_t recorded = 0;
    for (int frame = 0; frame < 3; ++frame)
        run([&](gpu::CommandEncoder& e) { return occlusion.render(e, m_depth->view()) ? 1u : 0u; },
            &recorded);
    EXPECT_EQ(recorded, 0u);
    device().poll(gpu::PollType::Wait);
    // No candidates: nothing to measure.
    occlusion.prepare(queue(), camera, portals, {}, aspect, 500.0f);
    run([&](gpu::CommandEncoder& e) { return occlusion.render(e, m_depth->view()) ? 1u : 0u; },
        &recorded);
    EXPECT_EQ(recorded, 0u);
}

TEST_F(SunlitRoomGpu, ShaftLightsTheAirOfADarkRoomAndNoPortalRecordsNoFog) {
    const auto frame = [&](const scene::RenderScene& scene, std::uint32_t& passes) {
        const auto& scene_depth = depth(1.0f);
        auto volumetric =
            ok(VolumetricRenderer::create(device(), {width, height, 1}, scene_depth, scene));
        auto hdr = target(width, height, gpu::TextureFormat::Rgba16Float);
        const auto view = hdr.create_view();
        blit(upload_hdr(width, height, std::vector<Hdr>(width * height, Hdr{0, 0, 0, 1})), view,
             gpu::TextureFormat::Rgba16Float);
        volumetric.prepare_frame(queue(), beside_the_shaft(), {width, height, 1}, 0.0f);
        run([&](gpu::CommandEncoder& e) { return volumetric.render(e, view, scene_depth); },
            &passes);
        return read_hdr(hdr);
    };
    std::uint32_t passes = 0;
    const auto lit = frame(room(true), passes);
    // Occlusion queries, one sun layer, the fog march and the additive pass.
    EXPECT_EQ(passes, 4u);
    const auto red = [&](std::uint32_t x0, std::uint32_t x1) {
        float most = 0.0f;
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = x0; x < x1; ++x) most = std::max(most, lit[y * width + x].r);
        return most;
    };
    EXPECT_GT(red(width / 2 - 10, width / 2 + 10), 0.0f);  // the shaft, mid-screen
    EXPECT_EQ(red(0, 10), 0.0f);                           // the air beside it stays dark

    const auto dark = frame(room(false), passes);
    EXPECT_EQ(passes, 0u);
    EXPECT_TRUE(std::ranges::all_of(dark, [](const Hdr& p) { return p.r == 0.0f; }));
}

}  // namespace
}  // namespace quorvel::render
