#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "map/bsp.h"
#include "map/model.h"
#include "map/polys.h"
#include "map/vertex_lighting.h"
#include "mesh/types.h"
#include "package/package.h"
#include "package/resolver.h"
#include "runtime/world/object_id.h"
#include "runtime/world/player_bridge.h"
#include "physics/bsp.h"
#include "scene/actor/actors.h"
#include "scene/actor/animated_mesh.h"
#include "scene/actor/class_state.h"
#include "scene/actor/sprite.h"
#include "scene/error.h"
#include "scene/loader/decoded_texture.h"
#include "scene/loader/missing_packages.h"
#include "scene/loader/texture_animations.h"
#include "scene/object.h"
#include "scene/particles.h"
#include "scene/render.h"

namespace quorvel::scene {

template <typename Value>
using ObjectCache = std::unordered_map<SceneObjectId, Value, SceneObjectIdHash>;

// A texture object drawn in one variant: the key of the actor texture images.
struct ActorTextureKey {
    SceneObjectId texture;
    std::uint32_t variant = 0;

    friend bool operator==(const ActorTextureKey&, const ActorTextureKey&) = default;
};
struct ActorTextureKeyHash {
    [[nodiscard]] std::size_t operator()(const ActorTextureKey& key) const {
        return SceneObjectIdHash{}(key.texture) * 31 + key.variant;
    }
};

// What decoding an actor needs, built once by the load and kept inside the scene so that
// runtime spawns and rebuilds reuse its store and caches. A decode that failed is cached as
// an empty handle and not retried.
struct ActorRenderContext {
    map::Model model;
    package::PackageStore store;
    std::shared_ptr<const package::Package> package;  // the map package
    std::optional<SceneObject> level_environment_map;
    std::vector<std::optional<SceneObject>> zone_environment_maps;  // one per zone
    map::VertexLighting vertex_lighting;
    std::unordered_map<std::size_t, std::uint8_t> light_brightness_overrides;  // by export
    ClassStateCache class_states;
    ObjectCache<std::shared_ptr<const mesh::Mesh>> meshes;
    ObjectCache<std::shared_ptr<const map::BrushPolys>> brushes;
    ObjectCache<ActorAnimationSource> skeletal_animations;
    ObjectCache<std::optional<DecodedTexture>> decoded_textures;  // none: failed
    // Of the failed ones, those that need a package the installation lacks: drawn as the
    // fallback texture, and each actor that shows one is counted as using that package.
    ObjectCache<package::resolve::MissingPackage> textures_of_missing_packages{};
    std::unordered_map<ActorTextureKey, std::size_t, ActorTextureKeyHash> actor_textures;
    // The surfaces and actors that met a missing package since the scene last counted them.
    std::vector<MissingPackageUse> missing_package_uses{};
};

// A weapon's place in the world as the world reports it to scripts.
struct WeaponPose {
    std::size_t actor = 0;
    glm::vec3 location{0.0f};
    map::Rotator rotation;
};

// What one animation step did: whether any mesh was sampled, and the actors whose pass or
// tween ended, in animated-mesh order.
struct AnimationStep {
    bool changed = false;
    std::vector<std::size_t> completed;
    std::size_t lighting_evaluations = 0;  // lit colours computed, shared corners counted once
};

// Lists the animation step reuses from step to step, so a steady step allocates nothing.
struct AnimationScratch {
    mesh::MeshSample sample;
    std::vector<glm::vec3> positions;  // sampled positions in scene space
    std::vector<glm::vec3> normals;
    std::vector<glm::vec3> lit_colors;  // by mesh vertex
    std::vector<bool> lit;              // whether lit_colors holds this step's colour
};

// One level turned into render-ready data: the triangulated BSP with materials, textures,
// lightmaps and lights, the actors with their render data, the collision model and the
// decoding context later changes reuse. Owned by the game shell while the level is played;
// actor lists are indexed by actor index and always have the same length.
struct LoadedScene {
    // A scene with its decoding context and nothing loaded yet; `load` fills the rest.
    explicit LoadedScene(ActorRenderContext context) : render_context{std::move(context)} {}

