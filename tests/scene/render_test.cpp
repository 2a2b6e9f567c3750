/*
 * Unit tests for the render-side value types: how a RenderLight's three bytes become a colour and
 * its rotation a direction, how a TextureImage counts bytes, how CoronaVisibility walks a BSP and
 * checks lines against a collision model, how WarpCoordinates map points between frames, and how
 * RenderScene's light setters report changes. The helper functions build lights and collision
 * models so that a test sets only the fields it checks. CoronaVisibility receives its collision
 * through a shared pointer to a const BspCollision, which `collision_of` builds from a bare
 * map::Model.
 */
#include "scene/render.h"

#include <cmath>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "support/bsp_fixtures.h"

namespace quorvel::scene {
namespace {

// Compares per component with an absolute tolerance of 1e-5, because colours and directions come
// out of sqrt and trig and rarely hit the expected floats exactly.
void expect_near(const glm::vec3& actual, const glm::vec3& expected) {
    EXPECT_NEAR(actual.x, expected.x, 1e-5f);
    EXPECT_NEAR(actual.y, expected.y, 1e-5f);
    EXPECT_NEAR(actual.z, expected.z, 1e-5f);
}

// Sets only the three colour bytes; owner, position and the other fields keep RenderLight's
// defaults.
RenderLight light(std::uint8_t brightness, std::uint8_t hue, std::uint8_t saturation) {
    RenderLight l;
    l.brightness = brightness;
    l.hue = hue;
    l.saturation = saturation;
    return l;
}

// In these cases saturation 0 gives a pure hue and 250 gives white. Hue 0, 85 and 170 select red,
// green and blue, and 255 stays in the blue sector instead of wrapping back to red.
TEST(RenderLight, ColourFollowsBrightnessHueAndSaturation) {
    struct Case {
        const char* name;
        std::uint8_t brightness, hue, saturation;
        glm::vec3 color;
    };
    // Every lit channel in the table expects this same peak, so at brightness 255 a hue only
    // decides which channels are lit, not how bright they are.
    const float full = std::sqrt(255.0f) * 6.512735f / 255.0f;  // 104.00004 / 255
    const Case cases[] = {
        {"white at 250, not only 255", 255, 0, 250, glm::vec3{full}},
        {"white light of brightness 0 is black", 0, 0, 250, glm::vec3{0.0f}},
        {"coloured light of brightness 0 is black", 0, 40, 0, glm::vec3{0.0f}},
        {"red", 255, 0, 0, {full, 0, 0}},
        {"green", 255, 85, 0, {0, full, 0}},
        {"blue", 255, 170, 0, {0, 0, full}},
        {"hue 255 stops in the last sector", 255, 255, 0, {0, 0, full}},
    };
    // SCOPED_TRACE puts the case name on any failure inside the loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_near(light(c.brightness, c.hue, c.saturation).color(), c.color);
    }
}

// source_color keeps the tint but drops brightness: brightness 0 still yields 104/255, and
// brightness 17 matches brightness 255.
TEST(RenderLight, TintIgnoresBrightness) {
    // 104/255 and the `full` value above differ by about 1.6e-7, which is well inside the 1e-5
    // tolerance.
    expect_near(light(0, 0, 250).source_color(), glm::vec3{104.0f / 255.0f});
    expect_near(light(0, 85, 0).source_color(), glm::vec3{0, 104.0f / 255.0f, 0});
    expect_near(light(17, 85, 0).source_color(), light(255, 85, 0).source_color());
}

// The default rotation points along +z, pitch 16384 turns it to +y and yaw 16384 turns it to +x.
// The roll of 9999 leaves the result unchanged, so roll plays no part.
TEST(RenderLight, DirectionFromPitchAndYaw) {
    expect_near(light_direction({}), {0, 0, 1});
    expect_near(light_direction({.pitch = 16384, .yaw = 0, .roll = 0}), {0, 1, 0});
    expect_near(light_direction({.pitch = 0, .yaw = 16384, .roll = 9999}), {1, 0, 0});
}

// byte_len adds the base rgba size to every mip's rgba size: 64 for the 4x4 base, then 64 + 16 + 4
// = 84 once both mips are pushed.
TEST(TextureImage, ByteLengthCountsMips) {
    TextureImage image;
    image.rgba.resize(4 * 4 * 4);
    image.width = image.height = 4;
    EXPECT_EQ(image.byte_len(), 64u);
    image.mips.push_back({.rgba = std::vector<std::uint8_t>(16), .width = 2, .height = 2});
    image.mips.push_back({.rgba = std::vector<std::uint8_t>(4), .width = 1, .height = 1});
    EXPECT_EQ(image.byte_len(), 84u);
}

// A default CoronaVisibility has no collision model, so every line counts as clear and no point
// has a leaf.
TEST(CoronaVisibility, WithoutCollisionEverythingIsClearAndNoLeaf) {
    const CoronaVisibility none;
    EXPECT_TRUE(none.line_clear({0, 0, 0}, {1000, 0, 0}));
    EXPECT_FALSE(none.leaf_at({0, 0, 0}));
}

// Wraps the built collision in a shared pointer to const, which is the form CoronaVisibility's
// constructor takes.
std::shared_ptr<const physics::BspCollision> collision_of(map::Model model) {
    auto built = physics::BspCollision::from_model(model);
    EXPECT_TRUE(built) << built.error().message();
    return std::make_shared<const physics::BspCollision>(std::move(*built));
}

// leaves holds {back, front}. A point exactly on the plane (z = 0) goes to the front leaf 9. A NaN
// z fails the front test and falls to the back leaf 7.
TEST(CoronaVisibility, LeafWalkTakesTheFrontOnThePlane) {
    // One split at z = 0: leaf 7 behind it, leaf 9 in front.
    map::Model model;
    map::BspNode node;
    node.plane = {0, 0, 1, 0};
    node.leaves = {7, 9};
    node.surface = -1;
    model.nodes = {node};
    const CoronaVisibility visibility{collision_of(model)};
    EXPECT_EQ(visibility.leaf_at({0, 0, 5}), 9u);
    EXPECT_EQ(visibility.leaf_at({0, 0, 0}), 9u);
    EXPECT_EQ(visibility.leaf_at({0, 0, -5}), 7u);
    EXPECT_EQ(visibility.leaf_at({0, 0, std::numeric_limits<float>::quiet_NaN()}), 7u);
}

// Trace: x = -1 is behind the root, giving leaf 3. x = 1 goes to node 1 (root.front), where y = -1
// gives leaf 4. y = 1 reaches the front slot -1, so leaf_at returns nothing.
TEST(CoronaVisibility, LeafWalkFollowsChildrenAndRejectsBadOnes) {
    map::Model model;
    map::BspNode root;
    root.plane = {1, 0, 0, 0};
    root.front = 1;
    root.leaves = {3, -1};
    root.surface = -1;
    map::BspNode child;
    child.plane = {0, 1, 0, 0};
    child.leaves = {4, -1};  // no leaf in front
    child.surface = -1;
    model.nodes = {root, child};
    const CoronaVisibility visibility{collision_of(model)};
    EXPECT_EQ(visibility.leaf_at({-1, 0, 0}), 3u);
    EXPECT_EQ(visibility.leaf_at({1, -1, 0}), 4u);
    EXPECT_FALSE(visibility.leaf_at({1, 1, 0}));
}

// The line along y = 0 is blocked and the parallel line at y = 200 is clear, so line_clear really
// traces through the collision geometry rather than returning a fixed answer.
TEST(CoronaVisibility, LineClearUsesTheCollisionModel) {
    const CoronaVisibility visibility{collision_of(support::room_with_pillar())};
    EXPECT_FALSE(visibility.line_clear({-200, 0, 64}, {200, 0, 64}));
    EXPECT_TRUE(visibility.line_clear({-200, 200, 64}, {200, 200, 64}));
}

// A frame is an origin followed by three axes. transform_to expresses the point relative to this
// frame, then rebuilds it in the target frame. Example: (13,4,5) is (3,4,5) from `here`, and in
// `swapped` that becomes (10,0,0) + 3*(0,1,0) + 4*(1,0,0) + 5*(0,0,1) = (14,3,5).
TEST(WarpCoordinates, TransformsBetweenFrames) {
    const WarpCoordinates here{{10, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    EXPECT_EQ(here.transform_to(here, {3, 4, 5}), glm::vec3(3, 4, 5));
    const WarpCoordinates swapped{{10, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}};
    EXPECT_EQ(here.transform_to(swapped, {13, 4, 5}), glm::vec3(14, 3, 5));
    // Vectors skip the origin, so only the axis swap applies: (1,2,3) becomes (2,1,3).
    EXPECT_EQ(here.transform_vector_to(swapped, {1, 2, 3}), glm::vec3(2, 1, 3));
    const WarpCoordinates there{{0, 100, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
    // Local (1,2,0) on the flipped axes: (0,100,0) + 1*(-1,0,0) + 2*(0,-1,0) = (-1,98,0).
    EXPECT_EQ(here.transform_to(there, {11, 2, 0}), glm::vec3(-1, 98, 0));
}

// Each setter visits every light of the given owner in every lightmap, and the coronas of that
// actor, and returns true only if some value actually changed.
TEST(RenderScene, LightSettersChangeOnlyTheOwnersLightsAndReportChanges) {
    RenderScene scene;
    RenderLight owned = light(10, 0, 0);
    owned.owner = 3;
    RenderLight other = light(10, 0, 0);
    other.owner = 4;
    // Owner 3 appears in both lightmaps, so a setter that stopped at the first match would fail
    // the checks on lightmap 1.
    scene.lightmaps = {{.lights = {owned, other}}, {.lights = {owned, RenderLight{}}}};
    scene.coronas.resize(2);
    scene.coronas[0].actor = 3;
    scene.coronas[1].actor = 4;
    // Coronas start at the lights' brightness 10, so the first set_light_brightness(3, 10) below
    // is a no-op.
    scene.coronas[0].brightness = scene.coronas[1].brightness = 10;

    EXPECT_TRUE(scene.set_light_location(3, {1, 2, 3}));
    EXPECT_FALSE(scene.set_light_location(3, {1, 2, 3}));
    // The input {1,2,3} is stored as (2,3,-1). The repeat call above returns false, so the change
    // check compares against the converted value.
    EXPECT_EQ(scene.lightmaps[0].lights[0].position, glm::vec3(2, 3, -1));
    EXPECT_EQ(scene.lightmaps[1].lights[0].position, glm::vec3(2, 3, -1));
    EXPECT_EQ(scene.lightmaps[0].lights[1].position, glm::vec3(0));
    EXPECT_TRUE(scene.set_light_location(3, {std::nanf(""), 2, 3}));
    EXPECT_TRUE(scene.set_light_location(3, {std::nanf(""), 2, 3}));  // NaN never equals

    EXPECT_TRUE(scene.set_light_rotation(3, {.pitch = 16384, .yaw = 0, .roll = 0}));
    // A change to roll alone reports no change, in line with light_direction ignoring roll.
    EXPECT_FALSE(scene.set_light_rotation(3, {.pitch = 16384, .yaw = 0, .roll = 5}));

    EXPECT_FALSE(scene.set_light_brightness(3, 10));
    EXPECT_TRUE(scene.set_light_brightness(3, 99));
    // The brightness setter also reaches coronas whose actor equals the owner, and leaves the
    // corona of actor 4 alone.
    EXPECT_EQ(scene.coronas[0].brightness, 99);
    EXPECT_EQ(scene.coronas[1].brightness, 10);
    EXPECT_EQ(scene.lightmaps[1].lights[0].brightness, 99);
    EXPECT_EQ(scene.lightmaps[0].lights[1].brightness, 10);
    EXPECT_FALSE(scene.set_light_brightness(42, 1));  // no owner ever matches
}

// Equality compares fields with float ==, so a NaN draw_scale makes a corona unequal even to
// itself.
TEST(Corona, NaNMakesCoronasUnequal) {
    Corona a;
    a.actor = 1;
    EXPECT_EQ(a, a);
    a.draw_scale = std::nanf("");
    EXPECT_FALSE(a == a);
}

}  // namespace
}  // namespace quorvel::scene
