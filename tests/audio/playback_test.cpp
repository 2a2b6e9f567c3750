/*
 * Tests the playback decoder, which turns a sound file's bytes into a StaticSound of interleaved
 * float samples, and the duration function, which measures a clip without keeping its samples.
 * Wave files and MPEG layer III tones are built by support writers and decoded. Their rate,
 * channel count, frame count and samples are compared with what was written, and duration must
 * match the decoded sound's length exactly. Empty, random, cut and bit-flipped inputs must give
 * either a Playback error or a sound whose sample count is a whole number of frames. Further tests
 * cover the sample limit that gives ClipTooLong, and the refusal, under a 64 MiB allocation cap,
 * of other containers carried inside Sound exports.
 */
#include "audio/playback/decoder.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocation_counter.h"
#include "support/mpeg_encoder.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/byte_writer.h"
#include "support/sound_writer.h"

namespace quorvel::audio::playback {
namespace {

using namespace std::chrono_literals;

// Computes frames times 1e9 over rate in double and truncates toward zero. For example, 12345
// frames at 44100 Hz gives about 279.93 ms.
std::chrono::nanoseconds exact_duration(std::size_t frames, std::uint32_t rate) {
    return std::chrono::nanoseconds{
        static_cast<std::int64_t>(static_cast<double>(frames) * 1e9 / rate)};
}

// playback::duration of a clip holding `bytes`; it counts frames without keeping them, so it
// is checked against the decoded sound's own length.
std::chrono::nanoseconds length_of(const std::vector<std::byte>& bytes) {
    // The format stays null; these tests show that duration works from the data bytes alone.
    const AudioClip clip{.format = nullptr,
                         .data = std::make_shared<const std::vector<std::byte>>(bytes)};
    const auto length = duration(clip);
    EXPECT_TRUE(length) << length.error().message();
    // A failure is already recorded above. The -1 ns result can never equal a decoded duration, so
    // the caller's comparison fails too instead of passing by chance.
    return length.value_or(std::chrono::nanoseconds{-1});
}

// ASSERT inside a void helper returns only from the helper, so the calling test goes on. The last
// check needs text after the fixed prefix.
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
        // The generator's values are compared after dividing by 32768, so they are 16-bit sample
        // values.
        const auto samples = support::sine_samples(c.frames, c.channels, c.rate, 440);
        const auto wave = support::wave_bytes(
            {.channels = c.channels, .sample_rate = c.rate, .bits = c.bits, .samples = samples});
        const auto sound = decoder(wave);
        ASSERT_TRUE(sound) << sound.error().message();
        EXPECT_EQ(sound->channels, c.channels);
        EXPECT_EQ(sound->sample_rate, c.rate);
        EXPECT_EQ(sound->frames(), c.frames);
        ASSERT_EQ(sound->samples.size(), samples.size());
        // 8-bit files keep only the top byte of each sample.
        const float tolerance = c.bits == 8 ? 1.0f / 128 : 1.0f / 32768;
        // The stride of 97 is odd, so in the stereo cases both channels get sampled.
        for (std::size_t i = 0; i < samples.size(); i += 97)
            EXPECT_NEAR(sound->samples[i], samples[i] / 32768.0f, tolerance) << i;
        const auto error = sound->duration() - exact_duration(c.frames, c.rate);
        EXPECT_LT(std::chrono::abs(error), 1ms);
        // The frame-counting path must agree exactly with the full decode, not just within the 1
        // ms allowed above.
        EXPECT_EQ(length_of(wave), sound->duration());
    }
}

// 2 × 66150 samples over 2 channels is 66150 frames, and 66150 / 44100 is 1.5 s. One frame at 3 Hz
// is 333,333,333.3 ns, which truncates to 333,333,333 ns.
TEST(PlaybackDecoder, DurationIsFramesOverRate) {
    const StaticSound sound{
        .samples = std::vector<float>(2 * 66150), .sample_rate = 44100, .channels = 2};
    EXPECT_EQ(sound.duration(), 1500ms);
    const StaticSound odd{.samples = std::vector<float>(1), .sample_rate = 3, .channels = 1};
    EXPECT_EQ(odd.duration(), 333'333'333ns);
}