    ActorRenderContext render_context;
    std::filesystem::path map_path;               // canonical
    std::vector<std::filesystem::path> map_paths;  // packages beside the map, sorted
    RenderScene render_scene;
    std::vector<SceneActor> actors;
    std::vector<ActorRenderState> actor_render_states;
    std::vector<std::optional<std::string>> material_texture_names;  // one per material
    std::vector<map::BspNode> bsp_nodes;
    std::vector<AnimatedActorMesh> animated_meshes;
    std::vector<SpriteActor> sprites;
    std::vector<std::pair<std::size_t, glm::vec3>> root_motion;
    TextureAnimations texture_animations;
    std::vector<std::size_t> changed_lightmaps;
    std::shared_ptr<const physics::BspCollision> collision;
    std::map<std::size_t, std::vector<glm::vec3>> hidden_positions;  // by actor index
    std::map<std::size_t, SceneObject> weapon_meshes;                 // by actor index
    std::map<std::size_t, ParticleSystem> particle_systems;           // by actor index
    glm::mat4 billboard_basis{1.0f};  // view forward, right, up and (0, 0, 0, 1)
    AnimationScratch animation_scratch;
    std::size_t point_count = 0;
    std::size_t node_count = 0;
    std::size_t surface_count = 0;
    std::size_t zone_count = 0;
    std::size_t visible_material_count = 0;
    std::size_t textured_surface_count = 0;
    std::size_t masked_surface_count = 0;
    std::size_t translucent_surface_count = 0;
    std::size_t modulated_surface_count = 0;
    std::size_t fake_backdrop_surface_count = 0;
    std::size_t actor_mesh_count = 0;
    std::size_t animated_actor_mesh_count = 0;
    bool has_sky_zone = false;
    // The actor the level names first, which stands for the level itself (its LevelInfo),
    // when that is a scene actor.
    std::optional<std::size_t> level_info_actor;
    // The packages the level names that the installation lacks, with what names them.
    std::vector<MissingPackage> missing_packages;

    // Warns once of each package that what changed since the load met and that
    // `missing_packages` does not hold yet (a spawned actor's class defaults, a new skin's
    // palette), adding it there; the packages already known were counted by the load.
    void count_missing_package_uses();

    // Loads the map file at `map_path` (inside the game's Maps folder) with every step of
    // scene loading. Errors: each structural step's context line around its cause.
    [[nodiscard]] static std::expected<LoadedScene, Error> load(
        const std::filesystem::path& map_path);

    // Runtime actors. Actor handles of the world are indices into `actors`; slots are never
    // removed. Placeholders fill the slots of handles the scene has not seen spawned.

    // Appends placeholders (and default render states) until `actor` is an index.
    void ensure_runtime_actor(std::size_t actor);
    // Builds the scene actor of a spawned actor at `actor` from its class defaults, with its
    // corona and render data, replacing a placeholder or appending. The slot is checked before
    // anything is built. Errors: BadRuntimeRequest (location not finite), ActorIndexTaken,
    // Resolve (the class package).
    [[nodiscard]] std::expected<void, Error> spawn_actor(std::size_t actor,
                                                         std::string_view actor_name,
                                                         std::string_view class_package,
                                                         std::size_t class_export,
                                                         std::string_view class_name,
                                                         const glm::vec3& location,
                                                         const map::Rotator& rotation);
    // Takes an actor off the screen for good: particles, submissions, coronas, animated meshes
    // and its render range go, its slot stays, hidden. True when anything drawn changed.
    // Errors: MissingSceneActor, RenderRangeOutsideMesh, BadRuntimeRequest (particle range).
    [[nodiscard]] std::expected<bool, Error> destroy_actor(std::size_t actor);

