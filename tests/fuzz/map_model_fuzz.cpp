// Decodes every "Model" export, then runs what scene loading does with a decoded model: the
// index checks, zone lookups, the sky zone search, triangulation into the world mesh, actor
// vertex lighting with its shadow traces, and lightmap building, relighting and authoring.

#include <array>
#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include <glm/vec3.hpp>

#include "fuzz/fuzz_input.h"
#include "map/lightmap.h"
#include "map/mesh.h"
#include "map/model.h"
#include "map/sky.h"
#include "map/vertex_lighting.h"
#include "package/package.h"

using namespace quorvel;

namespace {

void exercise(const package::Package& package, const map::Model& model) {
    if (!fuzz::settle(model.validate_indices()))
        fuzz::fail("a decoded model fails its own checks");
    // Points the data itself names, plus a few that sit on no plane in particular.
    std::array<glm::vec3, 4> probes{glm::vec3{0.0f}, glm::vec3{1e6f, -1e6f, 3.5f},
                                    model.bounds.min, model.bounds.max};
    for (const auto& point : probes) fuzz::keep(model.zone_at(point));
    for (std::size_t i = 0; i < model.points.size() && i < 8; ++i)
        fuzz::keep(model.zone_at(model.points[i]));
    fuzz::settle(model.sky_zone(package));
    if (const auto mesh = model.triangulate(); fuzz::settle(mesh)) {
        const std::size_t vertices = mesh->positions.size();
        if (mesh->normals.size() != vertices || mesh->uvs.size() != vertices ||
            mesh->lightmap_uvs.size() != vertices || mesh->vertex_surfaces.size() != vertices)
            fuzz::fail("the world mesh's vertex lists disagree");
        if (mesh->indices.size() % 3 != 0 ||
            mesh->triangle_surfaces.size() * 3 != mesh->indices.size())
            fuzz::fail("the world mesh's triangle lists disagree");
        for (const auto index : mesh->indices)
            if (index >= mesh->positions.size()) fuzz::fail("a world mesh index is out of range");
    }
    fuzz::keep(model.trace_light_node(0, probes[2], glm::vec3{0.0f, 0.0f, -1.0f}, 1e4f));
    fuzz::keep(map::bsp_sphere_leaves(model.nodes, probes[0], 512.0f));
    if (const auto lighting = model.vertex_lighting(package); fuzz::settle(lighting)) {
        for (const auto& point : probes)
            fuzz::keep(lighting->for_actor(model, point, 255, 1.0f));
    }
    if (const auto images = model.lightmap_images(package); fuzz::settle(images)) {
        for (const auto& image : *images)
            if (image.rgba.size() != std::size_t{image.width} * image.height * 4)
                fuzz::fail("a lightmap image does not hold its texels");
    }
    fuzz::settle(model.authored_lightmaps(package));
    for (const auto& light : model.lights) {
        if (!light.is_export()) continue;
        const std::unordered_map<std::size_t, std::uint8_t> overrides{{light.index, 17}};
        fuzz::settle(model.relight_lightmaps(package, light.index, overrides));
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Triangulation (max_world_vertices) and lightmaps (max_lightmap_texels) may each build
    // some 120 MiB from a small model.
    const fuzz::MemoryBound bound{size, 256, std::size_t{192} << 20};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto model = map::Model::decode(*package, i);
        if (fuzz::settle(model)) exercise(*package, *model);
    }
    return 0;
}
