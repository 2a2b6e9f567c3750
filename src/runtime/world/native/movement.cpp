/*
 * Implements the natives that move, turn, collide and simulate an actor, plus sight checks and
 * animation channels. Each native validates its arguments, often with a shared parser such as
 * vector_argument, sight_target or collision_updates. It then passes the calling actor, its class
 * object, its call-held properties and its action list to a ScriptRuntime method, which does the
 * world work and queues resulting actions. Collision changes write properties first and then
 * refresh the cached collision actor once. CreateAnimChannel calls the spawn native through
 * world.native and registers the spawned actor as a bone-bound channel of the caller.
 */
#include "runtime/world/native/movement.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "runtime/world/detail/movement_math.h"
#include "runtime/world/detail/physics_modes.h"
#include "runtime/world/detail/refusal.h"
#include "runtime/world/native/actor.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

namespace {

using Result = std::expected<Value, std::string>;
using Arguments = std::span<const Value>;
using runtime::kind_list;

// The native number CreateAnimChannel calls through world.native to spawn its channel actor.
constexpr std::uint16_t spawn_native = 278;
using detail::physics_none;
using detail::physics_rotating;

using detail::refuse;

// The one vector argument of Move, MoveSmooth and SetLocation.
std::expected<Vector, std::string> vector_argument(std::string_view native, Arguments arguments,
                                                   std::string_view not_finite) {
    // Exactly one argument is accepted, and it must be a vector. A wrong count and a wrong kind
    // produce the same message, which lists the kinds found.
    const Vector* v =
        arguments.size() == 1 ? arguments[0].get_if<ValueKind::Vector>() : nullptr;
    if (!v) return refuse(fmt::format("{} expects one vector, found {}", native,
                                      kind_list(arguments)));
    if (!detail::finite(*v)) return refuse(std::string{not_finite});
    return *v;
}

// The smooth flag chooses both the name used in refusals and the world method. A non-finite delta
// reports the same text for Move and MoveSmooth.
Result move_native(ScriptRuntime& world, const NativeContext& context, Arguments arguments,
            bool smooth) {
    const Vector delta = QUORVEL_TRY(
        vector_argument(smooth ? "MoveSmooth" : "Move", arguments, "Move delta is not finite"));
    return smooth ? world.move_actor_smooth(context.actor, context.class_object, delta,
                                            context.properties, context.actions)
                  : world.move_actor(context.actor, context.class_object, delta,
                                     context.properties, context.actions);
}

Result set_location(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    Vector location = QUORVEL_TRY(
        vector_argument("SetLocation", arguments, "SetLocation coordinates are not finite"));
    // The native returns the boolean result of set_actor_location_placing, and an error from that
    // call passes through.
    return Value::boolean(QUORVEL_TRY(world.set_actor_location_placing(
        context.actor, context.class_object, context.properties, location, context.actions)));
}

Result set_rotation(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    const auto* rotation =
        arguments.size() == 1 ? arguments[0].get_if<ValueKind::Rotator>() : nullptr;
    if (!rotation)
        return refuse(
            fmt::format("SetRotation expects one rotator, found {}", kind_list(arguments)));
    // A move of no length that carries the turn: something in the way refuses it.
    const MovementHit hit = QUORVEL_TRY(world.try_move_actor_inner(
        context.actor, context.class_object, Vector{}, *rotation, false, context.properties,
        &context.actions));
    // The result is true only when the zero-length move ran its full time of exactly 1.0. Any hit
    // that stopped it earlier gives false.
    return Value::boolean(hit.time == 1.0f);
}

Result set_base(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    // The single argument is resolved by the shared object-reference parser, which produces its
    // own refusal for an unusable reference.
    if (arguments.size() != 1)
        return refuse(fmt::format("SetBase expects one object, found {}", arguments.size()));
    const auto base =
        QUORVEL_TRY(support::object_reference_argument(world, context, "SetBase", arguments[0]));
    QUORVEL_TRY(world.set_actor_base(context.actor, context.class_object, context.properties,
                                     base, context.actions));
    return Value{};
}

// The other actor of CanSee and LineOfSightTo; none for no actor.
std::expected<std::optional<ActorIndex>, std::string> sight_target(ScriptRuntime& world,
                                                                   std::string_view native,
                                                                   Arguments arguments) {
    // Resolves the other actor: none for a none argument or handle 0, otherwise the actor found
    // for the handle. A failed lookup becomes an error text.
    if (arguments.size() != 1)
        return refuse(fmt::format("{} expects one actor, found {}", native, arguments.size()));
    if (arguments[0].is_none()) return std::nullopt;
    const auto* object = arguments[0].get_if<ValueKind::Object>();
    if (!object) return refuse(fmt::format("{} actor is {}", native, arguments[0].kind_name()));
    if (object->handle == 0) return std::nullopt;
    return QUORVEL_TRY(texted(world.actor_for_handle(object->handle)));
}

// The from_eye flag selects CanSee or LineOfSightTo, both for the refusal name and for the world
// test. With no other actor the answer is false.
Result can_see(ScriptRuntime& world, const NativeContext& context, Arguments arguments,
               bool from_eye) {
    const auto other =
        QUORVEL_TRY(sight_target(world, from_eye ? "CanSee" : "LineOfSightTo", arguments));
    if (!other) return Value::boolean(false);
    return Value::boolean(
        QUORVEL_TRY(from_eye ? world.can_see(context.actor, context.class_object,
                                             context.properties, *other)
                             : world.line_of_sight_to(context.actor, context.class_object,
                                                      context.properties, *other)));
}

// The caller's actor, class and properties go to the world's PlayerCanSeeMe test, and its answer
// is returned as a bool.
Result player_can_see_me(ScriptRuntime& world, const NativeContext& context,
                         Arguments arguments) {
    if (!arguments.empty())
        return refuse(fmt::format("PlayerCanSeeMe expects no arguments, found {}",
                                  arguments.size()));
    return Value::boolean(QUORVEL_TRY(
        world.player_can_see_me(context.actor, context.class_object, context.properties)));
}

Result world_collision_box(ScriptRuntime& world, const NativeContext& context,
                           Arguments arguments) {
    // The call accepts no argument, a single none or a single bool. The flag is true only for an
    // explicit true, so none and a missing argument both pass false.
    const bool fits = arguments.empty() ||
                      (arguments.size() == 1 && (arguments[0].is_none() ||
                                                 arguments[0].kind() == ValueKind::Bool));
    if (!fits)
        return refuse(fmt::format("GetWorldCollisionBox expects an optional bool, found {}",
                                  kind_list(arguments)));
    const auto* flag = arguments.empty() ? nullptr : arguments[0].get_if<ValueKind::Bool>();
    const auto [min, max] = QUORVEL_TRY(world.world_collision_box(
        context.actor, context.class_object, context.properties, flag != nullptr && *flag));
    // The box comes back as a struct value with vector fields Min and Max.
    return Value::structure({{"Min", Value::vector(min.x, min.y, min.z)},
                             {"Max", Value::vector(max.x, max.y, max.z)}});
}

// The flags SetCollision sets, in the order bCollideActors, bBlockActors, bBlockPlayers;
// none leaves a flag as it is.
using CollisionUpdates = std::array<std::optional<bool>, 3>;

// Arguments map to the three flags by position. A none argument or a missing trailing argument
// leaves its flag unset, so SetCollision(true) changes only bCollideActors.
std::expected<CollisionUpdates, std::string> collision_updates(Arguments arguments) {
    if (arguments.size() > 3)
        return refuse(fmt::format("SetCollision expects at most 3 arguments, found {}",
                                  arguments.size()));
    CollisionUpdates updates;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i].is_none()) continue;
        const auto* flag = arguments[i].get_if<ValueKind::Bool>();
        if (!flag) return refuse(fmt::format("SetCollision flag is {}", arguments[i].kind_name()));
        updates[i] = *flag;
    }
    return updates;
}

