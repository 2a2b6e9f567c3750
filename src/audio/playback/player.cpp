/*
 * Turns world sound requests into mixer voices and keeps them following the listener. Each sound
 * plays as one voice recorded in m_sounds, next to the owner, slot and clip used to find it later;
 * prune() drops entries once the mixer reports their voices ended. play_sound, modify_sound and
 * update call prune() before they search or steer, and stop_sound calls it after. Gain and pan
 * come from the listener pose saved by the last update(), and that call re-steers every listed
 * sound. The music is one looping voice held apart in m_music.
 */
#include "audio/playback/player.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <glm/geometric.hpp>

#include "audio/playback/sdl_output.h"
#include "base/try.h"

namespace quorvel::audio {

namespace {

// A volume fraction held to 0..1; not a number is silence.
float unit_volume(float volume) { return volume > 0.0f ? std::min(volume, 1.0f) : 0.0f; }

// Request values that are not finite take their defaults: a NaN volume or radius would make
// every later gain NaN, and an infinite pitch has no sensible rate.
float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

// Example: distance 750 with radius 1500 gives reach 0.5; volume 1 and sound_volume 0.8 then give
// a gain of 0.4. A negative radius gives a reach above 1, which unit_volume clamps to 1, so the
// sound is heard everywhere.
float sound_decibels(const glm::vec3& source, const glm::vec3& listener, float radius,
                     float volume, float sound_volume) {
    const float distance = glm::length(source - listener);
    float reach = 1.0f - distance / radius;
    if (!(reach >= 0.0f)) reach = 0.0f;  // beyond the radius, or not a number
    return gain_to_decibels(unit_volume(reach * volume) * sound_volume);
}

// The right axis is the first column of the quaternion's rotation matrix, so the pan is the cosine
// between the source's direction and that axis. For the identity orientation, a source straight
// along +X pans to 1.
float sound_pan(const glm::vec3& source, const glm::vec3& listener, const glm::quat& q) {
    const glm::vec3 offset = source - listener;
    const float distance = glm::length(offset);
    // A source at the listener, or a NaN distance, pans to the centre and is never divided by.
    if (!(distance > std::numeric_limits<float>::epsilon())) return 0.0f;
    // The listener's local +X turned by its orientation.
    const glm::vec3 right{1.0f - 2.0f * (q.y * q.y + q.z * q.z), 2.0f * (q.x * q.y + q.w * q.z),
                          2.0f * (q.x * q.z - q.w * q.y)};
    const float pan = glm::dot(offset / distance, right);
    // The clamp bounds the pan when a quaternion that is not unit length makes the right axis
    // longer than 1.
    return std::isnan(pan) ? 0.0f : std::clamp(pan, -1.0f, 1.0f);
}

// The Device is built first, so the mixer takes the output's sample rate. The output starts last,
// so it only pulls from a finished mixer. A negative latency becomes 0.
AudioPlayer::AudioPlayer(std::unique_ptr<AudioOutput> output, const AudioSettings& settings)
    : m_device{std::make_unique<Device>(std::move(output))},
      m_latency{std::max(settings.latency, std::chrono::milliseconds{0})},
      m_music_volume{unit_volume(settings.music_volume)},
      m_sound_volume{unit_volume(settings.sound_volume)} {
    m_device->output->start(m_device->mixer);
}

AudioPlayer::~AudioPlayer() = default;

std::expected<AudioPlayer, Error> AudioPlayer::open(const AudioSettings& settings) {
    auto output = QUORVEL_TRY(open_sdl_output());
    return AudioPlayer{std::move(output), settings};
}

AudioPlayer AudioPlayer::with_output(std::unique_ptr<AudioOutput> output,
                                     const AudioSettings& settings) {
    return AudioPlayer{std::move(output), settings};
}

// collect() runs first so that ended voices release their sounds here on the owner thread.
void AudioPlayer::prune() {
    Mixer& mixer = m_device->mixer;
    mixer.collect();
    std::erase_if(m_sounds, [&](const ActiveSound& sound) { return mixer.stopped(sound.voice); });
}

// targets() gives none for an ended voice, and a voice marked stopping is skipped, so a slot
// counts as free as soon as a stop has been sent.
std::vector<ActiveSound>::iterator AudioPlayer::in_slot(std::uint64_t owner, std::uint8_t slot) {
    const Mixer& mixer = m_device->mixer;
    return std::ranges::find_if(m_sounds, [&](const ActiveSound& sound) {
        if (sound.owner != owner || sound.slot != slot) return false;
        const auto targets = mixer.targets(sound.voice);
        return targets && !targets->stopping;
    });
}

std::expected<void, Error> AudioPlayer::play_sound(SoundRequest request) {
    Mixer& mixer = m_device->mixer;
    prune();
    if (request.slot != 0) {
        const auto taken = in_slot(request.owner, request.slot);
        if (taken != m_sounds.end()) {
            if (request.no_override) return {};
            // The handle is copied out because the next line overwrites the entry. Removal swaps
            // with the last entry, so m_sounds keeps no order.
            const VoiceHandle replaced = taken->voice;
            *taken = std::move(m_sounds.back());  // the last sound takes its place
            m_sounds.pop_back();
            mixer.stop(replaced, immediate_transition);
        }
    }

    // The clip is fetched after any replacement, so a decoding error still leaves the old sound in
    // the slot stopped.
    auto sound = QUORVEL_TRY(m_clips.get(request.clip));
    const float volume = finite_or(request.volume, 1.0f);
    const float radius = request.radius > 0.0f && std::isfinite(request.radius)
                             ? request.radius
                             : default_sound_radius;
    // If the mixer refuses the voice, nothing is recorded. Looping follows the clip's
    // trailing_flag.
    const VoiceHandle voice = QUORVEL_TRY(mixer.play(VoiceStart{
        .sound = std::move(sound),
        .delay = m_latency,
        .volume_decibels = sound_decibels(request.position, m_listener_position, radius, volume,
                                          m_sound_volume),
        .pan = sound_pan(request.position, m_listener_position, m_listener_orientation),
        .rate = finite_or(request.pitch, 1.0f),
        .loop = request.clip.trailing_flag,
    }));
    m_sounds.push_back(ActiveSound{.owner = request.owner,
                                   .voice = voice,
                                   .clip = std::move(request.clip),
                                   .volume = volume,
                                   .radius = radius,
                                   .slot = request.slot});
    return {};
}

bool AudioPlayer::modify_sound(std::uint64_t owner, std::uint8_t slot, std::uint8_t parameter,
                               float value) {
    if (slot == 0) return false;
    prune();
    const auto sound = in_slot(owner, slot);
    if (sound == m_sounds.end()) return false;
    // A parameter value outside the enum matches no case but still returns true.
    switch (static_cast<SoundParameter>(parameter)) {
        // Volume and radius are only stored; update() applies them.
        case SoundParameter::Volume: sound->volume = finite_or(value, 1.0f); break;
        // Kept as given (0 silences the sound, a negative radius reaches everywhere), but a
        // value that is not a number would silence it for good.
        case SoundParameter::Radius: sound->radius = finite_or(value, default_sound_radius); break;
        case SoundParameter::Pitch:
            m_device->mixer.set_rate(sound->voice, finite_or(value, 1.0f));
            break;
    }
    return true;
}

void AudioPlayer::stop_sound(std::uint64_t owner, const std::optional<AudioClip>& clip,
                             std::optional<std::uint8_t> slot) {
    // Stops are only sent here. Entries leave the list once prune() sees their voices ended, which
    // may be after this call.
    for (const ActiveSound& sound : m_sounds) {
        if (sound.owner != owner) continue;
        if (clip && sound.clip != *clip) continue;
        if (slot && sound.slot != *slot) continue;
        m_device->mixer.stop(sound.voice, immediate_transition);
    }
    prune();
}

std::expected<void, Error> AudioPlayer::play_music(const AudioClip& clip, float volume) {
    Mixer& mixer = m_device->mixer;
    // The old music is cleared and fades out with the default transition before the new clip is
    // fetched, so a failure leaves no music.
    if (m_music) mixer.stop(*std::exchange(m_music, std::nullopt));
    auto sound = QUORVEL_TRY(m_clips.get(clip));
    m_music = QUORVEL_TRY(mixer.play(VoiceStart{
        .sound = std::move(sound),
        .volume_decibels = gain_to_decibels(finite_or(volume, 1.0f) * m_music_volume),
        .loop = true,
    }));
    return {};
}

void AudioPlayer::stop_music() {
    if (m_music) m_device->mixer.stop(*std::exchange(m_music, std::nullopt));
}

void AudioPlayer::set_music_volume(float volume) {
    m_music_volume = unit_volume(volume);
    if (m_music) m_device->mixer.set_volume(*m_music, gain_to_decibels(m_music_volume));
}

// Playing sounds take the new volume at the next update().
void AudioPlayer::set_sound_volume(float volume) { m_sound_volume = unit_volume(volume); }

void AudioPlayer::update(const glm::vec3& listener_position, const glm::quat& listener_orientation,
                         std::span<const glm::vec3> positions) {
    m_listener_position = listener_position;
    m_listener_orientation = listener_orientation;
    prune();
    Mixer& mixer = m_device->mixer;
    for (const ActiveSound& sound : m_sounds) {
        // Owners past the positions list keep their last gain and pan.
        if (sound.owner >= positions.size()) continue;
        const glm::vec3& source = positions[sound.owner];
        mixer.set_volume(sound.voice, sound_decibels(source, listener_position, sound.radius,
                                                     sound.volume, m_sound_volume));
        mixer.set_pan(sound.voice, sound_pan(source, listener_position, listener_orientation));
    }
}

}  // namespace quorvel::audio
