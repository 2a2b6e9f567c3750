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
#include "physics/bsp.h"
#include "scene/actor/actors.h"
#include "scene/actor/animated_mesh.h"
#include "scene/actor/class_state.h"
#include "scene/actor/sprite.h"
#include "scene/error.h"
#include "scene/loader/decoded_texture.h"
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
    ObjectCache<DecodedTexture> decoded_textures;
    std::unordered_map<ActorTextureKey, std::size_t, ActorTextureKeyHash> actor_textures;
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
    glm::mat4 billboard_basis{1.0f};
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

    // Loads the map file at `map_path` (inside the game's Maps folder) with every step of
    // scene loading. Errors: each structural step's context line around its cause.
    [[nodiscard]] static std::expected<LoadedScene, Error> load(
        const std::filesystem::path& map_path);

    // A value of the game's System configuration.
    [[nodiscard]] std::optional<std::string> config_value(std::string_view section,
                                                          std::string_view key) const;
    // The first value of (section, key) in the named configuration.
    [[nodiscard]] std::optional<std::string> config_value_in(std::string_view file,
                                                             std::string_view section,
                                                             std::string_view key) const;
};

}  // namespace quorvel::scene
