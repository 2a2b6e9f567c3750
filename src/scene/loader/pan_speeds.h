#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "map/bsp.h"
#include "map/model.h"
#include "package/package.h"
#include "package/resolver.h"
#include "scene/actor/class_state.h"
#include "scene/error.h"
#include "scene/object.h"

namespace quorvel::scene {

// A zone's texture pan speed: multipliers (U, V) of the renderer's automatic panning rate.
using PanSpeed = glm::vec2;

// The level's pan speed and one per zone, in zone order.
struct ZonePanSpeeds {
    PanSpeed level{1.0f, 1.0f};
    std::vector<PanSpeed> zones;
};

// The level's environment map and one per zone.
struct EnvironmentMaps {
    std::optional<SceneObject> level;
    std::vector<std::optional<SceneObject>> zones;
};

// Which actor a resolved state is read for: the two name their missing export and class apart.
enum class ActorRole { Zone, LevelInfo };

// The resolved state of one actor export of the map package: its class state with its own
// properties over it. Errors: Decode, MissingZoneActorExport or MissingLevelInfoExport,
// Resolve, MissingZoneActorClass or MissingLevelInfoClass.
[[nodiscard]] std::expected<ActorState, Error> zone_actor_state(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::size_t export_index, ClassStateCache& class_states, ActorRole role = ActorRole::Zone);

// TexUPanSpeed and TexVPanSpeed of one actor export. Errors: those of zone_actor_state and
// NonFinitePanSpeed.
[[nodiscard]] std::expected<PanSpeed, Error> actor_pan_speed(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::size_t export_index, ClassStateCache& class_states);

// The EnvironmentMap of one actor export. Errors: those of zone_actor_state.
[[nodiscard]] std::expected<std::optional<SceneObject>, Error> actor_environment_map(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::size_t export_index, ClassStateCache& class_states);

// Pan speeds of the LevelInfo (export index, when there is one) and of every zone actor.
// Never fails: an actor that cannot be read is logged and takes the fallback.
[[nodiscard]] ZonePanSpeeds load_zone_pan_speeds(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::optional<std::size_t> levelinfo, std::span<const map::Zone> zones,
    ClassStateCache& class_states);

// Environment maps of the LevelInfo and of every zone actor; zones do not inherit the
// level's. Never fails, as above.
[[nodiscard]] EnvironmentMaps load_environment_maps(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::optional<std::size_t> levelinfo, std::span<const map::Zone> zones,
    ClassStateCache& class_states);

// Auto-pan bits of a surface's poly flags.
inline constexpr std::uint32_t poly_flag_auto_u_pan = 0x200;
inline constexpr std::uint32_t poly_flag_auto_v_pan = 0x400;

// Four floats per BSP vertex, in triangulation order: (U, V) of the node's first zone, then
// of its second, each zeroed without the surface's auto-pan flag.
[[nodiscard]] std::vector<glm::vec4> bsp_texture_pan_speeds(const map::Model& model,
                                                            const ZonePanSpeeds& speeds);

}  // namespace quorvel::scene
