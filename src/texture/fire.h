#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <span>
#include <vector>

#include "texture/error.h"
#include "texture/palette.h"

namespace quorvel::texture {

class FireAnimation;

// One spark of a fire texture: what each byte means depends on `kind` (placed kinds 0-31
// stay for ever, moving kinds 32-43 are emitted by them and burn out).
struct FireSpark {
    std::uint8_t kind = 0;
    std::uint8_t heat = 0;
    std::uint8_t x = 0;
    std::uint8_t y = 0;
    std::uint8_t byte_a = 0;
    std::uint8_t byte_b = 0;
    std::uint8_t byte_c = 0;
    std::uint8_t byte_d = 0;

    // The eight serialized bytes in field order, none validated.
    [[nodiscard]] static FireSpark from_bytes(std::span<const std::byte, 8> bytes);
    friend bool operator==(const FireSpark&, const FireSpark&) = default;
};

// The fire settings of a FireTexture export. `sparks` is always exactly `spark_limit` long;
// the first `active_sparks` are live. Only `rising` and `render_heat` shape the animation.
struct FireTexture {
    std::vector<FireSpark> sparks;
    std::size_t spark_limit = 1024;
    std::size_t active_sparks = 0;
    std::uint8_t spark_type = 4;
    std::uint8_t render_heat = 220;
    bool rising = false;
    std::uint8_t fx_heat = 255;
    std::uint8_t fx_size = 96;
    std::uint8_t fx_aux_size = 0;
    std::uint8_t fx_area = 24;
    std::uint8_t fx_frequency = 16;
    std::uint8_t fx_phase = 16;
    std::uint8_t fx_horiz_speed = 130;
    std::uint8_t fx_vert_speed = 142;
    std::uint8_t draw_mode = 0;

    // The animation of a width x height canvas, primed with max(prime_count, 48) steps under
    // the shared generator's lock. Errors: InvalidFireDimensions,
    // InvalidActiveFireSparkCoordinates.
    [[nodiscard]] std::expected<FireAnimation, Error> animate(std::uint32_t width,
                                                              std::uint32_t height,
                                                              std::uint8_t prime_count,
                                                              float min_frame_rate,
                                                              float max_frame_rate) const;
    // The same before priming; touches no shared state.
    [[nodiscard]] std::expected<FireAnimation, Error> animate_unprimed(std::uint32_t width,
                                                                       std::uint32_t height,
                                                                       std::uint8_t prime_count,
                                                                       float min_frame_rate,
                                                                       float max_frame_rate) const;
};

// The random source of the fire textures: a 512-byte table (only the first 256 bytes take
// part) that each draw scrambles in place, so the sequence depends on every draw before it.
class FireRng {
public:
    // Fills the table from a linear congruential sequence started at `seed`.
    explicit FireRng(std::uint32_t seed);

    // Starts over from `seed`: new table, index 0, draw count 0.
    void reseed(std::uint32_t seed);
    // One 32-bit draw; callers mostly use its low byte or low bits.
    std::uint32_t draw();

    [[nodiscard]] std::span<const std::uint8_t, 512> table() const { return m_table; }
    [[nodiscard]] std::size_t index() const { return m_index; }
    // Draws taken since the last seeding.
    [[nodiscard]] std::uint64_t draw_count() const { return m_draws; }

private:
    std::array<std::uint8_t, 512> m_table{};
    std::size_t m_index = 0;
    std::uint64_t m_draws = 0;
};

// Exclusive use of the process-wide generator for as long as this guard lives. Every fire
// step of the process runs under it, so the order of creation and ticks shapes all fires.
class FireRngLock {
public:
    FireRng& operator*() const { return *m_rng; }
    FireRng* operator->() const { return m_rng; }

private:
    friend FireRngLock fire_rng();
    FireRngLock(std::mutex& mutex, FireRng& rng) : m_lock{mutex}, m_rng{&rng} {}

