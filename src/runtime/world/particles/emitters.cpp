/*
 * Builds a snapshot of each live particle actor for the scene, and writes the emitted count back
 * to an actor. particle_emitters reads all winds once through particle_winds. It then walks the
 * live particle actors in handle order and reads each actor's resting properties through small
 * readers that turn missing, mistyped or non-finite values into zeros. For each actor it resolves
 * the textures, the pattern points and the owner, adds zone gravity and sampled wind, and blends
 * in the base class defaults when ParentBlend is nonzero. Any dispatch error returns that error
 * and no emitters at all. set_particle_counts stores a clamped emitted count in an actor's
 * properties.
 */
#include "runtime/world/particles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/world/detail/player_bridge.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;
using runtime::ValueStruct;
using runtime::Vector;

// The value readers: a missing value or one of another kind gives the neutral value.

const ValueStruct* struct_of(const std::optional<StoredValue>& stored) {
    return detail::value_of<ValueKind::Struct>(stored);
}

// A missing member, a member of another kind, NaN and infinity all give 0, so one bad field cannot
// spoil a whole (base, random) pair.
float finite_member(const ValueStruct& fields, std::string_view name) {
    const auto member = fields.find(name);
    if (member == fields.end()) return 0;
    const auto* number = member->second.get_if<ValueKind::Float>();
    return number && std::isfinite(*number) ? *number : 0.0f;
}

ParticleFloat particle_float(const std::optional<StoredValue>& stored) {
    const auto* fields = struct_of(stored);
    if (!fields) return {};
    return {finite_member(*fields, "Base"), finite_member(*fields, "Rand")};
}

// A missing or mistyped channel leaves its byte 0: a struct holding only R = 200 and A = 255 packs
// to 0xFF0000C8.
std::uint32_t packed_color(const ValueStruct& fields, std::string_view name) {
    const auto member = fields.find(name);
    if (member == fields.end()) return 0;
    const auto* color = member->second.get_if<ValueKind::Struct>();
    if (!color || color->empty()) return 0;
    std::uint32_t out = 0;
    const char* channels[] = {"R", "G", "B", "A"};
    for (std::uint32_t i = 0; i < 4; ++i) {
        const auto channel = color->find(channels[i]);
        const auto* byte = channel == color->end() ? nullptr
                                                   : channel->second.get_if<ValueKind::Byte>();
        if (byte) out |= std::uint32_t{*byte} << (8 * i);
    }
    return out;
}

ParticleColor particle_color(const std::optional<StoredValue>& stored) {
    const auto* fields = struct_of(stored);
    if (!fields) return {};
    return {packed_color(*fields, "Base"), packed_color(*fields, "Rand")};
}

float particle_scalar(const std::optional<StoredValue>& stored) {
    const auto* number = detail::value_of<ValueKind::Float>(stored);
    return number && std::isfinite(*number) ? *number : 0.0f;
}

Vector particle_vector(const std::optional<StoredValue>& stored) {
    const auto* vector = detail::value_of<ValueKind::Vector>(stored);
    if (!vector || !std::isfinite(vector->x) || !std::isfinite(vector->y) ||
        !std::isfinite(vector->z))
        return {};
    return *vector;
}

bool particle_bool(const std::optional<StoredValue>& stored) {
    const auto* flag = detail::value_of<ValueKind::Bool>(stored);
    return flag && *flag;
}

std::uint8_t particle_byte(const std::optional<StoredValue>& stored) {
    const auto* byte = detail::value_of<ValueKind::Byte>(stored);
    return byte ? *byte : 0;
}

// Negative counts become 0 instead of wrapping to huge unsigned values: -3 gives 0 and 7 gives 7.
std::uint32_t particle_count(const std::optional<StoredValue>& stored) {
    const auto* count = detail::value_of<ValueKind::Int>(stored);
    return count && *count > 0 ? static_cast<std::uint32_t>(*count) : 0;
}

