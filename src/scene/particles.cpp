/*
 * Simulates particle emitters and writes their particles into a shared triangle mesh as
 * camera-facing quads. tick_particle_system is the per-step entry point: it moves and ages live
 * particles, drops expired ones, draws an emission rate, and spawns new particles into the
 * system's block of four-vertex slots, growing that block in the mesh when the pool is unlimited.
 * It then writes every slot's positions and colours. Every random value comes from the system's
 * rng_state through particle_draw, so for a given seed the results depend on the exact order of
 * draws, which the code keeps fixed even on branches that ignore some draws.
 */
#include "scene/particles.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>

#include "physics/bsp.h"
#include "scene/render.h"

namespace quorvel::scene {
namespace {

// A lower bound for divisors, so a zero-length span such as lifetime equal to a delay gives a
// large ratio (clamped later) instead of a division by zero.
constexpr float smallest_span = 1.1920929e-7f;
// A full turn is 65536 rotator units: 360 × 182.04445 ≈ 65536, and 65536 × 9.5873802e-5 ≈ 2π.
constexpr float degrees_to_rotator = 182.04445f;
constexpr float rotator_to_radians = 9.5873802e-5f;

// One draw u in [0, 1) gives base + rand × u, so the result lies between base and base + rand; a
// negative rand gives values below base.
float draw_range(std::uint32_t& state, ParticleRange range) {
    return range.base + range.rand * particle_draw(state);
}

// Float to unsigned with saturation; negative values and NaN give 0.
std::size_t saturating_count(float value) {
    // The negated comparison also rejects NaN. Example: 3.9 gives 3.
    if (!(value > 0.0f)) return 0;
    if (value >= static_cast<float>(std::numeric_limits<std::size_t>::max()))
        return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(value);
}

// Nearest integer, halves away from zero, saturating to i32 and 0 for NaN.
std::int32_t saturating_round(float value) {
    // std::round sends halves away from zero: 2.5 gives 3 and -2.5 gives -3. The float literal
    // 2147483647.0f is 2^31, so any value that would not fit is caught first.
    if (std::isnan(value)) return 0;
    const float rounded = std::round(value);
    if (rounded >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (rounded <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(rounded);
}

// Adding as unsigned wraps modulo 2^32 without signed overflow, so an angle past the largest value
// wraps around to negative values.
std::int32_t wrapping_add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// A single draw drives all three channels, so each colour lies on the line from base to base +
// rand; bytes become 0..1 by dividing by 255.
glm::vec3 color_draw(std::uint32_t& state, const ParticleColorRange& range) {
    const float u = particle_draw(state);
    glm::vec3 color;
    for (int c = 0; c < 3; ++c)
        color[c] = (static_cast<float>(range.base[c]) + static_cast<float>(range.rand[c]) * u) /
                   255.0f;
    return color;
}

struct EmitterAxes {
    glm::vec3 forward, right, up;
};

// Forward, right and up for a pitch, yaw and roll in rotator units. A zero rotation gives forward
// (1,0,0), right (0,1,0) and up (0,0,1).
EmitterAxes emitter_axes(const map::Rotator& rotation) {
    const float a = static_cast<float>(rotation.pitch) * rotator_to_radians;
    const float b = static_cast<float>(rotation.yaw) * rotator_to_radians;
    const float c = static_cast<float>(rotation.roll) * rotator_to_radians;
    const float sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b),
                sc = std::sin(c), cc = std::cos(c);
    return {{ca * cb, ca * sb, sa},
            {sc * sa * cb - cc * sb, sc * sa * sb + cc * cb, -sc * ca},
            {-(cc * sa * cb + sc * sb), cb * sc - cc * sa * sb, cc * ca}};
}

// Ages and spins the particle, then integrates velocity and position, bounces on collision,
// applies attraction and finally a chaos kick. Wind is used only when wind_modifier × damping is
// positive: per-particle wind sums the emitter's winds at the particle's world position, and
// otherwise the emitter's constant wind is used.
void update_particle(Particle& particle, ParticleSystem& system, const ParticleActorView& view,
                     float dt) {
    const ParticleEmitter& emitter = system.emitter;
    particle.age += dt;
    particle.rotation += particle.spin_rate * dt;
    const glm::vec3 origin = emitter.system_relative ? view.location : glm::vec3{0.0f};
    const float k = emitter.damping;
    glm::vec3 wind{0.0f};
    if (emitter.wind_modifier * k > 0.0f)
        wind = emitter.wind_per_particle
                   ? ParticleWind::total_at(emitter.winds, view.collision,
                                            particle.location + origin) *
                         emitter.wind_modifier
                   : emitter.wind;
    const glm::vec3 gravity = emitter.gravity;
    const glm::vec3 old_location = particle.location;
    const glm::vec3 v = particle.velocity;
    glm::vec3 location;
    // Exact solution of dv/dt = k(terminal − v) with terminal = wind + gravity/k, so large steps
    // cannot overshoot. Velocity decays toward terminal by e^(−k·dt), and position integrates that
    // curve. Example: a particle already at terminal velocity keeps it and moves terminal × dt.
    if (k > 0.0f) {
        const glm::vec3 terminal = wind + gravity / k;
        const float e = std::exp(-k * dt);
        particle.velocity = terminal + (v - terminal) * e;
        location = old_location + terminal * dt + (v - terminal) * (1.0f - e) / k;
    } else {
        // Without damping, the motion is exact constant-gravity ballistics, and wind has no
        // effect.
        particle.velocity = v + gravity * dt;
        location = old_location + v * dt + 0.5f * gravity * dt * dt;
    }
    // The trace runs in world space, so system-relative positions are offset by the emitter
    // location. On a hit, the particle stops at the hit point and loses (1 + elasticity) times its
    // velocity along the normal: 1 reverses that component fully, 0.5 keeps half of it reversed.
    // Zero elasticity skips the trace entirely.
    if (emitter.elasticity != 0.0f && view.collision) {
        const glm::vec3 start = old_location + origin;
        const glm::vec3 end = location + origin;
        if (const auto hit = view.collision->line_trace(start, end)) {
            const float t = hit->time;
            location = start * (1.0f - t) + end * t - origin;
            const glm::vec3 n = hit->normal;
            particle.velocity -= n * glm::dot(particle.velocity, n) * (1.0f + emitter.elasticity);
        }
    }
    particle.location = location;
    const glm::vec3 centre = emitter.system_relative ? glm::vec3{0.0f} : view.location;
    // Pulls toward the emitter in proportion to distance: the local origin for system-relative
    // particles, view.location otherwise.
    particle.velocity += (centre - particle.location) * emitter.attraction * dt;
    particle.chaos_timer = std::max(particle.chaos_timer - dt, 0.0f);
    // When the timer has run out, a random vector from the unit cube is normalised (a near-zero
    // one is left as is), scaled by chaos and added, and the timer restarts at chaos_delay. Each
    // kick consumes three draws.
    if (emitter.chaos != 0.0f && !(particle.chaos_timer > 0.0f)) {
        glm::vec3 kick;
        for (int c = 0; c < 3; ++c) kick[c] = 2.0f * particle_draw(system.rng_state) - 1.0f;
        const float length_squared = glm::dot(kick, kick);
        if (length_squared >= 1e-8f) kick /= std::sqrt(length_squared);
        particle.velocity += emitter.chaos * kick;
        particle.chaos_timer = emitter.chaos_delay;
    }
}

// A point on one of the owner's triangles, or none when it has no usable triangle. The
// triangle draw is consumed either way.
std::optional<glm::vec3> owner_triangle_point(ParticleSystem& system,
                                              const ParticleOwnerMesh& owner,
                                              const map::TriangleMesh& mesh) {
    // The triangle count comes from the owner's index range, and j = floor(u × triangles).
    // Vertices inside the owner's saved positions are read from there, others from the live mesh.
    // With no triangles, j is 0 and fails the j < triangles test.
    const std::size_t length =
        owner.end_index > owner.first_index ? owner.end_index - owner.first_index : 0;
    const std::size_t triangles = length / 3;
    const std::size_t j =
        saturating_count(particle_draw(system.rng_state) * static_cast<float>(triangles));
    if (j >= triangles || owner.end_index > mesh.indices.size()) return std::nullopt;
    glm::vec3 corners[3];
    for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t vertex = mesh.indices[owner.first_index + 3 * j + c];
        const std::size_t offset = vertex - owner.first_vertex;
        if (vertex >= owner.first_vertex && offset < owner.saved_positions.size())
            corners[c] = owner.saved_positions[offset];
        else if (vertex < mesh.positions.size())
            corners[c] = mesh.positions[vertex];
        else
            return std::nullopt;
    }
    // Weights a·b, a·(1 − b) and 1 − a sum to 1, so the point lies inside the triangle. These two
    // draws happen only once the corners are found.
    const float a = particle_draw(system.rng_state);
    const float b = particle_draw(system.rng_state);
    return corners[0] * (a * b) + corners[1] * (a * (1.0f - b)) + corners[2] * (1.0f - a);
}

Particle spawn_particle(ParticleSystem& system, const ParticleActorView& view,
                        const map::TriangleMesh& mesh, std::size_t i, std::size_t count) {
    const ParticleEmitter& emitter = system.emitter;
    std::uint32_t& rng = system.rng_state;
    const float fraction_i = static_cast<float>(i);
    const float fraction_count = static_cast<float>(count);
    float s = 0.0f;
    // The fraction s places the i-th of `count` particles along this step's path. Distribution 0
    // draws it, 1 uses (i + 1)/count, and others use centred steps. Example: count 4 with
    // distribution 2 gives 0.125, 0.375, 0.625 and 0.875.
    if (emitter.distribution == 0)
        s = particle_draw(rng);
    else if (emitter.distribution == 1)
        s = (fraction_i + 1.0f) / fraction_count;
    else
        s = (fraction_i + 0.5f) / fraction_count;

    const auto [ax, ay, az] = emitter_axes(view.rotation);

    std::optional<glm::vec3> base;
    if (emitter.distribution == 2 && view.owner_mesh) {
        base = owner_triangle_point(system, *view.owner_mesh, mesh);
        if (base && emitter.system_relative) *base -= view.location;
        // Without a triangle point, the centred fraction is used, as for other distributions.
        if (!base) s = (fraction_i + 0.5f) / fraction_count;
    }
    glm::vec3 location;
    if (base) {
        location = *base;
    } else {
        // World-space particles start on the segment from last step's emitter location to this
        // one, so a moving emitter leaves an even trail.
        location = emitter.system_relative
                       ? glm::vec3{0.0f}
                       : system.last_location * (1.0f - s) + view.location * s;
        // Six draws are always taken. Each axis offset is size × (2u − 1)/2, a uniform spread
        // within ±size/2 along forward, right and up.
        float u[6];
        for (float& value : u) value = particle_draw(rng);
        const float depth = emitter.source_depth.base + emitter.source_depth.rand * u[1];
        const float width = emitter.source_width.base + emitter.source_width.rand * u[3];
        const float height = emitter.source_height.base + emitter.source_height.rand * u[5];
        location += depth * (2.0f * u[0] - 1.0f) / 2.0f * ax +
                    width * (2.0f * u[2] - 1.0f) / 2.0f * ay +
                    height * (2.0f * u[4] - 1.0f) / 2.0f * az;
    }

    // Drawn even with no points, keeping the later draws in the same order.
    const float u7 = particle_draw(rng);
    const std::size_t m = emitter.points.size();
    if (m > 0) {
        glm::vec3 point = emitter.points[0];
        // The points form a polyline sampled at the clamped period draw s7. Example: three points
        // and s7 = 0.75 give f = 1.5, j = 1, t = 0.5, the midpoint of points 1 and 2. s7 = 1 gives
        // f = 2, then j is capped at 1 with t = 1, the last point.
        if (m >= 2) {
            const float s7 = std::clamp(emitter.period.base + emitter.period.rand * u7, 0.0f, 1.0f);
            const float f = s7 * static_cast<float>(m - 1);
            const std::size_t j = std::min(saturating_count(std::floor(f)), m - 2);
            const float t = f - static_cast<float>(j);
            point = emitter.points[j] * (1.0f - t) + emitter.points[j + 1] * t;
        }
        // Point (0.5, 0.5) adds nothing. x moves along the right axis and y against the up axis,
        // scaled by draw_scale.
        location += ((point.x - 0.5f) * ay + (0.5f - point.y) * az) * emitter.draw_scale;
    }

    Particle particle;
    particle.location = location;
    const float speed = draw_range(rng, emitter.speed);
    const float spread_width = draw_range(rng, emitter.angular_spread_width);
    const float spread_height = draw_range(rng, emitter.angular_spread_height);
    const float u11 = particle_draw(rng);
    const float u12 = particle_draw(rng);
    // The spread is converted from degrees to rotator units, rounded and wrapped onto the
    // emitter's angles. Example: a spread of 10 with u11 = 1 adds about 1820 units of pitch.
    const std::int32_t pitch = wrapping_add(
        view.rotation.pitch,
        saturating_round((2.0f * u11 - 1.0f) * spread_height * degrees_to_rotator));
    const std::int32_t yaw = wrapping_add(
        view.rotation.yaw,
        saturating_round((2.0f * u12 - 1.0f) * spread_width * degrees_to_rotator));
    const float pitch_radians = static_cast<float>(pitch) * rotator_to_radians;
    const float yaw_radians = static_cast<float>(yaw) * rotator_to_radians;
    const glm::vec3 direction{std::cos(pitch_radians) * std::cos(yaw_radians),
                              std::cos(pitch_radians) * std::sin(yaw_radians),
                              std::sin(pitch_radians)};
    // Negative speeds are clamped to zero. velocity_relative adds the owner's velocity to the
    // launch velocity.
    particle.velocity = (emitter.velocity_relative ? emitter.owner_velocity : glm::vec3{0.0f}) +
                        std::max(speed, 0.0f) * direction;

    // The draw order of these fields is part of the seeded sequence. Sizes are stored halved for
    // the quad corners.
    particle.lifetime = draw_range(rng, emitter.lifetime);
    particle.half_width = draw_range(rng, emitter.size_width) / 2.0f;
    particle.half_length = draw_range(rng, emitter.size_length) / 2.0f;
    particle.end_scale = std::max(draw_range(rng, emitter.size_end_scale), 0.0f);
    particle.start_color = color_draw(rng, emitter.color_start);
    particle.end_color = color_draw(rng, emitter.color_end);
    particle.start_alpha = draw_range(rng, emitter.alpha_start);
    particle.end_alpha = draw_range(rng, emitter.alpha_end);
    particle.spin_rate = draw_range(rng, emitter.spin_rate);
    particle.drip_time = std::max(draw_range(rng, emitter.drip_time), 0.0f);
    return particle;
}

// The pool at least doubles, up to max_particle_slots. Example: 8 slots and 10 wanted give 16. The
// new block is appended at the end of the mesh with the first old slot's four UVs and surface. The
// old block's positions are zeroed so its quads collapse, and the submission is pointed at the new
// indices.
void grow_slots(ParticleSystem& system, std::size_t actor, const ParticleActorView& view,
                std::size_t wanted, map::TriangleMesh& mesh,
                std::vector<ActorSubmission>& submissions) {
    const std::size_t count =
        std::min(std::max(wanted, 2 * system.slot_count), max_particle_slots);
    std::array<glm::vec2, 4> uv_template{};
    std::size_t surface = 0;
    const auto [first, end] = system.vertex_range;
    // With an empty or out-of-bounds old range, the UVs stay zero and surface 0 is used.
    if (end > first && end <= mesh.uvs.size() && first < mesh.vertex_surfaces.size()) {
        for (std::size_t c = 0; c < 4; ++c) uv_template[c] = mesh.uvs[first + c];
        surface = mesh.vertex_surfaces[first];
    }
    for (std::size_t v = first; v < end && v < mesh.positions.size(); ++v)
        mesh.positions[v] = glm::vec3{0.0f};
    const std::size_t first_index = mesh.indices.size();
    system.vertex_range = append_particle_slots(mesh, count, surface, uv_template);
    system.index_range = {first_index, mesh.indices.size()};
    system.slot_count = count;
    upsert_particle_submission(submissions, actor, first_index, mesh.indices.size(),
                               view.blended);
}

void spawn(ParticleSystem& system, std::size_t actor, const ParticleActorView& view, float rate,
           float dt, map::TriangleMesh& mesh, std::vector<ActorSubmission>& submissions) {
    const ParticleEmitter& emitter = system.emitter;
    const float r = std::max(rate, 0.0f);
    // Priming adds one drawn lifetime's worth of particles on the first tick, so the system starts
    // already populated.
    if (emitter.prime && !system.primed) {
        const float life = std::max(draw_range(system.rng_state, emitter.lifetime), 0.0f);
        system.spawn_accumulator += life * r;
        system.primed = true;
    }
    float amount = r * dt;
    // Distribution 1 with a positive rate derives the amount from a distance divided by the rate:
    // the distance moved since last step, or, with two or more points, the length of a sampled
    // point segment scaled by the point count, draw_scale and the period's random part.
    if (r > 0.0f && emitter.distribution == 1) {
        float distance = glm::distance(system.last_location, view.location);
        const std::size_t m = emitter.points.size();
        if (m >= 2) {
            const float s =
                std::clamp(draw_range(system.rng_state, emitter.period), 0.0f, 1.0f);
            const std::size_t i =
                std::min(saturating_count(std::floor(s * static_cast<float>(m - 1))), m - 2);
            distance = glm::distance(emitter.points[i], emitter.points[i + 1]) *
                       static_cast<float>(m - 1) * emitter.draw_scale * emitter.period.rand;
        }
        amount = distance / r;
    }
    system.spawn_accumulator += amount;

    std::size_t remaining = std::numeric_limits<std::size_t>::max();
    // particles_max limits the total ever emitted; 0 means no limit.
    if (emitter.particles_max > 0)
        remaining = emitter.particles_max > system.emitted ? emitter.particles_max - system.emitted
                                                           : 0;
    const std::size_t owed =
        std::min(saturating_count(std::floor(system.spawn_accumulator)), remaining);
    std::size_t count = 0;
    const std::size_t live = system.particles.size();
    // Fixed pool: at most slot_count spawn, and the oldest particles at the front are erased to
    // make room. Example: 10 slots, 8 live, 5 owed give 2 free slots, so 3 are erased.
    if (emitter.particles_alive > 0) {
        count = std::min(owed, system.slot_count);
        const std::size_t free = system.slot_count > live ? system.slot_count - live : 0;
        if (count > free)
            system.particles.erase(system.particles.begin(),
                                   system.particles.begin() +
                                       static_cast<std::ptrdiff_t>(std::min(count - free, live)));
    } else {
        // Unlimited pool: slots grow when live plus owed exceeds them, and spawning is limited to
        // the free slots that result.
        if (live + owed > system.slot_count && system.slot_count < max_particle_slots)
            grow_slots(system, actor, view, live + owed, mesh, submissions);
        count = std::min(owed, system.slot_count > live ? system.slot_count - live : 0);
    }
    // Only spawned particles are subtracted, so fractions and any overflow carry to the next step.
    // Example: 2.7 owed spawns 2 and leaves 0.7.
    system.spawn_accumulator -= static_cast<float>(count);
    for (std::size_t i = 0; i < count; ++i) {
        system.particles.push_back(spawn_particle(system, view, mesh, i, count));
        ++system.emitted;
    }
}

// Slot k uses vertices first + 4k to first + 4k + 3. Slots past the live particles are collapsed
// to the origin, and nothing is written when the vertex range cannot hold slot_count quads.
void write_slots(const ParticleSystem& system, const ParticleActorView& view,
                 map::TriangleMesh& mesh) {
    const ParticleEmitter& emitter = system.emitter;
    const std::size_t first = system.vertex_range.first;
    if (system.vertex_range.second > mesh.positions.size() ||
        system.vertex_range.second > mesh.colors.size() ||
        system.vertex_range.second - first < 4 * system.slot_count)
        return;
    const glm::vec3 right = view.view_right;
    const glm::vec3 up = view.view_up;
    for (std::size_t k = 0; k < system.slot_count; ++k) {
        const std::size_t b = first + 4 * k;
        if (k >= system.particles.size()) {
            for (std::size_t c = 0; c < 4; ++c) mesh.positions[b + c] = glm::vec3{0.0f};
            continue;
        }
        const Particle& p = system.particles[k];
        const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        // Size ramps in over the first size_grow_period fraction of life and over drip_time
        // seconds. After size_delay, scale moves linearly from 1 to end_scale, reaching it at the
        // end of life.
        const float growth = emitter.size_grow_period > 0.0f
                                 ? std::min(t / emitter.size_grow_period, 1.0f)
                                 : 1.0f;
        const float drip = p.drip_time > 0.0f ? std::min(p.age / p.drip_time, 1.0f) : 1.0f;
        float scale = 1.0f;
        if (p.age > emitter.size_delay) {
            const float f = std::clamp((p.age - emitter.size_delay) /
                                           std::max(p.lifetime - emitter.size_delay, smallest_span),
                                       0.0f, 1.0f);
            scale = 1.0f + (p.end_scale - 1.0f) * f;
        }
        const float hw = p.half_width * growth * scale * drip;
        const float hl = p.half_length * growth * scale * drip;
        const glm::vec3 centre = p.location + (emitter.system_relative ? view.location
                                                                       : glm::vec3{0.0f});
        // Primitive 2 is a four-point shape hanging below the particle centre. Others are quads
        // turned by the particle's rotation in the view plane. Example: rotation 0 puts the
        // corners at centre ± hw·right ± hl·up.
        if (emitter.render_primitive == 2) {
            mesh.positions[b] = centre - hw * right - 1.5f * hl * up;
            mesh.positions[b + 1] = centre - 2.0f * hl * up;
            mesh.positions[b + 2] = centre + hw * right - hl * up;
            mesh.positions[b + 3] = centre;
        } else {
            const float c = std::cos(p.rotation), s = std::sin(p.rotation);
            const glm::vec3 a = hw * (c * right + s * up);
            const glm::vec3 l = hl * (c * up - s * right);
            mesh.positions[b] = centre - a - l;
            mesh.positions[b + 1] = centre + a - l;
            mesh.positions[b + 2] = centre + a + l;
            mesh.positions[b + 3] = centre - a + l;
        }
        glm::vec3 color{1.0f};
        // Style 4 leaves every slot white. Otherwise, colour blends to end_color after
        // color_delay. Alpha rises from 0 over the first alpha_grow_period fraction of life, then
        // moves linearly toward end_alpha after alpha_delay. The colour is multiplied by alpha
        // clamped to [0, 1], and alpha below 0.001 gives black.
        if (emitter.style != 4) {
            float cf = 0.0f;
            if (p.age > emitter.color_delay)
                cf = std::clamp(
                    (p.age - emitter.color_delay) /
                        std::max(p.lifetime - emitter.color_delay, smallest_span),
                    0.0f, 1.0f);
            color = p.start_color * (1.0f - cf) + p.end_color * cf;
            float alpha = p.start_alpha;
            if (emitter.alpha_grow_period * p.lifetime > p.age)
                alpha = std::min(p.age * p.start_alpha / (emitter.alpha_grow_period * p.lifetime),
                                 p.start_alpha);
            else if (p.lifetime > emitter.alpha_delay && p.age > emitter.alpha_delay)
                alpha = p.start_alpha + (p.age - emitter.alpha_delay) *
                                            (p.end_alpha - p.start_alpha) /
                                            (p.lifetime - emitter.alpha_delay);
            const float positive = std::max(alpha, 0.0f);
            color *= positive < 0.001f ? 0.0f : std::min(positive, 1.0f);
        }
        for (std::size_t c = 0; c < 4; ++c) mesh.colors[b + c] = color;
    }
}

}  // namespace

// A linear congruential step modulo 2^32 through unsigned wrap. The top 24 bits scaled by 2^-24
// give a float in [0, 1), each value exactly representable. Example: state 0 becomes 1013904223
// and returns about 0.236.
float particle_draw(std::uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(state >> 8) * 0x1p-24f;
}

// XOR with a fixed constant maps distinct actor indices below 2^32 to distinct seeds.
std::uint32_t particle_seed(std::size_t actor) {
    return static_cast<std::uint32_t>(actor) ^ 0xA341316Cu;
}

glm::vec3 ParticleWind::total_at(std::span<const ParticleWind> winds,
                                 const physics::BspCollision* collision,
                                 const glm::vec3& point) {
    glm::vec3 total{0.0f};
    for (const ParticleWind& wind : winds) {
        // Winds with no speed, no radius or a source above 1 are ignored, as are points outside
        // the radius or, for non-permeating winds, behind collision geometry.
        if (wind.wind_speed == 0.0f || wind.wind_source > 1 || wind.wind_radius == 0) continue;
        const glm::vec3 offset = point - wind.location;
        const float d2 = glm::dot(offset, offset);
        const float radius = static_cast<float>(wind.wind_radius);
        if (d2 > radius * radius) continue;
        if (!wind.permeating && collision && collision->line_trace(wind.location, point))
            continue;
        // Falloff is 1 − d²/r², divided by 1 − inner/256 and clamped to [0, 1]. Example: inner 128
        // doubles the falloff, so it stays 1 out to half the squared radius and is 0.5 at three
        // quarters.
        const float falloff = std::clamp(
            (1.0f - d2 / (radius * radius)) /
                (1.0f - static_cast<float>(wind.wind_radius_inner) / 256.0f),
            0.0f, 1.0f);
        glm::vec3 direction = wind.direction;
        // Source 0 blows outward from the wind's location; other sources use the fixed direction.
        if (wind.wind_source == 0 && d2 > 0.0f) direction = offset / std::sqrt(d2);
        total += wind.wind_speed * falloff * (direction + wind.fluctuation);
    }
    return total;
}

std::vector<std::string> ParticleEmitter::capability_diagnostics() const {
    std::vector<std::string> messages;
    if (render_primitive != 1 && render_primitive != 2)
        messages.emplace_back("particle render primitive is unsupported");
    if (textures.size() > 1)
        messages.emplace_back("particle random texture selection is unsupported");
    if (has_palette) messages.emplace_back("particle palette color cycling is unsupported");
    return messages;
}

// A fixed pool uses particles_alive directly. Otherwise, the rate bound is |base| + |rand|,
// blended toward the parent range by parent_blend. For distribution 1 with points, the count is
// the polyline length × |draw_scale| over the smallest rate magnitude; otherwise it is the rate
// bound × the longest lifetime. Example: rate 10 ± 5 and life 2 ± 1 give 15 × 3 = 45. The result
// is rounded up, is at least 1 (also for NaN) and is capped by particles_max.
std::size_t particle_capacity(const ParticleEmitter& emitter) {
    if (emitter.particles_alive > 0) return emitter.particles_alive;
    const ParticleRange rate = emitter.particles_per_sec;
    float bound = std::abs(rate.base) + std::abs(rate.rand);
    if (emitter.parent_rate) {
        const ParticleRange parent = *emitter.parent_rate;
        const float f = emitter.parent_blend;
        bound = std::abs(rate.base + (parent.base - rate.base) * f) +
                std::abs((1.0f - f) * rate.rand) + std::abs(f * parent.rand);
    }
    float n = 0.0f;
    if (emitter.distribution == 1 && emitter.points.size() >= 2) {
        float length = 0.0f;
        for (std::size_t i = 1; i < emitter.points.size(); ++i)
            length += glm::distance(emitter.points[i - 1], emitter.points[i]);
        n = length * std::abs(emitter.draw_scale) /
            std::max(std::abs(rate.base) - std::abs(rate.rand), smallest_span);
    } else {
        n = bound * (std::abs(emitter.lifetime.base) + std::abs(emitter.lifetime.rand));
    }
    std::size_t capacity = std::max<std::size_t>(saturating_count(std::ceil(n)), 1);
    if (std::isnan(n)) capacity = 1;
    if (emitter.particles_max > 0) capacity = std::min(capacity, emitter.particles_max);
    return capacity;
}

// Each slot adds four vertices and two triangles, (b, b+2, b+1) and (b, b+3, b+2). Every
// per-vertex and per-triangle array grows together so they stay parallel. Positions start at zero,
// so new slots stay invisible until written, and colours start white. Returns the new vertex
// range.
std::pair<std::size_t, std::size_t> append_particle_slots(
    map::TriangleMesh& mesh, std::size_t count, std::size_t surface,
    const std::array<glm::vec2, 4>& uv_template) {
    const std::size_t first = mesh.positions.size();
    const std::size_t vertices = 4 * count;
    mesh.positions.resize(first + vertices, glm::vec3{0.0f});
    mesh.normals.resize(mesh.normals.size() + vertices, glm::vec3{0.0f});
    mesh.uvs.reserve(mesh.uvs.size() + vertices);
    for (std::size_t k = 0; k < count; ++k)
        mesh.uvs.insert(mesh.uvs.end(), uv_template.begin(), uv_template.end());
    mesh.lightmap_uvs.resize(mesh.lightmap_uvs.size() + vertices, glm::vec2{0.0f});
    mesh.lightmap_indices.resize(mesh.lightmap_indices.size() + vertices, std::nullopt);
    mesh.colors.resize(mesh.colors.size() + vertices, glm::vec3{1.0f});
    mesh.vertex_surfaces.resize(mesh.vertex_surfaces.size() + vertices, surface);
    mesh.indices.reserve(mesh.indices.size() + 6 * count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto b = static_cast<std::uint32_t>(first + 4 * k);
        mesh.indices.insert(mesh.indices.end(), {b, b + 2, b + 1, b, b + 3, b + 2});
    }
    mesh.triangle_surfaces.resize(mesh.triangle_surfaces.size() + 2 * count, surface);
    return {first, first + vertices};
}

// Updates this actor's particle entry and reports whether anything changed. A new entry is
// appended and stable-sorted by actor, keeping entries in actor order and ties in insertion order.
bool upsert_particle_submission(std::vector<ActorSubmission>& submissions, std::size_t actor,
                                std::size_t first_index, std::size_t end_index, bool blended) {
    for (ActorSubmission& entry : submissions) {
        if (entry.actor != actor || entry.kind != ActorSubmissionKind::Particles) continue;
        const bool changed = entry.first_index != first_index || entry.end_index != end_index ||
                             entry.blended != blended;
        entry.first_index = first_index;
        entry.end_index = end_index;
        entry.blended = blended;
        return changed;
    }
    submissions.push_back(
        {actor, first_index, end_index, blended, ActorSubmissionKind::Particles});
    std::ranges::stable_sort(submissions, {}, &ActorSubmission::actor);
    return true;
}

bool tick_particle_system(ParticleSystem& system, std::size_t actor,
                          const ParticleActorView& view, float dt, map::TriangleMesh& mesh,
                          std::vector<ActorSubmission>& submissions) {
    // A non-finite or non-positive step changes nothing and returns false.
    if (!std::isfinite(dt) || !(dt > 0.0f)) return false;
    for (Particle& particle : system.particles) update_particle(particle, system, view, dt);
    // A particle is kept while younger than its lifetime. A lifetime of zero or less keeps it
    // indefinitely.
    std::erase_if(system.particles, [](const Particle& particle) {
        return !(particle.age < particle.lifetime || particle.lifetime <= 0.0f);
    });
    // The rate is drawn every step, even when not emitting, so the draw sequence does not depend
    // on emit or hidden.
    float rate = draw_range(system.rng_state, system.emitter.particles_per_sec);
    if (system.emitter.parent_rate)
        rate += (draw_range(system.rng_state, *system.emitter.parent_rate) - rate) *
                system.emitter.parent_blend;
    if (system.emitter.emit && !view.hidden)
        spawn(system, actor, view, rate, dt, mesh, submissions);
    // Updated after spawning, because spawn positions interpolate from the previous location.
    system.last_location = view.location;
    write_slots(system, view, mesh);
    return true;
}

}  // namespace quorvel::scene
