/*
 * Runs the SDL output on real SDL drivers chosen through the SDL_AUDIODRIVER environment variable.
 * The dummy driver drives a player in real time, and the disk driver writes the mixed stereo
 * floats to a file the tests read back and compare with what was played. ScopedEnvironment sets
 * and restores variables around each device; wait_until polls because the audio thread runs on its
 * own clock. record opens the device, starts it on a fresh Mixer, runs the play callback, closes
 * the device before the mixer is destroyed, then splits the interleaved samples into left and
 * right.
 */
#include "audio/playback/sdl_output.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <gtest/gtest.h>

#include "audio/playback/mixer.h"
#include "audio/playback/player.h"
#include "support/sound_writer.h"

namespace quorvel::audio {
namespace {

using namespace std::chrono_literals;

// Sets an environment variable while it lives and puts back what was there.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name{name} {
        // Copied into an owned string, since setenv may overwrite the storage getenv points into.
        if (const char* old = std::getenv(name)) m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    // The pointer is kept, not copied, so the name must outlive the object; string literals do.
    const char* m_name;
    // Empty when the variable was unset, so the destructor unsets it instead of setting it to an
    // empty value.
    std::optional<std::string> m_old;
};

// Polls `done` until it holds or `limit` passes; the audio thread runs in real time.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // done is checked before each sleep, so a condition that already holds returns at once.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// 48000 Hz mono, so 960 frames are 20 ms.
AudioClip tone_clip(std::size_t frames, bool loop) {
    return AudioClip{
        .format = package::make_shared_text("WAV"),
        .data = std::make_shared<const std::vector<std::byte>>(support::wave_bytes(
            {.channels = 1, .sample_rate = 48000, .bits = 16,
             .samples = support::sine_samples(frames, 1, 48000, 440)})),
        .trailing_flag = loop};
}

TEST(SdlOutput, DummyDriverPlaysLoopsAndPrunesEndedSounds) {
    const ScopedEnvironment driver{"SDL_AUDIODRIVER", "dummy"};
    auto player = AudioPlayer::open({.latency = 0ms, .music_volume = 1, .sound_volume = 1});
    ASSERT_TRUE(player) << player.error().message();
    ASSERT_TRUE(player->play_sound({.owner = 0, .clip = tone_clip(960, false), .slot = 1}));
    ASSERT_TRUE(player->play_sound({.owner = 0, .clip = tone_clip(960, true), .slot = 2}));
    const VoiceHandle once = player->sounds()[0].voice;
    const VoiceHandle looping = player->sounds()[1].voice;

    // The one-shot is 20 ms; the 5 s limit only guards against a device that never runs.
    ASSERT_TRUE(wait_until([&] { return player->mixer().stopped(once); }))
        << "a 20 ms sound never ended";
    std::this_thread::sleep_for(60ms);  // three times the loop's length
    EXPECT_FALSE(player->mixer().stopped(looping));
    // The prune drops the ended one-shot and keeps the loop.
    player->update({}, glm::quat{1, 0, 0, 0}, {});
    ASSERT_EQ(player->sounds().size(), 1u);
    EXPECT_EQ(player->sounds()[0].slot, 2);
}

// The left channel of what the disk driver wrote while `play` ran against a device mixer.
struct Recording {
    // Stays 0 when the device could not be opened.
    std::uint32_t sample_rate = 0;
    std::vector<float> left, right;
};

Recording record(const std::string& name, const std::function<void(Mixer&)>& play) {
    // The process id keeps parallel test runs from writing to the same file.
    const auto path = std::filesystem::path{::testing::TempDir()} /
                      ("quorvel_" + name + "_" + std::to_string(::getpid()) + ".raw");
    Recording recording;
    {
        const ScopedEnvironment driver{"SDL_AUDIODRIVER", "disk"};
        const ScopedEnvironment file{"SDL_DISKAUDIOFILE", path.string()};
        auto output = open_sdl_output();
        EXPECT_TRUE(output) << output.error().message();
        if (!output) return recording;
        recording.sample_rate = (*output)->sample_rate();
        const auto mixer = std::make_unique<Mixer>(recording.sample_rate);
        (*output)->start(*mixer);
        play(*mixer);
        output->reset();  // closes the device, and the file, before the mixer goes
    }
    std::ifstream in{path, std::ios::binary};
    std::vector<char> bytes{std::istreambuf_iterator<char>{in}, {}};
    std::filesystem::remove(path);
    // The file is read as raw floats; a partial float at the end is dropped, and the loop below
    // drops an unpaired last sample.
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
        recording.left.push_back(samples[i]);
        recording.right.push_back(samples[i + 1]);
    }
    return recording;
}

