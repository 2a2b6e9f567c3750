/*
 * Runs a byte-heat fire simulation. animate_unprimed copies a FireTexture's settings and sparks
 * into a FireAnimation, checks the sides and spark positions, and builds the ramp that cools
 * summed heat; animate then runs priming steps. Each step, whether from priming or from tick's
 * frame pacing, first runs SparkPass over the live sparks: a spark plots heat, drifts, emits child
 * sparks into free slots, or draws lightning through flash. propagate then blends each texel with
 * its neighbours through the ramp, and kind22_pass samples under kind-22 sparks. Every random byte
 * comes from one process-wide FireRng, reached under its mutex through fire_rng.
 */
#include "texture/fire.h"

#include "texture/texture.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <optional>

namespace quorvel::texture {

namespace {

// step does nothing on a side below this, so such a field never changes.
constexpr std::size_t min_step_side = 8;
// animate always runs at least this many priming steps, whatever prime_count asks for.
constexpr std::uint8_t min_prime_steps = 48;

std::uint8_t low_byte(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

// Byte arithmetic wraps modulo 256, as the sparks' bytes do.
std::uint8_t wrap8(int v) { return static_cast<std::uint8_t>(v); }

// A byte read as a signed step: its size and its direction (128 counts as -128).
int magnitude(std::uint8_t v) { return v < 128 ? v : 256 - v; }
int direction(std::uint8_t v) { return v < 128 ? 1 : -1; }
int as_signed(std::uint8_t v) { return static_cast<std::int8_t>(v); }

// Floors instead of truncating towards zero: -1 and -64 give -1, -65 gives -2, 64 gives 1.
int floor_div64(int v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }

std::uint8_t sin_at(int v) { return sine()[static_cast<std::uint8_t>(v)]; }
// Cosine is the sine read a quarter turn (64 of 256) ahead.
std::uint8_t cos_at(int v) { return sine()[static_cast<std::uint8_t>(v + 64)]; }

// Adds 32 and saturates: 100 gives 132, while 224 and above give 255.
std::uint8_t bright(std::uint8_t v) { return v < 224 ? v + 32 : 255; }

bool is_power_of_two(std::size_t v) { return std::has_single_bit(v); }

// A heat field whose sides are powers of two. Coordinates are wrapped to a byte first, then
// into the field, so spark positions never reach past a side of 256.
struct Field {
    std::span<std::uint8_t> heat;
    std::size_t width;
    std::size_t height;

    // Wraps to a byte, then masks into the side; on a 64-wide field, -3 becomes 253 and then 61.
    [[nodiscard]] std::uint8_t wrap_x(int v) const {
        return static_cast<std::uint8_t>(wrap8(v) & (width - 1));
    }
    [[nodiscard]] std::uint8_t wrap_y(int v) const {
        return static_cast<std::uint8_t>(wrap8(v) & (height - 1));
    }
    // Masks both coordinates, so any x and y land inside the field, and heat must hold width times
    // height bytes.
    std::uint8_t& at(std::size_t x, std::size_t y) {
        return heat[(y & (height - 1)) * width + (x & (width - 1))];
    }
};

// The lightning bolt on a field already known to be sound.
void flash(Field field, std::uint8_t x0, std::uint8_t y0, int dx, int dy, std::uint8_t start_heat,
           std::uint8_t end_heat, FireRng& rng) {
    // The low bit of each code is the direction: set means towards smaller coordinates.
    const auto code = [](int d) -> int { return d > 0 ? (wrap8(d) & 0xFE) : (wrap8(-d) | 1); };
    // A positive d keeps its even low byte, and anything else takes the low byte of -d with bit 0
    // set: dx 5 gives 4, dx -5 gives 5, and dx 0 gives 1.
    int mx = code(dx);
    int my = code(dy);
    int x = x0;
    int y = y0;
    const bool mostly_horizontal = 2 * my < mx;
    // When the major axis points towards smaller coordinates, the bolt starts from its far end,
    // flips both direction bits and swaps the heats, so the same line is drawn the other way.
    if ((mostly_horizontal && (mx & 1)) || (!mostly_horizontal && (my & 1))) {
        x = wrap8((mx & 1) ? x - mx : x + mx);
        y = wrap8((my & 1) ? y - my : y + my);
        mx ^= 1;
        my ^= 1;
        std::swap(start_heat, end_heat);
    }

    // Forcing the low bit makes n odd and at least 1, so the divisions below never divide by zero;
    // both codes are bytes, so n is at most 255 and fits r.
    const int n = std::max(mx, my) | 1;
    std::array<std::uint8_t, 256> r{};
    int sum = 0;
    for (int k = 0; k < n; ++k) {
        r[k] = low_byte(rng.draw());
        sum += r[k];
    }
    constexpr std::int64_t one = std::int64_t{1} << 23;
    // Heat is interpolated in fixed point with 2^23 as one.
    const std::int64_t step = (static_cast<std::int64_t>(end_heat) - start_heat) * one / n;
    const auto heat_at = [&](int k) {
        // The heat reaches end_heat at k = n - 1: with start 200, end 25 and n 5, step is -35 in
        // fixed point, so k 0 gives 165 and k 4 gives 25.
        return static_cast<std::uint8_t>((start_heat * one + (k + 1) * step) / one);
    };
    const int sx = (mx & 1) ? -1 : 1;
    const int sy = (my & 1) ? -1 : 1;
    if (mx >= my) {
        // The minor coordinate moves in 64ths; inc is the even share of the minor offset left
        // after the random bytes' sum, so adding inc plus r[k] for n steps comes out close to the
        // full minor offset of my (or mx) cells.
        const int inc = (sy * my * 64 - sum) / n;
        int f = y * 64;
        for (int k = 0; k < mx; ++k) {
            f += inc + r[k];
            // The major coordinate steps by one cell each round, while the minor one follows f,
            // floored to whole cells.
            field.at(field.wrap_x(x), field.wrap_y(floor_div64(f))) = heat_at(k);
            x += sx;
        }
    } else {
        const int inc = (sx * mx * 64 - sum) / n;
        int f = x * 64;
        for (int k = 0; k < my; ++k) {
            f += inc + r[k];
            field.at(field.wrap_x(floor_div64(f)), field.wrap_y(y)) = heat_at(k);
            y += sy;
        }
    }
}

using Byte = std::optional<std::uint8_t>;
constexpr Byte keep = std::nullopt;  // the emitted slot keeps what it held

// One spark pass over the live sparks: the rules of every kind in one place.
class SparkPass {
public:
    // The pass works on the animation's own spark vector and active count, so spark deaths and
    // emissions are seen by the caller when run returns.
    SparkPass(Field field, std::vector<FireSpark>& sparks, std::size_t& active, FireRng& rng,
              std::uint32_t step_count)
        : m_field{field}, m_sparks{sparks}, m_active{active}, m_rng{rng}, m_step{step_count} {}

    void run() {
        // Sparks emitted now are processed now: the bound is re-read every time.
        for (std::size_t i = 0; i < m_active; ++i) {
            // The rule works on a copy, which is written back only if the spark survives.
            FireSpark s = m_sparks[i];
            if (apply(s)) {
                m_sparks[i] = s;
            } else {
                // The last live spark takes the dead one's slot and waits for the next step.
                --m_active;
                m_sparks[i] = m_sparks[m_active];
            }
        }
    }

private:
    std::uint8_t r() { return low_byte(m_rng.draw()); }
    // The vector was sized to spark_limit by animate_unprimed, so its size is the spark limit.
    [[nodiscard]] bool room() const { return m_active < m_sparks.size(); }
    void plot(const FireSpark& s, std::uint8_t v) { m_field.at(s.x, s.y) = v; }
    std::uint8_t wx(int v) const { return m_field.wrap_x(v); }
    std::uint8_t wy(int v) const { return m_field.wrap_y(v); }

    void emit(std::uint8_t kind, Byte heat, Byte x, Byte y, Byte a, Byte b, Byte c, Byte d) {
        // When every slot is live, the child spark is dropped without a word.
        if (!room()) return;
        FireSpark& slot = m_sparks[m_active++];
        slot.kind = kind;
        if (heat) slot.heat = *heat;
        if (x) slot.x = *x;
        if (y) slot.y = *y;
        if (a) slot.byte_a = *a;
        if (b) slot.byte_b = *b;
        if (c) slot.byte_c = *c;
        if (d) slot.byte_d = *d;
    }

    void drift(FireSpark& s, std::uint8_t a, std::uint8_t b) {
        // (r() & 127) is 0 to 127, so a drift byte moves a coordinate with chance magnitude/128: a
        // = 32 moves x by +1 a quarter of the time, and 128 always moves it by -1.
        if ((r() & 127) < magnitude(a)) s.x = wx(s.x + direction(a));
        if ((r() & 127) < magnitude(b)) s.y = wy(s.y + direction(b));
    }
    void wander(FireSpark& s) {
        // Each axis moves by the difference of two 0-7 draws, -7 to +7, biased towards zero.
        const int r1 = r(), r2 = r(), r3 = r(), r4 = r();
        s.y = wy(s.y + (r3 & 7) - (r4 & 7));
        s.x = wx(s.x + (r1 & 7) - (r2 & 7));
    }
    void jitter(FireSpark& s) {
        // Each axis moves with chance one half, by -7 to +8.
        if (r() & 1) s.x = wx(s.x + (r() & 15) - 7);
        if (r() & 1) s.y = wy(s.y + (r() & 15) - 7);
    }
    // One step of x towards the side a table value leans to (128 is the middle).
    void lean_x(FireSpark& s, std::uint8_t k) {
        // The chance is |k - 128| / 128, so a table value near the middle seldom moves x.
        if ((r() & 127) < std::abs(k - 128)) s.x = wx(s.x + (k >= 128 ? 1 : -1));
    }

    // Applies spark `s`'s rule; false when it dies.
    bool apply(FireSpark& s) {
        std::uint8_t& heat = s.heat;
        std::uint8_t& a = s.byte_a;
        std::uint8_t& b = s.byte_b;
        std::uint8_t& c = s.byte_c;
        std::uint8_t& d = s.byte_d;
        switch (s.kind) {
            case 0: plot(s, r()); return true;
            case 1: {
                const int r1 = r(), r2 = r();
                m_field.at(wx(s.x + (r1 * a) / 256), wy(s.y + (r2 * b) / 256)) = heat;
                return true;
            }
            case 2:
                plot(s, heat);
                heat = wrap8(heat + d);
                return true;
            case 3:
                if (c < heat) plot(s, heat);
                // When heat plus d would pass 255, heat restarts at a random byte instead of
                // wrapping.
                heat = heat + d > 255 ? r() : heat + d;
                return true;
            case 4:
            case 5:
            case 6:
            case 7:
            case 8: {
                // Checking room first means a full spark list draws no random bytes here.
                if (!room()) return true;
                // Emits with chance 1/2 for kinds 4 and 5 and 1/4 for kinds 6 to 8.
                if (r() >= (s.kind <= 5 ? 128 : 64)) return true;
                const std::uint8_t r2 = r();
                switch (s.kind) {
                    case 4: emit(32, heat, s.x, s.y, r2, r(), c, d); break;
                    case 5: emit(33, heat, s.x, s.y, wrap8(193 + (r2 & 127)), 129, keep, 2); break;
                    case 6: emit(34, heat, s.x, s.y, wrap8(193 + (r2 & 127)), 0, 50, keep); break;
                    case 7: emit(34, heat, s.x, s.y, wrap8(63 + (r2 & 63)), 227, c, keep); break;
                    default: emit(34, heat, s.x, s.y, wrap8(128 + (r2 & 63)), 227, c, keep); break;
                }
                return true;
            }
            case 9:
            case 10: {
                // Kind 10 plots only while a + 64 wraps below 128, the half turn where the cosine
                // table sits at its upper half.
                if (s.kind == 9 || wrap8(a + 64) < 128)
                    m_field.at(wx(s.x + (b * sin_at(a)) / 256), s.y) =
                        static_cast<std::uint8_t>(std::min(cos_at(a) + heat, 255));
                a = wrap8(a + d);
                return true;
            }
            case 11:
                m_field.at(wx(s.x + (sin_at(a) * heat) / 256), wy(s.y + (sin_at(b) * heat) / 256)) =
                    bright(cos_at(a));
                a = wrap8(a + c);
                b = wrap8(b + d);
                return true;
            case 12:
                m_field.at(s.x, wy(s.y + (b * sin_at(a)) / 256)) =
                    static_cast<std::uint8_t>(std::min(cos_at(a) + heat, 255));
                a = wrap8(a + d);
                return true;
            case 13:
            case 14:
                // (r() & 192) == 0 holds with chance 1/4.
                if (room() && (r() & 192) == 0)
                    emit(s.kind == 13 ? 33 : 42, heat, s.x, s.y, a, b, keep, d);
                return true;
            case 15:
                if (room()) {
                    const int r1 = r(), r2 = r();
                    emit(39, heat, wx(s.x + (r1 & 31)), wy(s.y + (r2 & 31)), 0, a, b, d);
                    a = wrap8(a + c);
                }
                wander(s);
                return true;
            case 16:
                // r() <= 19 holds for 20 of 256 draws, and the draw is taken even when there is no
                // room.
                if (r() <= 19 && room()) {
                    const int r2 = r(), r3 = r(), r4 = r(), r5 = r();
                    emit(38, heat, wx(s.x + (r2 & 31)), wy(s.y + (r3 & 31)), r4, r5, c, keep);
                }
                jitter(s);
                return true;
            case 17:
                if (room() && r() < 128) {
                    const int r2 = r(), r3 = r(), r4 = r();
                    emit(35, keep, wx(s.x + (r2 * c) / 256), wy(s.y + (r3 * c) / 256),
                         wrap8(r4 - 127), 129, 255, keep);
                }
                return true;
            case 18:
            case 19:
                if (room()) {
                    const int r1 = r(), r2 = r(), r3 = r();
                    const bool up = s.kind == 18;
                    emit(up ? 35 : 36, keep, wx(s.x + (r1 & 31)), wy(s.y + (r2 & 31)),
                         up ? wrap8(r3 - 127) : wrap8((r3 & 31) - 15), 129, up ? 255 : 0, keep);
                }
                jitter(s);
                return true;
            case 20:
                if (room()) {
                    const int r1 = r(), r2 = r();
                    emit(37, keep, wx(s.x + (r1 & 31)), wy(s.y + (r2 & 31)), a, b, d, keep);
                }
                wander(s);
                return true;
            case 21:
                if (room()) {
                    const int r1 = r(), r2 = r();
                    emit(37, keep, wx(s.x + (r1 * c) / 256), wy(s.y + (r2 * c) / 256), a, b, d,
                         keep);
                }
                return true;
            case 22: plot(s, b); return true;
            case 23:
            case 24:
                if (heat == 0) return true;
                // c counts down the remaining flashes; kind 24 fades from heat to heat / 8 along
                // each bolt.
                if (c != 0) {
                    c = wrap8(c - 1);
                    flash(m_field, s.x, s.y, as_signed(a), as_signed(b), heat,
                          s.kind == 23 ? heat : heat / 8, m_rng);
                } else if (r() >= d) {
                    // A new burst is armed with chance (256 - d) / 256; (r() + 1) & 5 gives 0, 1,
                    // 4 or 5, so r 3 arms four flashes.
                    c = (r() + 1) & 5;
                }
                return true;
            case 25:
                if (r() >= d) {
                    const int r2 = r();
                    // The offset points at a random angle scaled by c, and each axis is shifted
                    // back by c / 2.
                    flash(m_field, s.x, s.y, (sin_at(r2) * c) / 256 - c / 2,
                          (c * cos_at(r2)) / 256 - c / 2, heat, heat / 4, m_rng);
                }
                return true;
            case 26:
                emit(39, heat, s.x, s.y, 0, a, b, d);
                a = wrap8(a + c);
                return true;
            case 27:
                if (r() <= 19 && room()) {
                    const int r2 = r(), r3 = r(), r4 = r(), r5 = r();
                    emit(43, heat, wx(s.x + (r2 & 31)), wy(s.y + (r3 & 31)), r4, keep, c, r5);
                }
                wander(s);
                return true;
            case 28:
                emit(40, heat, s.x, s.y, a, b, c, 2);
                a = wrap8(a + d);
                return true;
            case 29:
                m_field.at(wx(s.x + (heat * sin_at(a)) / 256), wy(s.y)) = bright(cos_at(a));
                a = wrap8(a + c);
                return true;
            case 30:
                m_field.at(wx(s.x), wy(s.y + (heat * sin_at(b)) / 256)) = bright(cos_at(b));
                b = wrap8(b + d);
                return true;

            case 32:
                // Fades by 5 each step and dies once fewer than 5 heat remain.
                if (heat < 5) return false;
                heat -= 5;
                plot(s, heat);
                drift(s, a, b);
                return true;
            case 33:
                heat = wrap8(heat - d);
                // Heat falls by d each step, and the spark dies once heat is no more than d.
                if (heat <= d) return false;
                plot(s, heat);
                drift(s, a, b);
                return true;
            case 34:
                // c counts the life down, and the spark dies on the step that finds it at 1.
                if (c == 1) return false;
                c = wrap8(c - 1);
                plot(s, heat);
                drift(s, a, b);
                // b grows by 3 per step until its signed value passes 121, strengthening the
                // downward-coordinate drift.
                if (as_signed(b) <= 121) b = wrap8(b + 3);
                return true;
            case 35:
            case 36: {
                const std::uint8_t v = wrap8(s.kind == 35 ? c - 3 : c + 4);
                // Kind 35 cools by 3 and dies below 191; kind 36 warms by 4 and dies above 249.
                if (s.kind == 35 ? v < 191 : v > 249) return false;
                c = v;
                plot(s, v);
                // Both kinds move two rows towards smaller y every step.
                s.y = wy(s.y - 2);
                if ((r() & 127) < magnitude(a)) s.x = wx(s.x + direction(a));
                return true;
            }
            case 37: {
                const std::uint8_t v = wrap8(c + 4);
                if (v > 249) return false;
                c = v;
                plot(s, v);
                drift(s, a, b);
                return true;
            }
            case 38:
                if (c == 0) return false;
                c -= 1;
                plot(s, heat);
                drift(s, a, b);
                return true;
            case 39: {
                if (c == 0) return false;
                c -= 1;
                plot(s, heat);
                const std::uint8_t sn = sin_at(b);
                const std::uint8_t k = cos_at(b);
                lean_x(s, k);
                if ((r() & 127) < std::abs(sn - 128)) s.y = wy(s.y + (sn >= 128 ? 1 : -1));
                // a and b form one 16-bit angle with b as the high byte; adding 16 times d per
                // step moves b one unit every 16 steps when d is 1.
                const auto v = static_cast<std::uint16_t>(a + 256 * b + 16 * d);
                a = static_cast<std::uint8_t>(v);
                b = static_cast<std::uint8_t>(v >> 8);
                return true;
            }
            case 40:
                if (c == 0) return false;
                c -= 1;
                plot(s, heat);
                lean_x(s, cos_at(a));
                if ((r() & 127) < magnitude(b)) s.y = wy(s.y + direction(b));
                a = wrap8(a + d);
                return true;
            case 41:
                heat = wrap8(heat - c);
                // A fall past zero wraps; heat 3 with c 5 gives 254, which ends the spark.
                if (heat > 249) return false;
                plot(s, heat);
                drift(s, a, b);
                return true;
            case 42:
                heat = wrap8(heat - d);
                if (heat < 51) return false;
                plot(s, heat);
                drift(s, a, b);
                // b grows only on odd step counts, so this drift builds at half the rate of kind
                // 34's.
                if ((m_step & 1) != 0 && as_signed(b) < 124) b = wrap8(b + 3);
                return true;
            case 43: {
                if (c == 0) return false;
                c -= 1;
                plot(s, heat);
                a = wrap8(a + 7);
                // t runs 0 to 63 and back as a advances by 7, so i swings around d and the spark
                // weaves along a sine and cosine path.
                const int t = a & 127;
                const std::uint8_t i = wrap8(d + (t < 64 ? t : 127 - t));
                const std::uint8_t o = wrap8(sin_at(i) - 127);
                const std::uint8_t o2 = wrap8(cos_at(i) - 127);
                if ((r() & 127) < magnitude(o)) s.x = wx(s.x + direction(o));
                if ((r() & 127) < magnitude(o2)) s.y = wy(s.y + direction(o2));
                return true;
            }
            default:
                // 31 and the kinds no rule names (44-255) do nothing and live on.
                return true;
        }
    }

    Field m_field;
    std::vector<FireSpark>& m_sparks;
    // A reference to the animation's count, so deaths and emissions change it directly.
    std::size_t& m_active;
    FireRng& m_rng;
    std::uint32_t m_step;
};

std::uint32_t clock_seed() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock before the epoch seeds with 0; later seconds are truncated to 32 bits.
    return seconds < 0 ? 0 : static_cast<std::uint32_t>(seconds);
}

// The process-wide generator and its lock, made on first use.
struct SharedRng {
    std::mutex mutex;
    // A function-local static is built once, on first use, even with concurrent callers.
    FireRng rng{clock_seed()};
};

SharedRng& shared_rng() {
    static SharedRng shared;
    return shared;
}

// Rates below 0.1, including zero, negatives and NaN, give a 10-second period; rates above 100 are
// capped, so 30 gives about 0.0333 s.
float frame_period(float rate) { return rate >= 0.1f ? 1.0f / std::min(rate, 100.0f) : 10.0f; }

}  // namespace

FireSpark FireSpark::from_bytes(std::span<const std::byte, 8> bytes) {
    const auto at = [&](std::size_t i) { return std::to_integer<std::uint8_t>(bytes[i]); };
    // The eight bytes go to FireSpark's members in their declared order.
    return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7)};
}