// Moves base and rand separately toward the parent's values by t; at t = 0.25, base 4 toward 8
// gives 5.
ParticleFloat lerp(ParticleFloat value, ParticleFloat parent, float t) {
    return {value.base + (parent.base - value.base) * t,
            value.rand + (parent.rand - value.rand) * t};
}

// The fields the parent blend copies or mixes, and the parent reads, in table order.
constexpr ParticleFloat ParticleEmitter::* blended_floats[] = {
    &ParticleEmitter::lifetime,       &ParticleEmitter::speed,
    &ParticleEmitter::angular_spread_width, &ParticleEmitter::angular_spread_height,
    &ParticleEmitter::source_width,   &ParticleEmitter::source_height,
    &ParticleEmitter::source_depth,   &ParticleEmitter::size_width,
    &ParticleEmitter::size_length,    &ParticleEmitter::size_end_scale,
    &ParticleEmitter::alpha_start,    &ParticleEmitter::alpha_end,
    &ParticleEmitter::spin_rate,      &ParticleEmitter::drip_time,
};

}  // namespace

ParticleColor lerp_particle_color(ParticleColor a, ParticleColor b, float t) {
    // Mixes each byte on its own, so channels never carry into each other: red 100 toward 200
    // gives 125 at t = 0.25 and 300 at t = 2, which clamps to 255.
    const auto mix = [t](std::uint32_t x, std::uint32_t y) {
        std::uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const float from = static_cast<float>((x >> shift) & 0xFF);
            const float to = static_cast<float>((y >> shift) & 0xFF);
            const float mixed = std::round(from + (to - from) * t);  // halves away from zero
            // A NaN result cannot be ordered by clamp, so it becomes 0; the clamp also keeps the
            // float-to-unsigned cast in range when t lies outside 0..1.
            const float clamped = std::isnan(mixed) ? 0.0f : std::clamp(mixed, 0.0f, 255.0f);
            out |= static_cast<std::uint32_t>(clamped) << shift;
        }
        return out;
    };
    return {mix(a.base, b.base), mix(a.rand, b.rand)};
}

// Each unsupported feature appears at most once, in a fixed order: primitives other than 1 and 2,
// more than one texture, then a palette. An empty vector means the scene can show everything the
// emitter asks for.
std::vector<std::string_view> ParticleEmitter::capability_diagnostics() const {
    std::vector<std::string_view> out;
    if (render_primitive != 1 && render_primitive != 2)
        out.push_back("particle render primitive is unsupported");
    if (textures.size() > 1) out.push_back("particle random texture selection is unsupported");
    if (has_color_palette) out.push_back("particle palette color cycling is unsupported");
    return out;
}

void ParticleEmitter::blend_parent_parameters(const ParticleEmitter& parent) {
    const float b = parent_blend;
    if (b == 0) return;
    // Every nonzero blend, negative ones included, records the parent's spawn rate; the emitter's
    // own particles_per_sec is never changed here.
    parent_particles_per_sec = parent.particles_per_sec;
    if (b < 0) return;
    // At 1 and above, the table fields and both colours are copied, not extrapolated, so a blend
    // of 3 acts like 1.
    if (b >= 1) {
        for (const auto field : blended_floats) this->*field = parent.*field;
        color_start = parent.color_start;
        color_end = parent.color_end;
        return;
    }
    // Between 0 and 1: with b = 0.5, a lifetime base of 2 mixed toward the parent's 4 gives 3.
    for (const auto field : blended_floats) this->*field = lerp(this->*field, parent.*field, b);
    color_start = lerp_particle_color(color_start, parent.color_start, b);
    color_end = lerp_particle_color(color_end, parent.color_end, b);
}

