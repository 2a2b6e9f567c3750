/*
 * These tests cover the Mixer's voice lifecycle and signal path. play takes a VoiceStart and
 * returns a slot-and-generation handle, and the setters queue changes. Each render call stands in
 * for the audio thread: it applies those changes and writes interleaved stereo floats. The cases
 * cover the pan law, clamped sums, resampling, start delays, loops, slot reuse, release through
 * collect, 10 ms linear ramps for volume, pan, rate and stop, rate limits, a render that allocates
 * nothing, and the decibel helpers.
 */
#include "audio/playback/mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "support/allocation_counter.h"

namespace quorvel::audio {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t rate = 48000;
constexpr std::size_t ramp_frames = 480;  // the default 10 ms transition at 48 kHz

// Samples are interleaved by channel. The default is a mono clip at the output rate, so at rate 1
// one clip frame feeds each output frame.
std::shared_ptr<const playback::StaticSound> sound_of(std::vector<float> samples,
                                                      std::uint16_t channels = 1,
                                                      std::uint32_t sample_rate = rate) {
    return std::make_shared<const playback::StaticSound>(
        playback::StaticSound{std::move(samples), sample_rate, channels});
}

// A mono clip whose frame i holds (i + 1) / 1000: every frame tells where it came from.
std::shared_ptr<const playback::StaticSound> counting_sound(std::size_t frames) {
    std::vector<float> samples(frames);
    for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(i + 1) / 1000.0f;
    return sound_of(std::move(samples));
}

std::shared_ptr<const playback::StaticSound> constant_sound(std::size_t frames, float value) {
    return sound_of(std::vector<float>(frames, value));
}

std::vector<float> render(Mixer& mixer, std::size_t frames) {
    std::vector<float> out(frames * 2, 123.0f);  // render must overwrite, not add to this
    mixer.render(out);
    return out;
}

std::vector<float> left_of(const std::vector<float>& stereo) {
    std::vector<float> left;
    for (std::size_t i = 0; i < stereo.size(); i += 2) left.push_back(stereo[i]);
    return left;
}

// A refused play records a failure but returns a default handle, so the rest of the test still
// runs.
VoiceHandle must_play(Mixer& mixer, VoiceStart start) {
    auto voice = mixer.play(std::move(start));
    EXPECT_TRUE(voice) << voice.error().message();
    return voice.value_or(VoiceHandle{});
}

TEST(Mixer, PlaysAClipAtItsGainAndPan) {
    struct Case {
        const char* name;
        float decibels, pan, left, right;
    };
    const float half = std::pow(10.0f, -6.0f / 20.0f);
    const Case cases[] = {
        {"unity, centred", 0.0f, 0.0f, 1.0f, 1.0f},
        {"-6 dB, centred", -6.0f, 0.0f, half, half},
        {"fully right", 0.0f, 1.0f, 0.0f, std::sqrt(2.0f)},
        {"fully left", 0.0f, -1.0f, std::sqrt(2.0f), 0.0f},
        {"half right at -6 dB", -6.0f, 0.5f, half * std::sqrt(0.5f), half * std::sqrt(1.5f)},
        {"-60 dB is silence", -60.0f, 0.0f, 0.0f, 0.0f},
    };
    // The expected gains follow an equal-power law with unity at the centre: left is sqrt(1 - pan)
    // and right is sqrt(1 + pan). So pan 0.5 gives sqrt(0.5) and sqrt(1.5), and -60 dB gives exact
    // silence.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer mixer{rate};
        must_play(mixer,
                  {.sound = counting_sound(64), .volume_decibels = c.decibels, .pan = c.pan});
        const auto out = render(mixer, 64);
        for (std::size_t i = 0; i < 64; ++i) {
            const float sample = static_cast<float>(i + 1) / 1000.0f;
            ASSERT_NEAR(out[2 * i], sample * c.left, 1e-6f) << i;
            ASSERT_NEAR(out[2 * i + 1], sample * c.right, 1e-6f) << i;
        }
    }
}

TEST(Mixer, StereoClipsKeepTheirChannelsAndSumsAreClamped) {
    Mixer mixer{rate};
    must_play(mixer, {.sound = sound_of({0.25f, -0.5f, 0.75f, 0.1f}, 2)});
    must_play(mixer, {.sound = constant_sound(2, 0.5f)});
    // Frame 0 sums (0.25, -0.5) with 0.5 on each side to give (0.75, 0). Frame 1 gives 1.25,
    // clamped to 1, and 0.6. Frame 2 is past both clips.
    const auto out = render(mixer, 3);
    EXPECT_FLOAT_EQ(out[0], 0.75f);
    EXPECT_FLOAT_EQ(out[1], 0.0f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);  // 1.25 clamped
    EXPECT_FLOAT_EQ(out[3], 0.6f);
    EXPECT_FLOAT_EQ(out[4], 0.0f);  // both ended
}

