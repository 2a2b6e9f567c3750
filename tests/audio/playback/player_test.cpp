/*
 * Tests the sound and music player against a fake output that mixes only when a test pulls frames,
 * so each check reads a voice's mixer targets at a chosen point. Helpers build mono 48 kHz WAV
 * clips from samples or sine tones, and a Rig keeps a raw pointer to the fake output the player
 * owns. The tests cover replacing sounds in a slot, stopping by owner, clip and slot, the gain and
 * pan formulas, clamping of bad numbers, pruning on update, music with its fade, decode errors,
 * the voice limit and the decode cache's byte budget. The last test sends world actions through
 * play_audio_action.
 */
#include "audio/playback/player.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/playback/audio_action.h"
#include "support/fake_audio_output.h"
#include "support/sound_writer.h"

namespace quorvel::audio {
namespace {

using namespace std::chrono_literals;

// One rate for the output and every clip, so frame counts map straight to time: 4800 frames are
// 100 ms and 25 ms of latency is 1200 frames.
constexpr std::uint32_t rate = 48000;
// glm's quat constructor takes w first, so this is w = 1 with no rotation.
const glm::quat facing_forward{1.0f, 0.0f, 0.0f, 0.0f};  // identity: right is +X

// A mono 48 kHz WAV clip; each call makes its own copy of the bytes, as the world does.
AudioClip clip_of(const std::vector<std::int16_t>& samples, bool loop = false) {
    // trailing_flag carries the loop flag, which the player passes on as the voice's loop target.
    return AudioClip{.format = package::make_shared_text("WAV"),
                     .data = std::make_shared<const std::vector<std::byte>>(support::wave_bytes(
                         {.channels = 1, .sample_rate = rate, .bits = 16, .samples = samples})),
                     .trailing_flag = loop};
}

// Equal arguments give equal bytes and different frequencies give different bytes; the tests use
// this to make "the same clip" from a fresh copy and a different clip from another pitch.
AudioClip tone(std::size_t frames, bool loop = false, double frequency = 440) {
    return clip_of(support::sine_samples(frames, 1, rate, frequency), loop);
}

// A player on a fake output, with no latency and full volumes unless asked otherwise.
struct Rig {
    // Taken from the unique_ptr before it is moved into the player, so tests can pull frames
    // through the output the player drives.
    support::FakeAudioOutput* output;
    AudioPlayer player;
};

// Zero latency keeps delay_frames at 0, and full volumes make a gain of 1 read as 0 dB.
Rig rig(AudioSettings settings = {.latency = 0ms, .music_volume = 1, .sound_volume = 1}) {
    auto output = std::make_unique<support::FakeAudioOutput>(rate);
    auto* raw = output.get();
    return Rig{raw, AudioPlayer::with_output(std::move(output), settings)};
}

// Reads the targets the mixer holds now; an ended voice fails the expectation and gives default
// targets so the test can go on.
VoiceTargets targets_of(const AudioPlayer& player, VoiceHandle voice) {
    const auto targets = player.mixer().targets(voice);
    EXPECT_TRUE(targets) << "the voice has ended";
    return targets.value_or(VoiceTargets{});
}

TEST(AudioPlayer, ReplacesTheSoundInASlotUnlessToldNotTo) {
    auto [output, player] = rig();
    const auto first_clip = tone(4800);
    // Owner 5, slot 3: the key a later sound must match to replace this one.
    ASSERT_TRUE(player.play_sound({.owner = 5, .clip = first_clip, .slot = 3}));
    const VoiceHandle first = player.sounds()[0].voice;

    const auto second_clip = tone(2400, false, 880);
    ASSERT_TRUE(player.play_sound({.owner = 5, .clip = second_clip, .slot = 3}));
    ASSERT_EQ(player.sounds().size(), 1u);
    const VoiceHandle second = player.sounds()[0].voice;
    EXPECT_NE(second, first);
    EXPECT_EQ(player.sounds()[0].clip, second_clip);
    // Replacing only marks the old voice as stopping; it ends when the mixer next runs.
    EXPECT_TRUE(targets_of(player, first).stopping);
    // A single pulled frame is enough because a replaced sound has no fade, unlike replaced music.
    output->pull(1);
    EXPECT_TRUE(player.mixer().stopped(first)) << "a replaced sound stops without a fade";

    // With no_override an occupied slot keeps its sound, and the call still reports success.
    ASSERT_TRUE(
        player.play_sound({.owner = 5, .clip = first_clip, .slot = 3, .no_override = true}));
    ASSERT_EQ(player.sounds().size(), 1u);
    EXPECT_EQ(player.sounds()[0].voice, second);
    EXPECT_EQ(player.mixer().busy_voices(), 1u) << "no-override starts nothing";

    // Another owner's slot 3 and slot 0 are apart: nothing is replaced.
    ASSERT_TRUE(player.play_sound({.owner = 6, .clip = first_clip, .slot = 3}));
    // Slot 0 is never matched, so both slot 0 requests start sounds: four in total.
    ASSERT_TRUE(player.play_sound({.owner = 5, .clip = first_clip, .slot = 0}));
    ASSERT_TRUE(
        player.play_sound({.owner = 5, .clip = first_clip, .slot = 0, .no_override = true}));
    EXPECT_EQ(player.sounds().size(), 4u);
    // Modifying also matches by slot, so slot 0 finds nothing and returns false.
    EXPECT_FALSE(player.modify_sound(5, 0, 0, 0.5f)) << "slot 0 is matched by nothing";
}

TEST(AudioPlayer, AReplacedSoundsPlaceGoesToTheLastSound) {
    auto [output, player] = rig();
    const auto clip = tone(4800);
    for (std::uint8_t slot : {1, 2, 3})
        ASSERT_TRUE(player.play_sound({.owner = 1, .clip = clip, .slot = slot}));
    ASSERT_TRUE(player.play_sound({.owner = 1, .clip = clip, .slot = 1}));
    std::vector<int> slots;
    for (const auto& sound : player.sounds()) slots.push_back(sound.slot);
    // Trace: the list is [1, 2, 3]; replacing slot 1 moves the last sound (3) into the freed
    // place, giving [3, 2], and the new sound is appended, giving [3, 2, 1].
    EXPECT_EQ(slots, (std::vector<int>{3, 2, 1}));
}

// A stop reaches the mixer's thread only when it next mixes, so within one batch of the world a
// stopped sound is still listed; for its slot it is gone all the same: a sound started there
// next plays (even without override), and later requests of the slot reach the new sound.
TEST(AudioPlayer, ASoundStoppedInItsSlotMakesRoomAtOnce) {
    auto [output, player] = rig();
    ASSERT_TRUE(player.play_sound({.owner = 5, .clip = tone(4800), .slot = 3}));
    const VoiceHandle stopped = player.sounds()[0].voice;
    // No clip given, so it stops whatever owner 5 plays in slot 3.
    player.stop_sound(5, std::nullopt, 3);

    const auto again = tone(2400, false, 880);
    ASSERT_TRUE(player.play_sound({.owner = 5, .clip = again, .slot = 3, .no_override = true}));
    // Stopped sounds stay listed until a prune, so sounds still playing are found by leaving out
    // those marked stopping.
    const auto playing = [&] {
        std::vector<VoiceHandle> voices;
        for (const auto& sound : player.sounds())
            if (!targets_of(player, sound.voice).stopping) voices.push_back(sound.voice);
        return voices;
    };
    ASSERT_EQ(playing().size(), 1u) << "the new sound plays";
    const VoiceHandle started = playing()[0];
    EXPECT_NE(started, stopped);

    // Parameter 2 is the pitch, which reaches the voice's rate at once.
    EXPECT_TRUE(player.modify_sound(5, 3, 2, 0.5f));
    EXPECT_EQ(targets_of(player, started).rate, 0.5f) << "a change goes to the new sound";

    // A replacement replaces the new sound, not the one already stopping.
    ASSERT_TRUE(player.play_sound({.owner = 5, .clip = tone(4800), .slot = 3}));
    EXPECT_TRUE(targets_of(player, started).stopping);
    ASSERT_EQ(playing().size(), 1u);
    EXPECT_NE(playing()[0], started);
}

// Starts four sounds, stops some of owner 1's, mixes a frame so the stops land, then prunes and
// lists what is left.
TEST(AudioPlayer, StopsSoundsByOwnerClipAndSlot) {
    struct Case {
        const char* name;
        std::optional<AudioClip> clip;
        std::optional<std::uint8_t> slot;
        // In list order after the prune, which keeps the order of the sounds that remain.
        std::vector<std::pair<std::uint64_t, int>> remaining;  // (owner, slot)
    };
    const auto a = tone(4800, false, 440);
    const auto b = tone(4800, false, 660);
    // Clips are matched by their bytes and loop flag: a fresh 440 Hz tone matches a, while the
    // same bytes with the loop flag set match nothing. Owner 2's sound stays in every case.
    const Case cases[] = {
        {"a clip in any slot", tone(4800, false, 440), {}, {{1, 2}, {2, 1}}},
        {"a clip in one slot", tone(4800, false, 440), 1, {{1, 2}, {1, 0}, {2, 1}}},
        {"a slot", {}, 2, {{1, 1}, {1, 0}, {2, 1}}},
        {"everything of the owner", {}, {}, {{2, 1}}},
        {"a clip not in that slot", tone(4800, false, 660), 1, {{1, 1}, {1, 2}, {1, 0}, {2, 1}}},
        {"the same bytes looping", tone(4800, true, 440), {}, {{1, 1}, {1, 2}, {1, 0}, {2, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [output, player] = rig();
        ASSERT_TRUE(player.play_sound({.owner = 1, .clip = a, .slot = 1}));
        ASSERT_TRUE(player.play_sound({.owner = 1, .clip = b, .slot = 2}));
        ASSERT_TRUE(player.play_sound({.owner = 1, .clip = a, .slot = 0}));
        ASSERT_TRUE(player.play_sound({.owner = 2, .clip = a, .slot = 1}));
        // Only owner 1 is named, so owner 2's sound in slot 1 is never touched.
        player.stop_sound(1, c.clip, c.slot);
        output->pull(1);
        player.update({}, facing_forward, {});  // prunes
        std::vector<std::pair<std::uint64_t, int>> remaining;
        for (const auto& sound : player.sounds()) remaining.emplace_back(sound.owner, sound.slot);
        EXPECT_EQ(remaining, c.remaining);
    }
}

TEST(AudioPlayer, GainFallsWithDistanceWithinTheRadius) {
    struct Case {
        const char* name;
        glm::vec3 source;
        float radius, volume, sound_volume, decibels;
    };
    const glm::vec3 here{10.0f, 20.0f, 30.0f};
    // Converts a linear gain to decibels, for example 0.5 to about -6.02 dB.
    const auto db = [](float gain) { return 20.0f * std::log10(gain); };
    // Gain is min(volume, 1) times the sound volume times 1 - distance/radius. Worked: 50 of
    // radius 100 gives 0.5; distance sqrt(30² + 40²) = 50 of radius 200 gives 0.75, times 0.5 is
    // 0.375; 3.2 clamps to 1, times 0.8 is 0.8. At or past the radius, and for radius 0 even at
    // the listener, the result is the -60 dB floor. A negative radius ignores distance, and a gain
    // of 0.001 lands exactly on -60.
    const Case cases[] = {
        {"at the listener", here, 100, 0.5f, 0.8f, db(0.4f)},
        {"a loud volume is clamped", here, 2000, 3.2f, 0.8f, db(0.8f)},
        {"half the radius away", here + glm::vec3{0, 0, 50}, 100, 1, 1, db(0.5f)},
        {"a quarter of the radius", here + glm::vec3{-30, 40, 0}, 200, 1, 0.5f, db(0.375f)},
        {"at the radius", here + glm::vec3{100, 0, 0}, 100, 1, 1, -60.0f},
        {"beyond the radius", here + glm::vec3{0, 500, 0}, 100, 1, 1, -60.0f},
        {"radius 0, away", here + glm::vec3{1, 0, 0}, 0, 1, 1, -60.0f},
        {"radius 0, at the listener", here, 0, 1, 1, -60.0f},
        {"a negative radius reaches everywhere", here + glm::vec3{5000, 0, 0}, -100, 1, 0.5f,
         db(0.5f)},
        {"sound volume 0", here, 100, 1, 0, -60.0f},
        {"a gain of 0.001", here, 100, 0.001f, 1, -60.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(sound_decibels(c.source, here, c.radius, c.volume, c.sound_volume),
                    c.decibels, 1e-4f);
    }
}

TEST(AudioPlayer, PanFollowsTheListenersRightHand) {
    struct Case {
        const char* name;
        glm::vec3 source, listener;
        glm::quat orientation;
        float pan;
    };
    // A quarter turn about +Y, so the view that looked down -Z now looks down -X and its right
    // hand points to -Z.
    const glm::quat turned_left = glm::angleAxis(std::numbers::pi_v<float> / 2, glm::vec3{0, 1, 0});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Pan is the x part of the unit direction to the source in the listener's frame: ahead and
    // right (10, 0, -10) gives 10 / sqrt(200) = sqrt(0.5). A source at the listener and a NaN
    // orientation both give 0.
    const Case cases[] = {
        {"to the right", {10, 0, 0}, {}, facing_forward, 1.0f},
        {"to the left", {-10, 0, 0}, {}, facing_forward, -1.0f},
        {"ahead", {0, 0, -10}, {}, facing_forward, 0.0f},
        {"above", {0, 10, 0}, {}, facing_forward, 0.0f},
        {"ahead and right", {10, 0, -10}, {}, facing_forward, std::sqrt(0.5f)},
        {"at the listener", {3, 4, 5}, {3, 4, 5}, facing_forward, 0.0f},
        {"left of a listener off the origin", {0, 0, 0}, {5, 0, 0}, facing_forward, -1.0f},
        {"ahead after a left turn is right", {0, 0, -10}, {}, turned_left, 1.0f},
        {"right of the old view after a left turn", {10, 0, 0}, {}, turned_left, 0.0f},
        {"an orientation of no numbers", {10, 0, 0}, {}, glm::quat{nan, nan, nan, nan}, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(sound_pan(c.source, c.listener, c.orientation), c.pan, 1e-6f);
    }
}

TEST(AudioPlayer, StartsSoundsAtTheirGainPanDelayAndRate) {
    auto [output, player] = rig({.latency = 25ms, .music_volume = 1, .sound_volume = 0.5f});
    // Puts the listener at the origin, facing forward, before the sound starts.
    player.update({0, 0, 0}, facing_forward, {});
    // Worked: radius -5 becomes 1500, so 750 away gives 1 - 750/1500 = 0.5, times the sound volume
    // 0.5 is 0.25. +X gives pan 1, and 25 ms at 48000 Hz is 1200 frames of delay.
    ASSERT_TRUE(player.play_sound(
        {.owner = 1, .clip = tone(4800), .position = {750, 0, 0}, .slot = 1, .radius = -5,
         .pitch = 1.5f}));
    const auto& sound = player.sounds()[0];
    EXPECT_EQ(sound.radius, 1500.0f) << "a radius of 0 or less is 1500";
    const auto targets = targets_of(player, sound.voice);
    EXPECT_NEAR(targets.volume_decibels, 20 * std::log10(0.5f * 0.5f), 1e-4f);
    EXPECT_FLOAT_EQ(targets.pan, 1.0f);
    EXPECT_EQ(targets.delay_frames, 1200u) << "25 ms of latency";
    EXPECT_FLOAT_EQ(targets.rate, 1.5f);
    EXPECT_FALSE(targets.loop);

    ASSERT_TRUE(player.play_sound({.owner = 1, .clip = tone(4800, true), .slot = 2}));
    EXPECT_TRUE(targets_of(player, player.sounds()[1].voice).loop) << "the clip's loop flag";
}

TEST(AudioPlayer, NumbersThatAreNotFiniteTakeSafeDefaults) {
    struct Case {
        const char* name;
        float volume, radius, pitch;
        float stored_volume, stored_radius, rate;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Non-finite volume and radius fall back to 1 and 1500, a non-finite pitch gives rate 1, and
    // finite pitches are clamped into [min_playback_rate, max_playback_rate].
    const Case cases[] = {
        {"no numbers", nan, nan, nan, 1, 1500, 1},
        {"infinities", inf, inf, -inf, 1, 1500, 1},
        {"a pitch of 0 would never end", 1, 100, 0, 1, 100, min_playback_rate},
        {"a negative pitch would run backwards", 1, 100, -1, 1, 100, min_playback_rate},
        {"a huge pitch", 1, 100, 1e6f, 1, 100, max_playback_rate},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto [output, player] = rig();
        ASSERT_TRUE(player.play_sound({.owner = 0, .clip = tone(480), .slot = 1,
                                       .volume = c.volume, .radius = c.radius, .pitch = c.pitch}));
        const auto& sound = player.sounds()[0];
        EXPECT_EQ(sound.volume, c.stored_volume);
        EXPECT_EQ(sound.radius, c.stored_radius);
        const auto targets = targets_of(player, sound.voice);
        EXPECT_EQ(targets.rate, c.rate);
        // The stored values must give the mixer a real decibel figure, never NaN.
        EXPECT_FALSE(std::isnan(targets.volume_decibels));
    }
}

TEST(AudioPlayer, ModifiesTheFirstSoundInTheSlot) {
    auto [output, player] = rig();
    ASSERT_TRUE(player.play_sound({.owner = 4, .clip = tone(48000), .slot = 2}));
    const VoiceHandle voice = player.sounds()[0].voice;
    // update indexes positions by owner, so owner 4 needs at least five entries; all are at the
    // listener, so the gain is the volume alone.
    const std::vector<glm::vec3> positions(5, glm::vec3{0, 0, 0});

    EXPECT_TRUE(player.modify_sound(4, 2, 0, 0.25f));
    EXPECT_EQ(player.sounds()[0].volume, 0.25f);
    // Still 0 dB from the start (volume 1 at distance 0), because volume changes take effect only
    // in update.
    EXPECT_EQ(targets_of(player, voice).volume_decibels, 0.0f) << "volume waits for update";
    player.update({}, facing_forward, positions);
    EXPECT_NEAR(targets_of(player, voice).volume_decibels, 20 * std::log10(0.25f), 1e-4f);

    EXPECT_TRUE(player.modify_sound(4, 2, 1, 0.0f));
    // Radius 0 set by modify_sound stays 0, and after the update it mutes the sound, as radius 0
    // does in sound_decibels.
    EXPECT_EQ(player.sounds()[0].radius, 0.0f) << "no default radius here";
    player.update({}, facing_forward, positions);
    EXPECT_EQ(targets_of(player, voice).volume_decibels, -60.0f);

    EXPECT_TRUE(player.modify_sound(4, 2, 2, 0.5f));
    EXPECT_EQ(targets_of(player, voice).rate, 0.5f) << "pitch at once";
    // Parameter 9 changes nothing this test checks, but the slot matched, so the call returns
    // true.
    EXPECT_TRUE(player.modify_sound(4, 2, 9, 3.0f)) << "an unknown parameter still matches";
    // Wrong slot, then wrong owner: both find no sound.
    EXPECT_FALSE(player.modify_sound(4, 1, 0, 1.0f));
    EXPECT_FALSE(player.modify_sound(3, 2, 0, 1.0f));
}

TEST(AudioPlayer, UpdateFollowsOwnersAndTheSoundVolume) {
    auto [output, player] = rig();
    ASSERT_TRUE(player.play_sound({.owner = 0, .clip = tone(48000), .slot = 1, .radius = 100}));
    ASSERT_TRUE(player.play_sound({.owner = 7, .clip = tone(48000), .slot = 1, .radius = 100}));
    const VoiceHandle near = player.sounds()[0].voice;
    const VoiceHandle unplaced = player.sounds()[1].voice;

    // Owner 0 sits 50 to the listener's left within radius 100: gain 0.5, pan -1.
    const std::vector<glm::vec3> positions{{-50, 0, 0}, {0, 0, 0}};
    player.update({}, facing_forward, positions);
    EXPECT_NEAR(targets_of(player, near).volume_decibels, 20 * std::log10(0.5f), 1e-4f);
    EXPECT_FLOAT_EQ(targets_of(player, near).pan, -1.0f);
    // Owner 7 has no entry in positions, so update leaves its start targets as they were.
    EXPECT_EQ(targets_of(player, unplaced).volume_decibels, 0.0f)
        << "an owner past the positions keeps its gain";

    player.set_sound_volume(0.0f);
    player.update({}, facing_forward, positions);
    EXPECT_EQ(targets_of(player, near).volume_decibels, -60.0f);
    // Volumes are clamped to 1.
    player.set_sound_volume(7.0f);
    EXPECT_EQ(player.sound_volume(), 1.0f);
}

TEST(AudioPlayer, EndedSoundsArePrunedAndLoopsPlayOn) {
    auto [output, player] = rig();
    // 100 frames is about 2 ms, so pulling 1000 frames ends the one-shot while the loop wraps and
    // keeps playing.
    ASSERT_TRUE(player.play_sound({.owner = 0, .clip = tone(100), .slot = 1}));
    ASSERT_TRUE(player.play_sound({.owner = 0, .clip = tone(100, true), .slot = 2}));
    output->pull(1000);
    EXPECT_EQ(player.sounds().size(), 2u) << "kept until a prune sees it stopped";
    player.update({}, facing_forward, {});
    ASSERT_EQ(player.sounds().size(), 1u);
    EXPECT_EQ(player.sounds()[0].slot, 2);
    EXPECT_EQ(player.mixer().busy_voices(), 1u);
}

TEST(AudioPlayer, MixesWhatItPlays) {
    auto [output, player] = rig({.latency = 0ms, .music_volume = 1, .sound_volume = 0.5f});
    const std::vector<std::int16_t> half_scale(480, 16384);
    // 16384 reads as 0.5, times the sound volume 0.5 gives 0.25 in every output sample, with the
    // sound at the listener and pan 0.
    ASSERT_TRUE(player.play_sound({.owner = 0, .clip = clip_of(half_scale), .slot = 1}));
    const auto out = output->pull(480);
    for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 0.25f, 1e-6f) << i;
}

TEST(AudioPlayer, MusicIsOneReplaceableLoopWithoutDelay) {
    // The 40 ms latency is set so the test can show music ignores it.
    auto [output, player] = rig({.latency = 40ms, .music_volume = 0.5f, .sound_volume = 1});
    ASSERT_TRUE(player.play_music(tone(4800)));
    const VoiceHandle first = *player.music();
    auto targets = targets_of(player, first);
    EXPECT_TRUE(targets.loop);
    EXPECT_EQ(targets.delay_frames, 0u);
    EXPECT_EQ(targets.pan, 0.0f);
    EXPECT_EQ(targets.rate, 1.0f);
    EXPECT_NEAR(targets.volume_decibels, 20 * std::log10(0.5f), 1e-4f);

    ASSERT_TRUE(player.play_music(tone(4800, false, 880)));
    const VoiceHandle second = *player.music();
    EXPECT_NE(second, first);
    EXPECT_TRUE(targets_of(player, first).stopping);
    // The fade is 10 ms, 480 frames: after 470 the old voice is still fading, and after 490 in
    // total it has ended.
    output->pull(470);
    EXPECT_FALSE(player.mixer().stopped(first)) << "the old music fades for 10 ms";
    output->pull(20);
    EXPECT_TRUE(player.mixer().stopped(first));

    // 0.0005 is about -66 dB, below the -60 dB floor.
    player.set_music_volume(0.0005f);
    EXPECT_EQ(targets_of(player, second).volume_decibels, -60.0f);
    // Music volume reaches the voice at once, with no update call.
    player.set_music_volume(3.0f);
    EXPECT_EQ(player.music_volume(), 1.0f);
    EXPECT_EQ(targets_of(player, second).volume_decibels, 0.0f);
    // A NaN volume becomes 0.
    player.set_music_volume(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(player.music_volume(), 0.0f);

    // A clip that cannot be decoded still stops the old music.
    const AudioClip broken{.format = package::make_shared_text("WAV"),
                           .data = std::make_shared<const std::vector<std::byte>>(16)};
    const auto failed = player.play_music(broken);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<Playback>()) << failed.error().debug();
    EXPECT_FALSE(player.music());
    EXPECT_TRUE(targets_of(player, second).stopping);

    ASSERT_TRUE(player.play_music(tone(4800)));
    player.stop_music();
    EXPECT_FALSE(player.music());
}

TEST(AudioPlayer, ReturnsDecodingErrorsAndRefusals) {
    auto [output, player] = rig();
    ASSERT_TRUE(player.play_sound({.owner = 1, .clip = tone(4800), .slot = 1}));
    const VoiceHandle replaced = player.sounds()[0].voice;
    const AudioClip broken{.format = package::make_shared_text("WAV"),
                           .data = std::make_shared<const std::vector<std::byte>>(16)};
    // Same owner and slot, so the old sound is replaced before decoding fails; the list ends up
    // empty.
    const auto failed = player.play_sound({.owner = 1, .clip = broken, .slot = 1});
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().is<Playback>()) << failed.error().debug();
    EXPECT_TRUE(player.sounds().empty());
    EXPECT_TRUE(targets_of(player, replaced).stopping) << "the replaced sound stays stopped";

    output->pull(1);  // the replaced voice ends and frees its slot
    const auto clip = tone(4800, true);
    // Looping clips, so none of the voices ends while the mixer fills up.
    for (std::size_t i = 0; i < player.mixer().max_voices(); ++i)
        ASSERT_TRUE(player.play_sound({.owner = i, .clip = clip}));
    // With every voice busy, one more sound is refused with an error rather than stealing a voice.
    const auto refused = player.play_sound({.owner = 0, .clip = clip});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(),
              "audio playback failed: all 128 voices of the mixer are playing");
}

TEST(AudioPlayer, DecodesAReplayedClipOnce) {
    auto [output, player] = rig();
    // The cache matches by bytes, so the second copy and the music reuse the first decode; a 300
    // Hz tone is new bytes and decodes again.
    ASSERT_TRUE(player.play_sound({.owner = 1, .clip = tone(4800)}));
    ASSERT_TRUE(player.play_sound({.owner = 2, .clip = tone(4800)}));  // fresh copy, same bytes
    ASSERT_TRUE(player.play_music(tone(4800)));
    EXPECT_EQ(player.clips().decodes(), 1u);
    ASSERT_TRUE(player.play_sound({.owner = 1, .clip = tone(4800, false, 300)}));
    EXPECT_EQ(player.clips().decodes(), 2u);
}

TEST(ClipCache, DropsTheLeastRecentlyUsedClipsPastItsBudget) {
    // Each clip decodes to 1000 floats, 4000 bytes; the budget holds two.
    ClipCache cache{8000};
    const auto get = [&](double frequency) {
        const auto sound = cache.get(tone(1000, false, frequency));
        EXPECT_TRUE(sound) << sound.error().message();
    };
    get(100);
    get(200);
    get(100);  // 100 is now newer than 200
    get(300);  // 200 goes
    // Decodes so far: 100, 200 and 300; the second get of 100 was served from the cache.
    EXPECT_EQ(cache.decodes(), 3u);
    EXPECT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache.sample_bytes(), 8000u);
    get(100);
    EXPECT_EQ(cache.decodes(), 3u);
    get(200);
    EXPECT_EQ(cache.decodes(), 4u);

    ClipCache tiny{100};
    const auto big = tiny.get(tone(1000));
    ASSERT_TRUE(big);
    // A budget smaller than one clip still keeps the newest clip.
    EXPECT_EQ(tiny.size(), 1u) << "the newest clip stays, whatever its size";
}

TEST(PlayAudioAction, HandsTheWorldsSoundActionsToThePlayer) {
    auto [output, player] = rig();
    // The world's (0, 100, 0) is the render axes' (100, 0, 0): to the listener's right.
    ASSERT_TRUE(play_audio_action(
        &player, world::ActorAction::PlaySound{.actor = 3, .clip = tone(4800),
                                               .location = {0, 100, 0}, .volume = 1,
                                               .radius = 1000, .pitch = 1, .slot = 2}));
    ASSERT_EQ(player.sounds().size(), 1u);
    EXPECT_EQ(player.sounds()[0].owner, 3u);
    EXPECT_FLOAT_EQ(targets_of(player, player.sounds()[0].voice).pan, 1.0f);
    // (-100, 0, 0) is (0, 0, 100): behind, centred.
    ASSERT_TRUE(play_audio_action(
        &player, world::ActorAction::PlaySound{.actor = 3, .clip = tone(4800),
                                               .location = {-100, 0, 0}, .volume = 1,
                                               .radius = 1000, .pitch = 1, .slot = 2}));
    // The second action has the same actor and slot, so it replaced the first and is again at
    // index 0.
    EXPECT_FLOAT_EQ(targets_of(player, player.sounds()[0].voice).pan, 0.0f);

    // Parameter 0 is the volume.
    ASSERT_TRUE(play_audio_action(
        &player, world::ActorAction::ModifySound{.actor = 3, .value = 0.5f, .slot = 2,
                                                 .parameter = 0}));
    EXPECT_EQ(player.sounds()[0].volume, 0.5f);
    // Travel is not a sound action: it succeeds and leaves the sounds playing.
    ASSERT_TRUE(play_audio_action(&player, world::ActorAction::ClientTravel{.url = "Lev_2.unr"}));
    EXPECT_EQ(player.sounds().size(), 1u);
    // With no clip and no slot, every sound of actor 3 stops.
    ASSERT_TRUE(play_audio_action(
        &player, world::ActorAction::StopSound{.clip = {}, .actor = 3, .slot = {}}));
    output->pull(1);
    player.update({}, facing_forward, {});
    EXPECT_TRUE(player.sounds().empty());

    const AudioClip broken{.format = package::make_shared_text("WAV"),
                           .data = std::make_shared<const std::vector<std::byte>>(16)};
    const world::ActorAction::PlaySound play_broken{.clip = broken, .location = {}};
    EXPECT_FALSE(play_audio_action(&player, play_broken));
    // A null player accepts every action and does nothing, so even the broken clip reports
    // success.
    EXPECT_TRUE(play_audio_action(nullptr, play_broken))
        << "without a player sound actions are dropped";
}

}  // namespace
}  // namespace quorvel::audio
