/*
 * Checks the parsers that turn audio config text into settings: latency as unsigned milliseconds
 * with a 40 ms fallback, volumes on a 0 to 255 scale clamped to fractions, and
 * read_audio_settings, which reads through a lookup of section and key to optional text.
 */
#include "audio/playback/settings.h"

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <gtest/gtest.h>

namespace quorvel::audio {
namespace {

using namespace std::chrono_literals;

TEST(AudioSettings, ParsesLatencyAsUnsignedMilliseconds) {
    struct Case {
        std::string_view text;
        std::chrono::milliseconds latency;
    };
    // One leading plus is allowed; minus signs, spaces, units, decimals and empty text fall back
    // to 40 ms. The largest 64-bit value parses and saturates to milliseconds::max, while one more
    // overflows and falls back.
    const Case cases[] = {
        {"+25", 25ms},
        {"25", 25ms},
        {"0", 0ms},
        {"007", 7ms},
        {"-5", 40ms},
        {"-25", 40ms},
        {"25ms", 40ms},
        {"+", 40ms},
        {"", 40ms},
        {"++5", 40ms},
        {" 5", 40ms},
        {"1.5", 40ms},
        {"18446744073709551616", 40ms},  // past 64 bits
        {"18446744073709551615", std::chrono::milliseconds::max()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_latency(c.text), c.latency);
    }
}

TEST(AudioSettings, ParsesVolumesOf255AsClampedFractions) {
    struct Case {
        std::string_view text;
        float volume;
    };
    const float fallback = 0.25f;
    // Worked: 127.5 / 255 = 0.5 and +51 / 255 = 0.2. Out-of-range values clamp to 0 or 1, exponent
    // notation is accepted, and nan, inf or trailing text give the fallback.
    const Case cases[] = {
        {"255", 1.0f},   {"127.5", 0.5f},    {"0", 0.0f},   {"300", 1.0f},
        {"-10", 0.0f},   {"2.55e2", 1.0f},   {"abc", fallback}, {"", fallback},
        {"12x", fallback}, {"nan", fallback}, {"inf", fallback}, {"+51", 0.2f}, {"+-5", fallback},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_FLOAT_EQ(parse_volume(c.text, fallback), c.volume);
    }
}

TEST(AudioSettings, ReadsTheSectionTheEngineNames) {
    using Ini = std::map<std::pair<std::string, std::string>, std::string>;
    // The inner lambda holds a reference to the map, so each map must outlive the lookup made from
    // it, as the named maps below do.
    const auto lookup = [](const Ini& ini) {
        return [&ini](std::string_view section,
                      std::string_view key) -> std::optional<std::string> {
            const auto found = ini.find({std::string{section}, std::string{key}});
            if (found == ini.end()) return std::nullopt;
            return found->second;
        };
    };

    const Ini empty;
    // With nothing found, every setting takes its default.
    const auto defaults = read_audio_settings(lookup(empty));
    EXPECT_EQ(defaults.latency, 40ms);
    EXPECT_FLOAT_EQ(defaults.music_volume, 160.0f / 255);
    EXPECT_FLOAT_EQ(defaults.sound_volume, 200.0f / 255);

    // No Engine.Engine AudioDevice key, so the Galaxy section is read.
    const Ini galaxy{{{"Galaxy.GalaxyAudioSubsystem", "Latency"}, "+25"},
                     {{"Galaxy.GalaxyAudioSubsystem", "MusicVolume"}, "255"},
                     {{"Galaxy.GalaxyAudioSubsystem", "SoundVolume"}, "51"}};
    const auto read = read_audio_settings(lookup(galaxy));
    EXPECT_EQ(read.latency, 25ms);
    EXPECT_FLOAT_EQ(read.music_volume, 1.0f);
    EXPECT_FLOAT_EQ(read.sound_volume, 0.2f);

    // AudioDevice names another section; Galaxy's Latency is ignored, and the named section's bad
    // values fall back to the defaults.
    const Ini named{{{"Engine.Engine", "AudioDevice"}, "Other.Audio"},
                    {{"Galaxy.GalaxyAudioSubsystem", "Latency"}, "5"},
                    {{"Other.Audio", "Latency"}, "-5"},
                    {{"Other.Audio", "SoundVolume"}, "loud"}};
    const auto other = read_audio_settings(lookup(named));
    EXPECT_EQ(other.latency, 40ms);
    EXPECT_FLOAT_EQ(other.sound_volume, 200.0f / 255);
}

}  // namespace
}  // namespace quorvel::audio
