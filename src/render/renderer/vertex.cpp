/*
 * Turns a scene's triangle mesh into the packed Vertex records the scene shader reads, and keeps
 * their GPU copy current. build_vertices first checks that the required per-vertex lists cover
 * every position, then build_vertex fills each record from the mesh, the surface's material,
 * texture sizes and the lightmap atlas. refresh_vertices later rewrites only the fields
 * write_moving owns, so texture, lightmap and layer fields keep their built values; SceneVertices
 * holds the list with its buffer and re-uploads the whole list on update.
 */
#include "render/renderer/vertex.h"

#include <algorithm>
#include <cmath>

#include "base/checked.h"
#include "base/try.h"
#include "render/detail/math.h"
#include "render/detail/upload.h"

namespace quorvel::render {

namespace {

// Used for surfaces whose index lies past the material list; such a surface has no named material,
// so it is never lightmapped.
const scene::SurfaceMaterial neutral_material{};

// The material of a surface index; neutral defaults outside the material list.
const scene::SurfaceMaterial* material_of(const scene::RenderScene& scene, std::size_t surface) {
    return surface < scene.materials.size() ? &scene.materials[surface] : nullptr;
}

// A scale of zero or a non-finite scale counts as 1.
float usable_scale(float scale) { return scale == 0.0f || !std::isfinite(scale) ? 1.0f : scale; }

// The size texture coordinates of a texture are expressed against; zero counts as 1.
glm::vec2 coordinate_size(const scene::TextureImage& image) {
    return {image.logical_width == 0 ? 1.0f : static_cast<float>(image.logical_width),
            image.logical_height == 0 ? 1.0f : static_cast<float>(image.logical_height)};
}

const scene::TextureImage* texture_of(const scene::RenderScene& scene,
                                      const std::optional<std::size_t>& index) {
    return index && *index < scene.textures.size() ? &scene.textures[*index] : nullptr;
}

// Pixel size over coordinate size: replacement images of another resolution scale their
// macro and detail coordinates by it.
glm::vec2 layer_ratio(const scene::TextureImage* image) {
    // A missing or out-of-range texture scales by 1. A 128 x 128 image with a 64 x 64 logical size
    // gives (2, 2), so coordinates measured in logical texels land on the same spot in the larger
    // image.
    if (!image) return glm::vec2{1.0f};
    return glm::vec2{static_cast<float>(image->width), static_cast<float>(image->height)} /
           coordinate_size(*image);
}

std::uint8_t unit_byte(float value) {
    // The value is clamped to 0..1 before scaling, so 0.5 becomes round(127.5) = 128 and 1.7
    // becomes 255.
    return base::saturating_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

std::uint8_t opacity_byte(float opacity) {
    return std::isfinite(opacity) ? unit_byte(opacity) : 255;
}

template <typename T>
bool covers(const std::vector<T>& list, std::size_t count) {
    return list.size() >= count;
}

// The attributes update_vertices rewrites.
void write_moving(Vertex& v, const map::TriangleMesh& mesh, std::size_t i,
                  const scene::SurfaceMaterial& m) {
    v.position = scene::to_render_axes(mesh.positions[i]);
    // Colours and normals are optional: a vertex past the colour list is white, and one past the
    // normal list gets a zero normal.
    const glm::vec3 color = i < mesh.colors.size() ? mesh.colors[i] : glm::vec3{1.0f};
    v.vertex_color[0] = unit_byte(color.r);
    v.vertex_color[1] = unit_byte(color.g);
    v.vertex_color[2] = unit_byte(color.b);
    v.vertex_color[3] = opacity_byte(m.opacity);
    v.normal = i < mesh.normals.size() ? detail::normalize_or_zero(scene::to_render_axes(mesh.normals[i]))
                                       : glm::vec3{0.0f};
    v.environment_map = m.environment_mapped ? 1.0f : 0.0f;
}

Vertex build_vertex(const scene::RenderScene& scene, const LightmapAtlas& atlas,
                    bool detail_textures, std::size_t i) {
    const auto& mesh = scene.mesh;
    // vertex_surfaces, uvs and lightmap_uvs are indexed without bounds checks here; build_vertices
    // has already made sure all three cover every position.
    const auto* named = material_of(scene, mesh.vertex_surfaces[i]);
    const auto& m = named ? *named : neutral_material;
    Vertex v;
    write_moving(v, mesh, i, m);

    const auto* color_texture = texture_of(scene, m.texture);
    // Without a usable colour texture, coordinates are measured against 64 x 64, so a uv of (32,
    // 16) becomes (0.5, 0.25). Pan speeds are divided by the same size for both faces.
    const glm::vec2 size = color_texture ? coordinate_size(*color_texture) : glm::vec2{64.0f};
    v.texture_coordinates = mesh.uvs[i] / size;
    if (i < mesh.pan_speeds.size())
        v.texture_pan_speeds = mesh.pan_speeds[i] / glm::vec4{size, size};

    const glm::vec2 atlas_size{static_cast<float>(atlas.image.width),
                               static_cast<float>(atlas.image.height)};
    // Unlit vertices sample the centre of the atlas's neutral texel: neutral (3, 5) in a 256 x 256
    // atlas gives (3.5/256, 5.5/256).
    const glm::vec2 neutral{static_cast<float>(atlas.neutral.x) + 0.5f,
                            static_cast<float>(atlas.neutral.y) + 0.5f};
    v.lightmap_coordinates = neutral / atlas_size;
    // Only a vertex with a named, lit material and a lightmap index is lit. Each of the three
    // fields below is then set only when its own list holds index k, so one can be set without the
    // others.
    const bool lit = named && !m.unlit && i < mesh.lightmap_indices.size() &&
                     mesh.lightmap_indices[i].has_value();
    if (lit) {
        const std::size_t k = *mesh.lightmap_indices[i];
        const glm::vec2 uv = mesh.lightmap_uvs[i];
        if (k < atlas.rectangles.size()) {
            // The lightmap uv is added to the rectangle's origin in atlas texels: a rectangle at
            // (64, 0) with uv (2.5, 3.5) in a 256 x 256 atlas gives (66.5/256, 3.5/256). Without a
            // rectangle, has_lightmap stays 0 and the coordinates stay neutral.
            const auto& r = atlas.rectangles[k];
            v.has_lightmap = 1.0f;
            v.lightmap_coordinates =
                (glm::vec2{static_cast<float>(r.x), static_cast<float>(r.y)} + uv) / atlas_size;
        }
        if (k < scene.lightmap_images.size()) {
            const auto& image = scene.lightmap_images[k];
            // A zero-sized image would cause a division by zero, so lighting_coordinates stay (0,
            // 0).
            if (image.width != 0 && image.height != 0)
                v.lighting_coordinates = uv / glm::vec2{static_cast<float>(image.width),
                                                        static_cast<float>(image.height)};
        }
        // An index too large for 32 bits falls back to 0xFFFFFFFF, the field's default.
        if (k < scene.lightmaps.size())
            v.lighting_index = base::checked_cast<std::uint32_t>(k).value_or(0xFFFF'FFFFu);
    }

    // Environment mapping takes precedence over small-wavy. Small-wavy stores the reciprocal of
    // the coordinate size, so 64 x 64 gives (1/64, 1/64); otherwise the field stays zero.
    if (m.environment_mapped)
        v.uv_effect_scale = {m.environment_scale, 0.0f};
    else if (m.small_wavy)
        v.uv_effect_scale = glm::vec2{1.0f} / size;
    if (i < mesh.plane_normals.size()) v.node_plane_normal = scene::to_render_axes(mesh.plane_normals[i]);

    // The layers are measured from the material's pan. With uv (96, 32), pan (32, 32) and macro
    // scale 128, d is (64, 0) and the macro coordinates are (0.5 + 0.5, 0 + 0.5) = (1, 0.5) before
    // layer_ratio; detail coordinates get no 0.5 offset.
    const glm::vec2 d = mesh.uvs[i] - m.pan;
    v.macro_texture_coordinates = layer_ratio(texture_of(scene, m.macro_texture)) *
                                  (d / usable_scale(m.macro_scale) + glm::vec2{0.5f});
    v.detail_texture_coordinates =
        layer_ratio(texture_of(scene, m.detail_texture)) * d / usable_scale(m.detail_scale);

    // Depth-only surfaces draw no layers, so both flags stay 0. The detail flag also requires the
    // detail_textures option and is never set on portals.
    if (m.blend != scene::BlendKind::DepthOnly) {
        v.attachment_flags[0] = m.macro_texture ? 1 : 0;
        v.attachment_flags[1] = detail_textures && m.detail_texture && !m.portal ? 1 : 0;
    }
    return v;
}

}  // namespace

gpu::VertexBufferLayout vertex_buffer_layout() {
    using F = gpu::VertexFormat;
    // Array order is shader location order: entry n gets location n, from 0 for position to 14 for
    // attachment_flags. Unorm8x4 reads the four colour bytes as values from 0 to 1.
    const std::pair<F, std::uint64_t> attributes[] = {
        {F::Float32x3, offsetof(Vertex, position)},
        {F::Float32x2, offsetof(Vertex, texture_coordinates)},
        {F::Float32x4, offsetof(Vertex, texture_pan_speeds)},
        {F::Float32x2, offsetof(Vertex, lightmap_coordinates)},
        {F::Float32, offsetof(Vertex, has_lightmap)},
        {F::Unorm8x4, offsetof(Vertex, vertex_color)},
        {F::Float32x3, offsetof(Vertex, normal)},
        {F::Float32, offsetof(Vertex, environment_map)},
        {F::Float32x2, offsetof(Vertex, lighting_coordinates)},
        {F::Uint32, offsetof(Vertex, lighting_index)},
        {F::Float32x2, offsetof(Vertex, uv_effect_scale)},
        {F::Float32x3, offsetof(Vertex, node_plane_normal)},
        {F::Float32x2, offsetof(Vertex, macro_texture_coordinates)},
        {F::Float32x2, offsetof(Vertex, detail_texture_coordinates)},
        {F::Uint32x2, offsetof(Vertex, attachment_flags)},
    };
    gpu::VertexBufferLayout layout{.array_stride = sizeof(Vertex), .attributes = {}};
    std::uint32_t location = 0;
    for (const auto& [format, offset] : attributes)
        layout.attributes.push_back(
            {.format = format, .offset = offset, .shader_location = location++});
    return layout;
}

std::expected<std::vector<Vertex>, Error> build_vertices(const scene::RenderScene& scene,
                                                         const LightmapAtlas& atlas,
                                                         bool detail_textures) {
    const auto& mesh = scene.mesh;
    const std::size_t count = mesh.positions.size();
    const auto too_short = [&](std::string_view list, std::size_t size) {
        return std::unexpected(Error{SceneListTooShort{list, size, count}});
    };
    // Only these three lists are required; colours, normals, pan speeds, plane normals and
    // lightmap indices may be shorter and are bounds-checked per vertex. The first short list
    // found is the one reported.
    if (!covers(mesh.vertex_surfaces, count))
        return too_short("vertex surface", mesh.vertex_surfaces.size());
    if (!covers(mesh.uvs, count)) return too_short("texture coordinate", mesh.uvs.size());
    if (!covers(mesh.lightmap_uvs, count))
        return too_short("lightmap coordinate", mesh.lightmap_uvs.size());
    std::vector<Vertex> out;
    out.reserve(count);  // the positions exist already: this is their count, not a file's claim
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(build_vertex(scene, atlas, detail_textures, i));
    return out;
}

bool refresh_vertices(std::span<Vertex> vertices, const scene::RenderScene& scene) {
    const auto& mesh = scene.mesh;
    // Both checks run before any write, so a false result leaves every vertex unchanged.
    if (mesh.positions.size() != vertices.size() || !covers(mesh.vertex_surfaces, vertices.size()))
        return false;
    for (std::size_t i = 0; i < vertices.size(); ++i) {
        const auto* named = material_of(scene, mesh.vertex_surfaces[i]);
        write_moving(vertices[i], mesh, i, named ? *named : neutral_material);
    }
    return true;
}

std::expected<SceneVertices, Error> SceneVertices::create(gpu::Device& device,
                                                          const scene::RenderScene& scene,
                                                          const LightmapAtlas& atlas,
                                                          bool detail_textures) {
    auto vertices = QUORVEL_TRY(build_vertices(scene, atlas, detail_textures));
    // Copy-source too, so that uploads can be read back to check them. A buffer cannot be empty: a scene without vertices still gets one zero vertex of room.
    const Vertex room{};
    const auto contents = vertices.empty() ? std::as_bytes(std::span{&room, 1})
                                           : std::as_bytes(std::span{vertices});
    auto buffer = QUORVEL_TRY(from_gpu(device.create_buffer_init(
        {.label = "Quorvel BSP vertices",
         .contents = contents,
         .usage = gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst |
                  gpu::BufferUsage::CopySrc})));
    return SceneVertices{std::move(vertices), std::move(buffer)};
}

bool SceneVertices::update(gpu::Queue& queue, const scene::RenderScene& scene) {
    if (!refresh_vertices(m_vertices, scene)) return false;
    // The buffer was sized from this list when it was created, and refresh_vertices keeps the
    // count unchanged, so the refreshed list fits it.
    detail::write_in_slices(queue, m_buffer, std::as_bytes(std::span{m_vertices}));
    return true;
}

}  // namespace quorvel::render
