#include "map/lightmap.h"

#include "map/model.h"
#include "package/package.h"
#include "support/allocation_counter.h"
#include "support/map_writer.h"
#include "support/package_fixture.h"
#include "support/property_writer.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::map {
namespace {

using support::MapWriter;
using support::ModelSpec;
using support::PropertyWriter;

// A level whose model has one 4 x 4 lightmap on a floor in the z = 0 plane (base at the
// origin, U along x, V along y, 16 units per texel), so texel (row r, column c) lies at
// (16c - 8, 16r, 0). Tests add lights and change the model before building the package.
struct LitLevel {
    MapWriter map;
    ModelSpec model;
    std::vector<std::int32_t> level_actors;

    LitLevel() {
        model.vectors = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        model.points = {{0, 0, 0}};
        model.vertex_pool = {{0, 0}};
        support::NodeSpec node;
        node.zones = {0, 0};
        model.nodes = {node};
        model.surfaces = {{.texture = 0, .poly_flags = 0, .base_point = 0, .normal = 0,
                           .texture_u = 1, .texture_v = 2, .lightmap = 0, .brush_poly = -1,
                           .pan_u = 0, .pan_v = 0, .actor = 0}};
        model.zones.resize(1);
        model.lightmaps = {{.shadow_offset = 0, .pan = {0, 0, 0}, .width = 4, .height = 4,
                            .u_scale = 16, .v_scale = 16, .light_list_offset = 0}};
        model.lights = {0};
    }

    // A light actor export with the given properties; returns its stored reference.
    std::int32_t light(void (*props)(PropertyWriter&)) {
        PropertyWriter p{map.package()};
        props(p);
        return map.actor("Light", "Light" + std::to_string(map.next_reference()), p.bytes());
    }

    // Lit shadow masks (all bits set) for `count` lights of a 4 x 4 lightmap: one byte a row.
    void lit_masks(std::size_t count) { model.light_bits.assign(4 * count, 0xff); }