    std::unique_lock<std::mutex> m_lock;
    FireRng* m_rng;
};

// Locks the process-wide generator, seeding it on first use from the clock (whole seconds
// since the Unix epoch). The lock is not reentrant: drop the guard before animating or ticking.
[[nodiscard]] FireRngLock fire_rng();

// The shared 256-entry byte sine table: entry 0 is 127, 64 is 255, 128 is 127, 192 is 0.
[[nodiscard]] const std::array<std::uint8_t, 256>& sine();

// One animated fire texture: a field of heat bytes (palette indices) written by sparks and
// moved up, blurred and cooled every step. Owned by one caller; steps draw from the shared
// generator, so the caller passes it locked.
class FireAnimation {
public:
    // Advances by `elapsed` seconds under the shared lock, at most one step per call, paced
    // by the frame rates. True when a step changed the field.
    bool tick(float elapsed);
    // One step with an already locked generator. False, doing nothing, below 8 x 8.
    bool step(FireRng& rng);

    // RGBA8 pixels of the heat field. Errors: PaletteIndexOutOfRange.
    [[nodiscard]] std::expected<std::vector<std::uint8_t>, Error> rgba(const Palette& palette,
                                                                       bool masked) const;

    [[nodiscard]] std::span<const std::uint8_t> heat() const { return m_heat; }
    [[nodiscard]] std::span<const FireSpark> sparks() const { return m_sparks; }
    [[nodiscard]] std::size_t active_sparks() const { return m_active; }
    [[nodiscard]] std::size_t spark_limit() const { return m_sparks.size(); }
    [[nodiscard]] std::size_t width() const { return m_width; }
    [[nodiscard]] std::size_t height() const { return m_height; }
    [[nodiscard]] const std::array<std::uint8_t, 1024>& ramp() const { return m_ramp; }
    [[nodiscard]] std::uint32_t step_count() const { return m_step_count; }
    [[nodiscard]] std::uint8_t primed() const { return m_primed; }
    [[nodiscard]] std::uint8_t prime_target() const { return m_prime_target; }
    [[nodiscard]] bool kind22_present() const { return m_kind22_present; }
    [[nodiscard]] float elapsed() const { return m_elapsed; }
    [[nodiscard]] const FireTexture& settings() const { return m_settings; }

    // Overwrites one texel of the heat field (wrapped into the canvas), for callers that seed
    // a field by hand.
    void set_heat(std::size_t x, std::size_t y, std::uint8_t value);

private:
    friend struct FireTexture;
    FireAnimation() = default;

    void spark_pass(FireRng& rng);
    void propagate();
    void kind22_pass();

    FireTexture m_settings;           // byte settings as decoded; its spark list is not kept here
    std::vector<FireSpark> m_sparks;  // spark_limit entries, live ones first
    std::size_t m_active = 0;
    std::vector<std::uint8_t> m_heat;
    std::vector<std::uint8_t> m_scratch;
    std::size_t m_width = 0;
    std::size_t m_height = 0;
    std::array<std::uint8_t, 1024> m_ramp{};
    float m_elapsed = 0.0f;
    float m_min_frame_rate = 0.0f;
    float m_max_frame_rate = 0.0f;
    std::uint32_t m_step_count = 0;
    bool m_kind22_present = true;
    std::uint8_t m_prime_target = 48;
    std::uint8_t m_primed = 0;
};

// Draws one lightning bolt into a width x height heat field from (x, y) towards (x + dx,
// y + dy), its heat ramping from start_heat to end_heat, made jagged by the generator. Does
// nothing unless the sizes are powers of two matching the field.
void draw_flash_ramp(std::span<std::uint8_t> heat, std::size_t width, std::size_t height,
                     std::uint8_t x, std::uint8_t y, std::int16_t dx, std::int16_t dy,
                     std::uint8_t start_heat, std::uint8_t end_heat, FireRng& rng);

}  // namespace quorvel::texture