TEST(PlaybackDecoder, DecodesMpegLayerThree) {
    constexpr std::uint32_t rate = 44100;
    constexpr std::size_t frames = 44100;
    const auto mpeg = support::mpeg_tone(rate, 1, frames);
    // An empty result means the installed encoder lacks the format, so the test is skipped rather
    // than failed.
    if (mpeg.empty()) GTEST_SKIP() << "this libsndfile cannot encode MPEG layer III";

    const auto sound = decoder(mpeg);
    ASSERT_TRUE(sound) << sound.error().message();
    EXPECT_EQ(sound->sample_rate, rate);
    EXPECT_EQ(sound->channels, 1);
    // The encoder pads to whole MPEG frames of 1152 samples unless it records the gap.
    EXPECT_NEAR(static_cast<double>(sound->frames()), frames, 1152 * 2);
    EXPECT_LT(std::chrono::abs(sound->duration() - 1s), 60ms);
    EXPECT_EQ(length_of(mpeg), sound->duration());
    float peak = 0;
    for (const float s : sound->samples) peak = std::max(peak, std::abs(s));
    // The loudness check catches wrong scaling of decoded samples; the 0.1 slack covers lossy
    // coding.
    EXPECT_NEAR(peak, 0.5f, 0.1f) << "decoded a tone of the wrong loudness";
}

TEST(PlaybackDecoder, RejectsWhatIsNoSoundFile) {
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
    };
    const auto wave = support::wave_bytes({.samples = support::sine_samples(100, 1, 22050, 440)});
    std::vector<std::byte> text(64);
    // The text case repeats a 12-character phrase to fill 64 bytes.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = std::byte("plain words "[i % 12]);
    std::vector<std::byte> noise(4096);
    // A fixed seed with a linear congruential step makes the noise identical on every run. Only
    // the top byte of each state is kept.
    std::uint32_t state = 12345;
    for (auto& b : noise) {
        state = state * 1103515245u + 12345u;
        b = std::byte(state >> 24);
    }
    // A RIFF header is 12 bytes. The format chunk's 8-byte header and 16-byte body end at byte 36,
    // so 30 bytes cuts the chunk body.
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
        // A damaged file may still decode. It passes if it fails with a Playback error, or if it
        // yields a positive rate and channel count and whole frames.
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
        // The bound is inclusive, so the undamaged full file is checked as well.
        for (std::size_t cut = 0; cut <= valid.size(); ++cut) {
            SCOPED_TRACE(cut);
            check({valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)});
        }
        for (std::size_t at = 0; at < valid.size(); ++at) {
            // Each byte is tried with four masks: the low bit, a middle bit, the top bit and all
            // bits.
            for (const std::uint8_t flip : {0x01, 0x10, 0x80, 0xFF}) {
                SCOPED_TRACE(at);
                auto damaged = valid;
                damaged[at] ^= std::byte{flip};
                check(damaged);
            }
        }
    }
}

TEST(PlaybackDecoder, SurvivesCutAndFlippedMpeg) {
    const auto valid = support::mpeg_tone(22050, 2, 4000);
    if (valid.empty()) GTEST_SKIP() << "this libsndfile cannot encode MPEG layer III";
    const auto check = [](const std::vector<std::byte>& bytes) {
        const auto sound = decoder(bytes);
        if (!sound) {
            EXPECT_TRUE(sound.error().is<Playback>());
            return;
        }
        ASSERT_GT(sound->channels, 0u);
        EXPECT_EQ(sound->samples.size() % sound->channels, 0u);
    };
    // Every length through the first frame headers, then a stride through the rest.
    for (std::size_t cut = 0; cut <= valid.size(); cut += cut < 512 ? 1 : 61) {
        SCOPED_TRACE(cut);
        check({valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)});
    }
    for (std::size_t at = 0; at < valid.size(); at += at < 512 ? 1 : 37) {
        SCOPED_TRACE(at);
        auto damaged = valid;
        damaged[at] ^= std::byte{0xFF};
        check(damaged);
    }
}

