#include "audio/playback/mixer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

namespace quorvel::audio {

namespace detail {

// A parameter as one word, the target's float bits low and the ramp's length in frames high,
// so that a target never arrives with the ramp of another change.
using ParameterWord = std::uint64_t;

// What the owner thread tells the audio thread about one slot. The start fields are written
// only while the slot is free and are published by `started` (release); the audio thread
// stores `finished` (release) once it reads them no more, after which the slot is free again.
struct alignas(64) MixerMailbox {
    std::atomic<std::uint32_t> started{0};
    std::atomic<std::uint32_t> finished{0};
    std::atomic<std::uint64_t> stop{0};  // generation low, fade length in frames high
    std::atomic<ParameterWord> amplitude{0};
    std::atomic<ParameterWord> pan{0};
    std::atomic<ParameterWord> rate{0};
    const playback::StaticSound* sound = nullptr;
    std::uint64_t delay_frames = 0;
    bool loop = false;
};

// A value moving linearly to its target, one step a frame; at rest its step is 0.
struct Ramp {
    float current = 0.0f;
    float target = 0.0f;
    float step = 0.0f;
    std::uint32_t left = 0;  // frames to the target

    void jump(float value) {
        current = target = value;
        step = 0.0f;
        left = 0;
    }
    void head_for(float value, std::uint32_t frames) {
        if (frames == 0) return jump(value);
        target = value;
        left = frames;
        step = (target - current) / static_cast<float>(frames);
    }
    // After a run of `frames` frames, never more than `left`.
    void advance(std::uint32_t frames) {
        if (left == 0) return;
        left -= frames;
        if (left == 0)
            jump(target);
        else
            current += step * static_cast<float>(frames);
    }
};

// One voice as the audio thread plays it.
struct MixerVoice {
    std::uint32_t generation = 0;
    bool active = false;
    bool stopping = false;  // fading to silence, after which it ends
    bool ended = false;
    const float* samples = nullptr;
    std::uint64_t frames = 0;
    std::size_t channels = 1;
    double base_step = 1.0;     // clip frames per output frame at rate 1
    std::uint64_t position = 0;  // in clip frames, fixed point (see fraction_bits)
    std::uint64_t delay = 0;
    bool loop = false;
    Ramp amplitude;
    Ramp pan;
    Ramp rate;
    ParameterWord seen_amplitude = 0;
    ParameterWord seen_pan = 0;
    ParameterWord seen_rate = 0;
};

}  // namespace detail

namespace {

using detail::MixerMailbox;
using detail::MixerVoice;
using detail::ParameterWord;
using detail::Ramp;

constexpr std::uint32_t low_half(std::uint64_t word) { return static_cast<std::uint32_t>(word); }
constexpr std::uint32_t high_half(std::uint64_t word) {
    return static_cast<std::uint32_t>(word >> 32);
}
constexpr std::uint64_t join_halves(std::uint32_t low, std::uint32_t high) {
    return std::uint64_t{high} << 32 | low;
}

ParameterWord parameter_word(float value, std::uint32_t frames) {
    return join_halves(std::bit_cast<std::uint32_t>(value), frames);
}
float parameter_value(ParameterWord word) { return std::bit_cast<float>(low_half(word)); }

constexpr std::uint64_t max_voice_frames = std::uint64_t{1} << 31;

float sane_pan(float pan) { return std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f); }
float sane_rate(float rate) {
    return std::isnan(rate) ? 1.0f : std::clamp(rate, min_playback_rate, max_playback_rate);
}

// Frames of silence a voice reads past its end when it does not loop.
constexpr float silent_frame[2] = {0.0f, 0.0f};

// Positions in a clip are fixed point, whole frames above 32 bits of fraction: a step is one
// integer add, which neither drifts over a long clip nor waits on a floating-point sum.
constexpr int fraction_bits = 32;
constexpr double fixed_one = 0x1p32;
constexpr std::uint64_t fraction_mask = 0xffff'ffff;

// Clip frames a mixed frame advances at `rate`, as fixed point; may be negative for a change.
std::int64_t fixed_advance(float rate, double base_step) {
    return std::llround(static_cast<double>(rate) * base_step * fixed_one);
}

// A voice's left and right gains: its amplitude through the pan law.
PanGains channel_gains(float amplitude, float pan) {
    const PanGains side = pan_gains(pan);
    return {amplitude * side.left, amplitude * side.right};
}

// Mixes up to `count` frames of `voice` into `out`; the caller ends the run where a ramp ends,
// so within it the channel gains and the step move linearly (Moving: the gains move at all).
// Returns the frames mixed: fewer when the clip ended, which sets `ended`. Stereo clips give
// their first two channels, mono ones their one channel to both sides.
template <bool Stereo, bool Moving>
std::size_t mix_run(MixerVoice& voice, float* out, std::size_t count) {
    const float* const samples = voice.samples;
    const std::size_t stride = voice.channels;
    const std::uint64_t frames = voice.frames;
    const std::uint64_t end = frames << fraction_bits;
    const float* const after_last = voice.loop ? samples : silent_frame;
    // Gains are computed from the run's start, never summed frame by frame: a sum of hundreds
    // of float steps drifts, and the last step to the exact target would jump.
    const PanGains first = channel_gains(voice.amplitude.current, voice.pan.current);
    PanGains slope{0.0f, 0.0f};
    if constexpr (Moving) {
        const auto n = static_cast<float>(count);
        const PanGains last = channel_gains(voice.amplitude.current + voice.amplitude.step * n,
                                            voice.pan.current + voice.pan.step * n);
        slope = {(last.left - first.left) / n, (last.right - first.right) / n};
    }
    std::uint64_t position = voice.position;
    auto advance = static_cast<std::uint64_t>(fixed_advance(voice.rate.current, voice.base_step));
    // Two's complement: adding it as unsigned subtracts when the rate falls.
    const auto advance_change =
        static_cast<std::uint64_t>(fixed_advance(voice.rate.step, voice.base_step));

    std::size_t i = 0;
    for (; i < count; ++i) {
        if (position >= end) [[unlikely]] {
            if (!voice.loop) {
                voice.ended = true;
                break;
            }
            position %= end;
        }
        const std::uint64_t index = position >> fraction_bits;
        const float fraction = static_cast<float>(position & fraction_mask) * 0x1p-32f;
        const float* a = samples + index * stride;
        const float* b = index + 1 < frames ? a + stride : after_last;
        const float left = a[0] + (b[0] - a[0]) * fraction;
        float right = left;
        if constexpr (Stereo) right = a[1] + (b[1] - a[1]) * fraction;
        PanGains gains = first;
        if constexpr (Moving) {
            const auto k = static_cast<float>(i);
            gains.left += slope.left * k;
            gains.right += slope.right * k;
        }
        out[2 * i] += left * gains.left;
        out[2 * i + 1] += right * gains.right;
        position += advance;
        advance += advance_change;
    }
    voice.position = position;
    const auto mixed = static_cast<std::uint32_t>(i);
    voice.amplitude.advance(mixed);
    voice.pan.advance(mixed);
    voice.rate.advance(mixed);
    return i;
}

std::size_t mix_run_for(MixerVoice& voice, float* out, std::size_t count) {
    const bool stereo = voice.channels >= 2;
    const bool moving = voice.amplitude.left > 0 || voice.pan.left > 0;
    if (stereo)
        return moving ? mix_run<true, true>(voice, out, count)
                      : mix_run<true, false>(voice, out, count);
    return moving ? mix_run<false, true>(voice, out, count)
                  : mix_run<false, false>(voice, out, count);
}

// Mixes `frames` frames of the voice: its delay first, then runs that end where a ramp ends.
void mix_voice(MixerVoice& voice, float* out, std::size_t frames) {
    std::size_t at = 0;
    if (voice.delay > 0) {
        const auto wait = static_cast<std::size_t>(std::min<std::uint64_t>(voice.delay, frames));
        voice.delay -= wait;
        at = wait;
    }
    while (at < frames && !voice.ended) {
        std::size_t run = frames - at;
        for (const Ramp* ramp : {&voice.amplitude, &voice.pan, &voice.rate})
            if (ramp->left > 0) run = std::min<std::size_t>(run, ramp->left);
        at += mix_run_for(voice, out + 2 * at, run);
        if (voice.stopping && voice.amplitude.left == 0) voice.ended = true;  // faded out
    }
}

void begin_voice(MixerVoice& voice, const MixerMailbox& box, std::uint32_t generation,
                 std::uint32_t output_rate) {
    const playback::StaticSound& sound = *box.sound;
    voice = MixerVoice{};
    voice.generation = generation;
    voice.active = true;
    voice.samples = sound.samples.data();
    voice.frames = sound.frames();
    voice.channels = sound.channels;
    voice.base_step = static_cast<double>(sound.sample_rate) / output_rate;
    voice.delay = box.delay_frames;
    voice.loop = box.loop;
    voice.seen_amplitude = box.amplitude.load(std::memory_order_relaxed);
    voice.seen_pan = box.pan.load(std::memory_order_relaxed);
    voice.seen_rate = box.rate.load(std::memory_order_relaxed);
    voice.amplitude.jump(parameter_value(voice.seen_amplitude));
    voice.pan.jump(parameter_value(voice.seen_pan));
    voice.rate.jump(parameter_value(voice.seen_rate));
}

// A changed parameter word starts a ramp; before the voice is heard it jumps.
void take_parameter(Ramp& ramp, ParameterWord& seen, const std::atomic<ParameterWord>& word,
                    bool waiting) {
    const ParameterWord now = word.load(std::memory_order_relaxed);
    if (now == seen) return;
    seen = now;
    if (waiting)
        ramp.jump(parameter_value(now));
    else
        ramp.head_for(parameter_value(now), high_half(now));
}

void take_changes(MixerVoice& voice, const MixerMailbox& box) {
    const bool waiting = voice.delay > 0;
    const std::uint64_t stop = box.stop.load(std::memory_order_relaxed);
    if (!voice.stopping && low_half(stop) == voice.generation) {
        voice.stopping = true;
        // A voice not yet heard, or stopped without a fade, ends before this buffer.
        if (waiting || high_half(stop) == 0)
            voice.ended = true;
        else
            voice.amplitude.head_for(0.0f, high_half(stop));
    }
    if (!voice.stopping)
        take_parameter(voice.amplitude, voice.seen_amplitude, box.amplitude, waiting);
    take_parameter(voice.pan, voice.seen_pan, box.pan, waiting);
    take_parameter(voice.rate, voice.seen_rate, box.rate, waiting);
}

}  // namespace

