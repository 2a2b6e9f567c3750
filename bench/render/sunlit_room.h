#pragma once

#include <cstdint>

#include "scene/render.h"

namespace quorvel::bench {

// A room in front of a camera at the origin looking along render -z: a floor and a ceiling
// 2000 wide, 24 pillars casting shadows, and `openings` sky openings of two portal triangles
// each in rows across the ceiling, every other one a window with its own texture.
inline scene::RenderScene sunlit_room(std::uint32_t openings) {
    scene::RenderScene s;
    s.materials.push_back({});
    auto& mesh = s.mesh;
    const auto quad = [&](std::size_t surface, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
        const auto base = static_cast<std::uint32_t>(mesh.positions.size());
        const glm::vec2 uvs[] = {{0, 0}, {16, 0}, {16, 16}, {0, 16}};
        int k = 0;
        for (const auto& p : {a, b, c, d}) {
            mesh.positions.push_back(p);
            mesh.uvs.push_back(uvs[k++]);
        }
        mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        mesh.triangle_surfaces.insert(mesh.triangle_surfaces.end(), {surface, surface});
    };
    // Played game's axes: x forward (render -z), y sideways (render x), z up (render y).
    quad(0, {0, -1000, -100}, {2000, -1000, -100}, {2000, 1000, -100}, {0, 1000, -100});
    for (int i = 0; i < 24; ++i) {
        const float x = 200.0f + 60.0f * i, y = (i % 6 - 3) * 150.0f;
        quad(0, {x, y, -100}, {x, y + 20, -100}, {x, y + 20, 300}, {x, y, 300});
    }
    for (std::uint32_t i = 0; i < openings; ++i) {
        const float x = 150.0f + 120.0f * static_cast<float>(i / 8);
        const float y = -480.0f + 120.0f * static_cast<float>(i % 8);
        scene::SurfaceMaterial sky{.blend = scene::BlendKind::FakeBackdrop};
        if (i % 2 == 1) {
            s.textures.push_back({.rgba = std::vector<std::uint8_t>(16 * 16 * 4, 90),
                                  .width = 16, .height = 16, .logical_width = 16,
                                  .logical_height = 16});
            sky = {.texture = s.textures.size() - 1, .fake_backdrop = true,
                   .blend = scene::BlendKind::Invisible};
        }
        s.materials.push_back(sky);
        quad(s.materials.size() - 1, {x, y, 300}, {x, y + 60, 300}, {x + 60, y + 60, 300},
             {x + 60, y, 300});
    }
    return s;
}

}  // namespace quorvel::bench