// Index of the first nonzero sample, or the channel size when all of it is silent; the device's
// leading silence varies, so the comparisons line up on this index.
std::size_t first_sound(const std::vector<float>& channel) {
    return static_cast<std::size_t>(
        std::ranges::find_if(channel, [](float s) { return s != 0.0f; }) - channel.begin());
}

TEST(SdlOutput, DiskDriverWritesTheMixedSamples) {
    constexpr std::size_t frames = 4800;
    std::vector<float> clip(frames);
    // -6 dB is a gain of about 0.501.
    const float amplitude = std::pow(10.0f, -6.0f / 20.0f);
    // Pan 0.5 scales left by sqrt(0.5) ≈ 0.707 and right by sqrt(1.5) ≈ 1.225, as the checks below
    // expect.
    const float pan = 0.5f;
    const auto recording = record("mix", [&](Mixer& mixer) {
        // A cosine, so that the clip's first frame is already heard.
        for (std::size_t i = 0; i < frames; ++i)
            clip[i] = 0.5f * std::cos(2 * std::numbers::pi_v<float> * 440 * i /
                                      static_cast<float>(mixer.sample_rate()));
        auto voice = mixer.play(
            {.sound = std::make_shared<const playback::StaticSound>(
                 playback::StaticSound{clip, mixer.sample_rate(), 1}),
             .volume_decibels = -6.0f,
             .pan = pan});
        ASSERT_TRUE(voice) << voice.error().message();
        ASSERT_TRUE(wait_until([&] { return mixer.stopped(*voice); }));
    });
    const std::size_t start = first_sound(recording.left);
    ASSERT_LE(start + frames, recording.left.size()) << "the clip was not written whole";
    for (std::size_t i = 0; i < frames; ++i) {
        ASSERT_NEAR(recording.left[start + i], clip[i] * amplitude * std::sqrt(1 - pan), 1e-6f)
            << i;
        ASSERT_NEAR(recording.right[start + i], clip[i] * amplitude * std::sqrt(1 + pan), 1e-6f)
            << i;
    }
    // After the clip the mixer writes only silence.
    EXPECT_TRUE(std::all_of(recording.left.begin() + start + frames, recording.left.end(),
                            [](float s) { return s == 0.0f; }));
}

TEST(SdlOutput, DiskDriverRampsHaveNoLargerStepThanTheRampAllows) {
    const auto recording = record("ramp", [](Mixer& mixer) {
        auto voice = mixer.play(
            {.sound = std::make_shared<const playback::StaticSound>(
                 playback::StaticSound{std::vector<float>(1000, 0.5f), mixer.sample_rate(), 1}),
             .loop = true});
        ASSERT_TRUE(voice) << voice.error().message();
        std::this_thread::sleep_for(40ms);
        // At 48000 Hz, 10 ms is 480 frames, so each step is about 0.45 / 480 ≈ 0.00094.
        mixer.set_volume(*voice, -20.0f);  // 0.5 to 0.05 in 10 ms
        std::this_thread::sleep_for(40ms);
        // This ramp falls only 0.05 over the same time, so its steps are smaller than the volume
        // ramp's.
        mixer.stop(*voice);  // 0.05 to silence in 10 ms
        ASSERT_TRUE(wait_until([&] { return mixer.stopped(*voice); }));
    });
    const auto& left = recording.left;
    const std::size_t start = first_sound(left);
    ASSERT_LT(start, left.size());
    const double ramp_frames = 0.010 * recording.sample_rate;
    // The volume ramp's step with 0.1% slack for float rounding; no step in the recording may
    // exceed it.
    const float allowed = static_cast<float>((0.5 - 0.05) / ramp_frames) * 1.001f;
    float largest = 0;
    // Starts one past the first sound, so the jump from silence to 0.5 when the voice starts is
    // not counted.
    for (std::size_t i = start + 1; i < left.size(); ++i)
        largest = std::max(largest, std::abs(left[i] - left[i - 1]));
    EXPECT_LE(largest, allowed);
    // A largest step close to the limit shows the volume changed over a ramp and not in one jump.
    EXPECT_GT(largest, allowed * 0.99f) << "the volume did ramp";
    EXPECT_TRUE(std::ranges::any_of(left, [](float s) { return std::abs(s - 0.05f) < 1e-6f; }))
        << "the ramp reached its target";
    // The stop ramp ends in silence.
    EXPECT_EQ(left.back(), 0.0f);
}

}  // namespace
}  // namespace quorvel::audio