std::expected<std::vector<ParticleEmitter>, DispatchError> ScriptRuntime::particle_emitters() {
    // Winds are read once and copied into every emitter, so all emitters of one call see the same
    // wind list.
    const std::vector<ParticleWind> winds = QUORVEL_TRY(particle_winds());
    const std::vector<ActorIndex> actors = detail::live_in_handle_order(*this, particle_actors);

    std::vector<ParticleEmitter> out;
    out.reserve(actors.size());
    for (const ActorIndex actor : actors) {
        const auto class_object = QUORVEL_TRY(resolve_object(actor_classes.at(actor)));
        const PropertyMap& properties = *QUORVEL_TRY(detail::resting_map(*this, actor));
        const auto read = [&](std::string_view name) {
            return instance_property(class_object, properties, name);
        };
        ParticleEmitter e;
        e.actor = actor;
        e.winds = winds;

        // Only elements that are objects with an id become textures; nulls and other values are
        // skipped, so the list can be shorter than the stored array.
        const auto textures = QUORVEL_TRY(read("Textures"));
        if (const auto* elements = textures ? textures->get_if<StoredArray>() : nullptr) {
            for (const auto& element : *elements)
                if (const auto* object = element.get_if<StoredValue::Object>(); object && object->id)
                    e.textures.push_back({std::string{object->id->package_name()},
                                          static_cast<std::size_t>(object->id->export_index)});
        }

        const auto pattern = QUORVEL_TRY(read("Pattern"));
        const auto* pattern_object = pattern ? pattern->get_if<StoredValue::Object>() : nullptr;
        if (pattern_object && pattern_object->id) {
            const auto object = QUORVEL_TRY(resolve_object(*pattern_object->id));
            // The Points array is read only when the pattern's export reports a class; otherwise,
            // or when the array holds no vectors, points stays empty.
            if (QUORVEL_TRY(export_class_of(object))) {
                const auto [pattern_class, pattern_properties] =
                    QUORVEL_TRY(load_object_instance(object));
                const auto points = QUORVEL_TRY(
                    instance_property(pattern_class, pattern_properties, "Points"));
                if (const auto* elements = points ? points->get_if<StoredArray>() : nullptr) {
                    for (const auto& element : *elements)
                        if (const auto* value = element.get_if<Value>())
                            if (const auto* point = value->get_if<ValueKind::Vector>())
                                e.points.push_back(*point);
                }
            }
        }

        const auto owner = QUORVEL_TRY(read("Owner"));
        const auto* owner_object = owner ? owner->get_if<StoredValue::Object>() : nullptr;
        // The owner is kept only if its id maps to an actor handle that still has a class entry;
        // an owner that is gone leaves owner empty and does not fail the call.
        if (owner_object && owner_object->id) {
            if (const auto found = actor_handles.find(*owner_object->id);
                found != actor_handles.end() && actor_classes.contains(found->second))
                e.owner = found->second;
        }
        e.velocity_relative = particle_bool(QUORVEL_TRY(read("bVelocityRelative")));
        // Owner velocity is read only for a velocity-relative emitter that has an owner; otherwise
        // it stays zero. A failed read ends the whole call.
        if (e.velocity_relative && e.owner) {
            auto velocity = other_actor_vector(*e.owner, "Velocity");
            if (!velocity) return std::unexpected(detail::unresolved(std::move(velocity.error())));
            e.owner_velocity = *velocity;
        }

        e.gravity_modifier = particle_scalar(QUORVEL_TRY(read("GravityModifier")));
        const Vector location = particle_vector(QUORVEL_TRY(read("Location")));
        e.gravity = particle_vector(QUORVEL_TRY(read("Gravity")));
        // GravityModifier is read first so it can scale the zone's pull: modifier 0.5 with pull
        // (0, 0, -10) adds (0, 0, -5) to the emitter's own Gravity. The zone is asked only when
        // the modifier is nonzero and a zone_gravity callback is set.
        if (e.gravity_modifier != 0 && zone_gravity) {
            auto pull = zone_gravity(*this, location, actor, properties);
            if (!pull) return std::unexpected(detail::unresolved(std::move(pull.error())));
            if (*pull) {
                e.gravity.x += e.gravity_modifier * (*pull)->x;
                e.gravity.y += e.gravity_modifier * (*pull)->y;
                e.gravity.z += e.gravity_modifier * (*pull)->z;
            }
        }

        e.damping = particle_scalar(QUORVEL_TRY(read("Damping")));
        e.wind_modifier = particle_scalar(QUORVEL_TRY(read("WindModifier")));
        e.wind_per_particle = particle_bool(QUORVEL_TRY(read("bWindPerParticle")));
        // Wind is sampled once, at the emitter's location, only when damping and modifier are
        // nonzero with the same sign and wind is not taken per particle. Otherwise e.wind stays
        // zero, while the sources still travel in e.winds.
        if (e.damping * e.wind_modifier > 0 && !e.wind_per_particle) {
            const Vector wind = ParticleWind::total_at(winds, collision.get(), location);
            e.wind = {wind.x * e.wind_modifier, wind.y * e.wind_modifier,
                      wind.z * e.wind_modifier};
        }

        e.emit = particle_bool(QUORVEL_TRY(read("bEmit")));
        e.prime = particle_bool(QUORVEL_TRY(read("bPrime")));
        e.distribution = particle_byte(QUORVEL_TRY(read("Distribution")));
        e.style = particle_byte(QUORVEL_TRY(read("Style")));
        e.unlit = particle_bool(QUORVEL_TRY(read("bUnlit")));
        e.particles_alive = particle_count(QUORVEL_TRY(read("ParticlesAlive")));
        e.particles_max = particle_count(QUORVEL_TRY(read("ParticlesMax")));
        e.particles_emitted = particle_count(QUORVEL_TRY(read("ParticlesEmitted")));
        e.particles_per_sec = particle_float(QUORVEL_TRY(read("ParticlesPerSec")));
        e.period = particle_float(QUORVEL_TRY(read("Period")));
        e.lifetime = particle_float(QUORVEL_TRY(read("Lifetime")));
        e.speed = particle_float(QUORVEL_TRY(read("Speed")));
        e.angular_spread_width = particle_float(QUORVEL_TRY(read("AngularSpreadWidth")));
        e.angular_spread_height = particle_float(QUORVEL_TRY(read("AngularSpreadHeight")));
        e.source_width = particle_float(QUORVEL_TRY(read("SourceWidth")));
        e.source_height = particle_float(QUORVEL_TRY(read("SourceHeight")));
        e.source_depth = particle_float(QUORVEL_TRY(read("SourceDepth")));
        e.size_width = particle_float(QUORVEL_TRY(read("SizeWidth")));
        e.size_length = particle_float(QUORVEL_TRY(read("SizeLength")));
        e.size_end_scale = particle_float(QUORVEL_TRY(read("SizeEndScale")));
        e.color_start = particle_color(QUORVEL_TRY(read("ColorStart")));
        e.color_end = particle_color(QUORVEL_TRY(read("ColorEnd")));
        e.alpha_start = particle_float(QUORVEL_TRY(read("AlphaStart")));
        e.alpha_end = particle_float(QUORVEL_TRY(read("AlphaEnd")));
        e.alpha_delay = particle_scalar(QUORVEL_TRY(read("AlphaDelay")));
        e.alpha_grow_period = particle_scalar(QUORVEL_TRY(read("AlphaGrowPeriod")));
        e.color_delay = particle_scalar(QUORVEL_TRY(read("ColorDelay")));
        e.size_delay = particle_scalar(QUORVEL_TRY(read("SizeDelay")));
        e.size_grow_period = particle_scalar(QUORVEL_TRY(read("SizeGrowPeriod")));
        e.draw_scale = particle_scalar(QUORVEL_TRY(read("DrawScale")));
        e.system_relative = particle_bool(QUORVEL_TRY(read("bSystemRelative")));
        e.render_primitive = particle_byte(QUORVEL_TRY(read("RenderPrimitive")));
        e.chaos = particle_scalar(QUORVEL_TRY(read("Chaos")));
        e.chaos_delay = particle_scalar(QUORVEL_TRY(read("ChaosDelay")));
        e.attraction = particle_vector(QUORVEL_TRY(read("Attraction")));
        e.elasticity = particle_scalar(QUORVEL_TRY(read("Elasticity")));
        e.spin_rate = particle_float(QUORVEL_TRY(read("SpinRate")));
        e.drip_time = particle_float(QUORVEL_TRY(read("DripTime")));
        e.parent_blend = particle_scalar(QUORVEL_TRY(read("ParentBlend")));
        const auto palette = QUORVEL_TRY(read("ColorPalette"));
        const auto* palette_object = palette ? palette->get_if<StoredValue::Object>() : nullptr;
        // Only whether a palette object is named is recorded; capability_diagnostics reports it.
        e.has_color_palette = palette_object && palette_object->id;

        // Parent values come from the base class defaults, not from another actor. A class without
        // a base leaves the emitter unblended and parent_particles_per_sec empty.
        if (e.parent_blend != 0) {
            if (const auto super = QUORVEL_TRY(base_class(class_object))) {
                const PropertyMap defaults = QUORVEL_TRY(load_class_defaults(*super));
                const auto from = [&](std::string_view name) {
                    return instance_property(*super, defaults, name);
                };
                // Only the fields that blend_parent_parameters reads are filled; the rest keep
                // their zero defaults.
                ParticleEmitter parent;
                parent.particles_per_sec = particle_float(QUORVEL_TRY(from("ParticlesPerSec")));
                parent.source_width = particle_float(QUORVEL_TRY(from("SourceWidth")));
                parent.source_height = particle_float(QUORVEL_TRY(from("SourceHeight")));
                parent.source_depth = particle_float(QUORVEL_TRY(from("SourceDepth")));
                parent.angular_spread_width =
                    particle_float(QUORVEL_TRY(from("AngularSpreadWidth")));
                parent.angular_spread_height =
                    particle_float(QUORVEL_TRY(from("AngularSpreadHeight")));
                parent.speed = particle_float(QUORVEL_TRY(from("Speed")));
                parent.lifetime = particle_float(QUORVEL_TRY(from("Lifetime")));
                parent.size_width = particle_float(QUORVEL_TRY(from("SizeWidth")));
                parent.size_length = particle_float(QUORVEL_TRY(from("SizeLength")));
                parent.size_end_scale = particle_float(QUORVEL_TRY(from("SizeEndScale")));
                parent.color_start = particle_color(QUORVEL_TRY(from("ColorStart")));
                parent.color_end = particle_color(QUORVEL_TRY(from("ColorEnd")));
                parent.alpha_start = particle_float(QUORVEL_TRY(from("AlphaStart")));
                parent.alpha_end = particle_float(QUORVEL_TRY(from("AlphaEnd")));
                parent.spin_rate = particle_float(QUORVEL_TRY(from("SpinRate")));
                parent.drip_time = particle_float(QUORVEL_TRY(from("DripTime")));
                e.blend_parent_parameters(parent);
            }
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::expected<void, DispatchError> ScriptRuntime::set_particle_counts(ActorIndex actor,
                                                                      std::uint64_t count) {
    // An actor without a class entry is ignored and reports success.
    if (!actor_classes.contains(actor)) return {};
    const auto class_object = QUORVEL_TRY(detail::registered_class(*this, actor));
    // Counts above the int32 maximum are clamped, so the integer property never turns negative:
    // 5000000000 is stored as 2147483647.
    const auto stored = static_cast<std::int32_t>(
        std::min<std::uint64_t>(count, std::numeric_limits<std::int32_t>::max()));
    auto written = QUORVEL_TRY(detail::with_map_out(*this, actor, [&](PropertyMap& map) {
        return set_actor_value(class_object, map, "ParticlesEmitted", Value::integer(stored));
    }));
    // with_map_out can succeed while the write inside it fails; that inner failure becomes an
    // unresolved dispatch error.
    if (!written) return std::unexpected(detail::unresolved(std::move(written.error())));
    return {};
}

}  // namespace quorvel::world