FireRng::FireRng(std::uint32_t seed) { reseed(seed); }

// A linear congruential sequence fills the table with bits 16-23 of each state, so the same seed
// always gives the same draws.
void FireRng::reseed(std::uint32_t seed) {
    std::uint32_t x = seed;
    for (auto& byte : m_table) {
        x = x * 214013u + 2531011u;
        byte = static_cast<std::uint8_t>(x >> 16);
    }
    m_index = 0;
    m_draws = 0;
}

std::uint32_t FireRng::draw() {
    const auto word = [&](std::size_t at) -> std::uint32_t {
        return static_cast<std::uint32_t>(m_table[at]) |
               static_cast<std::uint32_t>(m_table[at + 1]) << 8 |
               static_cast<std::uint32_t>(m_table[at + 2]) << 16 |
               static_cast<std::uint32_t>(m_table[at + 3]) << 24;
    };
    // The index stays a multiple of 4 below 256, so both words read in range: v comes from half a
    // table away.
    const std::uint32_t v = word(m_index ^ 128);
    m_index = (m_index + 4) % 256;
    // The word at the new position is overwritten with itself xor v, so the table keeps changing
    // as it is read.
    const std::uint32_t mixed = word(m_index) ^ v;
    for (std::size_t i = 0; i < 4; ++i)
        m_table[m_index + i] = static_cast<std::uint8_t>(mixed >> (8 * i));
    ++m_draws;
    return v;
}

