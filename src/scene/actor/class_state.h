#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "map/actor.h"
#include "map/decode.h"
#include "package/resolver.h"
#include "package/summary.h"
#include "scene/error.h"
#include "scene/object.h"

namespace quorvel::scene {

// A reference passed over because it leads into a package the installation lacks: the field
// it would have set keeps what it had, as if the property were absent.
struct MissingPackageReference {
    std::string what;  // the property that named it, e.g. "Skin", "Plant's default MultiSkins[1]"
    package::resolve::MissingPackage missing;  // the package and the object sought in it
};

// The actor diagnostic that says so: "Skin `Far.Gold` lies in package `Far`, which is not
// installed".
[[nodiscard]] std::string missing_reference_text(const MissingPackageReference& reference);

// The display-relevant properties of one actor, resolved through its class chain and its own
// authored properties. A plain value; the object handles inside are shared package handles.
// A fresh state holds the values of an actor whose classes set nothing.
struct ActorState {
    glm::vec3 location{0.0f};
    map::Rotator rotation;
    glm::vec3 pre_pivot{0.0f};
    float collision_height = 0.0f;
    float draw_scale = 1.0f;
    glm::vec3 main_scale{1.0f};
    float scale_glow = 1.0f;
    float opacity = 1.0f;
    float anim_frame = 0.0f;
    float anim_rate = 0.0f;
    float tex_u_pan_speed = 1.0f;
    float tex_v_pan_speed = 1.0f;
    std::uint8_t physics = 0;
    std::uint8_t collide_type = 0;
    std::uint8_t draw_type = 0;
    std::uint8_t style = 1;
    std::uint8_t ambient_glow = 0;
    std::uint8_t light_brightness = 64;
    std::uint8_t light_type = 0;
    std::uint8_t light_radius = 0;
    std::uint8_t volume_radius = 0;
    std::uint8_t light_hue = 0;
    std::uint8_t light_saturation = 255;
    bool collide_world = false;
    bool align_bottom = false;
    bool corona = false;
    bool hidden = false;
    bool unlit = false;
    bool mesh_enviro_map = false;
    // Whether the Texture is an editor icon (an "S_" texture or one of the editor's package).
    bool editor_icon = false;
    std::optional<SceneObject> brush;
    std::optional<SceneObject> mesh;
    std::optional<SceneObject> skel_anim;
    std::optional<SceneObject> skin;
    std::optional<SceneObject> texture;
    std::optional<SceneObject> default_texture;
    std::optional<SceneObject> environment_map;
    std::vector<std::optional<SceneObject>> skins;  // MultiSkins by array index
    std::optional<std::string> anim_sequence;

    // Lays `properties` (read in `owner`'s package) over this state in a fixed order; absent
    // properties leave their fields alone. A reference into a package the installation lacks
    // counts as absent and is added to `missing`: levels made with packages of their own
    // still show what the rest of their properties say. Stops at the first reference that
    // cannot be resolved for any other reason and returns the resolver's error: the fields
    // before it keep their new values.
    [[nodiscard]] std::expected<void, package::ResolveError> apply(
        package::PackageStore& store, const SceneObject& owner,
        const map::ActorProperties& properties, std::vector<MissingPackageReference>& missing);
};

// A class's resolved state: every ancestor's defaults and its own, the problems met while
// resolving this class itself (never its ancestors') and whether it is, or descends from, a
// class named "light".
struct ClassState {
    ActorState state;
    std::vector<std::string> diagnostics;
    bool light_class = false;
    // The references into missing packages that this class and its ancestors passed over
    // (superclasses among them), so that every actor of the class is counted as using them.
    std::vector<MissingPackageReference> missing{};
};

// The scene's class-state cache: one entry per class, resolved once for the scene's life and
// shared by the load, actor loading and runtime spawning. `decodes` counts the class default
// blocks read, so callers can see that each class is decoded once.
struct ClassStateCache {
    std::unordered_map<SceneObjectId, ClassState, SceneObjectIdHash> states;
    std::size_t decodes = 0;
};

// A class export's default properties and its superclass reference.
struct ClassDefaults {
    package::ObjectReference super_class;
    map::ActorProperties properties;
};

// The deepest superclass level read; a chain that goes further (or loops) is cut there.
inline constexpr std::size_t max_class_depth = 32;

// Reads class export `export_index`'s default property block. Errors: Script (an export that
// is not a class among them), Decode (the property block).
[[nodiscard]] std::expected<ClassDefaults, Error> decode_class_defaults(
    const package::Package& package, std::size_t export_index);

// The resolved state of `klass`, from the cache or by walking its superclass chain (each
// level decoded once and cached). Never fails: problems become diagnostics and warnings.
// Callers pass depth 0.
[[nodiscard]] ClassState class_state(package::PackageStore& store, const SceneObject& klass,
                                     ClassStateCache& cache, std::size_t depth = 0);

}  // namespace quorvel::scene