    // Display setters: each edits the actor's vertices in place with its mesh transform,
    // animated mesh, lights, coronas or portal links, and answers whether anything drawn
    // changed; an equal value changes nothing. Errors: MissingSceneActor,
    // RenderRangeOutsideMesh and the BadRuntimeRequest faults named by each.

    [[nodiscard]] std::expected<bool, Error> set_actor_hidden(std::size_t actor, bool hidden);
    // LocationNotFinite, CollapsedWithoutSavedPositions.
    [[nodiscard]] std::expected<bool, Error> set_actor_location(std::size_t actor,
                                                                const glm::vec3& location);
    // Turns about location + pre-pivot (a brush about its location).
    // CollapsedWithoutSavedPositions.
    [[nodiscard]] std::expected<bool, Error> set_actor_rotation(std::size_t actor,
                                                                const map::Rotator& rotation);
    // PrePivotNotFinite, CollapsedWithoutSavedPositions.
    [[nodiscard]] std::expected<bool, Error> set_actor_pre_pivot(std::size_t actor,
                                                                 const glm::vec3& pre_pivot);
    // Links every portal of a warp zone to the zone whose object is `destination`, or unlinks
    // them. MissingWarpZoneActor, WarpDestinationNotActor, WarpDestinationWithoutCoordinates.
    [[nodiscard]] std::expected<bool, Error> set_warp_destination(
        std::size_t warp_actor, const std::optional<SceneObjectId>& destination);
    // Shows an actor's render range (not hidden, draw type not 0) or collapses it to its first
    // position, keeping the real positions in `hidden_positions`. HiddenVertexCountChanged.
    [[nodiscard]] std::expected<bool, Error> sync_actor_render_visibility(std::size_t actor);

    // The actor's first animated mesh; none without one.
    [[nodiscard]] AnimatedActorMesh* animated_mesh_of(std::size_t actor);
    [[nodiscard]] const AnimatedActorMesh* animated_mesh_of(std::size_t actor) const;

    // Animation playback. Each acts on the actor's first animated mesh; false when the actor
    // has none or the sequence is not found (no error).

    // Starts (or, for a looping request of the sequence already looping, re-speeds) a sequence.
    // `rate` scales the sequence's own frames per second; a tween above 0 blends from the pose
    // shown now. Errors: AnimationRateNotFinite, AnimationTweenNotFinite, AnimationMissingActor,
    // MeshFailure (sampling).
    [[nodiscard]] std::expected<bool, Error> set_actor_animation(std::size_t actor,
                                                                 std::string_view sequence,
                                                                 bool looping, float rate,
                                                                 float tween_time,
                                                                 bool root_motion);
    [[nodiscard]] std::expected<bool, Error> play_actor_animation_with_tween(
        std::size_t actor, std::string_view sequence, float rate, float tween_time);
    [[nodiscard]] std::expected<bool, Error> loop_actor_animation_with_tween(
        std::size_t actor, std::string_view sequence, float rate, float tween_time);
    [[nodiscard]] std::expected<bool, Error> play_actor_animation_with_root_motion(
        std::size_t actor, std::string_view sequence, bool looping, float rate,
        float tween_time);
    // Puts back a saved playback at `phase`. AnimationPhaseNotFinite and set_actor_animation's.
    [[nodiscard]] std::expected<bool, Error> restore_actor_animation(
        std::size_t actor, std::string_view sequence, bool looping, float rate, float tween_time,
        float phase, bool finished, bool root_motion);
    // Moves the phase and drops a pending tween. AnimationFrameInvalid, MeshFailure.
    [[nodiscard]] std::expected<bool, Error> set_actor_animation_frame(std::size_t actor,
                                                                       float frame);
    // Lets a looping pass end at its last frame.
    void finish_actor_animation(std::size_t actor);
    // Playing with a rate, or tweening.
    [[nodiscard]] bool actor_animation_playing(std::size_t actor) const;
    // The actor's sequences, from its animated mesh or else its mesh object; a failure becomes
    // a diagnostic on the actor (once) and an empty list.
    [[nodiscard]] std::vector<mesh::MeshAnimationSequence> actor_animation_sequences(
        std::size_t actor);
    // Whether a request the scene did not carry out names a sequence the actor's mesh has.
    [[nodiscard]] bool animation_request_exposes_capability_gap(std::size_t actor,
                                                                std::string_view sequence);

