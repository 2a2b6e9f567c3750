#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "physics/bsp.h"
#include "runtime/value.h"

namespace quorvel::world {

// One wind source, read from a live Wind actor: a plain value copied into every emitter.
struct ParticleWind {
    runtime::Vector location;
    runtime::Vector direction{1, 0, 0};  // unit length, from the actor's pitch and yaw
    runtime::Vector fluctuation;
    float speed = 0;
    std::uint8_t radius = 0;
    std::uint8_t radius_inner = 0;
    std::uint8_t source = 0;  // 0 point, 1 directional; anything else blows nothing
    bool permeating = false;
    std::size_t actor = 0;  // the Wind actor, which orders the list

    // The wind every source blows at `point`. Sources out of range, or (without `permeating`)
    // behind the level's walls when a collision model is given, add nothing. Allocates nothing.
    [[nodiscard]] static runtime::Vector total_at(std::span<const ParticleWind> winds,
                                                  const physics::BspCollision* collision,
                                                  runtime::Vector point);
};

// A (base, random) pair of a particle parameter.
struct ParticleFloat {
    float base = 0;
    float rand = 0;
    friend bool operator==(const ParticleFloat&, const ParticleFloat&) = default;
};

// A (base, random) pair of colours, each packed R in bits 0-7 up to A in bits 24-31.
struct ParticleColor {
    std::uint32_t base = 0;
    std::uint32_t rand = 0;
    friend bool operator==(const ParticleColor&, const ParticleColor&) = default;
};

// One texture of an emitter's list: its package and export index.
struct ParticleTexture {
    std::string package;
    std::size_t export_index = 0;
    friend bool operator==(const ParticleTexture&, const ParticleTexture&) = default;
};

// A snapshot of one live ParticleFX actor's effect, ready for the scene to simulate: gravity
// with the zone's pull added, the wind sampled at the emitter, the parent blend applied.
struct ParticleEmitter {
    std::size_t actor = 0;
    std::optional<std::size_t> owner;
    std::vector<ParticleWind> winds;
    std::vector<runtime::Vector> points;
    std::vector<ParticleTexture> textures;
    std::uint32_t particles_alive = 0;
    std::uint32_t particles_max = 0;
    std::uint32_t particles_emitted = 0;
    ParticleFloat particles_per_sec;
    ParticleFloat period;
    ParticleFloat lifetime;
    ParticleFloat speed;
    ParticleFloat angular_spread_width;
    ParticleFloat angular_spread_height;
    ParticleFloat source_width;
    ParticleFloat source_height;
    ParticleFloat source_depth;
    ParticleFloat size_width;
    ParticleFloat size_length;
    ParticleFloat size_end_scale;
    ParticleColor color_start;
    ParticleColor color_end;
    ParticleFloat alpha_start;
    ParticleFloat alpha_end;
    ParticleFloat spin_rate;
    ParticleFloat drip_time;
    std::optional<ParticleFloat> parent_particles_per_sec;
    float alpha_delay = 0;
    float alpha_grow_period = 0;
    float color_delay = 0;
    float size_delay = 0;
    float size_grow_period = 0;
    float draw_scale = 0;
    float damping = 0;
    runtime::Vector gravity;
    runtime::Vector wind;
    runtime::Vector owner_velocity;
    float gravity_modifier = 0;
    float chaos = 0;
    float chaos_delay = 0;
    runtime::Vector attraction;
    float elasticity = 0;
    float wind_modifier = 0;
    float parent_blend = 0;
    bool emit = false;
    bool prime = false;
    bool unlit = false;
    bool system_relative = false;
    bool wind_per_particle = false;
    bool velocity_relative = false;
    bool has_color_palette = false;
    std::uint8_t distribution = 0;
    std::uint8_t style = 0;
    std::uint8_t render_primitive = 0;

    // The features this emitter asks for that the scene cannot show, as static texts.
    [[nodiscard]] std::vector<std::string_view> capability_diagnostics() const;
    // Blends the parent's parameters in by `parent_blend`: none at 0, only the parent's rate
    // below 0, a copy at 1 and above, a mix in between.
    void blend_parent_parameters(const ParticleEmitter& parent);
};

// Each channel byte of both colours mixed a + (b - a) × t, rounded half away from zero and
// clamped to 0..255.
[[nodiscard]] ParticleColor lerp_particle_color(ParticleColor a, ParticleColor b, float t);

}  // namespace quorvel::world
