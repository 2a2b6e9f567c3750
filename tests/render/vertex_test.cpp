/*
 * Tests the vertex builder, which turns a scene's per-vertex lists, its materials and a lightmap
 * atlas into GPU vertices. It also tests the refresh that rewrites only moving attributes, and the
 * fixed buffer layout. Each SceneBuilder call adds one material and one vertex, so every test
 * vertex gets its own material. build_vertices returns an expected-like value whose error carries
 * a message. refresh_vertices returns false when the scene's shape has changed.
 */
#include "render/renderer/vertex.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace quorvel::render {
namespace {

// A scene of one vertex per material, with the lists the vertex builder reads.
struct SceneBuilder {
    scene::RenderScene scene;

    // Lightmap index 0 refers to the 8 x 4 lightmap image and the single empty lightmaps entry
    // pushed here. Both match the atlas rectangle's 8 x 4 size, and any other index reaches past
    // these lists.
    SceneBuilder() {
        // Texture 0: a 64 x 32 image drawn at coordinate size 32 x 16 (a replacement image).
        scene::TextureImage image;
        image.width = 64;
        image.height = 32;
        image.logical_width = 32;
        image.logical_height = 16;
        scene.textures.push_back(image);
        scene.lightmap_images.push_back({.rgba = {}, .width = 8, .height = 4});
        scene.lightmaps.push_back({});
    }