    // Pose feedback: the weapon pose of every animated mesh with an attachment frame, in
    // animated-mesh order. Errors: MeshFailure (sampling the attachment).
    [[nodiscard]] std::expected<std::vector<WeaponPose>, Error> runtime_weapon_poses() const;
    // The reference bone names of the actor's first animated mesh; empty when not skeletal.
    [[nodiscard]] std::vector<std::string> actor_bone_names(std::size_t actor) const;

    // Turns every visible sprite quad toward a view of this rotation and stores the view's
    // axes in `billboard_basis`; true when any sprite vertex moved.
    bool update_sprite_billboards(const map::Rotator& view_rotation);

    // Mirrors the world's emitter list into `particle_systems`: systems of actors no longer
    // listed go (their slots left degenerate), listed ones take the new description and
    // submission, new ones get a slot block and material. An emitter asking for more slots than
    // one system may hold is logged once and skipped. True when a system came or went or a
    // submission changed. Errors: Resolve (the texture package).
    [[nodiscard]] std::expected<bool, Error> sync_particle_emitters(
        std::vector<ParticleEmitter> emitters);
    // (actor index, particles emitted so far) per system, by actor index.
    [[nodiscard]] std::vector<std::pair<std::size_t, std::size_t>> particle_counts() const;
    // Advances every particle system of a scene actor by `dt` seconds; true when one was.
    // Nothing happens for a dt that is not finite and above 0.
    bool tick_particles(float dt);

    // Advances every playing animated mesh by `delta_seconds`: phase, tween, sampled vertices,
    // normals and colours, bone positions and root motion (appended to `root_motion`).
    // Errors end the step: the BadRuntimeRequest animation faults and MeshFailure.
    [[nodiscard]] std::expected<AnimationStep, Error> tick_animations_with_completions(
        float delta_seconds);

    // Display properties written by scripts. Each answers whether anything drawn changed;
    // a value equal to the stored one changes nothing (floats compared exactly). Checks run
    // in a fixed order and nothing is rolled back on a failure. Errors: MissingSceneActor,
    // RenderRangeOutsideMesh, the BadRuntimeRequest faults named by each, and those of
    // resolve_runtime_object and the rebuild.

    // Rebuilds on a change.
    [[nodiscard]] std::expected<bool, Error> set_actor_style(std::size_t actor,
                                                             std::uint8_t style);
    // Stores the value; rebuilds only when it crosses zero.
    [[nodiscard]] std::expected<bool, Error> set_actor_physics(std::size_t actor,
                                                               std::uint8_t physics);
    // Draw type 0 collapses the actor's geometry; any other value rebuilds it.
    [[nodiscard]] std::expected<bool, Error> set_actor_draw_type(std::size_t actor,
                                                                 std::uint8_t draw_type);
    // Patches the opacity of the actor's materials, rebuilding when it crosses 1 (blended
    // against opaque). OpacityNotFinite (before the index), VertexMissingMaterial.
    [[nodiscard]] std::expected<bool, Error> set_actor_opacity(std::size_t actor, float opacity);
    // Relights the actor. ScaleGlowNotFinite (before the index).
    [[nodiscard]] std::expected<bool, Error> set_actor_scale_glow(std::size_t actor,
                                                                  float scale_glow);
    [[nodiscard]] std::expected<bool, Error> set_actor_ambient_glow(std::size_t actor,
                                                                    std::uint8_t ambient_glow);
    // Resolves the mesh first (a failure changes nothing), then rebuilds; an attached weapon
    // keeps its third-person mesh.
    [[nodiscard]] std::expected<bool, Error> set_actor_mesh(
        std::size_t actor, const std::optional<world::ObjectId>& mesh);
    // Refreshes the actor's corona (the skin is its texture), then rebuilds.
    [[nodiscard]] std::expected<bool, Error> set_actor_skin(
        std::size_t actor, const std::optional<world::ObjectId>& skin);
    [[nodiscard]] std::expected<bool, Error> set_actor_skeletal_animation(
        std::size_t actor, const std::optional<world::ObjectId>& skel_anim);
    // Scales the actor's geometry about its mesh pivot in place (a sprite's quad about its
    // centre), with its coronas, bounds and animated mesh; rebuilds from a draw scale of 0.
    // DrawScaleNotFinite (before the index), DrawScaleTransformNotInvertible.
    [[nodiscard]] std::expected<bool, Error> set_actor_draw_scale(std::size_t actor,
                                                                  float draw_scale);

