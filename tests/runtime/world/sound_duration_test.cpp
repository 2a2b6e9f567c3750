/*
 * Tests that measure sound length from raw WAV and MPEG bytes and that match skin packages to
 * meshes. Helpers build a RIFF/WAVE stream by hand, chunk by chunk, and a single MPEG frame of a
 * given length, so each test controls chunk order, declared sizes and truncation. Duration is data
 * size over byte rate for WAV, and complete frames times samples per frame over the rate for MPEG.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/native/sound_duration.h"

namespace quorvel::world {
namespace {

using Bytes = std::vector<std::byte>;

void put_tag(Bytes& out, std::string_view tag) {
    for (char c : tag) out.push_back(static_cast<std::byte>(c));
}
void put_u32(Bytes& out, std::uint32_t v) {
    // Writes little-endian, lowest byte first, as RIFF sizes are stored.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
}
// Writes the declared size into the header but appends size zero bytes, so a header can claim more
// data than follows.
void chunk(Bytes& out, std::string_view tag, std::uint32_t size, std::uint32_t declared) {
    put_tag(out, tag);
    put_u32(out, declared);
    out.resize(out.size() + size);
}
// A "fmt " chunk of 16 bytes with the byte rate at its offset 8.
void format_chunk(Bytes& out, std::uint32_t byte_rate) {
    put_tag(out, "fmt ");
    put_u32(out, 16);
    put_u32(out, 0x00010001);
    put_u32(out, 44100);
    put_u32(out, byte_rate);
    put_u32(out, 0x00100002);
}
Bytes riff() {
    Bytes out;
    put_tag(out, "RIFF");
    // The RIFF size is left at 0; the tests still pass with it.
    put_u32(out, 0);
    put_tag(out, "WAVE");
    return out;
}

TEST(WavDuration, MeasuresDataOverByteRateInEitherChunkOrder) {
    Bytes usual = riff();
    format_chunk(usual, 88200);
    chunk(usual, "data", 88200, 88200);
    Bytes reversed = riff();
    chunk(reversed, "data", 88200, 88200);
    // Three bytes is odd, so a pad byte must be skipped before the fmt chunk; without it the
    // reader would misread the next tag.
    chunk(reversed, "LIST", 3, 3);  // odd size: a pad byte follows
    reversed.push_back(std::byte{0});
    format_chunk(reversed, 88200);
    EXPECT_EQ(wav_duration(usual).value(), 1.0f);
    EXPECT_EQ(wav_duration(reversed).value(), 1.0f);

    Bytes odd_last = riff();
    format_chunk(odd_last, 2);
    chunk(odd_last, "data", 3, 3);  // no pad byte after the last chunk
    // 3 bytes at 2 bytes per second gives 1.5 s; the last odd chunk must not need a pad byte.
    EXPECT_EQ(wav_duration(odd_last).value(), 1.5f);
}

TEST(WavDuration, RefusesDamagedStreams) {
    Bytes overrun = riff();
    format_chunk(overrun, 88200);
    // The header claims 101 bytes but only 100 follow, so a single missing byte must be caught.
    chunk(overrun, "data", 100, 101);
    Bytes no_format = riff();
    chunk(no_format, "data", 8, 8);
    Bytes huge = riff();
    // A declared size of 0xFFFFFFFF must be refused, not wrap around when added to an offset.
    chunk(huge, "data", 0, 0xFFFFFFFF);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const Case cases[] = {
        {"not riff", Bytes(40), "sound data is not a RIFF/WAVE stream"},
        {"header only", riff(), "WAV sound is missing its format or data chunk"},
        {"overrun by one", overrun, "WAV chunk exceeds sound data"},
        {"size near 4 GiB", huge, "WAV chunk exceeds sound data"},
        {"no format", no_format, "WAV sound is missing its format or data chunk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = wav_duration(c.bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.message);
    }
}

// One MPEG-1 frame at 44100 Hz and 160 kbit/s: 522 bytes for Layer II.
Bytes mpeg_frame(std::uint8_t layer_byte, std::size_t length) {
    // Bytes 0xFF then the layer byte begin the frame header; the rest of the frame is zero-filled
    // to the length asked for.
    Bytes out{std::byte{0xFF}, static_cast<std::byte>(layer_byte), std::byte{0x90},
              std::byte{0x00}};
    out.resize(length);
    return out;
}
constexpr std::uint8_t layer2 = 0xFD;
constexpr std::uint8_t layer3 = 0xFB;

TEST(MpegDuration, CountsCompleteLayerTwoFramesAfterAnyGarbage) {
    // One frame lasts 1152 samples at 44100 Hz, about 26.1 ms.
    const float frame = 1152.0f / 44100.0f;
    EXPECT_FLOAT_EQ(mpeg_duration(mpeg_frame(layer2, 522)).value(), frame);

    // The stray 0xFF followed by 2 is not a frame start, so the reader must skip it and find the
    // first real frame.
    Bytes stream{std::byte{1}, std::byte{0xFF}, std::byte{2}};
    for (int i = 0; i < 2; ++i) {
        const auto one = mpeg_frame(layer2, 522);
        stream.insert(stream.end(), one.begin(), one.end());
    }
    // Only the two whole frames count: 2 × 1152 / 44100 s.
    const auto cut = mpeg_frame(layer2, 300);  // a last frame cut short is not counted
    stream.insert(stream.end(), cut.begin(), cut.end());
    EXPECT_FLOAT_EQ(mpeg_duration(stream).value(), 2 * frame);
}

TEST(MpegDuration, RefusesStreamsWithoutCompleteFrames) {
    // A Layer III frame, a Layer II frame one byte short of 522, and three zero bytes all yield no
    // complete frame.
    for (const auto& bytes : {mpeg_frame(layer3, 418), mpeg_frame(layer2, 521), Bytes(3)}) {
        const auto result = mpeg_duration(bytes);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), "MP2 sound has no complete Layer I or Layer II frames");
    }
}

TEST(SkinPackages, NeedTheMeshNameBeforeSkins) {
    EXPECT_TRUE(skin_package_is_compatible("RobotSkins", "Robot"));
    // Matching ignores case and allows text before the mesh name and after "skins".
    EXPECT_TRUE(skin_package_is_compatible("extrarobotskinspack", "ROBOT"));
    // The mesh name must be directly followed by "skins", so a digit in between fails.
    EXPECT_FALSE(skin_package_is_compatible("robot2skins", "Robot"));
    // An empty mesh name matches nothing, even "skins".
    EXPECT_FALSE(skin_package_is_compatible("skins", ""));
    EXPECT_FALSE(skin_package_is_compatible("", ""));
}

}  // namespace
}  // namespace quorvel::world
