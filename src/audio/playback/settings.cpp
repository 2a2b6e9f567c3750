/*
 * Turns the played game's ini values for the audio device into AudioSettings. read_audio_settings
 * first asks the lookup for the device section's name, then asks for three keys of that section,
 * passing each found text to parse_latency or parse_volume; a key that is absent leaves the
 * AudioSettings default in place.
 */
#include "audio/playback/settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <system_error>

namespace quorvel::audio {

namespace {

constexpr std::string_view engine_section = "Engine.Engine";
constexpr std::string_view default_device = "Galaxy.GalaxyAudioSubsystem";
constexpr std::chrono::milliseconds default_latency{40};
constexpr float volume_scale = 255.0f;

}  // namespace

std::chrono::milliseconds parse_latency(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // The digit check comes before from_chars, so a minus, a blank or a trailing letter all give
    // the default: "+25" gives 25 ms, while "-5" and "25ms" give 40 ms.
    if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
        return default_latency;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A count beyond 64 bits makes from_chars report out of range, which also falls back to 40 ms.
    if (error != std::errc{} || end != text.data() + text.size()) return default_latency;
    // Counts that fit 64 bits but not a signed duration are as long as a duration can be.
    using Rep = std::chrono::milliseconds::rep;
    return std::chrono::milliseconds{static_cast<Rep>(
        std::min<std::uint64_t>(value, std::numeric_limits<Rep>::max()))};
}

float parse_volume(std::string_view text, float fallback) {
    // from_chars takes no plus sign; a number may still be written with one.
    if (text.starts_with('+') && !text.substr(1).starts_with('-')) text.remove_prefix(1);
    float value = 0.0f;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::general);
    // Texts such as "inf" or "nan" parse but are not finite, so they give the fallback.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value))
        return fallback;
    // Example: "128" gives 128/255, about 0.502; "300" clamps to 1 and "-4" clamps to 0.
    return std::clamp(value / volume_scale, 0.0f, 1.0f);
}

AudioSettings read_audio_settings(const ConfigLookup& config_value) {
    const std::string device =
        config_value(engine_section, "AudioDevice").value_or(std::string{default_device});
    AudioSettings settings;
    if (const auto latency = config_value(device, "Latency"))
        settings.latency = parse_latency(*latency);
    if (const auto music = config_value(device, "MusicVolume"))
        settings.music_volume = parse_volume(*music, settings.music_volume);
    if (const auto sound = config_value(device, "SoundVolume"))
        settings.sound_volume = parse_volume(*sound, settings.sound_volume);
    return settings;
}

}  // namespace quorvel::audio
