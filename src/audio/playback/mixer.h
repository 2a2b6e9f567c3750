#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "audio/error.h"
#include "audio/playback/decoder.h"

namespace quorvel::audio {

namespace detail {
struct MixerMailbox;
struct MixerVoice;
}  // namespace detail

// One voice of a Mixer: its slot and the generation the slot had when the voice started. A
// handle kept after its voice ended never reaches the voice that reuses the slot.
struct VoiceHandle {
    std::uint32_t slot = 0;
    std::uint32_t generation = 0;  // 0: no voice

    friend bool operator==(const VoiceHandle&, const VoiceHandle&) = default;
};

// How a change of volume, pan or rate, or a stop, reaches its target: linearly over `duration`
// from the next mixed frame. A duration of 0 jumps at once.
struct Transition {
    std::chrono::microseconds duration{10'000};
};
inline constexpr Transition default_transition{};
inline constexpr Transition immediate_transition{std::chrono::microseconds{0}};

// Volumes at or below this are silence; those above play at 10^(dB / 20).
inline constexpr float silence_decibels = -60.0f;
// The loudest a voice may be asked to play, so that no volume can make a sample infinite.
inline constexpr float max_decibels = 24.0f;
// Playback rates are held to this range: a rate of 0 would never end and a negative one would
// run backwards. 1 plays at the clip's own speed.
inline constexpr float min_playback_rate = 0.125f;
inline constexpr float max_playback_rate = 8.0f;
// Voices one mixer plays at once; a play beyond them is refused.
inline constexpr std::size_t default_max_voices = 128;

// What a voice starts with. The sound is shared read-only and released by the mixer's owner
// thread once the voice has ended, never by the thread that mixes.
struct VoiceStart {
    std::shared_ptr<const playback::StaticSound> sound;
    std::chrono::nanoseconds delay{0};  // silence before the first frame
    float volume_decibels = 0.0f;
    float pan = 0.0f;   // -1 fully left, 0 centred, +1 fully right
    float rate = 1.0f;  // playback rate; 2 plays twice as fast and an octave higher
    bool loop = false;  // the whole clip, from its end back to its start, until stopped
};

// The last values asked of a voice, as the owner thread sent them.
struct VoiceTargets {
    float volume_decibels = 0.0f;
    float pan = 0.0f;
    float rate = 1.0f;
    std::uint64_t delay_frames = 0;
    bool loop = false;
    bool stopping = false;
};

// Our mixer: voices with a start delay, a playback rate (linear resampling by fractional steps),
// linear ramps of volume, pan and rate, whole-clip loops and an end each handle reports.
// One owner thread starts and steers voices; one audio thread calls render(). They share
// only atomics: render() never allocates, locks, logs or frees a sound.
class Mixer {
public:
    // A mixer producing `sample_rate` stereo frames per second, at most `max_voices` at once.
    explicit Mixer(std::uint32_t sample_rate, std::size_t max_voices = default_max_voices);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    // Owner thread. Starts a voice. Errors: Playback when every voice is playing or the sound
    // has no frames.
    [[nodiscard]] std::expected<VoiceHandle, Error> play(VoiceStart start);
    // Owner thread. Steer a voice; a handle whose voice has ended is ignored. Volumes are in
    // decibels (see silence_decibels), rates are clamped to the playback rate range.
    void set_volume(VoiceHandle voice, float decibels, Transition transition = default_transition);
    void set_pan(VoiceHandle voice, float pan, Transition transition = default_transition);
    void set_rate(VoiceHandle voice, float rate, Transition transition = default_transition);
    // Owner thread. Fades the voice to silence over the transition, then ends it.
    void stop(VoiceHandle voice, Transition transition = default_transition);
    // Owner thread. Whether the voice has ended (by its end, a stop, or long ago).
    [[nodiscard]] bool stopped(VoiceHandle voice) const;
    // Owner thread. What was last asked of a playing voice; none once it has ended.
    [[nodiscard]] std::optional<VoiceTargets> targets(VoiceHandle voice) const;
    // Owner thread. Releases the sounds of voices that have ended; play() does this too.
    void collect();
    // Owner thread. Voices started and not yet seen ended.
    [[nodiscard]] std::size_t busy_voices() const;

    [[nodiscard]] std::uint32_t sample_rate() const { return m_sample_rate; }
    [[nodiscard]] std::size_t max_voices() const { return m_voice_count; }

    // Audio thread. Writes `frames.size() / 2` interleaved stereo frames, each sample within
    // [-1, 1], advancing every voice by that much.
    void render(std::span<float> frames) noexcept;

private:
    // What the owner thread knows of one slot.
    struct OwnerSlot {
        std::uint32_t generation = 0;
        bool busy = false;
        std::shared_ptr<const playback::StaticSound> sound;
        VoiceTargets targets;
    };

    enum class Parameter { Volume, Pan, Rate };

    [[nodiscard]] const OwnerSlot* live(VoiceHandle voice) const;
    void steer(VoiceHandle voice, Parameter parameter, float value, Transition transition);
    [[nodiscard]] std::uint32_t frames_of(std::chrono::nanoseconds duration) const;

    std::uint32_t m_sample_rate;
    std::size_t m_voice_count;  // both threads read it; it never changes
    std::vector<OwnerSlot> m_owner_slots;
    std::unique_ptr<detail::MixerMailbox[]> m_mailboxes;  // shared by both threads
    std::unique_ptr<detail::MixerVoice[]> m_voices;       // the audio thread's alone
};

// A linear gain as decibels for the mixer: 0.001 or less (or not a number) is -60 dB.
[[nodiscard]] float gain_to_decibels(float gain);
// The mixer's amplitude for a volume: 0 at silence_decibels and below.
[[nodiscard]] float decibels_to_amplitude(float decibels);
// The left and right factors of a pan in [-1, 1]: equal power, 1 and 1 when centred.
struct PanGains {
    float left = 1.0f;
    float right = 1.0f;
};
[[nodiscard]] PanGains pan_gains(float pan);

}  // namespace quorvel::audio
