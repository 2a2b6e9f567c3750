/*
 * Tests how BSP surfaces become materials. It first checks the blend kind and flags that poly
 * flags and texture flags give. It then loads a level's surfaces against a written texture package
 * and checks how images are shared per variant, default textures, macro and detail textures,
 * window masks for daylight, packages that block daylight, and animated chains whose frames carry
 * their own attachments. The LevelMaterials fixture writes one package, Tex, which acts as the
 * level. Its `load` passes a shared TextureAnimations, so animations gathered by one load stay in
 * the fixture for the test to inspect and tick.
 */
#include "scene/loader/surface_materials.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "log_capture.h"
#include "scene/loader/texture_tick.h"
#include "support/png_writer.h"
#include "support/texture_writer.h"
#include "texture_game.h"

namespace quorvel::scene {
namespace {

using support::mip_of;
using support::TextureWriter;
using test::ramp_colors;
using test::TextureGame;

// The cases fix the precedence among flags. Invisible alone gives depth only, while invisible with
// translucent, modulated or 0x10000000 stays Invisible. Backdrop wins over translucent,
// translucent wins over modulated, and translucency clears masking. Texture flags stand in for the
// matching poly flags, and no case gets an image, since images are assigned by load_materials.
TEST(BspSurfaceMaterial, PolyFlagsAndTextureFlagsGiveTheBlendKind) {
    const SurfaceTextureFlags none{};
    struct Case {
        const char* name;
        std::uint32_t flags;
        SurfaceTextureFlags texture;
        BlendKind blend;
        bool masked;
    };
    const Case cases[] = {
        {"nothing", 0, none, BlendKind::Opaque, false},
        {"invisible alone is depth only", 0x1, none, BlendKind::DepthOnly, false},
        {"invisible and translucent", 0x1 | 0x4, none, BlendKind::Invisible, false},
        {"invisible and modulated", 0x1 | 0x40, none, BlendKind::Invisible, false},
        {"invisible kept", 0x1 | 0x10000000, none, BlendKind::Invisible, false},
        {"invisible by texture", 0, {.invisible = true}, BlendKind::DepthOnly, false},
        {"backdrop over translucent", 0x80 | 0x4, none, BlendKind::FakeBackdrop, false},
        {"translucent over modulated", 0x4 | 0x40, none, BlendKind::Translucent, false},
        {"modulated by texture", 0, {.modulate = true}, BlendKind::Modulated, false},
        {"masked", 0x2, none, BlendKind::Opaque, true},
        {"masked by texture", 0, {.masked = true}, BlendKind::Opaque, true},
        {"masked and translucent", 0x2 | 0x4, none, BlendKind::Translucent, false},
        {"backdrop by texture", 0, {.fake_backdrop = true}, BlendKind::FakeBackdrop, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto material = bsp_surface_material(c.flags, c.texture);
        EXPECT_EQ(material.blend, c.blend);
        EXPECT_EQ(material.masked, c.masked);
        EXPECT_FALSE(material.texture);
    }
    // Unlit, small-wavy and daylight follow the poly flags, whatever the texture says.
    const SurfaceTextureFlags all{true, true, true, true, true, true, true, true, true};
    const auto from_texture = bsp_surface_material(0, all);
    EXPECT_TRUE(from_texture.two_sided && from_texture.no_smooth && from_texture.portal &&
                from_texture.mirrored);
    EXPECT_FALSE(from_texture.unlit || from_texture.small_wavy || from_texture.transmissive);
    // These poly flags alone, with no texture at all, turn on unlit, small-wavy, transmissive,
    // two-sided and mirrored.
    const auto from_flags =
        bsp_surface_material(0x400000 | 0x2000 | 0x80 | 0x100 | 0x8000000, std::nullopt);
    EXPECT_TRUE(from_flags.unlit && from_flags.small_wavy && from_flags.transmissive &&
                from_flags.two_sided && from_flags.mirrored);
}

// Writer references are one-based, so texture 0 means no texture and n names export n - 1.
map::BspSurface surface(std::int32_t texture, std::uint32_t flags = 0) {
    map::BspSurface out;
    out.texture = texture == 0
                      ? package::ObjectReference::none()
                      : package::ObjectReference::export_at(static_cast<std::size_t>(texture - 1));
    out.poly_flags = flags;
    return out;
}

// One texture package standing in for the level: its surfaces name its own textures.
class LevelMaterials : public ::testing::Test {
protected:
    // Writes every texture into one package, each with the ramp palette and one 8 x 8 mip, and
    // keeps their one-based references for the tests. The level object is Plain's export, so the
    // level's package is Tex itself.
    void SetUp() override {
        TextureWriter w;
        const auto palette = w.palette("Pal", ramp_colors());
        // Writes a texture with the palette plus whatever `more` adds, placed inside the group
        // `outer` when that is non-zero.
        const auto plain_texture = [&](const char* name, auto&& more, std::int32_t outer = 0) {
            auto props = w.properties();
            props.object_value("Palette", palette);
            more(props);
            return w.texture(name, "Texture", props, {.mips = {mip_of(8, 8)}}, outer);
        };
        const auto nothing = [](support::PropertyWriter&) {};
        plain = plain_texture("Plain", nothing);
        transparent = plain_texture("Clear", [](auto& p) { p.bool_value("bTransparent", true); });
        fallback = plain_texture("Fallback", [](auto& p) {
            p.bool_value("bMasked", true).bool_value("bTwoSided", true);
        });
        const auto macro =
            plain_texture("Macro", [](auto& p) { p.float_value("DrawScale", 2.0f); });
        const auto detail =
            plain_texture("Detail", [](auto& p) { p.float_value("DrawScale", 0.5f); });
        detailed = plain_texture("Detailed", [&](auto& p) {
            p.object_value("MacroTexture", macro).object_value("DetailTexture", detail);
        });
        // A "palette" that is a texture: the decode fails.
        broken = [&] {
            auto props = w.properties();
            props.object_value("Palette", plain);
            return w.texture("Broken", "Texture", props, {.mips = {mip_of(8, 8)}});
        }();
        const auto glass = w.group("Glass");
        window = plain_texture("StainedWindow2", nothing, glass);
        // A two-frame chain whose frames bring their own macro textures.
        const auto macro2 =
            plain_texture("Macro2", [](auto& p) { p.float_value("DrawScale", 4.0f); });
        // Flick2 leads back to Flick1, the export written right after it.
        flick2 = plain_texture("Flick2", [&](auto& p) {
            // macro2 + 2 refers ahead to Flick1, which is written right after Flick2 and so does
            // not exist yet at this point.
            p.object_value("MacroTexture", macro2).object_value("AnimNext", macro2 + 2);
        });
        flick1 = plain_texture("Flick1", [&](auto& p) {
            p.object_value("MacroTexture", macro).object_value("AnimNext", flick2);
        });
        game.write("Tex", w);
        level = game.object("Tex", plain);
    }

    // Loads materials for `surfaces` from the level package, optionally with a default texture for
    // surfaces that name none and with window masks. Animations found are added to the fixture's
    // `animations`, which persists across loads within one test.
    SurfaceMaterials load(const std::vector<map::BspSurface>& surfaces,
                          std::optional<SceneObject> default_texture = std::nullopt,
                          std::span<const window_masks::Entry> masks = {}) {
        return load_materials(game.store(), level, surfaces, default_texture, animations, masks);
    }

    TextureGame game;
    TextureAnimations animations;
    SceneObject level;
    std::int32_t plain = 0, transparent = 0, fallback = 0, detailed = 0, broken = 0, window = 0,
                 flick1 = 0, flick2 = 0;
};

// Images are decoded once per distinct variant: Plain masked and Plain unmasked are two images,
// and surfaces that reuse a variant share its index. The sky surface on Clear and the invisible
// surface both get no image. Surface 3 names no texture, so it takes the fallback's image but none
// of its masked or two-sided flags.
TEST_F(LevelMaterials, EachSurfaceGetsItsMaterialAndTexturesAreSharedPerVariant) {
    auto panned = surface(plain);
    panned.pan_u = -32768;
    panned.pan_v = 7;
    const auto result = load(
        {
            surface(plain, 0x1),           // 0: depth only, textured
            surface(plain, 0x1 | 0x4),     // 1: invisible, untextured
            surface(transparent, 0x80),    // 2: sky
            surface(0),                    // 3: the default texture, without its flags
            surface(plain, 0x2),           // 4: masked image of Plain
            panned,                        // 5: Plain unmasked again
            surface(detailed, 0x4000000),  // 6: a portal has no detail texture
            surface(detailed),             // 7
        },
        game.object("Tex", fallback));
    ASSERT_EQ(result.materials.size(), 8u);
    ASSERT_EQ(result.texture_names.size(), 8u);
    const auto& m = result.materials;

    EXPECT_EQ(m[0].blend, BlendKind::DepthOnly);
    EXPECT_TRUE(m[0].texture);
    EXPECT_EQ(m[1].blend, BlendKind::Invisible);
    EXPECT_FALSE(m[1].texture);
    EXPECT_EQ(m[2].blend, BlendKind::FakeBackdrop);
    EXPECT_FALSE(m[2].texture);
    EXPECT_TRUE(m[2].transmissive);
    EXPECT_TRUE(m[3].texture);
    EXPECT_FALSE(m[3].masked || m[3].two_sided) << "the default texture's flags are not applied";
    EXPECT_EQ(result.texture_names[3], "Tex.Fallback");
    EXPECT_TRUE(m[4].masked);
    EXPECT_NE(m[4].texture, m[0].texture);
    EXPECT_EQ(m[5].texture, m[0].texture);
    // Pan values are carried over unchanged as floats, including the most negative 16-bit value.
    EXPECT_EQ(m[5].pan, glm::vec2(-32768.0f, 7.0f));
    // The portal flag drops the detail texture and leaves detail_scale at 1, while the macro
    // texture and Macro's DrawScale of 2 remain.
    EXPECT_TRUE(m[6].macro_texture);
    EXPECT_EQ(m[6].macro_scale, 2.0f);
    EXPECT_FALSE(m[6].detail_texture);
    EXPECT_EQ(m[6].detail_scale, 1.0f);
    // Surfaces 6 and 7 share Detailed's image and Macro's image, and only surface 7 adds Detail
    // with its scale of 0.5.
    EXPECT_EQ(m[7].texture, m[6].texture);
    EXPECT_EQ(m[7].macro_texture, m[6].macro_texture);
    EXPECT_TRUE(m[7].detail_texture);
    EXPECT_EQ(m[7].detail_scale, 0.5f);
    // Plain twice, the fallback, Detailed with its macro and detail textures.
    EXPECT_EQ(result.textures.size(), 6u);
}

// Broken's palette is a texture, so its decode fails. The failure is logged once across three
// surfaces, the masked variant included, no image is kept, and the surface still records the
// texture's name.
TEST_F(LevelMaterials, ATextureThatFailsIsDecodedAndReportedOnce) {
    LogCapture log;
    const auto result = load({surface(broken), surface(broken, 0x2), surface(broken)});
    EXPECT_EQ(log.count("could not decode surface texture"), 1u);
    for (const auto& material : result.materials) EXPECT_FALSE(material.texture);
    EXPECT_TRUE(result.textures.empty());
    EXPECT_EQ(result.texture_names[2], "Tex.Broken");
}

// An 8 x 8 grey PNG of `texels`, as a window-mask entry holds it.
std::vector<std::uint8_t> mask_png(const std::vector<std::uint8_t>& texels) {
    // Copies each byte of the encoded PNG into the unsigned bytes that a mask entry holds.
    std::vector<std::uint8_t> png;
    for (const auto b : support::grey_png(8, 8, texels))
        png.push_back(static_cast<std::uint8_t>(b));
    return png;
}

// Mask entries are named by the lower-case full texture name plus .png. Both window surfaces share
// one image, so one mask is stored, keyed by that image's index, with the PNG's grey values as its
// luminance. Plain has no mask and is not transmissive.
TEST_F(LevelMaterials, WindowTexturesLetDaylightThroughWithTheirMask) {
    const std::vector<std::uint8_t> texels(64, 200);
    const auto png = mask_png(texels);
    const std::vector<window_masks::Entry> masks{{"tex.glass.stainedwindow2.png", png}};
    const auto result = load({surface(window), surface(window), surface(plain)}, {}, masks);
    EXPECT_EQ(result.texture_names[0], "Tex.Glass.StainedWindow2");
    EXPECT_TRUE(result.materials[0].transmissive);
    EXPECT_FALSE(result.materials[2].transmissive);
    ASSERT_EQ(result.transmission_masks.size(), 1u);
    const auto& [index, mask] = *result.transmission_masks.begin();
    EXPECT_EQ(index, result.materials[0].texture);
    EXPECT_EQ(mask.luminance, texels);

    // This entry differs in case and holds only the first half of the PNG. The load logs one
    // failure and stores no mask, yet the window surface stays transmissive.
    LogCapture log;
    const std::vector<window_masks::Entry> wrong{
        {"Tex.Glass.StainedWindow2.png", std::span{png}.first(png.size() / 2)}};
    const auto unmasked = load({surface(window)}, {}, wrong);
    EXPECT_TRUE(unmasked.materials[0].transmissive);
    EXPECT_TRUE(unmasked.transmission_masks.empty());
    EXPECT_EQ(log.count("could not load window mask"), 1u);
}

TEST_F(LevelMaterials, AnInvisibleSkyWindowKeepsItsImageAndMaskButStaysUndrawn) {
    const auto png = mask_png(std::vector<std::uint8_t>(64, 90));
    const std::vector<window_masks::Entry> masks{{"tex.glass.stainedwindow2.png", png}};
    // Invisible sky kept at kind 6 by 0x10000000, then by translucency; an invisible surface
    // that is not sky keeps no image.
    const auto result = load({surface(window, 0x1 | 0x80 | 0x10000000),
                              surface(window, 0x1 | 0x4 | 0x80), surface(window, 0x1 | 0x4)},
                             {}, masks);
    const auto& m = result.materials;
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Both sky windows end up Invisible yet keep the fake-backdrop and transmissive flags,
        // their shared image and its mask, so daylight can pass through a surface that is never
        // drawn.
        EXPECT_EQ(m[i].blend, BlendKind::Invisible);
        EXPECT_TRUE(m[i].fake_backdrop && m[i].transmissive);
        ASSERT_TRUE(m[i].texture);
        EXPECT_TRUE(result.transmission_masks.contains(*m[i].texture));
    }
    // Without the sky flag, an invisible window keeps no image.
    EXPECT_FALSE(m[2].texture);
}

// A Glass.StainedWindow2 texture lets daylight through in most packages. The greenhouse package
// blocks it under either spelling of its name, and pm_outside blocks it when no flags are set.
// Each case writes a fresh package into its own game folder, so no store is shared between cases.
TEST(SurfaceTransmission, SomePackagesNeverLetDaylightThrough) {
    struct Case {
        const char* package;
        std::uint32_t flags;
        bool transmissive;
    };
    const Case cases[] = {
        {"MyPackage", 0, true},           {"pm_outside", 0, false},      {"PM_Outside", 0x80, true},
        {"hub2_greenhouse", 0x80, false}, {"Hub2_GreenHouse", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.package);
        TextureWriter w;
        const auto palette = w.palette("Pal", ramp_colors());
        auto props = w.properties();
        props.object_value("Palette", palette);
        const auto window = w.texture("StainedWindow2", "Texture", props, {.mips = {mip_of(8, 8)}},
                                      w.group("Glass"));
        TextureGame game;
        game.write(c.package, w);
        TextureAnimations animations;
        const auto level = game.object(c.package, window);
        const auto result =
            load_materials(game.store(), level, std::vector{surface(window, c.flags)}, std::nullopt,
                           animations, {});
        EXPECT_EQ(result.materials[0].transmissive, c.transmissive);
    }
}

// Flick1's chain has two frames. The material gets frame 0's macro texture at scale 2, and the
// attachment holds frame 1's macro texture at scale 4 from Macro2. The generic animation points at
// the surface's image, so ticking the chain can update the material at the attachment's
// material_index.
TEST_F(LevelMaterials, AChainCarriesEachFramesAttachmentsIntoItsMaterial) {
    auto result = load({surface(flick1)});
    ASSERT_EQ(animations.surface_attachments.size(), 1u);
    const auto& attached = animations.surface_attachments.front();
    ASSERT_EQ(attached.frames.size(), 2u);
    EXPECT_EQ(attached.material_index, 0u);
    EXPECT_EQ(animations.generic.at(attached.generic_index).texture_index,
              result.materials[0].texture);
    EXPECT_EQ(result.materials[0].macro_scale, 2.0f);
    EXPECT_EQ(attached.frames[1].macro_scale, 4.0f);

    // Rates of 0: the chain moves one frame per step, and its material follows.
    const auto first = tick_textures(animations, result.textures, result.materials, 0.1f);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->rebuild);
    EXPECT_EQ(result.materials[0].macro_texture, attached.frames[1].macro_texture);
    EXPECT_EQ(result.materials[0].macro_scale, 4.0f);
    const auto back = tick_textures(animations, result.textures, result.materials, 0.1f);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->rebuild);
    const auto still = tick_textures(animations, result.textures, result.materials, 0.0f);
    ASSERT_TRUE(still);
    EXPECT_FALSE(still->rebuild);
}

}  // namespace
}  // namespace quorvel::scene