    struct Built {
        package::Package package;
        Model model;
    };
    Built build() {
        support::LevelSpec level;
        level.actors = level_actors;
        map.level(level);
        const auto ref = map.model(model);
        auto package = support::open_written(map.package());
        auto decoded = Model::decode(package, static_cast<std::size_t>(ref - 1));
        EXPECT_TRUE(decoded) << decoded.error().message();
        return {std::move(package), std::move(*decoded)};
    }
};

// The first three bytes of texel (r, c) of a 4-wide image, and that alpha is 255.
std::array<int, 3> rgb(const LightmapImage& image, int r, int c) {
    const std::size_t at = static_cast<std::size_t>(r * 4 + c) * 4;
    EXPECT_EQ(image.rgba[at + 3], 255);
    return {image.rgba[at], image.rgba[at + 1], image.rgba[at + 2]};
}

TEST(LightmapImages, OnePointLightOverAFloor) {
    LitLevel level;
    const auto lamp = level.light([](PropertyWriter& p) {
        p.vector_value("Location", 8, 16, 32)
            .byte_value("LightBrightness", 255)
            .byte_value("LightRadius", 3);  // 100 units
    });
    level.model.lights = {lamp, 0};
    level.lit_masks(1);
    const auto built = level.build();
    const auto images = built.model.lightmap_images(built.package);
    ASSERT_TRUE(images) << images.error().message();
    ASSERT_EQ(images->size(), 1u);
    const LightmapImage& image = (*images)[0];
    EXPECT_EQ(image.width, 4u);
    EXPECT_EQ(image.height, 4u);
    ASSERT_EQ(image.rgba.size(), 64u);
    // Grey light 104/255 per channel, fully lit mask (2.0) over black ambient.
    EXPECT_EQ(rgb(image, 1, 1), (std::array{208, 208, 208}));  // straight below the light
    EXPECT_EQ(rgb(image, 0, 0), (std::array{170, 170, 170}));
    EXPECT_EQ(rgb(image, 2, 1), (std::array{186, 186, 186}));
    EXPECT_EQ(rgb(image, 0, 3), (std::array{139, 139, 139}));
    EXPECT_EQ(rgb(image, 3, 3), (std::array{91, 91, 91}));
}

TEST(LightmapImages, AmbientFillWithoutSurfaceOrLights) {
    LitLevel level;
    PropertyWriter info{level.map.package()};
    info.byte_value("AmbientBrightness", 255).byte_value("AmbientSaturation", 255);
    level.level_actors = {level.map.actor("LevelInfo", "Info", info.bytes())};
    PropertyWriter red{level.map.package()};
    red.byte_value("AmbientBrightness", 255).byte_value("AmbientSaturation", 0);
    const auto zone_actor = level.map.actor("ZoneInfo", "Red", red.bytes());
    level.model.zones = {{.actor = 0, .connectivity = 0, .visibility = 0},
                         {.actor = zone_actor, .connectivity = 0, .visibility = 0}};
    level.model.nodes[0].zones = {0, 1};
    level.model.lightmaps.push_back(level.model.lightmaps[0]);  // no surface uses it
    level.model.lightmaps[0].light_list_offset = -1;
    const auto built = level.build();
    const auto images = built.model.lightmap_images(built.package);
    ASSERT_TRUE(images) << images.error().message();
    ASSERT_EQ(images->size(), 2u);
    for (int t = 0; t < 16; ++t) {
        EXPECT_EQ(rgb((*images)[0], t / 4, t % 4), (std::array{104, 0, 0}));
        EXPECT_EQ(rgb((*images)[1], t / 4, t % 4), (std::array{104, 104, 104}));
    }
    const auto authored = built.model.authored_lightmaps(built.package);
    ASSERT_TRUE(authored) << authored.error().message();
    ASSERT_EQ(authored->size(), 2u);
    EXPECT_NEAR((*authored)[0].ambient.x, 104.00004f / 255, 1e-6);
    EXPECT_EQ((*authored)[0].ambient.y, 0.0f);
    EXPECT_TRUE((*authored)[1].lights.empty());
}

TEST(ShadowBlur, WeighsTheNeighbourhoodAndClampsAtBorders) {
    // 3 x 3, only the centre lit: rows of one byte each.
    const std::vector<std::uint8_t> centre{0b000, 0b010, 0b000};
    EXPECT_EQ(blur_shadow_bits(centre, 3, 3),
              (std::vector<float>{0.125f, 0.25f, 0.125f, 0.25f, 0.5f, 0.25f, 0.125f, 0.25f,
                                  0.125f}));
    const std::vector<std::uint8_t> all{0b111, 0b111, 0b111};
    EXPECT_EQ(blur_shadow_bits(all, 3, 3), std::vector<float>(9, 2.0f));
    EXPECT_EQ(blur_shadow_bits(std::vector<std::uint8_t>{1}, 1, 1), std::vector<float>{2.0f});
    // Nine columns take two bytes per row; column 8 is bit 0 of the second byte. At the border
    // column 8 also stands in for the missing column 9 and, in a one-row mask, for the rows
    // above and below.
    const std::vector<std::uint8_t> wide{0x00, 0x01};
    const auto blurred = blur_shadow_bits(wide, 9, 1);
    EXPECT_EQ(blurred[8], 2.0f * 0.125f + 0.25f + 2 * 0.25f + 0.5f);
    EXPECT_EQ(blurred[7], 2 * 0.125f + 0.25f);
    EXPECT_EQ(blurred[6], 0.0f);
}

TEST(LightmapLights, MaskSlotsDarkLightsAndAuthoredBytes) {
    LitLevel level;
    const auto off = level.light([](PropertyWriter& p) { p.byte_value("LightType", 0); });
    const auto black = level.light([](PropertyWriter& p) {
        p.byte_value("LightBrightness", 0).byte_value("LightHue", 9).vector_value("Location", 1, 2,
                                                                                   3);
    });
    const auto lamp = level.light([](PropertyWriter& p) {
        p.vector_value("Location", 8, 16, 32).byte_value("LightBrightness", 255).byte_value(
            "LightRadius", 3).byte_value("LightCone", 40).bool_value("bDarkLight", true);
    });
    level.model.lights = {off, -1, black, lamp, 0, lamp};
    // Slots 0 (off) and 1 (import) are skipped but take room; slot 2 (black) is fully lit,
    // slot 3 (lamp) has only texel (0, 0) lit.
    level.model.light_bits = {0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff, 0x01, 0, 0, 0};
    const auto built = level.build();

    const auto authored = built.model.authored_lightmaps(built.package);
    ASSERT_TRUE(authored) << authored.error().message();
    ASSERT_EQ(authored->size(), 1u);
    const auto& lights = (*authored)[0].lights;
    ASSERT_EQ(lights.size(), 2u);
    EXPECT_EQ(lights[0].export_index, static_cast<std::size_t>(black - 1));
    EXPECT_EQ(lights[0].light_brightness, 0);
    EXPECT_EQ(lights[0].light_hue, 9);
    EXPECT_EQ(lights[0].location, glm::vec3(1, 2, 3));
    EXPECT_EQ(lights[0].shadow_mask, std::vector<std::uint8_t>(16, 255));
    EXPECT_EQ(lights[1].width, 4u);
    EXPECT_TRUE(lights[1].dark_light);
    EXPECT_EQ(lights[1].light_cone, 40);
    // One lit texel in the corner: 0.5 for itself plus its clamped border copies (1.125),
    // 0.375 beside it, 0.125 diagonally; bytes are trunc(m * 127.5 + 0.5).
    const std::vector<std::uint8_t> corner{143, 48, 0, 0, 48, 16, 0, 0,
                                           0,   0,  0, 0, 0,  0,  0, 0};
    EXPECT_EQ(lights[1].shadow_mask, corner);

    // Images skip the black light; the dark lamp only subtracts from black: all zero.
    const auto images = built.model.lightmap_images(built.package);
    ASSERT_TRUE(images) << images.error().message();
    EXPECT_EQ(rgb((*images)[0], 0, 0), (std::array{0, 0, 0}));
}

TEST(AddLight, EffectsAndDarkLights) {
    // One texel at the origin facing up, fully lit mask (2.0), the light 50 units above it
    // (radius 100) and white at brightness 255: colour 104/255.
    const glm::vec3 up{0, 0, 1};
    const std::vector<glm::vec3> at_origin{{0, 0, 0}};
    const std::vector<float> lit{2.0f};
    const float c = 104.00004f / 255;
    struct Case {
        const char* name;
        std::uint8_t effect;
        glm::vec3 location;
        std::uint8_t cone;
        float expected;  // added to a zero texel, before the clamp at 1
    };
    const Case cases[] = {
        {"unlit effect", 4, {0, 0, 50}, 128, 0.0f},
        {"non-incidence", 13, {30, 0, 40}, 128, c * 2.0f * 0.5f},
        {"shell inside the ring", 14, {0, 0, 90}, 128, c * 2.0f * 1.0f},
        {"shell outside", 14, {0, 0, 70}, 128, 0.0f},
        {"cylinder", 17, {30, 40, 900}, 128, c * 2.0f * (1 - 2500.0f / 10000.0f)},
        // The spot direction is compared with the texel-to-light vector; falloff 0.9995.
        {"spot along the light vector", 8, {0, 0, 50}, 128, 0.8152789f},
        {"spot without cone", 12, {0, 0, 50}, 0, 0.0f},
        {"point light out of range", 0, {0, 0, 100}, 128, 0.0f},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        LightActor light;
        light.location = k.location;
        light.light_effect = k.effect;
        light.light_brightness = 255;
        light.light_radius = 3;
        light.light_cone = k.cone;
        light.rotation = {16384, 0, 0};  // direction (0, 0, 1)
        std::vector<glm::vec3> colors{glm::vec3{0}};
        add_light(colors, at_origin, up, lit, light);
        EXPECT_NEAR(colors[0].x, std::min(k.expected, 1.0f), 1e-5f);
    }

    LightActor dark;
    dark.location = {0, 0, 50};
    dark.light_brightness = 255;
    dark.light_radius = 3;
    dark.dark_light = true;
    std::vector<glm::vec3> colors{glm::vec3{0.1f}};
    add_light(colors, at_origin, up, lit, dark);
    EXPECT_EQ(colors[0], glm::vec3{0});  // clamped at 0
    std::vector<glm::vec3> below{glm::vec3{-0.5f}};
    add_light(below, at_origin, up, std::vector<float>{0.0f}, dark);
    EXPECT_EQ(below[0], glm::vec3{0});  // the clamp applies even where the light is shadowed
    LightActor bright = dark;
    bright.dark_light = false;
    add_light(colors, at_origin, up, lit, bright);
    EXPECT_GT(colors[0].x, 0.1f);  // a later light raises it again
}

TEST(RelightLightmaps, OnlyTheLightmapsThatNameTheLight) {
    LitLevel level;
    const auto lamp = level.light([](PropertyWriter& p) {
        p.vector_value("Location", 8, 16, 32).byte_value("LightBrightness", 0).byte_value(
            "LightRadius", 3);
    });
    const auto other = level.light([](PropertyWriter&) {});
    // Lightmap 0: other, lamp. Lightmap 1: nothing. Lightmap 2: other, then lamp after None.
    // Lightmap 3: lamp.
    level.model.lights = {other, lamp, 0, other, 0, lamp, 0};
    auto lightmap = level.model.lightmaps[0];
    level.model.lightmaps.clear();
    for (const std::int32_t offset : {0, -1, 3, 5}) {
        lightmap.light_list_offset = offset;
        level.model.lightmaps.push_back(lightmap);
    }
    level.lit_masks(2);
    const auto built = level.build();
    const std::size_t lamp_index = static_cast<std::size_t>(lamp - 1);

    const auto none = built.model.relight_lightmaps(built.package, 77, {});
    ASSERT_TRUE(none) << none.error().message();
    EXPECT_TRUE(none->empty());

    const auto relit = built.model.relight_lightmaps(built.package, lamp_index, {{lamp_index, 255}});
    ASSERT_TRUE(relit) << relit.error().message();
    ASSERT_EQ(relit->size(), 2u);
    EXPECT_EQ((*relit)[0].first, 0u);
    EXPECT_EQ((*relit)[1].first, 3u);
    // Only lightmap 0 has a surface; with the override the lamp now lights it.
    EXPECT_EQ(rgb((*relit)[0].second, 1, 1), (std::array{208, 208, 208}));
    const auto images = built.model.lightmap_images(built.package);
    ASSERT_TRUE(images);
    EXPECT_EQ(rgb((*images)[0], 1, 1), (std::array{0, 0, 0}));  // its own brightness is 0
}

TEST(LightmapErrors, ExactMessages) {
    struct Case {
        const char* name;
        void (*damage)(LitLevel&);
        std::string message;
    };
    const Case cases[] = {
        {"offset outside the list", [](LitLevel& l) { l.model.lightmaps[0].light_list_offset = 1; },
         "lightmap 0 references light-list offset 1 outside length 1"},
        {"negative offset", [](LitLevel& l) { l.model.lightmaps[0].light_list_offset = -2; },
         "lightmap 0 references light-list offset -2 outside length 1"},
        {"run without end",
         [](LitLevel& l) {
             l.model.lights = {l.light([](PropertyWriter&) {})};
             l.lit_masks(1);
         },
         "lightmap 0 references light-list offset 0 outside length 1"},
        {"no shadow masks",
         [](LitLevel& l) {
             l.model.lights = {l.light([](PropertyWriter&) {}), 0};
             l.model.lightmaps[0].shadow_offset = -1;
         },
         "lightmap 0 shadow mask range 0..4 exceeds light-bit length 0"},
        {"masks past the pool",
         [](LitLevel& l) {
             const auto lamp = l.light([](PropertyWriter&) {});
             l.model.lights = {lamp, lamp, 0};
             l.lit_masks(1);
         },
         "lightmap 0 shadow mask range 4..8 exceeds light-bit length 4"},
        {"mask offset beyond the pool",
         [](LitLevel& l) {
             l.model.lights = {l.light([](PropertyWriter&) {}), 0};
             l.model.lightmaps[0].shadow_offset = 0x7ffffffc;
         },
         "lightmap 0 shadow mask range 2147483644..2147483648 exceeds light-bit length 0"},
        {"zero width", [](LitLevel& l) { l.model.lightmaps[0].width = 0; },
         "lightmap 0 has invalid dimensions 0x4"},
        {"huge height", [](LitLevel& l) { l.model.lightmaps[0].height = 1 << 30; },
         "lightmap 0 has invalid dimensions 4x1073741824"},
        {"side past the largest", [](LitLevel& l) { l.model.lightmaps[0].width = 1025; },
         "lightmap 0 has invalid dimensions 1025x4"},
        {"zero scale", [](LitLevel& l) { l.model.lightmaps[0].v_scale = 0; },
         "lightmap 0 has invalid scale 16x0"},
        {"degenerate axes", [](LitLevel& l) { l.model.surfaces[0].texture_v = 1; },
         "lightmap 0 has invalid scale 16x16"},
        {"surface lightmap", [](LitLevel& l) { l.model.surfaces[0].lightmap = 1; },
         "surface lightmap index 1 is outside length 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LitLevel level;
        c.damage(level);
        const auto built = level.build();
        const auto images = built.model.lightmap_images(built.package);
        ASSERT_FALSE(images);
        EXPECT_EQ(images.error().message(), c.message);
    }

    MapWriter no_level;
    const auto model_ref = no_level.model({});
    const auto package = support::open_written(no_level.package());
    const auto model = Model::decode(package, static_cast<std::size_t>(model_ref - 1));
    ASSERT_TRUE(model);
    const auto missing = model->authored_lightmaps(package);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "map package has no Level export");
}

// Shadow masks are one bit a texel in the file but a float while built: a light list that
// repeats one light over a few megabytes of bits would build gigabytes of masks. The masks'
// texels are counted with the images' before any is built.
TEST(LightmapBudget, ManyLightsAreRefusedBeforeTheirMasksAreBuilt) {
    constexpr std::int32_t side = 256;
    constexpr std::size_t mask_bytes = side / 8 * side;
    constexpr std::size_t per_budget = max_lightmap_texels / (side * side);
    for (const std::size_t lights : {per_budget - 1, per_budget + 8}) {
        SCOPED_TRACE(lights);
        LitLevel level;
        const auto lamp = level.light([](PropertyWriter& p) {
            p.byte_value("LightBrightness", 255).byte_value("LightRadius", 3);
        });
        level.model.lightmaps[0].width = side;
        level.model.lightmaps[0].height = side;
        level.model.lights.assign(lights, lamp);
        level.model.lights.push_back(0);
        level.model.light_bits.assign(lights * mask_bytes, 0);
        const auto built = level.build();
        const auto peak = support::peak_allocated_bytes([&] {
            const auto authored = built.model.authored_lightmaps(built.package);
            // The image itself also counts: one light fewer leaves room for it.
            const auto images = built.model.lightmap_images(built.package);
            if (lights < per_budget) {
                ASSERT_TRUE(authored) << authored.error().message();
                EXPECT_EQ(authored->at(0).lights.size(), lights);
                EXPECT_TRUE(images) << images.error().message();
                return;
            }
            for (const auto* error : {&authored.error(), &images.error()}) {
                ASSERT_TRUE(error->is<OutputTooLarge>()) << error->debug();
                EXPECT_EQ(error->message(),
                          fmt::format("lightmap texels would number {}, more than the limit of {}",
                                      (lights + (error == &images.error())) * side * side,
                                      max_lightmap_texels));
            }
        });
        if (lights > per_budget) {
            EXPECT_LT(peak, std::size_t{64} << 20);
        }
    }
}

}  // namespace
}  // namespace quorvel::map