// Each set flag is written straight into the call's property map under the property found on the
// class at the call's depth.
Result set_collision(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    static constexpr const char* names[] = {"bCollideActors", "bBlockActors", "bBlockPlayers"};
    const CollisionUpdates updates = QUORVEL_TRY(collision_updates(arguments));
    for (std::size_t i = 0; i < updates.size(); ++i) {
        if (!updates[i]) continue;
        const auto property = QUORVEL_TRY(texted(world.find_property(context.class_object,
                                                                     names[i], context.depth)));
        // A missing property refuses the call. Flags written before it stay in the map, and the
        // collision refresh is skipped.
        if (!property)
            return refuse(fmt::format("SetCollision property {} is missing", names[i]));
        context.properties.insert_or_assign(*property, StoredValue{Value::boolean(*updates[i])});
    }
    // One refresh after all writes updates the cached collision actor from the final flag values.
    QUORVEL_TRY(world.refresh_cached_collision_actor(context.actor, context.class_object,
                                                     context.properties));
    return Value{};
}

Result set_collision_size(ScriptRuntime& world, const NativeContext& context,
                          Arguments arguments) {
    // A width the script left out arrives as none, like every omitted optional argument.
    const std::size_t given =
        arguments.size() == 3 && arguments[2].is_none() ? 2 : arguments.size();
    // The first two arguments, and a third if given, must be floats. Four arguments, or a third of
    // another kind, are refused.
    const bool fits = (given == 2 || given == 3) &&
                      std::all_of(arguments.begin(), arguments.begin() + given,
                                  [](const Value& v) { return v.kind() == ValueKind::Float; });
    if (!fits)
        return refuse(fmt::format(
            "SetCollisionSize expects radius, height, and optional width floats, found {}",
            kind_list(arguments)));
    static constexpr const char* names[] = {"CollisionRadius", "CollisionHeight",
                                            "CollisionWidth"};
    // All sizes are checked before any is written. A negative or non-finite size therefore leaves
    // every dimension unchanged.
    for (std::size_t i = 0; i < given; ++i) {
        const float size = *arguments[i].get_if<ValueKind::Float>();
        if (!std::isfinite(size) || size < 0.0f)
            return refuse("SetCollisionSize dimensions are invalid");
    }
    // For example, (20, 40, none) gives a count of 2 and writes only CollisionRadius and
    // CollisionHeight, leaving CollisionWidth as it was.
    for (std::size_t i = 0; i < given; ++i)
        QUORVEL_TRY(world.set_actor_value(context.class_object, context.properties, names[i],
                                          arguments[i]));
    QUORVEL_TRY(world.refresh_cached_collision_actor(context.actor, context.class_object,
                                                     context.properties));
    // Valid sizes always report true once the writes and the collision refresh succeed.
    return Value::boolean(true);
}

