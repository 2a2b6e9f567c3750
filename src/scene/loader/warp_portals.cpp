/*
 * Finds the portal surfaces that border a warp zone and turns each into a WarpPortal. A lambda
 * maps a zone number through the model's zone table and the export-to-actor map to a scene actor
 * of class WarpZoneInfo. A counting pass groups node indices by surface. Then each portal-flagged
 * surface takes its first node that touches such a zone, decodes that zone actor from the package
 * for its warp coordinates, and records the node's plane with both destination fields left empty.
 */
#include "scene/loader/warp_portals.h"

#include <algorithm>

#include "base/ascii.h"
#include "map/actor.h"

namespace quorvel::scene {

namespace {

WarpCoordinates coordinates_of(const map::Coords& c) {
    return WarpCoordinates{c.origin, c.x_axis, c.y_axis, c.z_axis};
}

}  // namespace

std::expected<std::vector<WarpPortal>, Error> load_warp_portals(
    const map::Model& model, std::span<const SurfaceMaterial> materials,
    std::span<const SceneActor> actors, const ExportActorMap& export_actors,
    const package::Package& package) {
    // The warp zone actor of zone `zone`, when it is a scene actor of class WarpZoneInfo.
    const auto warp_zone_actor = [&](std::int32_t zone) -> std::optional<std::size_t> {
        // A zone number that is negative or past the zone table, a reference that is not an
        // export, an export with no scene actor, and an actor of any other class all give no
        // actor.
        if (zone < 0 || static_cast<std::size_t>(zone) >= model.zones.size())
            return std::nullopt;
        const auto& reference = model.zones[static_cast<std::size_t>(zone)].actor;
        if (!reference.is_export()) return std::nullopt;
        const auto actor = export_actors.find(reference.index);
        if (actor == export_actors.end() || actor->second >= actors.size()) return std::nullopt;
        if (!base::ascii_iequals(actors[actor->second].class_name, "WarpZoneInfo"))
            return std::nullopt;
        return actor->second;
    };

    // The nodes of each surface in node order, gathered once, so that a level of many portal
    // surfaces does not walk every node per surface.
    const std::size_t surfaces = std::min(model.surfaces.size(), materials.size());
    // Counting sort by surface: first[s + 1] counts the nodes of surface s, and the prefix sum
    // turns first[s]..first[s + 1] into that surface's slice of surface_nodes. Example: node
    // surfaces [1, 0, 1] with two surfaces give counts [0, 1, 2], prefix sums [0, 1, 3] and
    // surface_nodes [1, 0, 2]. Nodes with a surface outside the first `surfaces` are left out.
    std::vector<std::size_t> first(surfaces + 1, 0);
    for (const auto& node : model.nodes)
        if (node.surface >= 0 && static_cast<std::size_t>(node.surface) < surfaces)
            ++first[static_cast<std::size_t>(node.surface) + 1];
    for (std::size_t s = 0; s < surfaces; ++s) first[s + 1] += first[s];
    std::vector<std::size_t> surface_nodes(first[surfaces]);
    {
        // Per-surface write cursors, starting at each slice's beginning, so nodes keep their node
        // order within a surface.
        std::vector<std::size_t> next(first.begin(), first.end() - 1);
        for (std::size_t n = 0; n < model.nodes.size(); ++n) {
            const std::int32_t s = model.nodes[n].surface;
            if (s >= 0 && static_cast<std::size_t>(s) < surfaces)
                surface_nodes[next[static_cast<std::size_t>(s)]++] = n;
        }
    }

    std::vector<WarpPortal> portals;
    for (std::size_t s = 0; s < surfaces; ++s) {
        if (!materials[s].portal) continue;
        for (std::size_t k = first[s]; k < first[s + 1]; ++k) {
            const map::BspNode& node = model.nodes[surface_nodes[k]];
            std::optional<std::size_t> zone_actor;
            std::size_t slot = 0;
            // The slot is incremented after each test, so it ends at 1 when zones[0] qualified and
            // at 2 when only zones[1] did.
            for (; slot < 2 && !zone_actor; ++slot) zone_actor = warp_zone_actor(node.zones[slot]);
            if (!zone_actor) continue;
            const bool on_back = slot == 1;  // the loop stepped past the qualifying slot
            const std::size_t export_index = actors[*zone_actor].object.export_index;
            auto decoded = map::Actor::decode(package, export_index);
            // One unreadable warp zone actor fails the whole load, not just this portal.
            if (!decoded)
                return std::unexpected(Error{Decode{std::move(decoded.error())}}.with_context(
                    "could not decode warp-zone coordinates"));
            if (!decoded->properties.warp_coords)
                return std::unexpected(Error{MissingWarpCoords{}});
            portals.push_back(WarpPortal{
                .destination = std::nullopt,
                .surface = s,
                .zone_actor = *zone_actor,
                .plane = node.plane,
                .coordinates = coordinates_of(*decoded->properties.warp_coords),
                .destination_coordinates = std::nullopt,
                .zone_on_back = on_back,
            });
            // Only the first qualifying node of a surface makes a portal, so each surface yields
            // at most one.
            break;
        }
    }
    return portals;
}

}  // namespace quorvel::scene
