/*
 * Reads the texture pan speed and environment map of the map's LevelInfo and zone actors, and
 * spreads pan speeds over BSP vertices. zone_actor_state decodes one actor export, resolves its
 * class through the store, starts from that class's state and applies the actor's own properties
 * over it; actor_pan_speed and actor_environment_map each read one field of the result. The two
 * loaders visit the LevelInfo first and then each zone, log any failure at the level problem_level
 * picks, and give the zone a fallback. bsp_texture_pan_speeds then turns the per-zone speeds into
 * four floats for each vertex of each drawable node.
 */
#include "scene/loader/pan_speeds.h"

#include <cmath>

#include "map/actor.h"
#include "scene/detail/log.h"
#include "scene/loader/missing_packages.h"

namespace quorvel::scene {

std::expected<ActorState, Error> zone_actor_state(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::size_t export_index, ClassStateCache& class_states, ActorRole role) {
    // The role only picks which missing-export and missing-class errors are returned; every other
    // error is the same for both roles.
    const bool zone = role == ActorRole::Zone;
    // The property block is decoded before the export table is checked, so a decode failure is
    // returned as Decode.
    auto decoded = map::Actor::decode(*package, export_index);
    if (!decoded) return std::unexpected(Error{Decode{std::move(decoded.error())}});
    const auto& exports = package->summary.exports;
    // Guards the index into exports that the class lookup below needs.
    if (export_index >= exports.size())
        return std::unexpected(zone ? Error{MissingZoneActorExport{}}
                                    : Error{MissingLevelInfoExport{}});
    // An error here means resolving failed; an empty value means the class reference resolved to
    // nothing, which is reported separately below.
    auto klass = store.resolve(package, exports[export_index].class_ref);
    if (!klass) return std::unexpected(Error{Resolve{std::move(klass.error())}});
    if (!*klass)
        return std::unexpected(zone ? Error{MissingZoneActorClass{}}
                                    : Error{MissingLevelInfoClass{}});
    // The class may live in another package than the map, so it is named by the package and export
    // index the resolver returned.
    const SceneObject class_object{std::move((*klass)->package), (*klass)->export_index};
    // Starting from the class state means any property the actor does not set keeps its class's
    // value.
    ActorState state = class_state(store, class_object, class_states).state;
    // What the actor passes over for lack of packages is counted when the actors load.
    std::vector<MissingPackageReference> missing;
    // The actor's own property block is layered over the class state; a resolve failure while
    // applying it fails the whole read.
    if (auto applied = state.apply(store, SceneObject{package, export_index},
                                   decoded->properties, missing);
        !applied)
        return std::unexpected(Error{Resolve{std::move(applied.error())}});
    return state;
}

std::expected<PanSpeed, Error> actor_pan_speed(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::size_t export_index, ClassStateCache& class_states) {
    auto state = zone_actor_state(store, package, export_index, class_states);
    if (!state) return std::unexpected(std::move(state.error()));
    // NaN or infinite speeds are refused here, so they never reach the per-vertex data; the caller
    // then uses its fallback instead.
    if (!std::isfinite(state->tex_u_pan_speed) || !std::isfinite(state->tex_v_pan_speed))
        return std::unexpected(Error{NonFinitePanSpeed{}});
    return PanSpeed{state->tex_u_pan_speed, state->tex_v_pan_speed};
}

std::expected<std::optional<SceneObject>, Error> actor_environment_map(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::size_t export_index, ClassStateCache& class_states) {
    auto state = zone_actor_state(store, package, export_index, class_states);
    if (!state) return std::unexpected(std::move(state.error()));
    // An actor with no environment map gives an empty optional, which is a success and not an
    // error.
    return std::move(state->environment_map);
}

namespace {

// The zone actor's export index when the reference names an export of the map package.
std::optional<std::size_t> local_export(const package::ObjectReference& reference) {
    // A reference to an import gives nullopt, so that zone takes the fallback without any log
    // line.
    if (!reference.is_export()) return std::nullopt;
    return reference.index;
}

}  // namespace

ZonePanSpeeds load_zone_pan_speeds(package::PackageStore& store,
                                   const std::shared_ptr<const package::Package>& package,
                                   std::optional<std::size_t> levelinfo,
                                   std::span<const map::Zone> zones,
                                   ClassStateCache& class_states) {
    auto& log = detail::loader_log();
    ZonePanSpeeds out;
    // Without a LevelInfo, or when it cannot be read, out.level keeps the default (1, 1) of
    // ZonePanSpeeds.
    if (levelinfo) {
        if (auto speed = actor_pan_speed(store, package, *levelinfo, class_states))
            out.level = *speed;
        else
            log.log(problem_level(speed.error()),
                    "could not decode LevelInfo texture pan speed export_index={} error={:?}",
                    *levelinfo, speed.error().message());
    }
    // One entry is pushed per zone whatever happens, so out.zones[z] always belongs to zone z.
    for (std::size_t z = 0; z < zones.size(); ++z) {
        // Fallback is the level's speed: with a level speed of (2, 0.5), a zone whose actor fails
        // to read or is an import also gets (2, 0.5).
        PanSpeed speed = out.level;
        if (const auto actor = local_export(zones[z].actor)) {
            if (auto read = actor_pan_speed(store, package, *actor, class_states))
                speed = *read;
            else
                log.log(problem_level(read.error()),
                        "could not decode zone texture pan speed zone_index={} export_index={} "
                        "error={:?}",
                        z, *actor, read.error().message());
        }
        out.zones.push_back(speed);
    }
    return out;
}

EnvironmentMaps load_environment_maps(package::PackageStore& store,
                                      const std::shared_ptr<const package::Package>& package,
                                      std::optional<std::size_t> levelinfo,
                                      std::span<const map::Zone> zones,
                                      ClassStateCache& class_states) {
    auto& log = detail::loader_log();
    EnvironmentMaps out;
    if (levelinfo) {
        if (auto found = actor_environment_map(store, package, *levelinfo, class_states))
            out.level = std::move(*found);
        else
            log.log(problem_level(found.error()),
                    "could not decode LevelInfo environment map export_index={} error={:?}",
                    *levelinfo, found.error().message());
    }
    for (std::size_t z = 0; z < zones.size(); ++z) {
        // Starts empty rather than from out.level: a zone does not inherit the level's environment
        // map.
        std::optional<SceneObject> environment;
        if (const auto actor = local_export(zones[z].actor)) {
            if (auto found = actor_environment_map(store, package, *actor, class_states))
                environment = std::move(*found);
            else
                log.log(problem_level(found.error()),
                        "could not decode zone environment map zone_index={} export_index={} "
                        "error={:?}",
                        z, *actor, found.error().message());
        }
        out.zones.push_back(std::move(environment));
    }
    return out;
}

std::vector<glm::vec4> bsp_texture_pan_speeds(const map::Model& model,
                                              const ZonePanSpeeds& speeds) {
    // A negative or out-of-range zone number falls back to the level speed, e.g. zone -1 gives
    // speeds.level.
    const auto zone_speed = [&](std::int32_t zone) {
        if (zone >= 0 && static_cast<std::size_t>(zone) < speeds.zones.size())
            return speeds.zones[static_cast<std::size_t>(zone)];
        return speeds.level;
    };
    std::vector<glm::vec4> out;
    for (const auto& node : model.nodes) {
        // Nodes with fewer than three vertices add no entries, so the output only lines up with
        // the vertices of nodes that have at least three.
        if (node.vertex_count < 3) continue;
        std::uint32_t flags = 0;
        // An out-of-range surface index leaves flags at 0, which zeroes all four floats for that
        // node.
        if (node.surface >= 0 && static_cast<std::size_t>(node.surface) < model.surfaces.size())
            flags = model.surfaces[static_cast<std::size_t>(node.surface)].poly_flags;
        const PanSpeed first = zone_speed(node.zones[0]);
        const PanSpeed second = zone_speed(node.zones[1]);
        // With flags 0x200 and no 0x400, the entry is (first.x, 0, second.x, 0).
        const bool u = flags & poly_flag_auto_u_pan;
        const bool v = flags & poly_flag_auto_v_pan;
        const glm::vec4 entry{u ? first.x : 0.0f, v ? first.y : 0.0f, u ? second.x : 0.0f,
                              v ? second.y : 0.0f};
        // The same entry is repeated once per vertex: a node with 5 vertices adds 5 copies.
        out.insert(out.end(), node.vertex_count, entry);
    }
    return out;
}

}  // namespace quorvel::scene