    // The package object a world id names: its package is chosen among the packages the
    // store scanned, by the stem of the id's package text, never opened as a path. Errors:
    // Resolve, RuntimeObjectOutside.
    [[nodiscard]] std::expected<SceneObject, Error> resolve_runtime_object(
        const world::ObjectId& id);

    // Builds the actor's render again from its state (with `mesh_override` as its mesh, drawn
    // as a mesh), appending new geometry and collapsing the old range; playback, hiding and
    // the submission carry over. True when the actor had or has geometry. Errors:
    // MissingSceneActor, RenderRangeOutsideMesh, and those of sync_actor_render_visibility.
    [[nodiscard]] std::expected<bool, Error> rebuild_actor_render(
        std::size_t actor, const std::optional<SceneObject>& mesh_override);
    // rebuild_actor_render with the actor's current form: nothing for draw type 8, the
    // third-person mesh for an attached weapon.
    [[nodiscard]] std::expected<bool, Error> rebuild_current_actor_render(std::size_t actor);
    // Recomputes the vertex colours of one actor (index checked by the caller), or of every
    // actor; a colour is written only when it differs. Errors: RenderRangeOutsideMesh,
    // VertexMissingMaterial, HiddenPositionCountDiffers.
    [[nodiscard]] std::expected<bool, Error> relight_actor_vertices_at(std::size_t actor);
    [[nodiscard]] std::expected<bool, Error> relight_actor_vertices();

    // A light's new brightness in its coronas and render lights and, for a light placed in the
    // map, in the lightmaps it reaches (listed once each in `changed_lightmaps`) and the actor
    // colours it lights. Errors: MissingSceneActor, RelitImageMissingLightmap, Decode, and
    // those of relight_actor_vertices.
    [[nodiscard]] std::expected<bool, Error> set_light_brightness(std::size_t actor,
                                                                  std::uint8_t brightness);

    // Draws every listed weapon with its third-person mesh at its owner's attachment frame,
    // and gives weapons no longer attached their own mesh back. Errors: MeshFailure (the
    // attachment), those of resolve_runtime_object and the rebuild, RenderRangeOutsideMesh and
    // HiddenPositionCountDiffers for a weapon whose range or saved positions do not fit, and
    // CollapsedWeaponWithoutSavedPositions; `weapon_meshes` then stays as it was.
    [[nodiscard]] std::expected<bool, Error> sync_weapon_attachments(
        std::vector<world::WeaponAttachment> attachments);

    // A value of the game's System configuration.
    [[nodiscard]] std::optional<std::string> config_value(std::string_view section,
                                                          std::string_view key) const;
    // The first value of (section, key) in the named configuration.
    [[nodiscard]] std::optional<std::string> config_value_in(std::string_view file,
                                                             std::string_view section,
                                                             std::string_view key) const;
};

}  // namespace quorvel::scene