    // Adds one vertex at `position` (game axes) on a surface with `material`.
    std::size_t vertex(const scene::SurfaceMaterial& material,
                       std::optional<std::size_t> lightmap = std::nullopt,
                       std::optional<std::size_t> surface = std::nullopt) {
        // Every list gets the same values for each vertex, and these are in game axes. Tests
        // therefore differ only by material, lightmap, surface or later edits to one list. Without
        // an explicit surface, vertex i uses material i.
        auto& mesh = scene.mesh;
        scene.materials.push_back(material);
        mesh.positions.push_back({1, 2, 3});
        mesh.normals.push_back({0, 0, 2});
        mesh.plane_normals.push_back({0, 0, 5});
        mesh.uvs.push_back({16, 8});
        mesh.lightmap_uvs.push_back({2, 1});
        mesh.lightmap_indices.push_back(lightmap);
        mesh.colors.push_back({0.5f, 1.5f, -1.0f});
        mesh.vertex_surfaces.push_back(surface.value_or(scene.materials.size() - 1));
        mesh.pan_speeds.push_back({32, 16, 64, 0});
        return mesh.positions.size() - 1;
    }
};

// Lightmap 0 sits at (10, 2) with size 8 x 4 in a 512 x 8 image. The neutral cell is the 1 x 1
// texel at (100, 1).
LightmapAtlas atlas() {
    LightmapAtlas out;
    out.image.width = 512;
    out.image.height = 8;
    out.rectangles = {{10, 2, 8, 4}};
    out.neutral = {100, 1, 1, 1};
    return out;
}

TEST(SceneVertices, AttributesFollowTheSceneAndTheAtlas) {
    SceneBuilder b;
    // A 64 x 32 image drawn at a 32 x 16 coordinate size gives the ratio 2 used by the macro and
    // detail checks.
    scene::SurfaceMaterial textured{.texture = 0, .macro_texture = 0, .detail_texture = 0,
                                    .pan = {4, 2}, .macro_scale = 0.0f, .detail_scale = 2.0f,
                                    .opacity = 0.5f};
    const auto lit = b.vertex(textured, 0);
    const auto unlit = b.vertex({.texture = 0, .unlit = true}, 0);
    const auto bare = b.vertex({.opacity = std::numeric_limits<float>::infinity()});
    const auto nowhere = b.vertex({}, 0, 99);  // a surface outside the material list
    const auto no_rectangle = b.vertex({}, 5);  // a lightmap past the atlas and the lists
    const auto vertices = build_vertices(b.scene, atlas(), true).value();

    const auto& v = vertices[lit];
    // Game {1, 2, 3} becomes render {2, 3, -1}: render x is game y, render y is game z and render
    // z is minus game x. The plane normal maps the same way but keeps its length 5.
    EXPECT_EQ(v.position, (glm::vec3{2, 3, -1}));
    EXPECT_EQ(v.normal, (glm::vec3{0, 1, 0}));  // render axes, unit length
    EXPECT_EQ(v.node_plane_normal, (glm::vec3{0, 5, 0}));
    EXPECT_EQ(v.texture_coordinates, (glm::vec2{0.5f, 0.5f}));  // by the coordinate size
    // {32, 16, 64, 0} becomes {1, 1, 2, 0}. The first and third values are divided by the
    // coordinate width 32, the second by the height 16, and the fourth stays 0.
    EXPECT_EQ(v.texture_pan_speeds, (glm::vec4{1, 1, 2, 0}));
    EXPECT_EQ(v.has_lightmap, 1.0f);
    // Lightmap uv {2, 1} is offset by the rectangle corner (10, 2), then divided by the atlas size
    // 512 x 8.
    EXPECT_EQ(v.lightmap_coordinates, (glm::vec2{12.0f / 512, 3.0f / 8}));
    // Lighting coordinates skip the atlas and divide {2, 1} by the lightmap image's own 8 x 4
    // size.
    EXPECT_EQ(v.lighting_coordinates, (glm::vec2{0.25f, 0.25f}));
    EXPECT_EQ(v.lighting_index, 0u);
    EXPECT_EQ(v.vertex_color[0], 128);  // 0.5
    EXPECT_EQ(v.vertex_color[1], 255);  // clamped
    EXPECT_EQ(v.vertex_color[2], 0);
    EXPECT_EQ(v.vertex_color[3], 128);  // opacity 0.5
    // Macro: ratio 2 x ((uv - pan) / 1 + 0.5), the zero scale counting as 1; detail: ratio 2
    // x (uv - pan) / 2.
    EXPECT_EQ(v.macro_texture_coordinates, (glm::vec2{25, 13}));
    EXPECT_EQ(v.detail_texture_coordinates, (glm::vec2{12, 6}));
    EXPECT_EQ(v.attachment_flags[0], 1u);
    EXPECT_EQ(v.attachment_flags[1], 1u);

    // Unlit materials sample the neutral cell and have no modern lighting.
    const glm::vec2 neutral{100.5f / 512, 1.5f / 8};
    // The neutral coordinates are the texel (100, 1) plus half a texel, divided by the atlas size.
    // 0xFFFF'FFFF marks no lighting reference.
    for (const auto i : {unlit, bare, nowhere}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(vertices[i].has_lightmap, 0.0f);
        EXPECT_EQ(vertices[i].lightmap_coordinates, neutral);
        EXPECT_EQ(vertices[i].lighting_index, 0xFFFF'FFFFu);
        EXPECT_EQ(vertices[i].lighting_coordinates, glm::vec2{0.0f});
    }
    EXPECT_EQ(vertices[bare].vertex_color[3], 255);  // infinite opacity
    EXPECT_EQ(vertices[bare].texture_coordinates, (glm::vec2{0.25f, 0.125f}));  // 64 x 64
    EXPECT_EQ(vertices[no_rectangle].has_lightmap, 0.0f);
    EXPECT_EQ(vertices[no_rectangle].lightmap_coordinates, neutral);
    EXPECT_EQ(vertices[no_rectangle].lighting_index, 0xFFFF'FFFFu);
}

TEST(SceneVertices, ModernAtlasKeepsTheLightingReference) {
    SceneBuilder b;
    const auto i = b.vertex({}, 0);
    LightmapAtlas modern = atlas();
    modern.rectangles.clear();  // the modern look packs no lightmaps
    const auto vertices = build_vertices(b.scene, modern, true).value();
    // Without rectangles the packed lightmap is lost, but lighting index 0 and its image-based
    // coordinates remain.
    EXPECT_EQ(vertices[i].has_lightmap, 0.0f);
    EXPECT_EQ(vertices[i].lighting_index, 0u);
    EXPECT_EQ(vertices[i].lighting_coordinates, (glm::vec2{0.25f, 0.25f}));
}

TEST(SceneVertices, EffectsAndLayerFlags) {
    SceneBuilder b;
    const auto environment = b.vertex({.environment_scale = 3.0f, .environment_mapped = true});
    const auto wavy = b.vertex({.texture = 0, .small_wavy = true});
    const auto depth_only = b.vertex({.macro_texture = 0, .detail_texture = 0,
                                      .blend = scene::BlendKind::DepthOnly});
    const auto portal = b.vertex({.macro_texture = 7, .detail_texture = 0, .portal = true});
    b.scene.mesh.normals[wavy] = {0, 0, 0};
    const auto vertices = build_vertices(b.scene, atlas(), true).value();
    // Environment mapping puts its scale in x and 0 in y. Small wavy materials use one over the 32
    // x 16 coordinate size.
    EXPECT_EQ(vertices[environment].uv_effect_scale, (glm::vec2{3, 0}));
    EXPECT_EQ(vertices[environment].environment_map, 1.0f);
    EXPECT_EQ(vertices[wavy].uv_effect_scale, (glm::vec2{1.0f / 32, 1.0f / 16}));
    EXPECT_EQ(vertices[wavy].normal, glm::vec3{0.0f});  // a zero normal stays zero
    // A depth-only blend clears both layer flags even though both textures are named.
    EXPECT_EQ(vertices[depth_only].attachment_flags[0], 0u);
    EXPECT_EQ(vertices[depth_only].attachment_flags[1], 0u);
    // A macro texture outside the list still counts as named; a portal draws no detail.
    EXPECT_EQ(vertices[portal].attachment_flags[0], 1u);
    EXPECT_EQ(vertices[portal].attachment_flags[1], 0u);
    // The test expects ratio 1 and no pan here, so uv {16, 8} plus 0.5 gives {16.5, 8.5}.
    EXPECT_EQ(vertices[portal].macro_texture_coordinates, (glm::vec2{16.5f, 8.5f}));
    SceneBuilder c;
    const auto detailed = c.vertex({.detail_texture = 0});
    // The detail flag follows the third argument of build_vertices: false clears it and true sets
    // it.
    EXPECT_EQ(build_vertices(c.scene, atlas(), false).value()[detailed].attachment_flags[1], 0u);
    EXPECT_EQ(build_vertices(c.scene, atlas(), true).value()[detailed].attachment_flags[1], 1u);
}

TEST(SceneVertices, ShortListsAreErrors) {
    struct Case {
        const char* name;
        void (*cut)(map::TriangleMesh&);
        const char* message;
    };
    const Case cases[] = {
        {"surfaces", [](map::TriangleMesh& m) { m.vertex_surfaces.pop_back(); },
         "scene vertex surface list holds 1 entries, 2 needed"},
        {"texture coordinates", [](map::TriangleMesh& m) { m.uvs.pop_back(); },
         "scene texture coordinate list holds 1 entries, 2 needed"},
        {"lightmap coordinates", [](map::TriangleMesh& m) { m.lightmap_uvs.clear(); },
         "scene lightmap coordinate list holds 0 entries, 2 needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case makes two vertices and shortens one list that has no default. The message
        // names that list and both counts.
        SceneBuilder b;
        b.vertex({});
        b.vertex({});
        c.cut(b.scene.mesh);
        const auto vertices = build_vertices(b.scene, atlas(), true);
        ASSERT_FALSE(vertices);
        EXPECT_EQ(vertices.error().message(), c.message);
    }
    // Lists that have defaults may be short.
    SceneBuilder b;
    b.vertex({});
    b.scene.mesh.normals.clear();
    b.scene.mesh.colors.clear();
    b.scene.mesh.pan_speeds.clear();
    b.scene.mesh.plane_normals.clear();
    b.scene.mesh.lightmap_indices.clear();
    // With the defaulted lists missing, the normal is zero, the colour is white and the pan speeds
    // are zero.
    const auto vertex = build_vertices(b.scene, atlas(), true).value().at(0);
    EXPECT_EQ(vertex.normal, glm::vec3{0.0f});
    EXPECT_EQ(vertex.vertex_color[0], 255);
    EXPECT_EQ(vertex.texture_pan_speeds, glm::vec4{0.0f});
}

TEST(SceneVertices, RefreshRewritesOnlyWhatMoves) {
    SceneBuilder b;
    b.vertex({.texture = 0, .opacity = 1.0f}, 0);
    auto vertices = build_vertices(b.scene, atlas(), true).value();
    const auto built = vertices[0];
    b.scene.mesh.positions[0] = {10, 0, 0};
    b.scene.mesh.uvs[0] = {0, 0};  // not rewritten: only placement and colour move
    b.scene.materials[0].opacity = 0.0f;
    b.scene.materials[0].environment_mapped = true;
    ASSERT_TRUE(refresh_vertices(vertices, b.scene));
    EXPECT_EQ(vertices[0].position, (glm::vec3{0, 0, -10}));
    EXPECT_EQ(vertices[0].vertex_color[3], 0);
    EXPECT_EQ(vertices[0].environment_map, 1.0f);
    EXPECT_EQ(vertices[0].texture_coordinates, built.texture_coordinates);
    // A changed vertex count (or surface list) is a rebuild, and nothing is touched.
    b.vertex({});
    EXPECT_FALSE(refresh_vertices(vertices, b.scene));
    b.scene.mesh.positions.pop_back();
    // With the count restored, a cleared surface list still makes refresh return false.
    b.scene.mesh.vertex_surfaces.clear();
    EXPECT_FALSE(refresh_vertices(vertices, b.scene));
}

TEST(SceneVertices, LayoutListsEveryAttributeInOrder) {
    const auto layout = vertex_buffer_layout();
    // The buffer is 124 bytes per vertex and holds 15 attributes. The colour at offset 48 is four
    // normalised bytes.
    EXPECT_EQ(layout.array_stride, 124u);
    ASSERT_EQ(layout.attributes.size(), 15u);
    EXPECT_EQ(layout.attributes[5].format, gpu::VertexFormat::Unorm8x4);
    EXPECT_EQ(layout.attributes[5].offset, 48u);
    EXPECT_EQ(layout.attributes[14].offset, 116u);
    EXPECT_EQ(layout.attributes[14].shader_location, 14u);
}

}  // namespace
}  // namespace quorvel::render