TEST(PlaybackDecoder, DataSizePastTheEndDecodesWhatIsThere) {
    const auto samples = support::sine_samples(300, 1, 22050, 440);
    // The header claims 1 GiB of data, but only 300 frames follow; the decoder returns what is
    // present.
    const auto sound = decoder(support::wave_bytes({.samples = samples, .data_size = 1u << 30}));
    ASSERT_TRUE(sound) << sound.error().message();
    EXPECT_EQ(sound->frames(), 300u);
}

TEST(PlaybackDecoder, StopsAtTheSampleLimit) {
    const auto wave = support::wave_bytes({.channels = 2,
                                           .sample_rate = 22050,
                                           .samples = support::sine_samples(1000, 2, 22050, 440)});
    // The limit counts samples, not frames. 1000 stereo frames are 2000 samples, so 2000 passes
    // and 1999 fails, with the limit named in the message.
    const auto exact = decoder(wave, 2000);
    ASSERT_TRUE(exact) << exact.error().message();
    EXPECT_EQ(exact->frames(), 1000u);
    const auto longer = decoder(wave, 1999);
    ASSERT_FALSE(longer);
    EXPECT_TRUE(longer.error().is<ClipTooLong>()) << longer.error().debug();
    EXPECT_EQ(longer.error().message(), "audio clip decodes to more than 1999 samples");

    const auto mpeg = support::mpeg_tone(22050, 1, 22050);
    // The skip comes after the wave checks, so those still run without an MPEG encoder.
    if (mpeg.empty()) GTEST_SKIP() << "this libsndfile cannot encode MPEG layer III";
    const auto cut = decoder(mpeg, 5000);
    ASSERT_FALSE(cut);
    EXPECT_TRUE(cut.error().is<ClipTooLong>()) << cut.error().debug();
}

// Other containers the sound library knows can hold minutes of silence in a few kilobytes; a
// Sound export holding one is refused before a sample is decoded.
TEST(PlaybackDecoder, RefusesOtherContainersInSoundExports) {
    struct Case {
        const char* name;
        int format;
    };
    const Case cases[] = {
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"Ogg Vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ten seconds of stereo silence at 48000 Hz, which is 960000 frames at zero amplitude.
        const auto silence = support::encoded_tone(c.format, 48000, 2, 48000 * 10, 440, 0.0f);
        ASSERT_FALSE(silence.empty()) << "this libsndfile cannot encode the format";
        // The same file behind an ID3 tag, which the sound library skips before it looks again.
        auto tagged = support::bytes_of({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 0});
        tagged.insert(tagged.end(), silence.begin(), silence.end());
        for (const std::vector<std::byte>* data : {&silence, &std::as_const(tagged)}) {
            support::PackageWriter writer{70};
            support::SoundWriter{writer, "Sound"}.format("WAV").data(*data).add("Quiet");
            const auto package = support::open_written(writer);
            // Peak allocation during the decode and measurement must stay under 64 MiB.
            const auto peak = support::peak_allocated_bytes([&] {
                const auto clip = AudioClip::decode(package, 0);
                ASSERT_TRUE(clip) << clip.error().message();
                expect_playback_failure(decoder(*clip->data));
                const auto length = clip->duration();
                ASSERT_FALSE(length);
                EXPECT_TRUE(length.error().is<Playback>()) << length.error().debug();
            });
            EXPECT_LT(peak, std::size_t{64} << 20);
        }
    }
}

// A wave under the Music class must measure within 1 ms of 16537 / 11025 s, just under 1.5 s, by
// both the member and the free duration. A Sound with empty data still decodes as a clip, but its
// duration fails with a Playback error.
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
    // rfind at position 0 tests only whether the debug text starts with the prefix.
    EXPECT_EQ(nothing.error().debug().rfind("Playback(\"", 0), 0u) << nothing.error().debug();
}

}  // namespace
}  // namespace quorvel::audio::playback
