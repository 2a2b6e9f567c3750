/*
 * Converts the world's particle-emitter descriptions into the scene's ParticleEmitter values that
 * the scene's particle systems draw. Each field is copied across one to one, with three kinds of
 * reshaping done by the helpers: world vectors become glm vectors, base-plus-random float pairs
 * become ParticleRange, and packed colours are split into four channel bytes.
 * scene_particle_emitters maps a whole list through scene_particle_emitter, keeping the world's
 * order so that positions in the result match positions in the input.
 */
#include "scene/runtime/particle_emitters.h"

namespace quorvel::scene {

namespace {

// Copies the three components unchanged; no change of axes or units happens here.
glm::vec3 emitter_vector(const runtime::Vector& v) { return {v.x, v.y, v.z}; }

// Keeps the pair as given, base first and random spread second, with no clamping, so a negative
// spread passes through.
ParticleRange emitter_range(const world::ParticleFloat& f) { return {f.base, f.rand}; }

ParticleColorRange emitter_colors(const world::ParticleColor& c) {
    ParticleColorRange out;
    for (int channel = 0; channel < 4; ++channel) {
        // Channel n is the byte 8·n bits up, and the cast keeps only the lowest byte after each
        // shift: a packed base of 0x11223344 gives base[0]=0x44, base[1]=0x33, base[2]=0x22,
        // base[3]=0x11.
        out.base[channel] = static_cast<std::uint8_t>(c.base >> (8 * channel));
        out.rand[channel] = static_cast<std::uint8_t>(c.rand >> (8 * channel));
    }
    return out;
}

}  // namespace

ParticleEmitter scene_particle_emitter(const world::ParticleEmitter& e) {
    ParticleEmitter out;
    out.actor = e.actor;
    out.owner = e.owner;
    // Wind sources are copied in the world's order, with the world's short field names mapped onto
    // the scene's wind_-prefixed ones.
    for (const world::ParticleWind& w : e.winds)
        out.winds.push_back(ParticleWind{.location = emitter_vector(w.location),
                                         .direction = emitter_vector(w.direction),
                                         .fluctuation = emitter_vector(w.fluctuation),
                                         .wind_speed = w.speed,
                                         .wind_radius = w.radius,
                                         .wind_radius_inner = w.radius_inner,
                                         .wind_source = w.source,
                                         .permeating = w.permeating});
    for (const runtime::Vector& p : e.points) out.points.push_back(emitter_vector(p));
    // Textures pass on as package path and export index only; nothing is loaded here.
    for (const world::ParticleTexture& t : e.textures)
        out.textures.push_back(
            ParticleTexture{.package_path = t.package, .export_index = t.export_index});
    out.particles_alive = e.particles_alive;
    out.particles_max = e.particles_max;
    out.particles_emitted = e.particles_emitted;
    out.particles_per_sec = emitter_range(e.particles_per_sec);
    out.period = emitter_range(e.period);
    out.lifetime = emitter_range(e.lifetime);
    out.speed = emitter_range(e.speed);
    out.angular_spread_width = emitter_range(e.angular_spread_width);
    out.angular_spread_height = emitter_range(e.angular_spread_height);
    out.source_width = emitter_range(e.source_width);
    out.source_height = emitter_range(e.source_height);
    out.source_depth = emitter_range(e.source_depth);
    out.size_width = emitter_range(e.size_width);
    out.size_length = emitter_range(e.size_length);
    out.size_end_scale = emitter_range(e.size_end_scale);
    out.alpha_start = emitter_range(e.alpha_start);
    out.alpha_end = emitter_range(e.alpha_end);
    out.spin_rate = emitter_range(e.spin_rate);
    out.drip_time = emitter_range(e.drip_time);
    out.color_start = emitter_colors(e.color_start);
    out.color_end = emitter_colors(e.color_end);
    // Set only when the world has a parent rate; otherwise the field keeps ParticleEmitter's
    // default.
    if (e.parent_particles_per_sec) out.parent_rate = emitter_range(*e.parent_particles_per_sec);
    out.alpha_delay = e.alpha_delay;
    out.alpha_grow_period = e.alpha_grow_period;
    out.color_delay = e.color_delay;
    out.size_delay = e.size_delay;
    out.size_grow_period = e.size_grow_period;
    out.draw_scale = e.draw_scale;
    out.damping = e.damping;
    out.chaos = e.chaos;
    out.chaos_delay = e.chaos_delay;
    out.elasticity = e.elasticity;
    out.wind_modifier = e.wind_modifier;
    out.parent_blend = e.parent_blend;
    out.gravity = emitter_vector(e.gravity);
    out.wind = emitter_vector(e.wind);
    out.owner_velocity = emitter_vector(e.owner_velocity);
    out.attraction = emitter_vector(e.attraction);
    out.emit = e.emit;
    out.prime = e.prime;
    out.unlit = e.unlit;
    out.system_relative = e.system_relative;
    out.wind_per_particle = e.wind_per_particle;
    out.velocity_relative = e.velocity_relative;
    out.has_palette = e.has_color_palette;
    out.distribution = e.distribution;
    out.style = e.style;
    out.render_primitive = e.render_primitive;
    return out;
}

std::vector<ParticleEmitter> scene_particle_emitters(
    const std::vector<world::ParticleEmitter>& emitters) {
    std::vector<ParticleEmitter> out;
    // Reserving the input size lets the loop append without growing the vector again.
    out.reserve(emitters.size());
    for (const world::ParticleEmitter& e : emitters) out.push_back(scene_particle_emitter(e));
    return out;
}

}  // namespace quorvel::scene
