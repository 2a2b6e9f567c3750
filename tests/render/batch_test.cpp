/*
 * Tests for how surface materials turn into pipeline indices and deduplicated draw bindings. The
 * pipeline index packs the two-sided, masked and unlit flags into its low three bits and puts a
 * blend group above them. material_binding resolves one material's textures and layers.
 * material_bindings builds the distinct bindings, sorts them, and maps each surface to its
 * binding. Out-of-range texture indices fall back to the texture count. The final argument
 * controls whether detail layers are used.
 */
#include "render/renderer/batch.h"

#include <gtest/gtest.h>

namespace quorvel::render {
namespace {

using scene::BlendKind;

TEST(PipelineIndex, BlendGroupAndVariantBits) {
    struct Case {
        BlendKind blend;
        bool unlit, masked, two_sided;
        std::uint64_t index;
    };
    // The cases fit bit 0 for two-sided, bit 1 for masked and bit 2 for unlit, plus 8 times the
    // blend group. Opaque is 0, Translucent 8 (15 = 8 + 7), Modulated 16 (18), AlphaBlended 24
    // (25) and DepthOnly 32 (39).
    const Case cases[] = {
        {BlendKind::Opaque, false, false, false, 0},
        {BlendKind::Opaque, false, false, true, 1},
        {BlendKind::Opaque, false, true, false, 2},
        {BlendKind::Opaque, true, false, false, 4},
        {BlendKind::Translucent, true, true, true, 15},
        {BlendKind::Modulated, false, true, false, 18},
        {BlendKind::AlphaBlended, false, false, true, 25},
        {BlendKind::DepthOnly, true, true, true, 39},
        // Backdrops and invisible surfaces share the opaque group.
        {BlendKind::FakeBackdrop, false, true, true, 3},
        {BlendKind::Invisible, true, false, true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        // Fields not named here keep their defaults, so only blend and the three flags differ
        // between cases.
        const scene::SurfaceMaterial m{.masked = c.masked, .two_sided = c.two_sided,
                                       .unlit = c.unlit, .blend = c.blend};
        EXPECT_EQ(pipeline_index(m), c.index);
    }
}

TEST(MaterialBindings, DeduplicateAndSortByTexturesFirst) {
    const std::vector<scene::SurfaceMaterial> materials{
        {.texture = 2},
        {.texture = 0, .two_sided = true},
        {.texture = 2},                    // same as surface 0
        {.texture = 0},                    // differs from surface 1 only in two-sidedness
        {.texture = 9},                    // out of range: the fallback, like no texture
        {},
    };
    // With three textures, index 9 and the default with no texture both resolve to the fallback
    // index 3.
    const auto out = material_bindings(materials, 3, true);
    ASSERT_EQ(out.bindings.size(), 4u);
    // Surface i's entry is its index into the sorted bindings. Surfaces 0 and 2 share binding 2.
    // Texture 0 one-sided is binding 0 and two-sided is binding 1. Surfaces 4 and 5 share the
    // fallback binding 3.
    EXPECT_EQ(out.surface_bindings, (std::vector<std::size_t>{2, 1, 2, 0, 3, 3}));
    EXPECT_EQ(out.bindings[0].color_texture, 0u);
    EXPECT_EQ(out.bindings[0].pipeline, 0u);
    EXPECT_EQ(out.bindings[1].pipeline, 1u);
    EXPECT_EQ(out.bindings[3].color_texture, 3u);  // the fallback index
    // The order comes from the bindings' own comparison, which the test name says compares
    // textures first.
    EXPECT_TRUE(std::is_sorted(out.bindings.begin(), out.bindings.end()));
    const auto none = material_bindings({}, 3, true);
    EXPECT_TRUE(none.bindings.empty());
    EXPECT_TRUE(none.surface_bindings.empty());
}

TEST(MaterialBindings, LayerPasses) {
    // Macro index 7 is out of range for three textures, while detail index 1 is in range.
    const scene::SurfaceMaterial detailed{.macro_texture = 7, .detail_texture = 1};
    auto b = material_binding(detailed, 3, true);
    EXPECT_TRUE(b.has_macro);  // named, even past the texture count
    // The out-of-range macro texture is replaced by the fallback 3, but has_macro stays true.
    EXPECT_EQ(b.macro_texture, 3u);
    EXPECT_TRUE(b.use_detail);
    EXPECT_TRUE(b.lit);
    EXPECT_FALSE(material_binding(detailed, 3, false).use_detail);
    auto portal = detailed;
    portal.portal = true;
    // A portal surface drops the detail layer even when detail is enabled.
    EXPECT_FALSE(material_binding(portal, 3, true).use_detail);
    auto depth_only = detailed;
    depth_only.blend = BlendKind::DepthOnly;
    depth_only.unlit = true;
    b = material_binding(depth_only, 3, true);
    EXPECT_FALSE(b.has_macro);
    EXPECT_FALSE(b.use_detail);
    EXPECT_FALSE(b.lit);
    // 36 = the DepthOnly group 32 + the unlit bit 4. A depth-only material also loses its macro,
    // detail and lighting layers.
    EXPECT_EQ(b.pipeline, 36u);
    // Without detail textures, materials differing only in their detail layer share a binding.
    const std::vector<scene::SurfaceMaterial> pair{{.detail_texture = 0}, {.detail_texture = 1}};
    EXPECT_EQ(material_bindings(pair, 2, false).bindings.size(), 2u);  // indices still differ
    const std::vector<scene::SurfaceMaterial> same{{.detail_texture = 0}, {}};
    EXPECT_EQ(material_bindings(same, 0, false).bindings.size(), 1u);
    EXPECT_EQ(material_bindings(same, 0, true).bindings.size(), 2u);
}

}  // namespace
}  // namespace quorvel::render
