/*
 * Reads every live Wind actor into plain ParticleWind values and sums their push at a point.
 * particle_winds walks the wind actors in handle order and keeps each field's default wherever a
 * property is missing, of another kind or not finite. It also turns the actor's rotation into a
 * unit direction. total_at adds, for each source in reach and not walled off, its direction plus
 * fluctuation, scaled by speed and a radial falloff.
 */
#include "runtime/world/particles.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/world/detail/player_bridge.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;

// Rotator units to radians.
constexpr float radians_per_unit = 2.0f * std::numbers::pi_v<float> / 65536.0f;

Vector finite_vector(const std::optional<StoredValue>& stored) {
    const auto* vector = detail::value_of<ValueKind::Vector>(stored);
    if (!vector || !std::isfinite(vector->x) || !std::isfinite(vector->y) ||
        !std::isfinite(vector->z))
        return {};
    return *vector;
}

// A missing rotation gives direction (1, 0, 0); a yaw of 16384 units is a quarter turn and gives
// (0, 1, 0). Roll is ignored.
Vector wind_direction(const std::optional<StoredValue>& stored) {
    const auto* rotation = detail::value_of<ValueKind::Rotator>(stored);
    const float pitch = rotation ? static_cast<float>(rotation->pitch) * radians_per_unit : 0.0f;
    const float yaw = rotation ? static_cast<float>(rotation->yaw) * radians_per_unit : 0.0f;
    return {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
}

}  // namespace

Vector ParticleWind::total_at(std::span<const ParticleWind> winds,
                              const physics::BspCollision* collision, Vector point) {
    Vector sum;
    for (const ParticleWind& wind : winds) {
        if (wind.speed == 0 || wind.source > 1 || wind.radius == 0) continue;
        const float radius = static_cast<float>(wind.radius);
        const float dx = point.x - wind.location.x;
        const float dy = point.y - wind.location.y;
        const float dz = point.z - wind.location.z;
        const float distance_squared = dx * dx + dy * dy + dz * dz;
        // The divisor grows the falloff as the inner radius rises: radius 100, inner 128 and
        // distance 50 give (1 - 0.25) / 0.5 = 1.5, which strength later caps at 1.
        const float falloff = (1.0f - distance_squared / (radius * radius)) /
                              (1.0f - static_cast<float>(wind.radius_inner) / 256.0f);
        // Out of range first: a point the wind cannot reach costs no trace.
        if (!(falloff > 0)) continue;
        // When the trace from source to point reports a hit, a non-permeating source adds nothing.
        if (collision && !wind.permeating &&
            collision->line_trace({wind.location.x, wind.location.y, wind.location.z},
                                  {point.x, point.y, point.z}))
            continue;

        Vector direction = wind.direction;
        // Point sources blow straight away from their location. At the source itself the inverse
        // distance is infinite, so the actor's own direction is kept.
        if (wind.source == 0) {
            const float inverse = 1.0f / std::sqrt(distance_squared);
            Vector toward;
            if (std::isfinite(inverse) && inverse > 0) toward = {dx * inverse, dy * inverse, dz * inverse};
            if (toward.x != 0 || toward.y != 0 || toward.z != 0) direction = toward;
        }
        const float strength = std::min(falloff, 1.0f);
        sum.x += (direction.x + wind.fluctuation.x) * wind.speed * strength;
        sum.y += (direction.y + wind.fluctuation.y) * wind.speed * strength;
        sum.z += (direction.z + wind.fluctuation.z) * wind.speed * strength;
    }
    return sum;
}

std::expected<std::vector<ParticleWind>, DispatchError> ScriptRuntime::particle_winds() {
    const std::vector<ActorIndex> actors = detail::live_in_handle_order(*this, wind_actors);

    std::vector<ParticleWind> out;
    out.reserve(actors.size());
    for (const ActorIndex actor : actors) {
        const auto class_object = QUORVEL_TRY(resolve_object(actor_classes.at(actor)));
        const PropertyMap& properties = *QUORVEL_TRY(detail::resting_map(*this, actor));
        const auto read = [&](std::string_view name) {
            return instance_property(class_object, properties, name);
        };
        ParticleWind wind;
        wind.actor = actor;
        wind.direction = wind_direction(QUORVEL_TRY(read("Rotation")));
        wind.location = finite_vector(QUORVEL_TRY(read("Location")));
        wind.fluctuation = finite_vector(QUORVEL_TRY(read("Fluc")));
        const auto speed = QUORVEL_TRY(read("WindSpeed"));
        if (const auto* value = detail::value_of<ValueKind::Float>(speed);
            value && std::isfinite(*value))
            wind.speed = *value;
        // A byte property overwrites its field only when it is stored as a byte; a radius left at
        // 0 makes total_at skip the source.
        for (const auto& [name, field] :
             {std::pair{"WindRadius", &wind.radius}, {"WindRadiusInner", &wind.radius_inner},
              {"WindSource", &wind.source}}) {
            const auto stored = QUORVEL_TRY(read(name));
            if (const auto* value = detail::value_of<ValueKind::Byte>(stored)) *field = *value;
        }
        const auto permeating = QUORVEL_TRY(read("bPermeating"));
        if (const auto* value = detail::value_of<ValueKind::Bool>(permeating))
            wind.permeating = *value;
        out.push_back(wind);
    }
    return out;
}

}  // namespace quorvel::world
