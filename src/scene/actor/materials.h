#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "scene/actor/class_state.h"
#include "scene/loader/texture_animations.h"
#include "scene/object.h"
#include "scene/render.h"

namespace quorvel::scene {

struct ActorRenderContext;

// The material of one actor surface (brush polygon, mesh triangle group, sprite, corona): the
// level's flag rules with the actor's style, unlit flag and opacity mixed in. Each texture is
// decoded once per scene (failures remembered) and expanded once per masking choice through
// the context's caches. Never fails: a texture that cannot be read gives a material without
// base texture; when that is for lack of a package, actor `actor` is counted as using it.
[[nodiscard]] SurfaceMaterial actor_surface_material(ActorRenderContext& context,
                                                     std::size_t actor,
                                                     const std::optional<SceneObject>& texture,
                                                     std::uint32_t poly_flags,
                                                     const ActorState& state,
                                                     std::vector<TextureImage>& textures,
                                                     TextureAnimations& animations);

}  // namespace quorvel::scene