FireRngLock fire_rng() {
    auto& shared = shared_rng();
    // The lock holds the shared mutex for as long as it lives, so a whole run of steps sees one
    // uninterrupted stream of draws.
    return FireRngLock{shared.mutex, shared.rng};
}

const std::array<std::uint8_t, 256>& sine() {
    static const auto table = [] {
        std::array<std::uint8_t, 256> out{};
        for (std::size_t i = 0; i < out.size(); ++i) {
            // The turn is the single-precision 2 pi written as a decimal, taken as it is.
            const double v = std::sin(static_cast<double>(i) * 0.00390625 * 6.2831855) * 127.5 +
                             127.44999694824219;
            // Rounded to the nearest integer and clamped: index 0 gives 127 and index 64 gives
            // 255.
            out[i] = static_cast<std::uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
        }
        return out;
    }();
    return table;
}

std::expected<FireAnimation, Error> FireTexture::animate_unprimed(std::uint32_t width,
                                                                  std::uint32_t height,
                                                                  std::uint8_t prime_count,
                                                                  float min_frame_rate,
                                                                  float max_frame_rate) const {
    // has_single_bit is false for 0, so zero sides are refused too.
    if (!is_power_of_two(width) || !is_power_of_two(height))
        return std::unexpected(Error{InvalidFireDimensions{width, height}});
    FireAnimation out;
    out.m_settings = *this;
    // The settings copy drops its own spark list, since the live list lives in m_sparks.
    out.m_settings.sparks.clear();
    out.m_sparks = sparks;
    // Slots beyond the given sparks are value-initialized and become the room for emitted sparks.
    out.m_sparks.resize(spark_limit);
    out.m_active = std::min(active_sparks, spark_limit);
    // Only active sparks are checked; parked slots may hold any coordinates.
    for (std::size_t i = 0; i < out.m_active; ++i) {
        const FireSpark& s = out.m_sparks[i];
        if (s.x >= width || s.y >= height)
            return std::unexpected(
                Error{InvalidActiveFireSparkCoordinates{i, s.x, s.y, width, height}});
    }
    out.m_width = width;
    out.m_height = height;
    out.m_heat.assign(static_cast<std::size_t>(width) * height, 0);
    for (std::size_t j = 0; j < out.m_ramp.size(); ++j) {
        // Blends four texels: with render_heat 143, four texels of 100 sum to 400, giving 4*400 -
        // 112 = 1488 and a result of 94, so heat cools as it spreads.
        const double v = 4.0 * static_cast<double>(j) - (255.0 - render_heat);
        out.m_ramp[j] =
            static_cast<std::uint8_t>(std::clamp(std::nearbyint((v + 16.0) / 16.0), 0.0, 255.0));
    }
    out.m_min_frame_rate = min_frame_rate;
    out.m_max_frame_rate = max_frame_rate;
    out.m_prime_target = std::max(prime_count, min_prime_steps);
    return out;
}