float gain_to_decibels(float gain) {
    if (!(gain > 0.001f)) return silence_decibels;
    return 20.0f * std::log10(gain);
}

float decibels_to_amplitude(float decibels) {
    if (!(decibels > silence_decibels)) return 0.0f;
    return std::pow(10.0f, std::min(decibels, max_decibels) / 20.0f);
}

PanGains pan_gains(float pan) {
    // Equal power with unit gains at the centre: left² + right² is 2 at every pan.
    const float p = std::clamp(pan, -1.0f, 1.0f);
    return {std::sqrt(1.0f - p), std::sqrt(1.0f + p)};
}

Mixer::Mixer(std::uint32_t sample_rate, std::size_t max_voices)
    : m_sample_rate{std::max<std::uint32_t>(sample_rate, 1)},
      m_voice_count{max_voices},
      m_owner_slots(max_voices),
      m_mailboxes{std::make_unique<detail::MixerMailbox[]>(max_voices)},
      m_voices{std::make_unique<detail::MixerVoice[]>(max_voices)} {}

Mixer::~Mixer() = default;

std::uint32_t Mixer::frames_of(std::chrono::nanoseconds duration) const {
    const double frames = std::round(static_cast<double>(duration.count()) * m_sample_rate / 1e9);
    if (!(frames > 0)) return 0;
    return static_cast<std::uint32_t>(
        std::min(frames, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

std::expected<VoiceHandle, Error> Mixer::play(VoiceStart start) {
    collect();
    if (!start.sound || start.sound->frames() == 0 || start.sound->sample_rate == 0)
        return std::unexpected(Error{Playback{"the sound has no frames"}});
    // Positions keep whole frames in 32 bits, with room to step past the end.
    if (start.sound->frames() >= max_voice_frames)
        return std::unexpected(Error{Playback{"the sound is too long to mix"}});
    const auto free_slot = std::ranges::find(m_owner_slots, false, &OwnerSlot::busy);
    if (free_slot == m_owner_slots.end())
        return std::unexpected(
            Error{Playback{fmt::format("all {} voices of the mixer are playing", max_voices())}});
    const auto index = static_cast<std::uint32_t>(free_slot - m_owner_slots.begin());
    OwnerSlot& slot = *free_slot;
    if (++slot.generation == 0) slot.generation = 1;

    // The delay in frames, held far below overflow: a latency of centuries is still silence.
    const double delay_seconds = std::chrono::duration<double>(start.delay).count();
    const double delay = std::clamp(std::round(delay_seconds * m_sample_rate), 0.0, 0x1p62);
    slot.busy = true;
    slot.targets = VoiceTargets{
        .volume_decibels = start.volume_decibels,
        .pan = sane_pan(start.pan),
        .rate = sane_rate(start.rate),
        .delay_frames = std::isnan(delay) ? 0 : static_cast<std::uint64_t>(delay),
        .loop = start.loop,
    };
    slot.sound = std::move(start.sound);

    MixerMailbox& box = m_mailboxes[index];
    box.sound = slot.sound.get();
    box.delay_frames = slot.targets.delay_frames;
    box.loop = slot.targets.loop;
    box.amplitude.store(parameter_word(decibels_to_amplitude(slot.targets.volume_decibels), 0),
                        std::memory_order_relaxed);
    box.pan.store(parameter_word(slot.targets.pan, 0), std::memory_order_relaxed);
    box.rate.store(parameter_word(slot.targets.rate, 0), std::memory_order_relaxed);
    box.started.store(slot.generation, std::memory_order_release);
    return VoiceHandle{index, slot.generation};
}

const Mixer::OwnerSlot* Mixer::live(VoiceHandle voice) const {
    if (voice.generation == 0 || voice.slot >= m_owner_slots.size()) return nullptr;
    const OwnerSlot& slot = m_owner_slots[voice.slot];
    if (!slot.busy || slot.generation != voice.generation) return nullptr;
    if (m_mailboxes[voice.slot].finished.load(std::memory_order_acquire) == voice.generation)
        return nullptr;
    return &slot;
}

void Mixer::steer(VoiceHandle voice, Parameter parameter, float value, Transition transition) {
    if (!live(voice)) return;
    VoiceTargets& targets = m_owner_slots[voice.slot].targets;
    MixerMailbox& box = m_mailboxes[voice.slot];
    std::atomic<ParameterWord>* word = &box.amplitude;
    switch (parameter) {
        case Parameter::Volume:
            targets.volume_decibels = value;
            value = decibels_to_amplitude(value);
            break;
        case Parameter::Pan:
            value = targets.pan = sane_pan(value);
            word = &box.pan;
            break;
        case Parameter::Rate:
            value = targets.rate = sane_rate(value);
            word = &box.rate;
            break;
    }
    word->store(parameter_word(value, frames_of(transition.duration)), std::memory_order_relaxed);
}

void Mixer::set_volume(VoiceHandle voice, float decibels, Transition transition) {
    steer(voice, Parameter::Volume, decibels, transition);
}

void Mixer::set_pan(VoiceHandle voice, float pan, Transition transition) {
    steer(voice, Parameter::Pan, pan, transition);
}

void Mixer::set_rate(VoiceHandle voice, float rate, Transition transition) {
    steer(voice, Parameter::Rate, rate, transition);
}

void Mixer::stop(VoiceHandle voice, Transition transition) {
    if (!live(voice)) return;
    m_owner_slots[voice.slot].targets.stopping = true;
    m_mailboxes[voice.slot].stop.store(
        join_halves(voice.generation, frames_of(transition.duration)), std::memory_order_relaxed);
}

bool Mixer::stopped(VoiceHandle voice) const { return live(voice) == nullptr; }

std::optional<VoiceTargets> Mixer::targets(VoiceHandle voice) const {
    const OwnerSlot* slot = live(voice);
    if (!slot) return std::nullopt;
    return slot->targets;
}

void Mixer::collect() {
    for (std::size_t i = 0; i < m_owner_slots.size(); ++i) {
        OwnerSlot& slot = m_owner_slots[i];
        if (slot.busy &&
            m_mailboxes[i].finished.load(std::memory_order_acquire) == slot.generation) {
            slot.busy = false;
            slot.sound.reset();
        }
    }
}

std::size_t Mixer::busy_voices() const {
    std::size_t count = 0;
    for (std::uint32_t i = 0; i < m_owner_slots.size(); ++i)
        if (live(VoiceHandle{i, m_owner_slots[i].generation})) ++count;
    return count;
}

void Mixer::render(std::span<float> out) noexcept {
    std::ranges::fill(out, 0.0f);
    const std::size_t frames = out.size() / 2;
    for (std::size_t i = 0; i < m_voice_count; ++i) {
        MixerMailbox& box = m_mailboxes[i];
        MixerVoice& voice = m_voices[i];
        const std::uint32_t started = box.started.load(std::memory_order_acquire);
        if (started != voice.generation) begin_voice(voice, box, started, m_sample_rate);
        if (!voice.active) continue;
        take_changes(voice, box);
        if (!voice.ended) mix_voice(voice, out.data(), frames);
        if (voice.ended) {
            voice.active = false;
            box.finished.store(voice.generation, std::memory_order_release);
        }
    }
    for (float& sample : out) sample = std::clamp(sample, -1.0f, 1.0f);
}

}  // namespace quorvel::audio
