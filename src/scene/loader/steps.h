#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/vec3.hpp>

#include "map/lightmap.h"
#include "map/mesh.h"
#include "map/model.h"
#include "scene/actor/actors.h"
#include "scene/error.h"
#include "scene/loader/warp_portals.h"
#include "scene/render.h"

namespace quorvel::scene {

// The package files that lie directly in the map's folder, the map included, sorted by their
// ASCII-lower-cased file names (ties keep the given order). `package_paths` are the store's;
// those that cannot be made canonical are left out.
[[nodiscard]] std::vector<std::filesystem::path> sorted_map_paths(
    std::span<const std::filesystem::path> package_paths, const std::filesystem::path& map_path);

// Records in each corona which BSP leaves list its light, and where in their light lists.
void assign_static_corona_leaves(const map::Model& model, const ExportActorMap& export_actors,
                                 std::vector<Corona>& coronas);

// The real-time lights of every lightmap, owned by scene actors where the light's actor is
// one; `light_sprites` maps light-class sprite actors to their sprite texture.
[[nodiscard]] std::vector<RenderLightmap> render_lightmaps(
    std::span<const map::AuthoredLightmap> authored, const ExportActorMap& export_actors,
    const std::unordered_map<std::size_t, std::size_t>& light_sprites);

// Collapses the geometry of every actor that must not show (hidden, or draw type 0): its
// positions are saved under its index and all set to the range's first. Errors:
// RenderRangeOutsideMesh.
[[nodiscard]] std::expected<void, Error> collapse_hidden_actors(
    std::span<const SceneActor> actors, map::TriangleMesh& mesh,
    std::map<std::size_t, std::vector<glm::vec3>>& hidden_positions);

// One submission per actor with geometry, in actor order.
[[nodiscard]] std::vector<ActorSubmission> actor_submissions(
    std::span<const SceneActor> actors, std::span<const ActorRenderState> states);

}  // namespace quorvel::scene
