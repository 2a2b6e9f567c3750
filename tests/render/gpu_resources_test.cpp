/*
 * Exercises the renderer's GPU resource builders: texture image and mip chain validation, upload
 * and rewrite by level, the fallback texture and scene texture lists, minimum target sizes,
 * texture and material bind groups, the modern lighting buffers with their in-place updates, and
 * scene vertex upload. Helpers make images whose bytes encode their level and index, so each level
 * read back can be compared byte for byte. Other helpers reinterpret read-back buffers as arrays
 * of GPU records. Several tests pair a successful build or update with inputs that must be
 * refused, checking the error's type or text.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "render_fixture.h"
#include "render/renderer/atlas.h"
#include "render/renderer/batch.h"
#include "render/renderer/lighting.h"
#include "render/renderer/sampler.h"
#include "render/renderer/target.h"
#include "render/renderer/texture.h"
#include "render/renderer/vertex.h"

namespace quorvel::render {
namespace {

using testing::GpuTest;
using testing::ok;
using testing::Rgba;

// An image whose every byte of level L is L * 16 + its index within the level.
scene::TextureImage image(std::uint32_t width, std::uint32_t height,
                          std::vector<std::pair<std::uint32_t, std::uint32_t>> mips = {}) {
    // Byte i of level L is (L x 16 + i) mod 256, since the uint8_t cast wraps: level 1, byte 3 is
    // 19.
    const auto bytes = [](std::uint32_t w, std::uint32_t h, std::uint8_t level) {
        std::vector<std::uint8_t> out(std::size_t{w} * h * 4);
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::uint8_t(level * 16 + i);
        return out;
    };
    scene::TextureImage out;
    // Logical sizes equal the stored ones here; the cases vary only the stored sizes and bytes.
    out.width = out.logical_width = width;
    out.height = out.logical_height = height;
    out.rgba = bytes(width, height, 0);
    // mips lists the extra levels only, and level j + 1 is filled with tag j + 1.
    for (std::size_t j = 0; j < mips.size(); ++j)
        out.mips.push_back({bytes(mips[j].first, mips[j].second, std::uint8_t(j + 1)),
                            mips[j].first, mips[j].second});
    return out;
}

TEST(TextureImages, MipChainsMustHalveAndMatchTheirBytes) {
    struct Case {
        const char* name;
        scene::TextureImage image;
        bool valid;
    };
    auto short_base = image(4, 4);
    // A 4 x 4 RGBA base needs 64 bytes; one fewer must be refused.
    short_base.rgba.pop_back();
    auto short_mip = image(4, 4, {{2, 2}});
    // A 2 x 2 mip needs 16 bytes; 4 is short.
    short_mip.mips[0].rgba.resize(4);
    // Sides halve rounding down (5 x 3 to 2 x 1). A 2 x 2 image allows one mip, 1 x 1, so a second
    // is too many, and 8 must be followed by 4, not 3.
    const Case cases[] = {
        {"one texel, no mips", image(1, 1), true},
        {"full chain", image(8, 4, {{4, 2}, {2, 1}, {1, 1}}), true},
        {"sides that do not halve exactly", image(5, 3, {{2, 1}}), true},
        {"chain longer than the full one", image(2, 2, {{1, 1}, {1, 1}}), false},
        {"mip of the wrong width", image(8, 8, {{3, 4}}), false},
        {"mip of the wrong height", image(8, 8, {{4, 3}}), false},
        {"zero width", image(0, 4), false},
        {"base bytes short", short_base, false},
        {"mip bytes short", short_mip, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(valid_texture_image(c.image), c.valid);
    }
}

class RenderResources : public GpuTest {
protected:
    // One view per texture, in the same order, as the bind group builders take them.
    std::vector<gpu::TextureView> views(const std::vector<gpu::Texture>& textures) {
        std::vector<gpu::TextureView> out;
        for (const auto& t : textures) out.push_back(t.create_view());
        return out;
    }
};

TEST_F(RenderResources, TexturesUploadEveryLevelAndRefuseMismatches) {
    // 5 x 3 halves to 2 x 1 and then 1 x 1: three levels in all.
    const auto source = image(5, 3, {{2, 1}, {1, 1}});
    auto uploaded = ok(texture(device(), "Quorvel texture", source, gpu::TextureUsage::CopySrc));
    ASSERT_EQ(uploaded.mip_level_count(), 3u);
    // A level passes only when its read-back bytes equal the source level exactly, size included.
    const auto level = [&](std::uint32_t mip) {
        const auto got = read_texture(uploaded, mip);
        const auto& want = mip == 0 ? source.rgba : source.mips[mip - 1].rgba;
        return got.size() == want.size() && std::memcmp(got.data(), want.data(), got.size()) == 0;
    };
    EXPECT_TRUE(level(0));
    EXPECT_TRUE(level(1));
    EXPECT_TRUE(level(2));
    // Another image of the same size but a different chain does not fit this texture.
    EXPECT_FALSE(write_texture_mips(queue(), uploaded, image(5, 3)));
    EXPECT_FALSE(write_texture_mips(queue(), uploaded, image(4, 3, {{2, 1}, {1, 1}})));
    // An image with the same sizes at every level is accepted.
    EXPECT_TRUE(write_texture_mips(queue(), uploaded, image(5, 3, {{2, 1}, {1, 1}})));
    // A damaged image is an error before any GPU object is made.
    auto damaged = source;
    // After 2 x 1 the next level must be 1 x 1; widening it breaks the chain.
    damaged.mips[1].width = 2;
    const auto refused = texture(device(), "Quorvel texture", damaged);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<InvalidTextureImage>());
}

TEST_F(RenderResources, FallbackTexelsReadBackExactly) {
    auto fallback = ok(texture(device(), "Quorvel texture", fallback_texture_image(),
                               gpu::TextureUsage::CopySrc));
    const Rgba magenta{255, 0, 255, 255}, grey{24, 24, 24, 255};
    // Read back row by row: magenta and grey on top, grey and magenta below.
    EXPECT_EQ(read_rgba(fallback), (std::vector<Rgba>{magenta, grey, grey, magenta}));
    // The fallback follows the scene's textures, so its index is their count.
    const std::vector<scene::TextureImage> images{image(2, 2), image(4, 4, {{2, 2}})};
    EXPECT_EQ(ok(scene_textures(device(), images)).size(), 3u);
    auto bad = images;
    bad[1].rgba.clear();
    const auto refused = scene_textures(device(), bad);
    ASSERT_FALSE(refused);
    // The error's context names the failing image by its index in the list.
    EXPECT_EQ(refused.error().context().at(0), "scene texture 1");
}

TEST_F(RenderResources, TargetsAreNeverEmpty) {
    // A zero-sized request is raised to 1 x 1.
    const auto depth = ok(DepthTarget::create(device(), {0, 0, 1}, true));
    EXPECT_EQ(depth.size().width, 1u);
    EXPECT_EQ(depth.size().height, 1u);
    EXPECT_EQ(depth.texture().format(), gpu::TextureFormat::Depth32Float);

    const auto samplers = ok(create_samplers(device(), RendererMode::Classic));
    const auto layout = ok(create_texture_layout(device()));
    auto atlas = ok(texture(device(), "Quorvel lightmap atlas", fallback_texture_image()));
    const auto atlas_view = atlas.create_view();
    const TextureBindings bindings{&layout, &atlas_view, &samplers.lightmap};
    // Only the zero width is raised; height 7 is kept, and the target's own depth buffer matches
    // it.
    const auto target = ok(SampledTarget::create(device(), {0, 7, 1},
                                                 gpu::TextureFormat::Rgba16Float, bindings,
                                                 samplers.sky));
    EXPECT_EQ(target.size().width, 1u);
    EXPECT_EQ(target.size().height, 7u);
    EXPECT_EQ(target.depth().size().height, 7u);
}

TEST_F(RenderResources, BindGroupsForEveryTextureAndBinding) {
    // Each renderer mode builds its own samplers, and the rest must work with either.
    for (const auto mode : {RendererMode::Classic, RendererMode::Modern}) {
        SCOPED_TRACE(name(mode));
        const auto samplers = ok(create_samplers(device(), mode));
        const auto layout = ok(create_texture_layout(device()));
        const auto textures = ok(scene_textures(device(), std::vector{image(4, 4), image(2, 2)}));
        const auto texture_views = views(textures);
        const auto atlas = ok(build_lightmap_atlas({}, device().limits().max_texture_dimension_2d));
        const auto atlas_texture = ok(texture(device(), "Quorvel lightmap atlas", atlas.image));
        const auto atlas_view = atlas_texture.create_view();
        const TextureBindings bindings{&layout, &atlas_view, &samplers.lightmap};
        // Either texture sampler index gives one group per scene texture plus the fallback, 2 + 1.
        for (const std::size_t sampler : {0u, 1u})
            EXPECT_EQ(ok(texture_bind_groups(device(), bindings, texture_views, samplers.texture,
                                             sampler))
                          .size(),
                      3u);
        // Two identical materials and one default; the test expects two bind groups, so identical
        // bindings share a group.
        const std::vector<scene::SurfaceMaterial> materials{
            {.texture = 1, .macro_texture = 0, .detail_texture = 5, .no_smooth = true},
            {.texture = 1, .macro_texture = 0, .detail_texture = 5, .no_smooth = true},
            {}};
        const auto bindings_of = material_bindings(materials, 2, true);
        EXPECT_EQ(ok(material_bind_groups(device(), bindings_of.bindings, texture_views, bindings,
                                          samplers.texture))
                      .size(),
                  2u);
    }
}

// A lightmap light with a mask of `width` x `height` bytes of `value`.
scene::RenderLight light(std::uint32_t width, std::uint32_t height, std::uint8_t value) {
    // Full brightness and saturation at (1, 2, 3), pointing along -y, with a mask of width x
    // height bytes.
    scene::RenderLight out;
    out.visibility.assign(std::size_t{width} * height, value);
    out.visibility_width = width;
    out.visibility_height = height;
    out.position = {1, 2, 3};
    out.direction = {0, -1, 0};
    out.brightness = 255;
    out.saturation = 255;
    return out;
}

template <typename T>
std::vector<T> records(const std::vector<std::byte>& bytes) {
    // Whole records only: trailing bytes short of a record are dropped.
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

TEST_F(RenderResources, ModernLightingRecordsAndInPlaceUpdates) {
    const auto layout = ok(create_modern_lighting_layout(device()));
    {
        // Without lightmaps the buffers still hold one zero record each.
        const auto empty = ok(ModernLighting::create(device(), layout, scene::RenderScene{}));
        // 32 bytes is one lightmap record and 80 one light record, the sizes gpu_bytes uses below.
        EXPECT_EQ(read_buffer(empty.lightmap_buffer()), std::vector<std::byte>(32));
        EXPECT_EQ(read_buffer(empty.light_buffer()), std::vector<std::byte>(80));
    }
    scene::RenderScene scene;
    // Lightmap 0 has two lights, lightmap 1 none; radius and cone are set to the extremes 0 and
    // 255.
    scene.lightmaps.push_back({.lights = {light(4, 2, 200), light(3, 3, 50)}, .ambient = {0.25f, 0.5f, 1}});
    scene.lightmaps.push_back({.lights = {}, .ambient = {}});
    scene.lightmaps[0].lights[0].radius = 0;
    scene.lightmaps[0].lights[0].cone = 0;
    scene.lightmaps[0].lights[0].effect = 13;
    scene.lightmaps[0].lights[1].radius = 255;
    scene.lightmaps[0].lights[1].cone = 255;
    auto lighting = ok(ModernLighting::create(device(), layout, scene));

    const auto lightmaps = records<GpuLightmap>(read_buffer(lighting.lightmap_buffer()));
    ASSERT_EQ(lightmaps.size(), 2u);
    EXPECT_EQ(lightmaps[0].ambient, (glm::vec4{0.25f, 0.5f, 1, 0}));
    // light_range is (first light, count): lightmap 0 owns lights 0 and 1, and lightmap 1 starts
    // at 2 with none.
    EXPECT_EQ(lightmaps[0].light_range, (glm::uvec4{0, 2, 0, 0}));
    EXPECT_EQ(lightmaps[1].light_range, (glm::uvec4{2, 0, 0, 0}));  // no lights: (n, 0)
    const auto lights = records<GpuLight>(read_buffer(lighting.light_buffer()));
    ASSERT_EQ(lights.size(), 2u);
    // Radius 0 gives 25 and radius 255 gives 6400 in w; below, cone 0 gives outer 1 and cone 255
    // gives 0.
    EXPECT_EQ(lights[0].position_radius, (glm::vec4{1, 2, 3, 25}));
    EXPECT_EQ(lights[1].position_radius.w, 6400.0f);
    EXPECT_EQ(lights[0].direction_outer.w, 1.0f);
    EXPECT_EQ(lights[1].direction_outer.w, 0.0f);
    EXPECT_EQ(lights[0].effect, (glm::uvec4{13, 0, 0, 0}));
    const glm::vec3 white = scene.lightmaps[0].lights[0].color();
    EXPECT_EQ(lights[0].color, glm::vec4(white, 0.0f));
    // The visibility rectangle maps a lightmap's 0..1 onto the light's own mask: its texels
    // in the atlas are the mask bytes as grey.
    const float atlas_width = 1.0f / lights[0].visibility.x * 4;
    EXPECT_EQ(atlas_width, 512.0f);
    const auto& v = lights[1].visibility;
    EXPECT_EQ(v.x * 512, 3.0f);
    // Two records of each kind plus a 512 x 5 atlas of 4-byte texels.
    EXPECT_EQ(lighting.gpu_bytes(), 32 * 2 + 80 * 2 + 512u * 5 * 4);  // 4x2 and 3x3 + borders

    // Brightness changes in place; the records follow.
    scene.lightmaps[0].lights[0].brightness = 0;
    // A brightness change keeps every size, so the update is accepted and the colour is rewritten
    // to zero.
    EXPECT_TRUE(lighting.update(queue(), scene));
    EXPECT_EQ(records<GpuLight>(read_buffer(lighting.light_buffer()))[0].color, glm::vec4{0.0f});
    // A new light, a new lightmap or a mask of another size is a rebuild.
    auto more = scene;
    more.lightmaps[1].lights.push_back(light(1, 1, 0));
    EXPECT_FALSE(lighting.update(queue(), more));
    auto resized = scene;
    resized.lightmaps[0].lights[1] = light(3, 4, 50);
    EXPECT_FALSE(lighting.update(queue(), resized));
    auto fewer = scene;
    fewer.lightmaps.pop_back();
    EXPECT_FALSE(lighting.update(queue(), fewer));

    // A mask whose bytes do not match its size is an error, not a read past its end.
    auto damaged = scene;
    // A 3 x 3 mask needs 9 bytes; only 8 remain.
    damaged.lightmaps[0].lights[1].visibility.pop_back();
    const auto refused = ModernLighting::create(device(), layout, damaged);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "visibility mask of light 1 of 3x3 texels holds 8 bytes instead of 9");
}

TEST_F(RenderResources, SceneVerticesUploadAndUpdateInPlace) {
    scene::RenderScene scene;
    auto& mesh = scene.mesh;
    // Three vertices along the x axis, all on surface 0.
    for (int i = 0; i < 3; ++i) {
        mesh.positions.push_back({float(i), 0, 0});
        mesh.uvs.push_back({0, 0});
        mesh.lightmap_uvs.push_back({0, 0});
        mesh.vertex_surfaces.push_back(0);
    }
    const auto atlas = ok(build_lightmap_atlas({}, 4096));
    auto vertices = ok(SceneVertices::create(device(), scene, atlas, false));
    // Only a position changes, so update writes in place and returns true.
    mesh.positions[2] = {0, 0, 7};
    ASSERT_TRUE(vertices.update(queue(), scene));
    const auto uploaded = records<Vertex>(read_buffer(vertices.buffer()));
    ASSERT_EQ(uploaded.size(), 3u);
    // Positions are stored in render axes: (0, 0, 7) reads back as (0, 7, 0) and (1, 0, 0) as (0,
    // 0, -1).
    EXPECT_EQ(uploaded[2].position, (glm::vec3{0, 7, 0}));
    EXPECT_EQ(uploaded[1].position, (glm::vec3{0, 0, -1}));
    mesh.positions.push_back({});
    // A fourth vertex changes the buffer size, so update refuses.
    EXPECT_FALSE(vertices.update(queue(), scene));
    // A scene without vertices still gets a buffer.
    EXPECT_TRUE(SceneVertices::create(device(), scene::RenderScene{}, atlas, false));
}

}  // namespace
}  // namespace quorvel::render
