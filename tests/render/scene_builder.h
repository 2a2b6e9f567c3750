#pragma once

#include <cstdint>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "scene/render.h"

namespace quorvel::render::testing {

// A texture of one colour, without mips.
inline scene::TextureImage solid_texture(std::uint32_t side, std::uint8_t r, std::uint8_t g,
                                         std::uint8_t b, std::uint8_t a = 255) {
    scene::TextureImage image;
    image.width = image.height = image.logical_width = image.logical_height = side;
    const std::uint8_t texel[] = {r, g, b, a};
    image.rgba.resize(std::size_t{side} * side * 4);
    for (std::size_t i = 0; i < image.rgba.size(); ++i) image.rgba[i] = texel[i % 4];
    return image;
}

inline map::LightmapImage solid_lightmap(std::uint32_t side, std::uint8_t r, std::uint8_t g,
                                         std::uint8_t b) {
    map::LightmapImage image{.rgba = {}, .width = side, .height = side};
    for (std::uint32_t i = 0; i < side * side; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
    return image;
}

// Appends `light` to the scene's first lightmap, made when missing.
inline void add_light(scene::RenderScene& scene, const scene::RenderLight& light) {
    if (scene.lightmaps.empty()) scene.lightmaps.emplace_back();
    scene.lightmaps.front().lights.push_back(light);
}

// Builds a level without BSP tree, quad by quad, in the played game's axes.
struct SceneBuilder {
    scene::RenderScene scene;

    std::size_t material(scene::SurfaceMaterial m) {
        scene.materials.push_back(m);
        return scene.materials.size() - 1;
    }

    // A quad a, b, c, d (two triangles a b c and a c d) on `surface`, with texture coordinates
    // 0..`uv` and, when `lightmap` is given, lightmap coordinates spanning 1..3 of a 4 x 4 map.
    void quad(std::size_t surface, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d,
              std::optional<std::size_t> lightmap = std::nullopt, float uv = 1.0f,
              glm::vec3 color = glm::vec3{1.0f}) {
        auto& mesh = scene.mesh;
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        const glm::vec3 corners[] = {a, b, c, d};
        const glm::vec2 uvs[] = {{0, 0}, {uv, 0}, {uv, uv}, {0, uv}};
        const glm::vec3 normal = glm::normalize(glm::cross(b - a, c - a));
        for (int i = 0; i < 4; ++i) {
            mesh.positions.push_back(corners[i]);
            mesh.normals.push_back(normal);
            mesh.plane_normals.push_back(normal);
            mesh.uvs.push_back(uvs[i]);
            mesh.lightmap_uvs.push_back(glm::vec2{1.0f} + uvs[i] / uv * 2.0f);
            mesh.lightmap_indices.push_back(lightmap);
            mesh.colors.push_back(color);
            mesh.vertex_surfaces.push_back(surface);
        }
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        mesh.triangle_surfaces.insert(mesh.triangle_surfaces.end(), {surface, surface});
    }
};

}  // namespace quorvel::render::testing