TEST(Mixer, ResamplesByTheClipRateAndThePlaybackRate) {
    struct Case {
        const char* name;
        std::uint32_t clip_rate;
        float playback_rate;
        double step;  // clip frames per output frame
    };
    const Case cases[] = {
        {"clip at half the output rate", 24000, 1.0f, 0.5},
        {"double rate", rate, 2.0f, 2.0},
        {"a fifth lower", rate, 0.75f, 0.75},
        {"44.1 kHz clip", 44100, 1.0f, 44100.0 / 48000.0},
    };
    // The step is the clip rate over the output rate, times the playback rate. At step 2, 64
    // frames read up to position 126, which stays inside the 200-sample ramp.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> samples(200);
        for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 256;
        Mixer mixer{rate};
        must_play(mixer, {.sound = sound_of(samples, 1, c.clip_rate), .rate = c.playback_rate});
        const auto left = left_of(render(mixer, 64));
        for (std::size_t i = 0; i < left.size(); ++i) {
            // A linear ramp interpolates to itself: frame i reads position i * step.
            ASSERT_NEAR(left[i], static_cast<float>(i * c.step / 256), 1e-5f) << i;
        }
    }
}

TEST(Mixer, StartDelayIsSilenceBeforeTheFirstFrame) {
    Mixer mixer{rate};
    const auto voice = must_play(mixer, {.sound = counting_sound(10), .delay = 1ms});
    // 1 ms at 48 kHz is 48 frames of delay.
    EXPECT_EQ(mixer.targets(voice)->delay_frames, 48u);
    const auto left = left_of(render(mixer, 100));
    for (std::size_t i = 0; i < 48; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    for (std::size_t i = 0; i < 10; ++i) ASSERT_FLOAT_EQ(left[48 + i], (i + 1) / 1000.0f) << i;
    // Frame 58 is just past the ten clip frames, and the voice ended within the same render.
    EXPECT_EQ(left[58], 0.0f);
    EXPECT_TRUE(mixer.stopped(voice));
}

TEST(Mixer, LoopsTheWholeClipUntilStopped) {
    Mixer mixer{rate};
    const auto voice = must_play(mixer, {.sound = counting_sound(7), .loop = true});
    // Over several buffers, so the loop crosses buffer ends as well.
    std::vector<float> left;
    // Five buffers of 9 frames give 45 frames. Since 9 is not a multiple of 7, the loop wraps fall
    // at varying offsets within the buffers.
    for (int i = 0; i < 5; ++i) {
        const auto part = left_of(render(mixer, 9));
        left.insert(left.end(), part.begin(), part.end());
    }
    for (std::size_t i = 0; i < left.size(); ++i)
        ASSERT_FLOAT_EQ(left[i], (i % 7 + 1) / 1000.0f) << i;
    EXPECT_FALSE(mixer.stopped(voice));
    mixer.stop(voice, immediate_transition);
    EXPECT_FALSE(mixer.stopped(voice)) << "ends only once the audio thread has seen the stop";
    const auto after = render(mixer, 4);
    EXPECT_TRUE(std::ranges::all_of(after, [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(mixer.stopped(voice));
}

TEST(Mixer, EndedVoicesFreeTheirSlotAndOldHandlesStayEnded) {
    // The second argument limits the mixer to one voice, so a second play is refused while the
    // first one plays.
    Mixer mixer{rate, 1};
    const auto first = must_play(mixer, {.sound = counting_sound(4)});
    const auto refused = mixer.play({.sound = counting_sound(4)});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<Playback>());
    EXPECT_EQ(refused.error().message(),
              "audio playback failed: all 1 voices of the mixer are playing");

    // Eight frames outlast the 4-frame clip and free the slot; the next play reuses it under a new
    // generation.
    render(mixer, 8);
    EXPECT_TRUE(mixer.stopped(first));
    const auto second = must_play(mixer, {.sound = constant_sound(1000, 0.5f)});
    EXPECT_EQ(second.slot, first.slot);
    EXPECT_NE(second.generation, first.generation);

    // The old handle reaches nothing that now plays in its slot.
    mixer.set_volume(first, -60.0f, immediate_transition);
    mixer.stop(first, immediate_transition);
    EXPECT_TRUE(mixer.stopped(first));
    EXPECT_FALSE(mixer.stopped(second));
    // The new clip, centred at unity, renders 0.5, so the stale handle's volume change and stop
    // reached nothing.
    EXPECT_FLOAT_EQ(render(mixer, 1)[0], 0.5f);
    EXPECT_EQ(mixer.busy_voices(), 1u);
}

TEST(Mixer, ReleasesAnEndedVoicesSoundOnTheOwnerThread) {
    Mixer mixer{rate};
    auto sound = counting_sound(4);
    const std::weak_ptr<const playback::StaticSound> watch = sound;
    must_play(mixer, {.sound = std::move(sound)});
    render(mixer, 8);  // the audio side ends it but frees nothing
    EXPECT_FALSE(watch.expired());
    // collect, on the owner thread, drops the ended voice's reference to the sound, which was the
    // last one.
    mixer.collect();
    EXPECT_TRUE(watch.expired());
}

TEST(Mixer, RefusesASoundWithoutFrames) {
    Mixer mixer{rate};
    // A clip with no frames is refused, and so is a start with no sound.
    EXPECT_FALSE(mixer.play({.sound = sound_of({})}));
    EXPECT_FALSE(mixer.play({}));
}

// The largest change between neighbouring frames of one channel.
float largest_step(const std::vector<float>& channel, std::size_t from, std::size_t to) {
    float largest = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        largest = std::max(largest, std::abs(channel[i] - channel[i - 1]));
    return largest;
}

TEST(Mixer, VolumeAndPanChangesRampLinearlyOverTheTransition) {
    Mixer mixer{rate};
    // A one-second loop of 0.5 keeps the level steady. The first 100 frames make the voice heard,
    // so later changes ramp rather than jump.
    const auto voice = must_play(mixer, {.sound = constant_sound(48000, 0.5f), .loop = true});
    render(mixer, 100);
    mixer.set_volume(voice, -20.0f);  // 0.5 -> 0.05 over 480 frames
    // Buffers of 256 frames, so the ramp spans one buffer end.
    std::vector<float> left;
    for (int i = 0; i < 4; ++i) {
        const auto part = left_of(render(mixer, 256));
        left.insert(left.end(), part.begin(), part.end());
    }
    // -20 dB is a gain of 0.1, so the ramp covers 0.45 in 480 equal steps of about 0.00094.
    const float allowed = (0.5f - 0.05f) / ramp_frames;
    EXPECT_FLOAT_EQ(left[0], 0.5f) << "the first frame of the ramp starts where it was";
    EXPECT_LE(largest_step(left, 0, left.size()), allowed * 1.001f);
    EXPECT_GE(largest_step(left, 0, ramp_frames), allowed * 0.999f) << "the ramp is linear";
    EXPECT_GT(left[ramp_frames - 1], 0.05f);
    for (std::size_t i = ramp_frames; i < left.size(); ++i) ASSERT_FLOAT_EQ(left[i], 0.05f) << i;

    // A pan from the centre to the right fades the left channel out over 10 ms, in equal
    // steps between the pan law's gains at either end.
    mixer.set_pan(voice, 1.0f);
    const auto out = render(mixer, 1024);
    const auto moved = left_of(out);
    EXPECT_FLOAT_EQ(moved[0], 0.05f);
    // After 480 frames the left gain is 0 and the right is 0.05 times sqrt(2), the full-right
    // gain.
    EXPECT_EQ(moved[ramp_frames], 0.0f);
    EXPECT_FLOAT_EQ(out[2 * ramp_frames + 1], 0.05f * std::sqrt(2.0f));
    EXPECT_LE(largest_step(moved, 0, moved.size()), 0.05f / ramp_frames * 1.001f);
}

TEST(Mixer, RateRampsSmoothlyAndStopFadesThenEnds) {
    std::vector<float> samples(48000);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<float>(i) / 65536;
    Mixer mixer{rate};
    const auto voice = must_play(mixer, {.sound = sound_of(samples)});
    render(mixer, 10);
    mixer.set_rate(voice, 3.0f);
    // From position 10, 1000 frames at up to 3 clip frames each read about 3000 frames, well
    // inside the 48000-sample clip.
    const auto left = left_of(render(mixer, 1000));
    // The slope of a linear clip is the rate: it climbs from 1 to 3 frames a frame in 480.
    const float unit = 1.0f / 65536;
    for (std::size_t i = 1; i < left.size(); ++i) {
        const float slope = (left[i] - left[i - 1]) / unit;
        ASSERT_GE(slope, 1.0f - 1e-2f) << i;
        ASSERT_LE(slope, 3.0f + 1e-2f) << i;
    }
    EXPECT_NEAR((left[999] - left[998]) / unit, 3.0f, 1e-2f);
    // targets reports the requested rate at once, while the ramp is still under way.
    EXPECT_FLOAT_EQ(mixer.targets(voice)->rate, 3.0f);

    mixer.stop(voice);
    // A plain stop fades over the same 480 frames. Once the voice has ended, it has no targets.
    const auto fade = left_of(render(mixer, 600));
    EXPECT_GT(fade[0], 0.0f);
    EXPECT_EQ(fade[ramp_frames], 0.0f);
    EXPECT_TRUE(mixer.stopped(voice));
    EXPECT_FALSE(mixer.targets(voice));
}

TEST(Mixer, RatesAreHeldToTheirRange) {
    struct Case {
        const char* name;
        float asked, held;
    };
    const Case cases[] = {
        {"zero would never end", 0.0f, min_playback_rate},
        {"negative would run backwards", -2.0f, min_playback_rate},
        {"far too fast", 1000.0f, max_playback_rate},
        {"infinite", INFINITY, max_playback_rate},
        {"not a number", NAN, 1.0f},
    };
    // Zero and negative rates go to the minimum, too high or infinite rates go to the maximum, and
    // NaN falls back to normal speed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer mixer{rate};
        const auto voice = must_play(mixer, {.sound = counting_sound(100), .rate = c.asked});
        EXPECT_EQ(mixer.targets(voice)->rate, c.held);
        // Every clip ends: at the slowest rate 100 frames last 800.
        render(mixer, 801);
        EXPECT_TRUE(mixer.stopped(voice));
    }
}

TEST(Mixer, ChangesBeforeAVoiceIsHeardTakeEffectAtOnce) {
    Mixer mixer{rate};
    const auto voice =
        must_play(mixer, {.sound = constant_sound(1000, 0.5f), .delay = 5ms, .pan = -1.0f});
    // 5 ms is 240 frames. After these 10, 230 frames remain, so frame 230 of the next buffer is
    // the first one heard.
    render(mixer, 10);
    mixer.set_volume(voice, -6.0f);
    mixer.set_pan(voice, 0.0f);
    const auto left = left_of(render(mixer, 300));
    EXPECT_EQ(left[229], 0.0f);
    // The voice had not been heard yet, so the new volume and the centred pan apply at once, with
    // no ramp from full left.
    EXPECT_FLOAT_EQ(left[230], 0.5f * std::pow(10.0f, -6.0f / 20.0f));

    // Stopped while still waiting, it is never heard.
    const auto waiting = must_play(mixer, {.sound = constant_sound(1000, 0.5f), .delay = 5ms});
    mixer.stop(voice, immediate_transition);
    render(mixer, 10);
    // A default stop on a voice still in its delay ends it with no fade. The next 500 frames cover
    // the rest of its 230-frame wait.
    mixer.stop(waiting);
    const auto rest = render(mixer, 500);
    EXPECT_TRUE(std::ranges::all_of(rest, [](float s) { return s == 0.0f; }));
    EXPECT_TRUE(mixer.stopped(waiting));
}

TEST(Mixer, RenderAllocatesNothing) {
    Mixer mixer{rate};
    for (int i = 0; i < 8; ++i)
        must_play(mixer, {.sound = counting_sound(2000), .delay = 1ms, .loop = i % 2 == 0});
    std::vector<float> out(2 * 512);
    const auto peak = support::peak_allocated_bytes([&] {
        for (int i = 0; i < 8; ++i) mixer.render(out);
    });
    EXPECT_EQ(peak, 0u);
}

TEST(Mixer, DecibelRules) {
    // gain_to_decibels floors at -60 dB: 0.001 lands exactly on the floor, and zero and NaN give
    // it too.
    EXPECT_EQ(gain_to_decibels(0.001f), -60.0f);
    EXPECT_EQ(gain_to_decibels(0.0f), -60.0f);
    EXPECT_EQ(gain_to_decibels(NAN), -60.0f);
    EXPECT_FLOAT_EQ(gain_to_decibels(1.0f), 0.0f);
    EXPECT_FLOAT_EQ(gain_to_decibels(0.1f), -20.0f);
    // decibels_to_amplitude treats the -60 dB floor and NaN as silence, is exact just above the
    // floor, and caps infinity at max_decibels.
    EXPECT_EQ(decibels_to_amplitude(-60.0f), 0.0f);
    EXPECT_EQ(decibels_to_amplitude(NAN), 0.0f);
    EXPECT_FLOAT_EQ(decibels_to_amplitude(-59.9f), std::pow(10.0f, -59.9f / 20));
    EXPECT_FLOAT_EQ(decibels_to_amplitude(INFINITY), std::pow(10.0f, max_decibels / 20));
}

}  // namespace
}  // namespace quorvel::audio
