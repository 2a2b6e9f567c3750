#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include <glm/mat4x4.hpp>

#include "map/decode.h"
#include "mesh/types.h"
#include "package/summary.h"
#include "scene/actor/actors.h"
#include "scene/actor/animated_mesh.h"
#include "scene/actor/class_state.h"
#include "scene/object.h"

namespace quorvel::scene {

struct ActorRenderContext;

// What append_actor_mesh placed in the scene for one actor.
struct ActorMeshRender {
    std::size_t first_vertex = 0, end_vertex = 0;
    std::size_t first_index = 0, end_index = 0;
    glm::mat4 mesh_transform{1.0f};        // mesh to scene
    glm::mat4 mesh_local_transform{1.0f};  // mesh to actor, without the actor's own placement
    std::optional<ActorPlayback> playback;
    std::optional<VisualBounds> visual_bounds;
};

// A rotator (pitch, yaw, roll in 65,536ths of a turn) as the rotation
// Rz(yaw) * Ry(-pitch) * Rx(-roll).
[[nodiscard]] glm::mat4 rotator_matrix(const map::Rotator& rotation);

// The skeletal animation of an actor mesh: the actor's SkelAnim, else the mesh's own
// reference (read in `mesh_object`'s package); each decoded once per scene through the cache.
// Never fails: a failure is the unavailable case with its reason.
[[nodiscard]] ActorAnimationSource actor_animation_source(
    ActorRenderContext& context, const std::optional<SceneObject>& skeletal_animation,
    const SceneObject& mesh_object, package::ObjectReference animation_reference);

// Places a decoded mesh in the scene in the pose the actor's AnimSequence and AnimFrame name,
// with the actor's transform, materials and vertex lighting, and records an animated mesh when
// the mesh can be animated. Nothing when the mesh has no triangles. Errors (text): a mesh
// texture that cannot be resolved, a sampling failure, a mesh too large for 32-bit indices;
// what was appended before stays.
[[nodiscard]] std::expected<std::optional<ActorMeshRender>, std::string> append_actor_mesh(
    ActorRenderContext& context, const SceneObject& mesh_object,
    const std::shared_ptr<const mesh::Mesh>& mesh, const ActorAnimationSource& source,
    const ActorState& state, const std::optional<SceneObject>& environment_texture,
    std::size_t actor_index, ActorOutputs& outputs);

}  // namespace quorvel::scene
