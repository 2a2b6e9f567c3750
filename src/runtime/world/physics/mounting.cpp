#include "runtime/world/detail/mounting.h"

#include "physics/kinematics.h"
#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world::detail {

namespace {

using runtime::Value;
using runtime::Vector;

// Walls steeper than a floor and not overhanging more than this may be climbed.
constexpr float lowest_wall_normal_z = -0.1f;
constexpr float highest_wall_normal_z = 0.7f;
// How far above the ledge top the pawn is to end up.
constexpr float mount_clearance = 2.0f;

}  // namespace

std::expected<bool, std::string> try_mount(ScriptRuntime& world, ActorIndex actor,
                                           const ResolvedObject& class_object,
                                           PropertyMap& properties, const MovementHit& hit,
                                           ActorActions& actions) {
    const float height =
        QUORVEL_TRY(world.actor_float(class_object, properties, "MaxMountHeight"));
    if (!(height > 0.0f)) return false;
    if (!(hit.normal.z >= lowest_wall_normal_z && hit.normal.z < highest_wall_normal_z))
        return false;
    const Vector location =
        QUORVEL_TRY(world.actor_vector(class_object, properties, "Location"));
    const float radius =
        QUORVEL_TRY(world.actor_float(class_object, properties, "CollisionRadius"));
    // Only a wall whose surface carries the ledge flag is climbed.
    if (!QUORVEL_TRY(world.movement_hit_has_poly_flag(actor, properties, hit, location,
                                                      2.0f * radius + 1.0f)))
        return false;
    // Only a pawn that faces the wall climbs it.
    const runtime::Rotator rotation =
        QUORVEL_TRY(world.actor_rotator(class_object, properties, "Rotation"));
    const Vector forward = runtime::operations::rotator_axes(rotation)[0];
    if (!(dot(hit.normal, forward) < 0.0f)) return false;

    // Up by the mount height, across over the ledge, then down onto it.
    const physics::MountTrace trace =
        physics::mount_trace_points(to_glm(location), to_glm(hit.normal), radius, height);
    const Vector above = to_vector(trace.start);
    const Vector over = to_vector(trace.middle);
    const Vector front = to_vector(trace.end);
    const MovementHit ledge = QUORVEL_TRY(
        world.single_line_check_between(actor, class_object, properties, over, front));
    if (ledge.time == 1.0f) return false;
    const float top = over.z + (front.z - over.z) * ledge.time;
    // What a step up would climb is no ledge; a falling pawn takes any ledge it finds.
    const float step =
        QUORVEL_TRY(world.actor_byte(class_object, properties, "Physics")) == physics_falling
            ? 0.0f
            : QUORVEL_TRY(world.actor_float(class_object, properties, "MaxStepHeight"));
    if (step > top - location.z) return false;
    const Vector mount_point{over.x + (front.x - over.x) * ledge.time,
                             over.y + (front.y - over.y) * ledge.time, top + mount_clearance};
    // Room overhead, and over onto the ledge.
    const auto clear = [&](Vector from, Vector to) -> std::expected<bool, std::string> {
        return QUORVEL_TRY(world.single_line_check_between(actor, class_object, properties, from,
                                                           to))
                   .time >= 1.0f;
    };
    if (!QUORVEL_TRY(clear(location, above)) || !QUORVEL_TRY(clear(above, mount_point)))
        return false;

    // The pawn stands on what it climbs: the actor it hit, else the level.
    const auto identity = [&](std::optional<ActorIndex> of) -> std::optional<ObjectId> {
        const auto found = of ? world.actor_ids.find(*of) : world.actor_ids.end();
        if (found == world.actor_ids.end()) return std::nullopt;
        return found->second;
    };
    std::optional<ObjectId> base = identity(hit.actor);
    if (!base) base = identity(world.level_info);
    QUORVEL_TRY(world.set_actor_base(actor, class_object, properties, base, actions));
    const Vector offset = sub(mount_point, location);
    QUORVEL_TRY(world.call_actor_event(actor, class_object, properties, "Mount",
                                       {Value::vector(offset.x, offset.y, offset.z)}, actions));
    return true;
}

}  // namespace quorvel::world::detail
