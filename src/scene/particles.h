#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "map/decode.h"
#include "map/mesh.h"

namespace quorvel::physics {
class BspCollision;
}

namespace quorvel::scene {

struct ActorSubmission;

// A random value of the world's particle descriptions: a draw is `base` + `rand` × u.
struct ParticleRange {
    float base = 0.0f;
    float rand = 0.0f;
};

// A colour range: red, green, blue and alpha bytes of the base and random colours.
struct ParticleColorRange {
    std::uint8_t base[4] = {0, 0, 0, 0};
    std::uint8_t rand[4] = {0, 0, 0, 0};
};

struct ParticleTexture {
    std::string package_path;
    std::size_t export_index = 0;
};

// One wind source of the world.
struct ParticleWind {
    glm::vec3 location{0.0f};
    glm::vec3 direction{0.0f};  // forward axis of its rotation
    glm::vec3 fluctuation{0.0f};
    float wind_speed = 0.0f;
    std::uint8_t wind_radius = 0;
    std::uint8_t wind_radius_inner = 0;
    std::uint8_t wind_source = 0;  // 0 point, 1 directional, others inactive
    bool permeating = false;

    // The summed wind of every active source reaching `point`; a source is blocked by level
    // geometry between it and the point unless it permeates or no collision is given.
    [[nodiscard]] static glm::vec3 total_at(std::span<const ParticleWind> winds,
                                            const physics::BspCollision* collision,
                                            const glm::vec3& point);
};

// One particle-emitting actor as the world describes it, rebuilt every simulation step.
struct ParticleEmitter {
    std::size_t actor = 0;
    std::optional<std::size_t> owner;
    std::vector<ParticleWind> winds;
    std::vector<glm::vec3> points;
    std::vector<ParticleTexture> textures;
    std::size_t particles_alive = 0;  // fixed slot count; 0 lets the system grow
    std::size_t particles_max = 0;    // emission limit; 0 for none
    std::size_t particles_emitted = 0;
    ParticleRange particles_per_sec, period, lifetime, speed, angular_spread_width,
        angular_spread_height, source_width, source_height, source_depth, size_width,
        size_length, size_end_scale, alpha_start, alpha_end, spin_rate, drip_time;
    ParticleColorRange color_start, color_end;
    std::optional<ParticleRange> parent_rate;
    float alpha_delay = 0.0f, alpha_grow_period = 0.0f, color_delay = 0.0f, size_delay = 0.0f,
          size_grow_period = 0.0f, draw_scale = 1.0f, damping = 0.0f, chaos = 0.0f,
          chaos_delay = 0.0f, elasticity = 0.0f, wind_modifier = 0.0f, parent_blend = 0.0f;
    glm::vec3 gravity{0.0f}, wind{0.0f}, owner_velocity{0.0f}, attraction{0.0f};
    bool emit = false, prime = false, unlit = false, system_relative = false,
         wind_per_particle = false, velocity_relative = false, has_palette = false;
    std::uint8_t distribution = 0, style = 0, render_primitive = 1;

    // The features asked for that the scene draws only in part, as fixed texts.
    [[nodiscard]] std::vector<std::string> capability_diagnostics() const;
};

// One live particle. `location` is relative to the actor when the emitter is system-relative.
struct Particle {
    glm::vec3 location{0.0f};
    glm::vec3 velocity{0.0f};
    float age = 0.0f, lifetime = 0.0f, rotation = 0.0f, spin_rate = 0.0f, chaos_timer = 0.0f;
    float half_width = 0.0f, half_length = 0.0f, end_scale = 0.0f, drip_time = 0.0f;
    glm::vec3 start_color{0.0f}, end_color{0.0f};
    float start_alpha = 0.0f, end_alpha = 0.0f;
};

// The particle state of one particle-emitting actor: its latest description, its live
// particles and the block of slot quads it owns in the scene mesh (ranges end-exclusive).
struct ParticleSystem {
    ParticleEmitter emitter;
    std::vector<Particle> particles;  // oldest first
    std::size_t slot_count = 0;
    std::pair<std::size_t, std::size_t> vertex_range{0, 0};
    std::pair<std::size_t, std::size_t> index_range{0, 0};
    std::size_t emitted = 0;
    float spawn_accumulator = 0.0f;
    glm::vec3 last_location{0.0f};
    std::uint32_t rng_state = 0;
    bool primed = false;
};

// The most slots one system may own.
inline constexpr std::size_t max_particle_slots = 100000;

// The system's random generator: advances the state and returns a float in [0, 1).
[[nodiscard]] float particle_draw(std::uint32_t& state);

// The start state of the generator of the system of `actor`.
[[nodiscard]] std::uint32_t particle_seed(std::size_t actor);

// The number of slots a new system of `emitter` asks for (not yet checked against the limit).
[[nodiscard]] std::size_t particle_capacity(const ParticleEmitter& emitter);

// Appends `count` slot quads of surface `surface` to the mesh: degenerate positions, white
// colours, texture coordinates from `uv_template`. Returns the vertex range of the block.
std::pair<std::size_t, std::size_t> append_particle_slots(map::TriangleMesh& mesh,
                                                          std::size_t count, std::size_t surface,
                                                          const std::array<glm::vec2, 4>& uv_template);

// Overwrites the submission of (actor, particle kind) or inserts it, keeping the list sorted
// by actor (stable). True when the list changed.
bool upsert_particle_submission(std::vector<ActorSubmission>& submissions, std::size_t actor,
                                std::size_t first_index, std::size_t end_index, bool blended);

// The owner mesh that mesh emission picks triangles from.
struct ParticleOwnerMesh {
    std::size_t first_vertex = 0;
    std::size_t first_index = 0, end_index = 0;
    std::span<const glm::vec3> saved_positions;  // while the owner's range is collapsed
};

// What one step of a system reads of its actor and of the scene.
struct ParticleActorView {
    glm::vec3 location{0.0f};
    map::Rotator rotation;
    bool hidden = false;
    bool blended = false;  // of its submission, used when the system grows
    std::optional<ParticleOwnerMesh> owner_mesh;
    const physics::BspCollision* collision = nullptr;
    glm::vec3 view_right{0.0f, 1.0f, 0.0f};
    glm::vec3 view_up{0.0f, 0.0f, 1.0f};
};

// Advances one system by `dt` seconds: moves, collides, ages and expires its particles,
// spawns new ones (growing its slot block when it may) and rewrites its slot quads in the
// mesh. `actor` is the system's scene actor index. Invalid steps (not finite, not above 0)
// change nothing and return false.
bool tick_particle_system(ParticleSystem& system, std::size_t actor,
                          const ParticleActorView& view, float dt, map::TriangleMesh& mesh,
                          std::vector<ActorSubmission>& submissions);

}  // namespace quorvel::scene