Result set_physics(ScriptRuntime& world, const NativeContext& context, Arguments arguments) {
    // The mode must be a single byte argument. The world call applies it before any motion is
    // cleared below.
    const auto* mode = arguments.size() == 1 ? arguments[0].get_if<ValueKind::Byte>() : nullptr;
    if (!mode)
        return refuse(fmt::format("SetPhysics expects one byte, found {}", kind_list(arguments)));
    QUORVEL_TRY(world.set_actor_physics(context.actor, context.class_object, context.properties,
                                        *mode, context.actions));
    // An actor that stops simulating, or only turns, keeps no motion to resume with.
    if (*mode == physics_none || *mode == physics_rotating)
        for (const char* name : {"Velocity", "Acceleration"})
            QUORVEL_TRY(world.set_actor_value(context.class_object, context.properties, name,
                                              Value::vector(0, 0, 0)));
    return Value{};
}

Result autonomous_physics(ScriptRuntime& world, const NativeContext& context,
                          Arguments arguments) {
    // The frame time must be the single float argument. It is passed to the physics tick as given.
    const auto* delta = arguments.size() == 1 ? arguments[0].get_if<ValueKind::Float>() : nullptr;
    if (!delta)
        return refuse(fmt::format("AutonomousPhysics expects one float, found {}",
                                  kind_list(arguments)));
    // The physics step runs at once, inside the call, with the script's own frame time.
    QUORVEL_TRY(world.tick_actor_physics(context.actor, context.class_object, context.properties,
                                         context.actions, *delta));
    // The tick of this frame leaves an actor that simulated itself alone.
    world.physics_error_modes.erase(context.actor);
    // Marking the actor simulated is what the frame tick checks in order to leave it alone.
    world.simulated_actors.insert(context.actor);
    return Value{};
}

