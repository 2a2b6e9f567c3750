#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "map/decode.h"
#include "package/summary.h"
#include "scene/actor/animated_mesh.h"
#include "scene/actor/class_state.h"
#include "scene/actor/sprite.h"
#include "scene/loader/texture_animations.h"
#include "scene/object.h"
#include "scene/render.h"

namespace quorvel::scene {

struct ActorRenderContext;

// Where an actor's geometry lies in the scene mesh: a vertex range and an index range, ends
// exclusive.
struct RenderRange {
    std::size_t first_vertex = 0;
    std::size_t end_vertex = 0;
    std::size_t first_index = 0;
    std::size_t end_index = 0;

    friend bool operator==(const RenderRange&, const RenderRange&) = default;
};

// The animation an actor's mesh was first posed with.
struct ActorPlayback {
    std::string sequence;
    std::size_t frame_count = 0;
    float frame = 0.0f;
    float rate = 0.0f;
};

// An axis-aligned box in the actor's frame.
struct VisualBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The scene's record of one actor: identity, names, placement, display fields, the problems
// met while loading it and where its geometry lies. Its position in the scene's actor list is
// the actor index used by the scene, the renderer and the world.
struct SceneActor {
    SceneObjectId object;
    std::string name;
    std::optional<SceneObjectId> klass;
    std::string class_name = "<no class>";
    std::vector<std::string> diagnostics;  // each text once, in the order met
    // Positions in `diagnostics` of the problems that come of a package the installation
    // lacks: the scene's one warning per missing package speaks for them.
    std::vector<std::size_t> missing_package_diagnostics;
    glm::vec3 location{0.0f};
    map::Rotator rotation;
    glm::vec3 pre_pivot{0.0f};
    glm::vec3 main_scale{1.0f};
    float draw_scale = 1.0f;
    bool hidden = false;
    bool unlit = false;
    std::uint8_t draw_type = 0;
    std::optional<SceneObjectId> brush;
    std::optional<SceneObjectId> mesh;
    std::optional<std::string> mesh_name;
    std::optional<RenderRange> render_range;
    std::optional<glm::mat4> mesh_transform;        // mesh to scene
    std::optional<glm::mat4> mesh_local_transform;  // mesh to actor
    std::optional<ActorPlayback> playback;
    std::optional<VisualBounds> visual_bounds;

    // Appends a diagnostic unless the list already holds it; true when appended.
    bool add_diagnostic(std::string text);
    // The same, remembering the diagnostic as one of a missing package when it says so.
    bool add_diagnostic(std::string text, bool of_missing_package);
    // Whether the diagnostic at that position comes of a missing package.
    [[nodiscard]] bool of_missing_package(std::size_t diagnostic) const;
};

// An actor's full resolved state beside its record, at the same index.
struct ActorRenderState {
    ActorState state;
    bool light_class = false;
};

// The scene lists that actors append their render data to.
struct ActorOutputs {
    RenderScene& render;
    std::vector<SpriteActor>& sprites;
    std::vector<AnimatedActorMesh>& animated_meshes;
    TextureAnimations& texture_animations;
};

// The scene's actors and their render states, index for index.
struct LoadedActors {
    std::vector<SceneActor> actors;
    std::vector<ActorRenderState> render_states;
};

// Turns the level's actor list into scene actors: resolves each class, lays the actor's own
// properties over the class state and appends its corona and render geometry. Never fails:
// problems of one actor become its diagnostics and warnings.
[[nodiscard]] LoadedActors load_actors(ActorRenderContext& context, const SceneObject& level,
                                       std::span<const package::ObjectReference> actors,
                                       ActorOutputs outputs);

// Keeps on the actor what it passed over for lack of packages (each as a diagnostic of a
// missing package) and counts the actor as using those packages.
void note_missing_references(ActorRenderContext& context, SceneActor& actor,
                             std::size_t actor_index,
                             std::span<const MissingPackageReference> missing);

// Copies the placement and display fields of `state` into the record.
void apply_scene_actor_state(SceneActor& actor, const ActorState& state);

}  // namespace quorvel::scene
