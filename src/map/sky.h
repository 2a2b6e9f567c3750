#pragma once

#include <cstddef>
#include <expected>

#include <glm/vec3.hpp>

#include "map/decode.h"
#include "map/error.h"
#include "package/package.h"

namespace quorvel::map {

// Where the sky view is placed: the sky zone actor's location and rotation (zero when the
// actor does not set them).
struct SkyZone {
    glm::vec3 location{0.0f};
    Rotator rotation;
};

// Reads "Location" and "Rotation" of the sky zone actor export `export_index` (its class is
// not checked). Errors: Package.
[[nodiscard]] std::expected<SkyZone, Error> decode_sky_zone(const package::Package& package,
                                                            std::size_t export_index);

}  // namespace quorvel::map
