#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <optional>
#include <vector>

#include "physics/collision_actor.h"
#include "runtime/value.h"
#include "runtime/world/action.h"
#include "runtime/world/object_id.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

// The identities of the properties a class's collision actors are read from, looked up by
// name once per class; a script write to one of them makes the cached shape stale.
struct CollisionFields {
    ObjectId location;
    ObjectId collision_height;
    ObjectId collision_radius;
    ObjectId collision_width;
    ObjectId rotation;
    ObjectId collide_type;
    ObjectId b_static;
    ObjectId b_collide_actors;
    ObjectId b_block_actors;
    ObjectId b_block_players;
    ObjectId brush;
    ObjectId pre_pivot;
    std::optional<ObjectId> main_scale;  // absent for classes without MainScale
    bool player_like = false;            // the class is a PlayerPawn or a Projectile

    // Whether `property` is one of the identities above.
    [[nodiscard]] bool contains(const ObjectId& property) const;
};

// One slot of the collision-actor cache: the shape, the fields it was read through, and the
// key that orders it in the collision index (none keeps it out of the index).
struct CachedCollisionActor {
    physics::CollisionActor shape;
    CollisionFields fields;
    std::optional<float> index_key;
};

// What a sweep or an actor move met first: an actor (kind 0, or 1 for a brush actor's BSP),
// the level (kind 1 without an actor) or nothing; the fraction of the delta that was or
// could be travelled and the contact normal (zero without a hit).
struct MovementHit {
    std::optional<std::size_t> actor;
    std::uint8_t kind = 0;
    std::uint32_t node = 0;
    float time = 1.0f;
    runtime::Vector normal;
};

// How a sweep may act: a query (no action list) runs no script and changes nothing; a carried
// move (a rider taken along by its base) ignores the actors it is based on.
struct MoveOptions {
    bool carried = false;
    ActorActions* actions = nullptr;  // none: query mode

    [[nodiscard]] bool query() const { return actions == nullptr; }
};

// The sweep's result with its contact records in time order.
struct MovementSweep {
    MovementHit hit;
    std::vector<physics::ActorSweep> records;
};

// The shape an actor's own values give with the brush model and visual bounds it uses.
// Errors: "actor property {} is {}" (MainScale, MainScale.Scale, Rotation, Location, the sizes,
// CollideType, the flags, PrePivot), the first failure in that order.
[[nodiscard]] std::expected<physics::CollisionActor, std::string> collision_actor_from_fields(
    std::size_t actor, const PropertyMap& properties, const CollisionFields& fields,
    std::shared_ptr<const physics::BspCollision> brush,
    std::optional<physics::VisualBounds> visual_bounds);

}  // namespace quorvel::world
