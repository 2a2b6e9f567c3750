/*
 * Turns an actor's stored property values into a physics::CollisionActor. collision_fields
 * resolves, once per class, the identities of the collision properties and whether the class has
 * the name PlayerPawn or Projectile. The member collision_actor_from_fields adds the brush BSP,
 * built once per model, and the actor's visual bounds, then the free function reads and checks
 * each value. Also answers whether one actor rests on another through a chain of bases.
 */
#include "runtime/world/script_runtime.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "map/model.h"
#include "runtime/world/detail/movement_math.h"

namespace quorvel::world {

namespace {

using detail::finite;
using detail::rotation_matrix;
using detail::to_glm;
using runtime::Value;
using runtime::ValueKind;

std::string wrong_kind(std::string_view name, const StoredValue& value) {
    return fmt::format("actor property {} is {}", name, debug_text(value));
}

// Gives null when the actor holds no value for the property; the readers below then use the zero
// value.
const StoredValue* stored(const PropertyMap& properties, const ObjectId& property) {
    const auto it = properties.find(property);
    return it == properties.end() ? nullptr : &it->second;
}

// Unwraps a stored script Value of kind K. A stored entry that is not a Value, such as an object
// reference, or a Value of another kind gives null.
template <ValueKind K>
auto payload(const StoredValue& value) -> const typename runtime::detail::PayloadOf<K>::type* {
    const auto* inner = value.get_if<Value>();
    return inner ? inner->get_if<K>() : nullptr;
}

// Each value reads as its zero when the actor holds none, never as the class default: the
// values the shape is built from are the actor's own.
std::expected<runtime::Vector, std::string> read_vector(const PropertyMap& properties,
                                                        const ObjectId& id,
                                                        std::string_view name) {
    const StoredValue* value = stored(properties, id);
    if (!value) return runtime::Vector{};
    const auto* vector = payload<ValueKind::Vector>(*value);
    // Non-finite components fail just as a wrong kind does; a Location with an infinite x is
    // rejected.
    if (!vector || !finite(*vector)) return std::unexpected(wrong_kind(name, *value));
    return *vector;
}

std::expected<float, std::string> read_size(const PropertyMap& properties, const ObjectId& id,
                                            std::string_view name) {
    const StoredValue* value = stored(properties, id);
    // An absent size reads as 0; a stored one must be a finite float that is not negative.
    if (!value) return 0.0f;
    const auto* number = payload<ValueKind::Float>(*value);
    // -0 compares equal to 0 and passes.
    if (!number || !std::isfinite(*number) || *number < 0)
        return std::unexpected(wrong_kind(name, *value));
    return *number;
}

std::expected<bool, std::string> read_flag(const PropertyMap& properties, const ObjectId& id,
                                           std::string_view name) {
    const StoredValue* value = stored(properties, id);
    // An absent flag reads as false, but a stored value of any kind other than bool is an error.
    if (!value) return false;
    const auto* flag = payload<ValueKind::Bool>(*value);
    if (!flag) return std::unexpected(wrong_kind(name, *value));
    return *flag;
}

// MainScale is a struct whose Scale member is matched ignoring case, and the first match wins. A
// class without MainScale, an actor without a value, or a struct without Scale all give unit
// scale.
std::expected<glm::vec3, std::string> read_scale(const PropertyMap& properties,
                                                 const CollisionFields& fields) {
    const glm::vec3 unit{1.0f};
    if (!fields.main_scale) return unit;
    const StoredValue* value = stored(properties, *fields.main_scale);
    if (!value) return unit;
    const auto* structure = payload<ValueKind::Struct>(*value);
    if (!structure) return std::unexpected(wrong_kind("MainScale", *value));
    for (const auto& [member, member_value] : *structure) {
        if (!base::ascii_iequals(member, "Scale")) continue;
        // The member is a plain Value, so it is wrapped in a StoredValue only to build the error
        // text.
        const auto* vector = member_value.get_if<ValueKind::Vector>();
        if (!vector || !finite(*vector))
            return std::unexpected(wrong_kind("MainScale.Scale", StoredValue{member_value}));
        return to_glm(*vector);
    }
    return unit;
}

}  // namespace

// This is a linear check of the twelve required identities and then the optional MainScale. A
// match means a property write must rebuild the cached shape.
bool CollisionFields::contains(const ObjectId& property) const {
    for (const ObjectId* id : {&location, &collision_height, &collision_radius, &collision_width,
                               &rotation, &collide_type, &b_static, &b_collide_actors,
                               &b_block_actors, &b_block_players, &brush, &pre_pivot})
        if (*id == property) return true;
    return main_scale && *main_scale == property;
}

// Results are cached by class identity, so the lookups and name checks run once per class. A
// failure caches nothing, and the next call looks again.
std::expected<CollisionFields, std::string> ScriptRuntime::collision_fields(
    const ResolvedObject& class_object) {
    const ObjectId class_id = object_id(class_object);
    if (const auto it = collision_field_cache.find(class_id); it != collision_field_cache.end())
        return it->second;
    CollisionFields fields;
    const auto lookup = [&](std::string_view name) -> std::expected<ObjectId, std::string> {
        auto found = find_property(class_object, name);
        if (!found) return std::unexpected(found.error().to_string());
        // find_property reports absence as an empty result, not an error; for these twelve names
        // absence is an error.
        if (!*found) return std::unexpected(fmt::format("actor property {} is missing", name));
        return std::move(**found);
    };
    const std::array<std::pair<ObjectId*, std::string_view>, 12> required{{
        {&fields.location, "Location"},
        {&fields.collision_height, "CollisionHeight"},
        {&fields.collision_radius, "CollisionRadius"},
        {&fields.collision_width, "CollisionWidth"},
        {&fields.rotation, "Rotation"},
        {&fields.collide_type, "CollideType"},
        {&fields.b_static, "bStatic"},
        {&fields.b_collide_actors, "bCollideActors"},
        {&fields.b_block_actors, "bBlockActors"},
        {&fields.b_block_players, "bBlockPlayers"},
        {&fields.brush, "Brush"},
        {&fields.pre_pivot, "PrePivot"},
    }};
    // Properties are looked up in table order, so the first missing one in that order is reported.
    for (const auto& [field, name] : required) *field = QUORVEL_TRY(lookup(name));
    auto main_scale = find_property(class_object, "MainScale");
    if (!main_scale) return std::unexpected(main_scale.error().to_string());
    // MainScale may be absent, and the optional then stays empty.
    fields.main_scale = std::move(*main_scale);
    // The first name the class has sets player_like. An error from either check aborts without
    // caching.
    for (const std::string_view name : {"PlayerPawn", "Projectile"}) {
        const auto is = class_has_name(class_object, name);
        if (!is) return std::unexpected(is.error().to_string());
        if (*is) {
            fields.player_like = true;
            break;
        }
    }
    collision_field_cache.emplace(class_id, fields);
    return fields;
}

// Values are read as scale, rotation, location, the three sizes, CollideType, the four flags and
// then PrePivot. That order decides which failure is reported when several values are bad.
std::expected<physics::CollisionActor, std::string> collision_actor_from_fields(
    ActorIndex actor, const PropertyMap& properties, const CollisionFields& fields,
    std::shared_ptr<const physics::BspCollision> brush,
    std::optional<physics::VisualBounds> visual_bounds) {
    physics::CollisionActor shape;
    shape.actor_index = actor;
    shape.brush = std::move(brush);
    shape.visual_bounds = visual_bounds;
    shape.player_like = fields.player_like;
    shape.scale = QUORVEL_TRY(read_scale(properties, fields));
    runtime::Rotator rotation;
    if (const StoredValue* value = stored(properties, fields.rotation)) {
        const auto* rotator = payload<ValueKind::Rotator>(*value);
        if (!rotator) return std::unexpected(wrong_kind("Rotation", *value));
        rotation = *rotator;
    }
    shape.location = to_glm(QUORVEL_TRY(read_vector(properties, fields.location, "Location")));
    shape.collision_height =
        QUORVEL_TRY(read_size(properties, fields.collision_height, "CollisionHeight"));
    shape.collision_radius =
        QUORVEL_TRY(read_size(properties, fields.collision_radius, "CollisionRadius"));
    shape.collision_width =
        QUORVEL_TRY(read_size(properties, fields.collision_width, "CollisionWidth"));
    // An absent CollideType keeps the default that physics::CollisionActor starts with.
    if (const StoredValue* value = stored(properties, fields.collide_type)) {
        const auto* type = payload<ValueKind::Byte>(*value);
        if (!type) return std::unexpected(wrong_kind("CollideType", *value));
        shape.collide_type = *type;
    }
    shape.b_static = QUORVEL_TRY(read_flag(properties, fields.b_static, "bStatic"));
    shape.b_collide_actors =
        QUORVEL_TRY(read_flag(properties, fields.b_collide_actors, "bCollideActors"));
    shape.b_block_actors =
        QUORVEL_TRY(read_flag(properties, fields.b_block_actors, "bBlockActors"));
    shape.b_block_players =
        QUORVEL_TRY(read_flag(properties, fields.b_block_players, "bBlockPlayers"));
    shape.pre_pivot = to_glm(QUORVEL_TRY(read_vector(properties, fields.pre_pivot, "PrePivot")));
    // The axes come from the stored rotation, or from a default Rotator when none is stored.
    shape.rotation_axes = rotation_matrix(rotation);
    return shape;
}

// Resolves the Brush object reference to a shared BSP collision. It reuses brush_collisions so
// each model is decoded and built once, and it converts this actor's entry in visual_bounds if it
// has one.
std::expected<physics::CollisionActor, std::string> ScriptRuntime::collision_actor_from_fields(
    ActorIndex actor, const PropertyMap& properties, const CollisionFields& fields) {
    std::shared_ptr<const physics::BspCollision> brush;
    if (const StoredValue* value = stored(properties, fields.brush)) {
        const auto* reference = value->get_if<StoredValue::Object>();
        if (!reference) return std::unexpected(wrong_kind("Brush", *value));
        // A null object reference means the shape has no brush.
        if (reference->id) {
            const ObjectId& model = *reference->id;
            if (const auto it = brush_collisions.find(model); it != brush_collisions.end()) {
                brush = it->second;
            } else {
                // Nothing is kept for a model that fails: the next build tries it again.
                const auto resolved = resolve_object(model);
                if (!resolved) return std::unexpected(resolved.error().to_string());
                auto decoded = map::Model::decode(*resolved->package, resolved->export_index);
                if (!decoded)
                    return std::unexpected(fmt::format("could not decode brush model: {}",
                                                       decoded.error().message()));
                auto built = physics::BspCollision::from_model(*decoded);
                if (!built)
                    return std::unexpected(fmt::format("could not build brush collision: {}",
                                                       built.error().message()));
                // Shapes built from the same model share one immutable BSP through the shared
                // pointer.
                brush = std::make_shared<const physics::BspCollision>(std::move(*built));
                brush_collisions.emplace(model, brush);
            }
        }
    }
    std::optional<physics::VisualBounds> bounds;
    if (const auto it = visual_bounds.find(actor); it != visual_bounds.end())
        bounds = physics::VisualBounds{to_glm(it->second.min), to_glm(it->second.max)};
    return world::collision_actor_from_fields(actor, properties, fields, std::move(brush),
                                              bounds);
}

// Follows actor_bases upward from actor, mapping each base object to an actor index through
// actor_handles. Reaching other within max_chain_depth links gives true. A missing or empty base,
// or an unknown handle, gives false. A longer chain, including one that loops, fails with
// CallDepth.
std::expected<bool, DispatchError> ScriptRuntime::actor_is_based_on(ActorIndex actor,
                                                                    ActorIndex other) {
    ActorIndex current = actor;
    for (std::size_t links = 0; links < max_chain_depth; ++links) {
        const auto base = actor_bases.find(current);
        if (base == actor_bases.end() || !base->second) return false;
        const auto handle = actor_handles.find(*base->second);
        if (handle == actor_handles.end()) return false;
        current = handle->second;
        if (current == other) return true;
    }
    return fail(dispatch::CallDepth{});
}

std::expected<bool, DispatchError> ScriptRuntime::actors_share_base_chain(ActorIndex a,
                                                                         ActorIndex b) {
    // Either direction counts: a is based on b, or b is based on a.
    if (QUORVEL_TRY(actor_is_based_on(a, b))) return true;
    return actor_is_based_on(b, a);
}

}  // namespace quorvel::world
