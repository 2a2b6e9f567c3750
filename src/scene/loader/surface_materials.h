#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "map/bsp.h"
#include "package/resolver.h"
#include "scene/loader/texture_animations.h"
#include "scene/object.h"
#include "scene/render.h"

namespace quorvel::scene {

// The BSP surfaces' materials with the texture images they use: one material and one texture
// name per surface, in surface order.
struct SurfaceMaterials {
    std::vector<TextureImage> textures;
    std::vector<SurfaceMaterial> materials;
    std::vector<std::optional<std::string>> texture_names;
    std::map<std::size_t, TransmissionMask> transmission_masks;
};

// Builds one material per surface. For now only the portal flag is read (from the poly
// flags) and no texture is decoded: texture loading replaces this.
[[nodiscard]] SurfaceMaterials load_materials(package::PackageStore& store,
                                              const SceneObject& level,
                                              std::span<const map::BspSurface> surfaces,
                                              const std::optional<SceneObject>& default_texture,
                                              TextureAnimations& animations);

}  // namespace quorvel::scene