std::expected<FireAnimation, Error> FireTexture::animate(std::uint32_t width, std::uint32_t height,
                                                         std::uint8_t prime_count,
                                                         float min_frame_rate,
                                                         float max_frame_rate) const {
    auto out = animate_unprimed(width, height, prime_count, min_frame_rate, max_frame_rate);
    // A setup error is returned before the shared generator is locked.
    if (!out) return out;
    auto rng = fire_rng();
    // One lock covers all priming steps; m_primed counts them even on fields too small to step.
    while (out->m_primed < out->m_prime_target) {
        ++out->m_primed;
        out->step(*rng);
    }
    return out;
}

bool FireAnimation::tick(float elapsed) {
    auto rng = fire_rng();
    // The lock is taken before any early return, so a tick always waits for other users of the
    // generator.
    if (!std::isfinite(elapsed) || elapsed == 0.0f) return false;
    // A maximum rate of 0 turns pacing off, and every tick with time in it steps.
    if (m_max_frame_rate == 0.0f) return step(*rng);
    m_elapsed += elapsed;
    if (m_elapsed < frame_period(m_max_frame_rate)) return false;
    // Late frames catch up by at most one period, so a stall is not followed by a burst.
    const float grace = frame_period(m_min_frame_rate);
    // With max 30 and min 10, the grace is 0.1 s: a total of 0.05 s resets to 0, and 0.35 s keeps
    // 0.1 s as the carry.
    m_elapsed = m_elapsed < grace ? 0.0f : std::min(m_elapsed - grace, grace);
    return step(*rng);
}

