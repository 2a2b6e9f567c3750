/*
 * Tests the point-light shadow code in three layers. First come the pure functions:
 * cluster_sources and fixture group shown lights and pick representatives, point_fixtures and
 * point_sources turn a scene's lights into sources, and select_sources culls against a camera and
 * fills a fixed number of slots. The GPU fixture then drives PointShadowRenderer through prepare,
 * render and update, counting the cube-face passes each frame records to check caching. It also
 * reads the cube array back through ModernTest::probe_shadow to check face orientation. Every
 * camera here is the same 90° view from the origin down -z.
 */
#include "render/renderer/modern/volumetric/point_shadow.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "modern_fixture.h"
#include "scene_builder.h"

namespace quorvel::render {
namespace {

using gpu::testing::must;
using testing::ok;

// A light shown by a source texture (so it merges with neighbours) at a render-axes position.
PointSource shown(std::uint64_t owner, glm::vec3 position, glm::vec3 color = glm::vec3{0.6f}) {
    // Radius 50 unless the caller overwrites it; fixture_light is the flag that lets
    // cluster_sources merge the light with others.
    return {.owner = owner,
            .position = position,
            .color = color,
            .radius = 50.0f,
            .fixture_light = true,
            .texture_tinted = true};
}

// Flattens fixtures to owner lists so a whole grouping compares in one EXPECT_EQ.
std::vector<std::vector<std::uint64_t>> owners_of(const std::vector<PointFixture>& fixtures) {
    std::vector<std::vector<std::uint64_t>> out;
    for (const auto& f : fixtures) out.push_back(f.owners);
    return out;
}

// Owners of the chosen sources, in the order they are held.
std::vector<std::uint64_t> source_owners(const std::vector<PointSource>& sources) {
    std::vector<std::uint64_t> out;
    for (const auto& s : sources) out.push_back(s.owner);
    return out;
}

TEST(PointFixtures, VisibleLightsMergeWithin64UnitsByFloodFill) {
    using Owners = std::vector<std::vector<std::uint64_t>>;
    // The same kind of light with fixture_light cleared, 10 units from both light 1 and light 3.
    PointSource alone = shown(2, {10, 0, 0});
    alone.fixture_light = false;
    struct Case {
        const char* name;
        std::vector<PointSource> sources;
        Owners want;
    };
    // The limit is inclusive: 64 apart merges, 64.01 does not. The chain links 0, 60 and 120
    // through its middle light although its ends lie 120 apart, and input order 3, 1, 2 still
    // gives owners 1, 2, 3. The last case shows groups ordered by their first owner, not by input
    // order.
    const Case cases[] = {
        {"64 apart", {shown(1, {0, 0, 0}), shown(2, {64, 0, 0})}, {{1, 2}}},
        {"64.01 apart", {shown(1, {0, 0, 0}), shown(2, {64.01f, 0, 0})}, {{1}, {2}}},
        {"chain, ends 120 apart",
         {shown(3, {120, 0, 0}), shown(1, {0, 0, 0}), shown(2, {60, 0, 0})},
         {{1, 2, 3}}},
        {"a light not shown stays alone", {shown(1, {0, 0, 0}), alone, shown(3, {20, 0, 0})},
         {{1, 3}, {2}}},
        {"listed by first member", {shown(5, {0, 0, 0}), shown(1, {500, 0, 0})}, {{1}, {5}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(owners_of(cluster_sources(c.sources)), c.want);
    }
}

TEST(PointFixtures, RepresentativesSpreadOverTheGroupAndShareItsEnergy) {
    std::vector<PointSource> twelve;
    // Twelve lights 10 units apart chain into one group of twelve owners.
    for (std::uint64_t i = 0; i < 12; ++i) twelve.push_back(shown(i, {10.0f * i, 0, 0}));
    const auto fixtures = cluster_sources(twelve);
    ASSERT_EQ(fixtures.size(), 1u);
    EXPECT_EQ(fixtures[0].owners.size(), 12u);
    // Three representatives, every fourth owner, each carrying a third of the 0.6 colour: 0.2.
    EXPECT_EQ(source_owners(fixtures[0].sources), (std::vector<std::uint64_t>{0, 4, 8}));
    for (const auto& s : fixtures[0].sources) {
        EXPECT_FLOAT_EQ(s.color.r, 0.2f);
        // The radius of 50 comes out as 150, the lower end of the range the next test's clamped
        // radii show (25 rises to 150, 525 falls to 300).
        EXPECT_EQ(s.radius, 150.0f);
    }

    struct Case {
        std::size_t members;
        std::vector<std::uint64_t> representatives;
    };
    // Stacked groups passed to fixture directly; these pin down how many representatives each size
    // gets and which owners they are.
    for (const auto& c : {Case{4, {0, 2}}, Case{5, {0, 2, 4}}, Case{7, {0, 3, 6}},
                          Case{2, {0, 1}}}) {
        SCOPED_TRACE(c.members);
        std::vector<PointSource> group;
        for (std::uint64_t i = 0; i < c.members; ++i) group.push_back(shown(i, {}));
        EXPECT_EQ(source_owners(fixture(group).sources), c.representatives);
    }
}

TEST(PointFixtures, SingleLightsKeepTheirColourUnlessTintedByTheirTexture) {
    scene::RenderScene scene;
    // A red corona attached to actor 1.
    scene.coronas.push_back({.texture = 0, .actor = 1, .color = {1.0f, 0.0f, 0.0f}});
    // Actor 1: a corona; actor 2: a source texture; actor 3: authored volume settings only.
    testing::add_light(scene, {.owner = 1, .position = {0, 0, 0}, .brightness = 9, .radius = 20});
    testing::add_light(scene,
                       {.sprite_texture = 7, .owner = 2, .position = {500, 0, 0}, .brightness = 9});
    testing::add_light(scene, {.owner = 3, .position = {1000, 0, 0}, .brightness = 255,
                               .hue = 0, .saturation = 255, .radius = 0, .volume_brightness = 9,
                               .volume_radius = 9});
    // Texture 7, the sprite of actor 2's light, is pure green.
    const TextureColors colors{{7, {0.0f, 1.0f, 0.0f}}};
    const auto fixtures = point_fixtures(scene, colors);
    ASSERT_EQ(fixtures.size(), 3u);
    const auto& corona = fixtures[0].sources.at(0);
    // The corona comes out as half its colour plus half its grey. Red's luminance weight is
    // 0.2126, so red = 0.5 + 0.106 and green = 0.106.
    const float red_grey = 0.5f * 0.2126f;
    EXPECT_FLOAT_EQ(corona.color.r, 0.5f + red_grey);
    EXPECT_FLOAT_EQ(corona.color.g, red_grey);
    EXPECT_EQ(corona.radius, 300.0f);  // (20 + 1) x 25, clamped
    const auto& tinted = fixtures[1].sources.at(0);
    // The green texture gets the same mix, 0.5 + 0.5 × 0.7152 ≈ 0.858, then divided by 3 to ≈
    // 0.286.
    EXPECT_FLOAT_EQ(tinted.color.g, (0.5f + 0.5f * 0.7152f) / 3.0f);
    EXPECT_EQ(tinted.radius, 50.0f);
    const auto& authored = fixtures[2].sources.at(0);
    // A light with only volume settings still becomes a source, but not a fixture light, and keeps
    // the colour its own settings give.
    EXPECT_FALSE(authored.fixture_light);
    EXPECT_EQ(authored.radius, 150.0f);  // (0 + 1) x 25, clamped
    EXPECT_EQ(authored.color, (scene::RenderLight{.saturation = 255}.source_color()));
}

TEST(PointFixtures, OnlyTheFirstShownLightOfAnActorIsASource) {
    scene::RenderScene scene;
    const auto on = [](scene::RenderLight light) {
        light.brightness = 255;
        return light;
    };
    testing::add_light(scene, on({.sprite_texture = 0, .owner = 4, .position = {1, 0, 0}}));
    testing::add_light(scene, on({.sprite_texture = 0, .owner = 4, .position = {2, 0, 0}}));
    // Shown by its sprite, but excluded by its effect value of 4.
    testing::add_light(scene, on({.sprite_texture = 0, .owner = 5, .effect = 4}));
    testing::add_light(scene, on({.owner = 6}));           // nothing shows it
    testing::add_light(scene, on({.sprite_texture = 0}));  // no owner
    testing::add_light(scene, {.sprite_texture = 0, .owner = 7});  // switched off
    // Only the first of owner 4's two lights survives, recognised by its x of 1. Each other light
    // fails one condition: a second light of the same actor, effect 4, no sprite, no owner, or
    // zero brightness.
    const auto sources = point_sources(scene, {});
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].owner, 4u);
    EXPECT_EQ(sources[0].position.x, 1.0f);
}

Camera looking_down_minus_z() {
    // A 90° vertical field of view. With aspect 1 the side planes run at 45°, so at depth z the
    // view spans |z| either side of the axis; near is 1 and far 1000.
    return Camera{.position = {0, 0, 0}, .fov_y = 1.5707964f, .near = 1.0f, .far = 1000.0f};
}

TEST(PointShadowSelection, ViewTestDropsSpheresOutsideTheFrustumOnly) {
    struct Case {
        const char* name;
        glm::vec3 position;
        float radius;
        bool kept;
    };
    // Near plane at z = -1: a sphere at z = 60 ends at z = 10 and is dropped, while one at z = 40
    // reaches z = -10 and is kept. Far plane at -1000: a sphere at -1060 starts at -1010. At z =
    // -150 the side lies at x = 150 (y = 150 for the top), and the side cases put the centre 49,
    // 51 and 51 units beyond it against a radius of 50.
    const Case cases[] = {
        {"in front", {0, 0, -100}, 50, true},
        {"wholly behind the near plane", {0, 0, 60}, 50, false},
        {"reaching past the near plane", {0, 0, 40}, 50, true},
        {"wholly beyond the far plane", {0, 0, -1060}, 50, false},
        {"touching the right side", {150 + 49, 0, -150}, 50, true},
        {"beside the right side", {150 + 51, 0, -150}, 50, false},
        {"above the top", {0, 151 + 50, -150}, 50, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PointSource source = shown(1, c.position);
        source.radius = c.radius;
        // One fixture holding the one source, aspect 1, and an empty last argument.
        const auto selection = select_sources({PointFixture{{1}, {source}}},
                                              looking_down_minus_z(), 1.0f, {});
        EXPECT_EQ(selection.sources.size(), c.kept ? 1u : 0u);
    }
}

TEST(PointShadowSelection, EveryFixtureGetsItsBestSourceBeforeAnyGetsASecond) {
    // Eight fixtures of three sources each, ranked by distance; 24 candidates for 20 slots.
    std::vector<PointFixture> fixtures;
    for (std::uint64_t f = 0; f < 8; ++f) {
        PointFixture fx;
        for (std::uint64_t k = 0; k < 3; ++k) {
            const std::uint64_t owner = 100 * (8 - f) + k;  // owner order opposite to rank
            fx.owners.push_back(owner);
            // Nearer sources look larger: candidate k of each fixture ranks k-th.
            fx.sources.push_back(shown(owner, {0, 0, -(100.0f + 50.0f * f + 10.0f * k)}));
        }
        fixtures.push_back(fx);
    }
    // Twenty slots fill in sweeps. Slots 0 to 7 take each fixture's best source in rank order, 8
    // to 15 each one's second, and 16 to 19 the third of the four nearest fixtures.
    const auto selection = select_sources(fixtures, looking_down_minus_z(), 1.0f, {});
    ASSERT_EQ(selection.sources.size(), point_shadow_slots);
    for (std::uint64_t i = 0; i < 20; ++i) {
        const std::uint64_t sweep = i / 8, f = i % 8;
        // For example, slot 17 is sweep 2 of fixture 1: owner 100 × 7 + 2 = 702.
        EXPECT_EQ(selection.sources[i].owner, 100 * (8 - f) + sweep) << "slot " << i;
    }
    EXPECT_EQ(selection.owners.size(), 24u);  // every member of the eight fixtures
    // The owner list starts with the nearest fixture's first source, 800.
    EXPECT_EQ(selection.owners.front(), 800u);

    // Beyond 20 fixtures, the worst ranked get nothing, not even their owners listed.
    std::vector<PointFixture> many;
    for (std::uint64_t f = 0; f < 22; ++f)
        many.push_back({{f}, {shown(f, {0, 0, -(100.0f + 10.0f * f)})}});
    // Twenty-two single-source fixtures, nearer as f falls. The farthest two, 20 and 21, miss out,
    // so the owner list ends at 19.
    const auto crowded = select_sources(many, looking_down_minus_z(), 1.0f, {});
    EXPECT_EQ(crowded.sources.size(), 20u);
    EXPECT_EQ(crowded.owners.size(), 20u);
    EXPECT_EQ(crowded.owners.back(), 19u);
}

class PointShadowGpu : public testing::ModernTest {
protected:
    // Vertex and copy-destination usage; render draws these as the shadow casters.
    gpu::Buffer vertex_buffer(const std::vector<ShadowVertex>& vertices) {
        return must(device().create_buffer_init(
            {.label = "test shadow casters",
             .contents = gpu::testing::bytes_of(vertices),
             .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst}));
    }

    // prepare + render in one submitted frame; returns the face passes.
    std::uint32_t frame(PointShadowRenderer& shadows, const gpu::Buffer& vertices,
                        std::uint32_t count) {
        shadows.prepare(queue(), looking_down_minus_z(), 1.0f);
        auto encoder = device().create_command_encoder({.label = "test point shadows"});
        const auto passes = shadows.render(encoder, vertices, count);
        submit(encoder);
        return passes;
    }
};

// A small triangle around `centre`, facing any way.
void marker(std::vector<ShadowVertex>& out, glm::vec3 centre, glm::vec3 a, glm::vec3 b) {
    // The three corners sum to three times the centre, since a + (-a - b) + b = 0, so the triangle
    // is centred on it.
    out.push_back({centre + a});
    out.push_back({centre - a - b});
    out.push_back({centre + b});
}

TEST_F(PointShadowGpu, CubesRenderOnceAndAgainOnlyWhenCastersChangeNearThem) {
    // Source 1 sits 20 units from the marker at z = -120; source 2 is far off to the side.
    const std::vector<PointFixture> fixtures = {{{1}, {shown(1, {0, 0, -100})}},
                                                {{2}, {shown(2, {300, 0, -400})}}};
    auto shadows = ok(PointShadowRenderer::create(device(), fixtures, {}));
    std::vector<ShadowVertex> casters;
    marker(casters, {0, 0, -120}, {2, 0, 0}, {0, 2, 0});
    const auto vertices = vertex_buffer(casters);
    const auto count = static_cast<std::uint32_t>(casters.size());

    // The first frame renders both cubes, six faces each. The second changes nothing, so nothing
    // is redrawn.
    EXPECT_EQ(frame(shadows, vertices, count), 12u);
    EXPECT_EQ(frame(shadows, vertices, count), 0u);
    // A change inside source 1's box only.
    shadows.update(std::nullopt, {{{-5, -5, -160}, {5, 5, -140}}});
    // That box's nearest point is 40 units from source 1, inside its radius of 50, so only that
    // cube's six faces redraw.
    EXPECT_EQ(frame(shadows, vertices, count), 6u);
    EXPECT_EQ(frame(shadows, vertices, count), 0u);
    // A change far from both sources redraws nothing.
    shadows.update(std::nullopt, {{{900, 900, 900}, {901, 901, 901}}});
    EXPECT_EQ(frame(shadows, vertices, count), 0u);
    // A moved source is re-rendered.
    shadows.update(std::vector<PointFixture>{{{1}, {shown(1, {0, 0, -101})}}, fixtures[1]}, {});
    // Moving source 1 by one unit redraws its cube only.
    EXPECT_EQ(frame(shadows, vertices, count), 6u);

    // Nothing in view: no slot, nothing recorded.
    shadows.update(std::vector<PointFixture>{}, {});
    // An empty fixture list leaves no slots: prepare lists no owners or instances, and render
    // records no passes.
    const auto empty = shadows.prepare(queue(), looking_down_minus_z(), 1.0f);
    EXPECT_TRUE(empty.owners.empty());
    EXPECT_TRUE(empty.instances.empty());
    auto encoder = device().create_command_encoder({.label = "test point shadows"});
    EXPECT_EQ(shadows.render(encoder, vertices, count), 0u);
    submit(encoder);
}

TEST_F(PointShadowGpu, PrepareHandsOutShadowedVolumesInSlotOrder) {
    PointSource source = shown(7, {0, 0, -100}, {0.5f, 1.0f, 0.25f});
    source.radius = 80.0f;
    // One fixture of owners 7 and 8 with a single source.
    auto shadows = ok(PointShadowRenderer::create(device(), {{{7, 8}, {source}}}, {}));
    const auto frame = shadows.prepare(queue(), looking_down_minus_z(), 1.0f);
    // Every owner of the fixture is listed, while its one source becomes the only instance,
    // packing position with radius.
    EXPECT_EQ(frame.owners, (std::vector<std::uint64_t>{7, 8}));
    ASSERT_EQ(frame.instances.size(), 1u);
    EXPECT_EQ(frame.instances[0].position_radius, (glm::vec4{0, 0, -100, 80}));
    EXPECT_FLOAT_EQ(frame.instances[0].color_fog.g, 0.003f);
    EXPECT_EQ(frame.instances[0].profile, (glm::vec4{1, 1, 80, 0}));
}

// Each face of a cube holds a marker off its centre along both of the face's image axes;
// sampling the cube along the marker's direction must find it there, and not at its vertical
// or horizontal mirror image.
TEST_F(PointShadowGpu, CubeFacesAreStoredTheWayCubeSamplingReadsThem) {
    // Ordered +x, -x, +y, -y, +z, -z.
    const glm::vec3 directions[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0},
                                     {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Two axes square to each face's direction.
    const auto across = [](glm::vec3 d) {
        // x-major faces take y as the first axis, the others take x. The second axis is d × a, so
        // both are square to d and to each other.
        const glm::vec3 a = std::abs(d.x) > 0.5f ? glm::vec3{0, 1, 0} : glm::vec3{1, 0, 0};
        return std::pair{a, glm::cross(d, a)};
    };
    std::vector<ShadowVertex> casters;
    for (const auto& d : directions) {
        const auto [a, b] = across(d);
        // Each marker sits 10 out along the face direction, 4 along its first axis and 2 along its
        // second. Its half-unit corners keep it well clear of the mirrored spots.
        marker(casters, 10.0f * d + 4.0f * a + 2.0f * b, 0.5f * a, 0.5f * b);
    }
    const float far = 100.0f;
    PointSource source = shown(1, {0, 0, 0});
    // The radius of 100 serves as the cube's far plane.
    source.radius = far;
    auto shadows = ok(PointShadowRenderer::create(device(), {{{1}, {source}}}, {}));
    const auto vertices = vertex_buffer(casters);
    // All six faces of the one cube render in the first frame.
    ASSERT_EQ(frame(shadows, vertices, static_cast<std::uint32_t>(casters.size())), 6u);

    // Reference depth of a point 15 units out along the major axis: behind every marker.
    const float reference = far / (far - 1.0f) - far / ((far - 1.0f) * 15.0f);
    // Four probes per face, at (4, 2), (4, -2), (-4, 2) and (-4, -2) along the two axes in that
    // order, giving indices 4 × face + 0 to 3; 24 probes fit the limit of 32.
    std::vector<glm::vec4> probes;
    for (const auto& d : directions) {
        const auto [a, b] = across(d);
        for (const float sa : {4.0f, -4.0f})
            for (const float sb : {2.0f, -2.0f})
                probes.push_back({10.0f * d + sa * a + sb * b, reference});
    }
    const auto lit =
        probe_shadow(Probe::Cube, shadows.cube_array_view(), shadows.sampler(), probes);
    for (std::size_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        // Only the probe at the marker should sit behind a caster.
        EXPECT_EQ(lit[4 * face + 0], 0.0f) << "at the marker";
        EXPECT_EQ(lit[4 * face + 1], 1.0f) << "mirrored along the second axis";
        EXPECT_EQ(lit[4 * face + 2], 1.0f) << "mirrored along the first axis";
        EXPECT_EQ(lit[4 * face + 3], 1.0f) << "both mirrored";
    }
}

}  // namespace
}  // namespace quorvel::render
