#pragma once

#include "physics/bsp.h"
#include "physics/collision_actor.h"

#include <glm/vec3.hpp>

#include <optional>

namespace quorvel::physics {

// A collision actor against the level's solid space: whether it fits where it stands, a free
// place near a wanted one, and the level part of a move. Other actors play no part. None of
// these fails: non-finite input gives no hit, no overlap, or no place.

// Whether the actor's shape at its location overlaps solid level space. The brush plays no
// part: a brush actor is tested with its own shape fields.
[[nodiscard]] bool bsp_placement_blocked(const BspCollision& level, const CollisionActor& actor);

// A position at or near `target` where the actor is not blocked, found by pushing it out of
// the walls its axis and corner probes hit; none when no such place lies within 1.5·D of the
// target, D being its half diagonal plus 2. Writes each position it tests into
// actor.location: pass a working copy.
[[nodiscard]] std::optional<glm::vec3> find_placement_location(const BspCollision& level,
                                                               CollisionActor& actor,
                                                               glm::vec3 target);

// The first level contact of the actor's world box moved by `delta` from where it stands. A
// brush actor sweeps its local box from its location, 0.51 smaller on each side.
[[nodiscard]] std::optional<BspHit> sweep_world_collision(const BspCollision& level,
                                                          const CollisionActor& actor,
                                                          glm::vec3 delta);

}  // namespace quorvel::physics