bool FireAnimation::step(FireRng& rng) {
    // On a side below 8 the step count does not advance and the caller is told no step ran.
    if (m_width < min_step_side || m_height < min_step_side) return false;
    ++m_step_count;
    const Field field{m_heat, m_width, m_height};
    SparkPass{field, m_sparks, m_active, rng, m_step_count}.run();
    // The order matters: sparks plot into the heat first, then the blend spreads them, then
    // kind22_pass samples the blended field.
    propagate();
    kind22_pass();
    return true;
}

void FireAnimation::propagate() {
    // A snapshot, so every texel is blended from the previous frame and not from rows already
    // rewritten.
    m_scratch = m_heat;
    const std::size_t w = m_width;
    const std::size_t h = m_height;
    const bool rising = m_settings.rising;
    for (std::size_t y = 0; y < h; ++y) {
        // When rising, row y reads rows y + 1 and y + 2, so heat moves towards smaller y;
        // otherwise it reads rows y and y + 1.
        const std::size_t p = (rising ? y + 1 : y) & (h - 1);
        const std::size_t q = (p + 1) & (h - 1);
        const std::uint8_t* row_p = &m_scratch[p * w];
        const std::uint8_t* row_q = &m_scratch[q * w];
        std::uint8_t* out = &m_heat[y * w];
        for (std::size_t x = 0; x < w; ++x) {
            const std::size_t right = (x + 1) & (w - 1);
            // At x = 0 the unsigned x - 1 wraps, and the mask turns it into w - 1.
            const std::size_t left = (x - 1) & (w - 1);
            // Four bytes sum to at most 1020, which indexes the ramp.
            out[x] = m_ramp[row_p[x] + row_p[right] + row_q[left] + row_q[x]];
        }
    }
}

