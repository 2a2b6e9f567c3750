#include "audio/playback/decoder.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/sound_writer.h"

namespace quorvel::audio::playback {
namespace {

using namespace std::chrono_literals;

std::chrono::nanoseconds exact_duration(std::size_t frames, std::uint32_t rate) {
    return std::chrono::nanoseconds{
        static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / rate)};
}

void expect_playback_failure(const std::expected<StaticSound, Error>& sound) {
    ASSERT_FALSE(sound);
    ASSERT_TRUE(sound.error().is<Playback>()) << sound.error().debug();
    const std::string prefix = "audio playback failed: ";
    const auto message = sound.error().message();
    EXPECT_TRUE(message.starts_with(prefix)) << message;
    EXPECT_GT(message.size(), prefix.size()) << "the sound library's own text is missing";
}

TEST(PlaybackDecoder, DecodesPcmWaves) {
    struct Case {
        const char* name;
        std::uint16_t bits, channels;
        std::uint32_t rate;
        std::size_t frames;
    };
    const Case cases[] = {
        {"16-bit mono", 16, 1, 22050, 22050},
        {"16-bit stereo", 16, 2, 44100, 12345},
        {"8-bit mono", 8, 1, 11025, 5000},
        {"8-bit stereo", 8, 2, 8000, 777},
        {"one frame", 16, 1, 44100, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto samples = support::sine_samples(c.frames, c.channels, c.rate, 440);
        const auto sound = decoder(support::wave_bytes(
            {.channels = c.channels, .sample_rate = c.rate, .bits = c.bits, .samples = samples}));
        ASSERT_TRUE(sound) << sound.error().message();
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sample_rate, c.rate);
        EXPECT_EQ(sound->frames(), c.frames);
        ASSERT_EQ(sound->samples.size(), samples.size());
        // 8-bit files keep only the top byte of each sample.
        const float tolerance = c.bits == 8 ? 1.0f / 128 : 1.0f / 32768;
        for (std::size_t i = 0; i < samples.size(); i += 97)
            EXPECT_NEAR(sound->samples[i], samples[i] / 32768.0f, tolerance) << i;
        const auto error = sound->duration() - exact_duration(c.frames, c.rate);
        EXPECT_LT(std::chrono::abs(error), 1ms);
    }
}

TEST(PlaybackDecoder, DurationIsFramesOverRate) {
    const StaticSound sound{
        .samples = std::vector<float>(2 * 66150), .sample_rate = 44100, .channels = 2};
    EXPECT_EQ(sound.duration(), 1500ms);
    const StaticSound odd{.samples = std::vector<float>(1), .sample_rate = 3, .channels = 1};
    EXPECT_EQ(odd.duration(), 333'333'333ns);
}

// Writes a short sine tone as MPEG layer III through the sound library's own encoder.
std::vector<std::byte> encode_mpeg(std::uint32_t rate, std::size_t frames) {
    struct Sink {
        std::vector<std::byte> bytes;
        sf_count_t position = 0;
    };
    SF_VIRTUAL_IO io{
        [](void* u) -> sf_count_t { return static_cast<Sink*>(u)->bytes.size(); },
        [](sf_count_t offset, int whence, void* u) -> sf_count_t {
            auto& s = *static_cast<Sink*>(u);
            const sf_count_t base = whence == SEEK_SET   ? 0
                                    : whence == SEEK_CUR ? s.position
                                                         : static_cast<sf_count_t>(s.bytes.size());
            return s.position = base + offset;
        },
        [](void*, sf_count_t, void*) -> sf_count_t { return 0; },
        [](const void* data, sf_count_t n, void* u) -> sf_count_t {
            auto& s = *static_cast<Sink*>(u);
            const auto end = static_cast<std::size_t>(s.position + n);
            if (end > s.bytes.size()) s.bytes.resize(end);
            std::memcpy(s.bytes.data() + s.position, data, static_cast<std::size_t>(n));
            s.position += n;
            return n;
        },
        [](void* u) -> sf_count_t { return static_cast<Sink*>(u)->position; },
    };
    Sink sink;
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &info, &sink);
    if (!file) return {};
    std::vector<float> tone(frames);
    for (std::size_t i = 0; i < frames; ++i)
        tone[i] = 0.5f * static_cast<float>(std::sin(2 * std::numbers::pi * 440 * i / rate));
    const auto written = sf_writef_float(file, tone.data(), static_cast<sf_count_t>(frames));
    sf_close(file);
    if (written != static_cast<sf_count_t>(frames)) return {};
    return std::move(sink.bytes);
}

