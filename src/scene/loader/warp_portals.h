#pragma once

#include <cstddef>
#include <expected>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "map/model.h"
#include "package/package.h"
#include "scene/actor/actors.h"
#include "scene/error.h"
#include "scene/render.h"

namespace quorvel::scene {

// Map-package export index to actor index.
using ExportActorMap = std::unordered_map<std::size_t, std::size_t>;

// Every portal surface of the model that borders a warp zone, as a portal with that zone's
// own coordinate frame and no destination (the world links warp zones while it runs), in
// surface order. Errors: Decode (the warp zone actor cannot be read, with context "could not
// decode warp-zone coordinates") and MissingWarpCoords; either makes the level unloadable.
[[nodiscard]] std::expected<std::vector<WarpPortal>, Error> load_warp_portals(
    const map::Model& model, std::span<const SurfaceMaterial> materials,
    std::span<const SceneActor> actors, const ExportActorMap& export_actors,
    const package::Package& package);

}  // namespace quorvel::scene