void FireAnimation::kind22_pass() {
    // The flag is cleared once no kind-22 spark is live, after which the scan is skipped.
    if (!m_kind22_present) return;
    bool any = false;
    Field field{m_heat, m_width, m_height};
    for (std::size_t i = 0; i < m_active; ++i) {
        FireSpark& s = m_sparks[i];
        if (s.kind != 22) continue;
        any = true;
        std::uint8_t& texel = field.at(s.x, s.y);
        s.byte_b = texel;
        // byte_b records the texel under the spark, and a texel below 38 is refilled with byte_a.
        if (texel < 38) texel = s.byte_a;
    }
    m_kind22_present = any;
}

std::expected<std::vector<std::uint8_t>, Error> FireAnimation::rgba(const Palette& palette,
                                                                    bool masked) const {
    // The palette and mask rules are those of texture::rgba, applied to the current heat.
    return texture::rgba(m_heat, palette, masked);
}

void FireAnimation::set_heat(std::size_t x, std::size_t y, std::uint8_t value) {
    // Coordinates wrap into the field, so no position is out of range.
    Field{m_heat, m_width, m_height}.at(x, y) = value;
}

void draw_flash_ramp(std::span<std::uint8_t> heat, std::size_t width, std::size_t height,
                     std::uint8_t x, std::uint8_t y, std::int16_t dx, std::int16_t dy,
                     std::uint8_t start_heat, std::uint8_t end_heat, FireRng& rng) {
    if (!is_power_of_two(width) || !is_power_of_two(height)) return;
    // The division checks the size first, so width times height cannot overflow; height cannot be
    // zero here because zero is not a power of two.
    if (width > heat.size() / height || width * height != heat.size()) return;
    flash(Field{heat, width, height}, x, y, dx, dy, start_heat, end_heat, rng);
}

}  // namespace quorvel::texture
