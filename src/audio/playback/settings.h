#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::audio {

// The audio device's settings from the played game's ini, as the player takes them.
struct AudioSettings {
    std::chrono::milliseconds latency{40};  // start delay of every sound (not the music)
    float music_volume = 160.0f / 255.0f;   // fractions in 0..1
    float sound_volume = 200.0f / 255.0f;
};

// A key of a section of the played game's ini (the scene's config_value), none when absent.
using ConfigLookup =
    std::function<std::optional<std::string>(std::string_view section, std::string_view key)>;

// Reads the section that "Engine.Engine" "AudioDevice" names ("Galaxy.GalaxyAudioSubsystem"
// when it names none): "Latency" in milliseconds, "MusicVolume" and "SoundVolume" from 0..255
// as fractions clamped to 0..1. A missing or unreadable value gives its default.
[[nodiscard]] AudioSettings read_audio_settings(const ConfigLookup& config_value);

// A latency text: an unsigned decimal count of milliseconds after at most one "+". Anything
// else (empty, a lone sign, a minus, other characters, more than 64 bits) gives 40 ms.
[[nodiscard]] std::chrono::milliseconds parse_latency(std::string_view text);

// A volume text of 0..255 (a decimal number, perhaps after a "+") as a fraction clamped to
// 0..1; `fallback` (already a fraction) when it is not a finite number.
[[nodiscard]] float parse_volume(std::string_view text, float fallback);

}  // namespace quorvel::audio
