#pragma once

#include "physics/actor.h"
#include "physics/bsp.h"

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace quorvel::physics {

// Collision types that give an actor a box instead of an upright cylinder.
inline constexpr std::uint8_t collide_turned_box = 2;
inline constexpr std::uint8_t collide_visual_bounds = 3;

// The box the host reported for an actor's visible mesh, in the actor's local frame.
struct VisualBounds {
    glm::vec3 min{0.0f};
    glm::vec3 max{0.0f};
};

// The collision snapshot of one actor, built by the world from the actor's properties. The
// shape, first that applies: the brush model's collision placed by location, rotation_axes,
// pre_pivot and scale; a visual-bounds box (collide type 3 with visual bounds); a turned box
// (collide type 2); otherwise an upright cylinder. Heights are half heights. The brush model
// is shared read-only between every actor that uses it.
struct CollisionActor {
    std::size_t actor_index = 0;
    std::shared_ptr<const BspCollision> brush{};
    std::optional<VisualBounds> visual_bounds{};
    glm::vec3 location{0.0f};
    float collision_height = 0.0f;
    float collision_radius = 0.0f;
    float collision_width = 0.0f;
    glm::mat3 rotation_axes{1.0f};  // columns: the actor's X, Y and Z axes in world space
    glm::vec3 pre_pivot{0.0f};
    glm::vec3 scale{1.0f};
    bool b_static = false;
    bool b_collide_actors = false;
    bool b_block_actors = false;
    bool b_block_players = false;
    bool player_like = false;  // the class is a player pawn or a projectile
    std::uint8_t collide_type = 0;
};

// A centre and the half extents of a world-aligned box.
struct WorldBox {
    glm::vec3 centre{0.0f};
    glm::vec3 half_extents{0.0f};
};

// The centre of the actor's own shape (the brush aside): a visual-bounds box is shifted by the
// pre-pivot and the middle of its bounds; every other shape stands at the location.
[[nodiscard]] glm::vec3 collision_actor_centre(const CollisionActor& actor);

// Whether the actor's own shape (the brush aside) is a box: a turned box, or a visual-bounds
// box. A collide type 3 actor without visual bounds is an upright cylinder.
[[nodiscard]] bool collision_actor_is_box(const CollisionActor& actor);

// The half extents of the actor's shape in its own frame, not rotated: (radius, radius,
// height) for an upright cylinder. The brush is not looked at.
[[nodiscard]] glm::vec3 collision_actor_local_extents(const CollisionActor& actor);

// The half extents of the actor's world-aligned box; the brush is not looked at, so a brush
// actor gets the extents of its collide type.
[[nodiscard]] glm::vec3 collision_actor_world_extents(const CollisionActor& actor);

// The world box of the actor's shape: the placed brush model's bounds (none when those have
// none), else its centre and world extents.
[[nodiscard]] std::optional<WorldBox> collision_actor_world_bounds(const CollisionActor& actor);

// The world (min, max) corners of local visual bounds seen from `location` with rotation
// columns `rotation`; no pre-pivot is added.
[[nodiscard]] std::pair<glm::vec3, glm::vec3> transform_visual_bounds(glm::vec3 min,
                                                                      glm::vec3 max,
                                                                      glm::vec3 location,
                                                                      const glm::mat3& rotation);

// The contact of one actor's shape swept into another's: the node is set when the obstacle is
// a brush. The time is a fraction of the movement, the normal points back to the mover.
struct ActorContact {
    std::optional<std::uint32_t> node;
    float time = 0.0f;
    glm::vec3 normal{0.0f};
};

// `mover`, from its shape's centre, moved by `movement` against `other`; none without contact
// or for invalid input. A mover with a brush sweeps a box 0.51 smaller on each side.
[[nodiscard]] std::optional<ActorContact> sweep_collision_actors(const CollisionActor& mover,
                                                                 const CollisionActor& other,
                                                                 glm::vec3 movement);

// Whether the shapes of two actors overlap; touching shapes do not.
[[nodiscard]] bool collision_actors_overlap(const CollisionActor& a, const CollisionActor& b);

// Whether a sphere overlaps the actor's shape, touching included. An upright cylinder counts
// as a vertical capsule; a brush actor never overlaps.
[[nodiscard]] bool sphere_collision_actor_overlap(glm::vec3 centre, const CollisionActor& actor,
                                                  float radius);

// Whether two actors block each other: by bBlockPlayers when either is player-like, else by
// bBlockActors; both must have the flag.
[[nodiscard]] bool collision_actors_block(const CollisionActor& a, const CollisionActor& b);

// The sight cone of a seeing pawn: the target lies within the sight radius and, unless
// peripheral_vision <= 0, in the cone whose cosine is peripheral_vision around `facing`.
[[nodiscard]] bool within_sight(glm::vec3 observer, glm::vec3 target, glm::vec3 facing,
                                float sight_radius, float peripheral_vision);

// Whether a player at `player` facing `facing` may see the actor at `actor`: within 500 units
// and 75 degrees of the view, or anywhere within 500 units in behind view.
[[nodiscard]] bool player_can_see_me_candidate(glm::vec3 player, glm::vec3 actor,
                                               glm::vec3 facing, bool behind_view);

// One actor hit of a movement sweep or a trace. The callers fill blocking and bumping.
struct ActorSweep {
    std::optional<std::uint32_t> node{};  // the brush node hit; none for cylinders and boxes
    std::size_t actor = 0;
    float time = 0.0f;
    glm::vec3 normal{0.0f};
    bool blocking = false;
    bool bumping = false;

    friend bool operator==(const ActorSweep&, const ActorSweep&) = default;
};

// Sorts hits, stably, by time in the IEEE total order of floats, ties by ascending actor.
// Allocates nothing for the short lists of one move.
void sort_actor_sweeps(std::span<ActorSweep> sweeps);

// One line of the mover trace: "#{actor}@{time} normal={normal} blocking={} bumping={}", the
// time with six decimals.
[[nodiscard]] std::string actor_sweep_text(const ActorSweep& sweep);

// The key that places an actor in the collision index: its world bounds' minimum X. None
// when the actor does not collide with actors or has no finite world bounds: a NaN key would
// break the bisection over the index and hide the actors around it from every query.
[[nodiscard]] std::optional<float> collision_index_key(const CollisionActor& actor);

// The collision index order: keys by the IEEE total order (−0 before +0), ties by actor index.
[[nodiscard]] bool collision_index_before(float key_a, std::size_t actor_a, float key_b,
                                          std::size_t actor_b);

}  // namespace quorvel::physics
