#include "scene/loader/surface_materials.h"

namespace quorvel::scene {

namespace {

constexpr std::uint32_t poly_flag_portal = 0x4000000;

}  // namespace

SurfaceMaterials load_materials(package::PackageStore&, const SceneObject&,
                                std::span<const map::BspSurface> surfaces,
                                const std::optional<SceneObject>&, TextureAnimations&) {
    SurfaceMaterials out;
    for (const auto& surface : surfaces) {
        SurfaceMaterial material;
        material.portal = (surface.poly_flags & poly_flag_portal) != 0;
        out.materials.push_back(material);
        out.texture_names.emplace_back();
    }
    return out;
}

}  // namespace quorvel::scene