TEST(PlaybackDecoder, DecodesMpegLayerThree) {
    constexpr std::uint32_t rate = 44100;
    constexpr std::size_t frames = 44100;
    const auto mpeg = encode_mpeg(rate, frames);
    if (mpeg.empty()) GTEST_SKIP() << "this libsndfile cannot encode MPEG layer III";

    const auto sound = decoder(mpeg);
    ASSERT_TRUE(sound) << sound.error().message();
    EXPECT_EQ(sound->sample_rate, rate);
    EXPECT_EQ(sound->channels, 1);
    // The encoder pads to whole MPEG frames of 1152 samples unless it records the gap.
    EXPECT_NEAR(static_cast<double>(sound->frames()), frames, 1152 * 2);
    EXPECT_LT(std::chrono::abs(sound->duration() - 1s), 60ms);
    float peak = 0;
    for (const float s : sound->samples) peak = std::max(peak, std::abs(s));
    EXPECT_NEAR(peak, 0.5f, 0.1f) << "decoded a tone of the wrong loudness";
}

TEST(PlaybackDecoder, RejectsWhatIsNoSoundFile) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
    };
    const auto wave = support::wave_bytes({.samples = support::sine_samples(100, 1, 22050, 440)});
    std::vector<std::byte> text(64);
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = std::byte("plain words "[i % 12]);
    std::vector<std::byte> noise(4096);
    std::uint32_t state = 12345;
    for (auto& b : noise) {
        state = state * 1103515245u + 12345u;
        b = std::byte(state >> 24);
    }
    const Case cases[] = {
        {"empty", {}},
        {"text", text},
        {"noise", noise},
        {"riff header only", {wave.begin(), wave.begin() + 12}},
        {"cut inside the format chunk", {wave.begin(), wave.begin() + 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expect_playback_failure(decoder(c.bytes));
    }
}

TEST(PlaybackDecoder, SurvivesCutAndFlippedWaves) {
    for (const std::uint16_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        const auto valid = support::wave_bytes(
            {.channels = 2, .sample_rate = 8000, .bits = bits,
             .samples = support::sine_samples(20, 2, 8000, 440)});
        const auto check = [](const std::vector<std::byte>& bytes) {
            const auto sound = decoder(bytes);
            if (!sound) {
                EXPECT_TRUE(sound.error().is<Playback>());
                return;
            }
            EXPECT_GT(sound->sample_rate, 0u);
            ASSERT_GT(sound->channels, 0u);
            EXPECT_EQ(sound->samples.size() % sound->channels, 0u);
        };
        for (std::size_t cut = 0; cut <= valid.size(); ++cut) {
            SCOPED_TRACE(cut);
            check({valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)});
        }
        for (std::size_t at = 0; at < valid.size(); ++at) {
            for (const std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
                SCOPED_TRACE(at);
                auto damaged = valid;
                damaged[at] ^= std::byte{flip};
                check(damaged);
            }
        }
    }
}

TEST(PlaybackDecoder, DataSizePastTheEndDecodesWhatIsThere) {
    const auto samples = support::sine_samples(300, 1, 22050, 440);
    const auto sound = decoder(support::wave_bytes({.samples = samples, .data_size = 1u << 30}));
    ASSERT_TRUE(sound) << sound.error().message();
    EXPECT_EQ(sound->frames(), 300u);
}

TEST(ClipDuration, DecodesTheClipFromItsPackage) {
    support::PackageWriter writer{70};
    const auto wave = support::wave_bytes({.channels = 2, .sample_rate = 11025, .bits = 16,
                                           .samples = support::sine_samples(16537, 2, 11025, 440)});
    support::SoundWriter{writer, "Music"}.format("wav").data(wave).add("Theme");
    support::SoundWriter{writer, "Sound"}.data({}).add("Silence");
    const auto package = support::open_written(writer);

    const auto theme = AudioClip::decode(package, 0);
    ASSERT_TRUE(theme) << theme.error().message();
    const auto length = theme->duration();
    ASSERT_TRUE(length) << length.error().message();
    EXPECT_LT(std::chrono::abs(*length - exact_duration(16537, 11025)), 1ms);
    const auto again = duration(*theme);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *length);

    const auto silence = AudioClip::decode(package, 1);
    ASSERT_TRUE(silence) << silence.error().message();
    const auto nothing = silence->duration();
    ASSERT_FALSE(nothing);
    EXPECT_TRUE(nothing.error().is<Playback>()) << nothing.error().debug();
    EXPECT_EQ(nothing.error().debug().rfind("Playback(\"", 0), 0u) << nothing.error().debug();
}

}  // namespace
}  // namespace quorvel::audio::playback