Result create_anim_channel(ScriptRuntime& world, const NativeContext& context,
                           Arguments arguments) {
    // The first three arguments are the class, a byte type and a root-bone name. A fourth argument
    // must be none or a bool, and more than four are refused.
    if (arguments.size() < 3 || arguments[1].kind() != ValueKind::Byte)
        return refuse(fmt::format(
            "CreateAnimChannel expects a class, type, root bone, and optional transient flag, "
            "found {}",
            kind_list(arguments)));
    if (arguments.size() > 4 ||
        (arguments.size() == 4 && !arguments[3].is_none() &&
         arguments[3].kind() != ValueKind::Bool))
        return refuse("CreateAnimChannel transient flag is not a bool");
    // The root bone must resolve as a name in the caller's package before anything is spawned.
    const std::string root_bone = QUORVEL_TRY(runtime_name(*context.package, arguments[2]));
    // The channel is an actor of its own, owned by the caller (the self handle).
    const Value spawn_arguments[] = {arguments[0], Value::object(self_object_handle)};
    // A copy of the caller's context that differs only in the native number, so the spawn runs as
    // native 278 for the same actor and property map.
    const NativeContext spawn{context.actor,      context.class_object, context.package,
                              spawn_native,       context.properties,   context.actions,
                              context.depth};
    Value spawned = QUORVEL_TRY(world.native(spawn, spawn_arguments));
    const auto* channel = spawned.get_if<ValueKind::Object>();
    // A spawn that yields no object, or the null handle, is returned as it is and registers no
    // channel.
    if (!channel || channel->handle == 0) return spawned;
    const auto bone = support::bone_index(world, context.actor, root_bone);
    // If the root bone is not found on the caller, the spawned actor is still returned but is not
    // registered as a channel.
    if (!bone) return spawned;
    const ActorIndex channel_actor = QUORVEL_TRY(texted(world.actor_for_handle(channel->handle)));
    // The channel is recorded under the caller, bound to the root bone's index.
    world.animation_channel_lists[context.actor].push_back(
        AnimationChannel{.bone = *bone, .channel_actor = channel_actor});
    // The channel plays the caller's sequences.
    if (const auto table = world.animation_sequences.find(context.actor);
        table != world.animation_sequences.end()) {
        // The caller's sequence table is copied, so later changes to either table do not affect
        // the other.
        auto copy = table->second;
        world.animation_sequences.insert_or_assign(channel_actor, std::move(copy));
    }
    // A channel that already has an animation command is brought in line with the copied
    // sequences.
    if (world.animation_commands.contains(channel_actor))
        QUORVEL_TRY(world.synchronize_animation_command(channel_actor));
    return spawned;
}

}  // namespace

// Binds each native to its number. Move and MoveSmooth share move_native, and CanSee and
// LineOfSightTo share can_see, with a flag told apart by small lambdas.
void install_movement_natives(NativeTable& natives) {
    natives.set(266, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return move_native(w, c, a, false);
    });
    natives.set(3969, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return move_native(w, c, a, true);
    });
    natives.set(267, set_location);
    natives.set(299, set_rotation);
    natives.set(298, set_base);
    natives.set(533, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return can_see(w, c, a, true);
    });
    natives.set(514, [](ScriptRuntime& w, const NativeContext& c, Arguments a) {
        return can_see(w, c, a, false);
    });
    natives.set(532, player_can_see_me);
    natives.set(286, world_collision_box);
    natives.set(262, set_collision);
    natives.set(283, set_collision_size);
    natives.set(3970, set_physics);
    natives.set(3971, autonomous_physics);
    natives.set(265, create_anim_channel);
}

}  // namespace quorvel::world
