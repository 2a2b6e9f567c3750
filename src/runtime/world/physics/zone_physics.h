#pragma once

#include <optional>
#include <string>

#include "runtime/value.h"

namespace quorvel::world {

// The physics values of the zone a point lies in, read from its ZoneInfo actor (or the
// LevelInfo standing in for it); one value per query, owned by the caller.
struct ZonePhysics {
    std::optional<std::string> damage_type;
    runtime::Vector gravity;
    runtime::Vector velocity;
    float ground_friction = 0;
    float fluid_friction = 0;
    float terminal_velocity = 0;
    bool water_zone = false;
    bool pain_zone = false;
};

// The sign of "down" along z for a zone: +1 when its gravity points up, else -1 (also
// outside every zone).
[[nodiscard]] inline float gravity_sign(const std::optional<ZonePhysics>& zone) {
    return zone && zone->gravity.z > 0 ? 1.0f : -1.0f;
}

}  // namespace quorvel::world
