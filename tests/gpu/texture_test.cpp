/*
 * Exercises texture creation on a real device through the GpuTest fixture. The first test builds
 * initial data for several formats and dimensions, uploads it with a two-level mip chain and reads
 * every slice back for a byte-for-byte comparison. The second test creates views and a sampler of
 * several kinds on a cube-array texture. It then expects one malformed cube view to be reported
 * through the fixture's message list rather than created quietly.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "gpu_fixture.h"

namespace quorvel::gpu::testing {
namespace {

class Textures : public GpuTest {};

// Initial data lists every layer with its levels, rows packed; each level read back must be
// the matching slice, whatever the texel size.
TEST_F(Textures, InitialDataRoundTripsPerLayerAndLevel) {
    // Each case keeps depth_or_array_layers as an array layer count for D2 and as a depth for D3.
    struct Case {
        TextureFormat format;
        TextureDimension dimension;
        Extent3d size;
    };
    const Case cases[] = {
        {TextureFormat::R8Unorm, TextureDimension::D2, {6, 4, 2}},
        {TextureFormat::Rg8Unorm, TextureDimension::D2, {6, 4, 2}},
        {TextureFormat::Rgba8Unorm, TextureDimension::D2, {5, 3, 1}},
        {TextureFormat::R32Float, TextureDimension::D2, {4, 4, 3}},
        {TextureFormat::Rgba16Float, TextureDimension::D2, {4, 2, 2}},
        {TextureFormat::Depth32Float, TextureDimension::D2, {4, 4, 2}},
        {TextureFormat::Rgba8Unorm, TextureDimension::D3, {4, 4, 4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << int(c.format) << ", 3-D "
                                          << (c.dimension == TextureDimension::D3));
        // Bytes per texel, used both to size the upload and to cut out each read-back slice.
        const std::uint32_t texel = texel_size(c.format);
        const bool is_3d = c.dimension == TextureDimension::D3;
        // A 3-D texture has one layer whose levels carry their own depth; a 2-D array has depth 1
        // per level, repeated per layer.
        const std::uint32_t layers = is_3d ? 1 : c.size.depth_or_array_layers;
        // Level sizes of a two-level chain.
        const auto level = [&](std::uint32_t mip) {
            // Each dimension halves per level, floored at 1: width 5 gives 5 then 2, and height 3
            // gives 3 then 1.
            return Extent3d{std::max(c.size.width >> mip, 1u), std::max(c.size.height >> mip, 1u),
                            is_3d ? std::max(c.size.depth_or_array_layers >> mip, 1u) : 1u};
        };
        // Layout is layer-major, then level, then z, with rows packed. For R8 at {6, 4, 2}: layer
        // 0 has 24 bytes at level 0 and 6 at level 1, then layer 1 repeats this, 60 bytes in all.
        std::vector<std::byte> data;
        for (std::uint32_t layer = 0; layer < layers; ++layer)
            for (std::uint32_t mip = 0; mip < 2; ++mip) {
                const auto e = level(mip);
                const std::size_t bytes =
                    std::size_t{e.width} * e.height * e.depth_or_array_layers * texel;
                for (std::size_t i = 0; i < bytes; ++i) {
                    // Depth values must stay in 0..1: vary the low bytes only.
                    const std::size_t in_texel = i % texel;
                    // The value comes from the running byte count, so neighbouring texels, levels
                    // and layers differ, and a misplaced slice fails the compare.
                    const auto value = static_cast<std::uint8_t>((data.size() * 7 + 1) % 251);
                    // For Depth32Float the two upper bytes of each texel are fixed, and only the
                    // low two follow the pattern, as the comment above requires.
                    data.push_back(c.format == TextureFormat::Depth32Float && in_texel >= 2
                                       ? std::byte{in_texel == 3 ? std::uint8_t{0x3e}
                                                                 : std::uint8_t{0x80}}
                                       : std::byte{value});
                }
            }
        auto texture = must(device().create_texture_with_data(
            {.label = "Quorvel round trip",
             .size = c.size,
             .mip_level_count = 2,
             .dimension = c.dimension,
             .format = c.format,
             .usage = TextureUsage::CopySrc | TextureUsage::TextureBinding},
            data));
        // Walks data in the same layer, level, z order used to build it, so offset always points
        // at the start of the expected slice.
        std::size_t offset = 0;
        for (std::uint32_t layer = 0; layer < layers; ++layer)
            for (std::uint32_t mip = 0; mip < 2; ++mip) {
                const auto e = level(mip);
                const std::size_t slice = std::size_t{e.width} * e.height * texel;
                for (std::uint32_t z = 0; z < e.depth_or_array_layers; ++z) {
                    // The last argument selects the depth slice of a 3-D texture and the array
                    // layer of a 2-D one. For D3 {4, 4, 4}, level 0 yields four 64-byte slices and
                    // level 1 two 16-byte slices.
                    const auto got = read_texture(texture, mip, is_3d ? z : layer);
                    ASSERT_EQ(got.size(), slice);
                    EXPECT_EQ(0, std::memcmp(got.data(), data.data() + offset, slice))
                        << "layer " << layer << " level " << mip << " slice " << z;
                    offset += slice;
                }
            }
        // Confirms the read-back loop consumed every uploaded byte, so no level or layer was
        // skipped.
        EXPECT_EQ(offset, data.size());
    }
}

TEST_F(Textures, ViewsAndSamplersOfEveryKindAreAccepted) {
    // Twelve layers hold two whole cubes, and four levels suit 8x8. No dimension is given, so the
    // layers come from the descriptor default.
    auto cube_array = must(device().create_texture(
        {.label = "Quorvel cube array",
         .size = {8, 8, 12},
         .mip_level_count = 4,
         .format = TextureFormat::Rgba16Float,
         .usage = TextureUsage::TextureBinding | TextureUsage::RenderAttachment}));
    // Each view stays within the texture: layer 7 alone, all 12 layers as a cube array, layers 6
    // to 11 as the second cube, and level 2 alone.
    const TextureViewDescriptor views[] = {
        {.label = "Quorvel whole array"},
        {.label = "Quorvel one layer", .base_array_layer = 7, .array_layer_count = 1},
        {.label = "Quorvel cube array view", .dimension = TextureViewDimension::CubeArray},
        {.label = "Quorvel one cube", .dimension = TextureViewDimension::Cube,
         .base_array_layer = 6, .array_layer_count = 6},
        {.label = "Quorvel one level", .base_mip_level = 2, .mip_level_count = 1},
    };
    for (const auto& descriptor : views) (void)cube_array.create_view(descriptor);
    // Sixteen-fold anisotropy paired with linear filtering in all three filters.
    auto anisotropic = must(device().create_sampler({.label = "Quorvel anisotropic sampler",
                                                     .address_mode_u = AddressMode::Repeat,
                                                     .address_mode_v = AddressMode::Repeat,
                                                     .mag_filter = FilterMode::Linear,
                                                     .min_filter = FilterMode::Linear,
                                                     .mipmap_filter = FilterMode::Linear,
                                                     .max_anisotropy = 16}));
    // A bad view is misuse: reported, not silently made.
    m_expect_messages = true;
    (void)cube_array.create_view({.label = "Quorvel bad cube",
                                  .dimension = TextureViewDimension::Cube,
                                  .base_array_layer = 8,
                                  .array_layer_count = 6});
    // Layers 8 to 13 run past the 12 layers, so exactly one message is expected, and it must name
    // the view's label.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_NE(m_messages[0].find("Quorvel bad cube"), std::string::npos);
}

}  // namespace
}  // namespace quorvel::gpu::testing
