#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "audio/clip.h"
#include "audio/error.h"
#include "audio/playback/clip_cache.h"
#include "audio/playback/mixer.h"
#include "audio/playback/output.h"
#include "audio/playback/settings.h"

namespace quorvel::audio {

// Positions given to the player are in render axes, a world point (x, y, z) being (y, z, -x);
// distances and radii are in world units.

// The radius of a sound asked for with none (0 or less, or not a number).
inline constexpr float default_sound_radius = 1500.0f;

// One sound to start: a world's PlaySound or the shell's story narration.
struct SoundRequest {
    std::uint64_t owner = 0;  // the emitting actor's handle: its index in the scene's actors
    AudioClip clip;
    glm::vec3 position{0.0f};
    std::uint8_t slot = 0;     // the owner's sound slot; 0: none, never matched by slot
    float volume = 1.0f;       // factor of the distance gain, clamped with it to 0..1
    float radius = 0.0f;       // audible radius; 0 or less: default_sound_radius
    float pitch = 1.0f;        // playback rate, held to the mixer's range
    bool no_override = false;  // a sound already in the owner's slot plays on; this one is dropped
};

// What modify_sound changes.
enum class SoundParameter : std::uint8_t { Volume = 0, Radius = 1, Pitch = 2 };

// One sound the player follows until it is seen stopped.
struct ActiveSound {
    std::uint64_t owner = 0;
    VoiceHandle voice;
    AudioClip clip;  // kept to match stop requests
    float volume = 1.0f;
    float radius = default_sound_radius;
    std::uint8_t slot = 0;
};

// Plays the world's sounds and the level music on an audio output through our mixer, each
// sound's gain and pan following its owner relative to the listener (the camera). Owned by the
// game shell's Graphics for one level, used from the main thread only; dropping it ends every
// sound. Decoded clips are cached, so replaying a clip does not decode it again.
class AudioPlayer {
public:
    // Opens SDL's default audio device. Errors: Playback with SDL's text (the game then runs
    // without sound).
    [[nodiscard]] static std::expected<AudioPlayer, Error> open(const AudioSettings& settings);
    // A player on any output, such as a test's fake.
    [[nodiscard]] static AudioPlayer with_output(std::unique_ptr<AudioOutput> output,
                                                 const AudioSettings& settings);

    AudioPlayer(AudioPlayer&&) noexcept = default;
    AudioPlayer& operator=(AudioPlayer&&) noexcept = default;
    ~AudioPlayer();

    // Starts a sound after the latency, replacing the sound in the owner's slot (or, with
    // no_override, leaving it and starting none). Errors: the clip's decoding error, Playback
    // when the mixer refuses (all voices playing).
    [[nodiscard]] std::expected<void, Error> play_sound(SoundRequest request);
    // Changes the sound in the owner's slot (slot 0 matches nothing): volume and radius at the
    // next update, pitch at once. True when a sound matched, whatever the parameter.
    bool modify_sound(std::uint64_t owner, std::uint8_t slot, std::uint8_t parameter, float value);
    // Stops at once every sound of the owner that is of `clip` (when given) and in `slot`
    // (when given); with neither, all of the owner's sounds.
    void stop_sound(std::uint64_t owner, const std::optional<AudioClip>& clip,
                    std::optional<std::uint8_t> slot);

    // Replaces the music with `clip`, looping, at `volume` times the music volume. The old
    // music stops even when the new clip fails. Errors: as play_sound.
    [[nodiscard]] std::expected<void, Error> play_music(const AudioClip& clip, float volume = 1.0f);
    void stop_music();
    // Volumes as fractions, clamped to 0..1: the music's at once, the sounds' at the next update.
    void set_music_volume(float volume);
    void set_sound_volume(float volume);

    // Once a frame: the camera's position and orientation (its local +X is the right-hand
    // direction) and every scene actor's position, indexed by actor handle. Sounds of owners
    // past the list keep their gain and pan.
    void update(const glm::vec3& listener_position, const glm::quat& listener_orientation,
                std::span<const glm::vec3> positions);

    [[nodiscard]] std::span<const ActiveSound> sounds() const { return m_sounds; }
    [[nodiscard]] std::optional<VoiceHandle> music() const { return m_music; }
    [[nodiscard]] float music_volume() const { return m_music_volume; }
    [[nodiscard]] float sound_volume() const { return m_sound_volume; }
    [[nodiscard]] std::chrono::milliseconds latency() const { return m_latency; }
    [[nodiscard]] const Mixer& mixer() const { return m_device->mixer; }
    [[nodiscard]] const ClipCache& clips() const { return m_clips; }

private:
    // The mixer and the output pulling from it, which goes first (members end in reverse
    // order). Kept whole on the heap, so a moved player's mixer never moves under the output.
    struct Device {
        explicit Device(std::unique_ptr<AudioOutput> audio_output)
            : mixer{audio_output->sample_rate()}, output{std::move(audio_output)} {}
        Mixer mixer;
        std::unique_ptr<AudioOutput> output;
    };

    AudioPlayer(std::unique_ptr<AudioOutput> output, const AudioSettings& settings);
    void prune();
    // The first sound playing in the owner's slot. A sound stopped a moment ago stays listed
    // until the mixer's thread has seen the stop, but it has left its slot already: a sound
    // stopped and started again within one batch of the world must play.
    [[nodiscard]] std::vector<ActiveSound>::iterator in_slot(std::uint64_t owner,
                                                             std::uint8_t slot);

    std::unique_ptr<Device> m_device;
    ClipCache m_clips;
    std::vector<ActiveSound> m_sounds;
    std::optional<VoiceHandle> m_music;
    std::chrono::milliseconds m_latency;
    float m_music_volume;
    float m_sound_volume;
    glm::vec3 m_listener_position{0.0f};
    glm::quat m_listener_orientation{1.0f, 0.0f, 0.0f, 0.0f};  // identity (w first)
};

// The volume in decibels of a sound at `source` heard at `listener`: 1 - distance / radius
// (0 when negative), times `volume`, clamped to 0..1, times `sound_volume`; -60 dB at 0.001
// and below.
[[nodiscard]] float sound_decibels(const glm::vec3& source, const glm::vec3& listener,
                                   float radius, float volume, float sound_volume);
// The pan of a sound at `source` heard at `listener` facing `orientation`: the direction's
// component along the listener's right axis, -1 fully left to +1 fully right, 0 when they meet.
[[nodiscard]] float sound_pan(const glm::vec3& source, const glm::vec3& listener,
                              const glm::quat& orientation);

}  // namespace quorvel::audio
