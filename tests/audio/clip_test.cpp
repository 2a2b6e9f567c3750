/*
 * These tests cover AudioClip::decode against packages built in memory by the support writers.
 * Each test picks a package version, adds Sound or Music bodies with SoundWriter, reopens the
 * bytes and decodes an export by index. The cases cover the version-dependent body layout,
 * class-name matching, the exact error texts and error kinds, survival of truncated and
 * bit-flipped bodies, and clip equality.
 */
#include "audio/clip.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "support/byte_writer.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/property_writer.h"
#include "support/sound_writer.h"

namespace quorvel::audio {
namespace {

using support::bytes_of;

// Bytes that would read as a plausible size or name index if a field were misplaced.
const std::vector<std::byte> payload = bytes_of({0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06});

// Each call reopens the writer's current bytes and decodes one export, the first by default.
std::expected<AudioClip, Error> decode_only(const support::PackageWriter& writer,
                                            std::size_t index = 0) {
    return AudioClip::decode(support::open_written(writer), index);
}

TEST(AudioClipDecode, FollowsTheVersionTable) {
    struct Case {
        const char* name;
        const char* class_name;
        std::uint16_t version;
        std::optional<std::uint32_t> trailing;  // the trailing u32 the writer appends
        bool trailing_flag;
    };
    // The writer lays each body out as the version stores it; a reader that reads a field
    // the version lacks (or misses one it has) lands in the wrong bytes.
    const Case cases[] = {
        {"sound 62 has no skip offset", "Sound", 62, std::nullopt, false},
        {"sound 63 has a skip offset", "Sound", 63, std::nullopt, false},
        {"sound 69 reads no trailing value", "Sound", 69, 1, false},
        {"sound 70 trailing 1", "Sound", 70, 1, true},
        {"sound 70 trailing 0", "Sound", 70, 0, false},
        {"sound 76 trailing large", "Sound", 76, 0x80000000u, true},
        {"music 61 has no skip offset", "Music", 61, std::nullopt, false},
        {"music 62 has a skip offset", "Music", 62, std::nullopt, false},
        {"music 76 reads no trailing value", "Music", 76, 1, false},
    };
    // Each case builds a fresh package at its version with one body whose data is payload.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::PackageWriter writer{c.version};
        support::SoundWriter body{writer, c.class_name};
        body.data(payload);
        // Music never stores a trailing value: the writer appends it as extra bytes there.
        if (c.trailing && std::string_view{c.class_name} == "Sound" && c.version >= 70)
            body.trailing(*c.trailing);
        else if (c.trailing)
            body.tail(support::ByteWriter{}.u32(*c.trailing).take());
        // Any tail sits after the data, so the passing cases also show that decode tolerates bytes
        // past the last field it reads.
        body.add("Clip");

        const auto clip = decode_only(writer);
        ASSERT_TRUE(clip) << clip.error().message();
        // The body sets no format, and the clip reports WAV.
        EXPECT_EQ(*clip->format, "WAV");
        EXPECT_EQ(*clip->data, payload);
        // The flag follows the trailing value only where it is read. Any non-zero value gives
        // true, including one with only the high bit set. A value of 0, or one that is never read,
        // gives false.
        EXPECT_EQ(clip->trailing_flag, c.trailing_flag);
    }
}

// Three kinds of property precede the body. If decode misjudged any property's size, it would read
// a wrong format or wrong data.
TEST(AudioClipDecode, SkipsPropertiesAndKeepsFormatCase) {
    support::PackageWriter writer{69};
    const auto properties = support::PropertyWriter{writer}
                                .int_value("Volume", 7)
                                .string_value("Comment", "door")
                                .bool_value("Looping", true)
                                .bytes();
    support::SoundWriter{writer, "Sound"}.properties(properties).format("Mp3").data(payload).add(
        "Door");
    const auto clip = decode_only(writer);
    ASSERT_TRUE(clip) << clip.error().message();
    // The format name keeps its stored case.
    EXPECT_EQ(*clip->format, "Mp3");
    EXPECT_EQ(*clip->data, payload);
}

// Sound and Music match regardless of ASCII letter case. A longer, shorter or different name is
// refused, and so is a name holding non-ASCII bytes.
TEST(AudioClipDecode, ClassNamesIgnoreAsciiCaseOnly) {
    struct Case {
        const char* class_name;
        bool accepted;
    };
    const Case cases[] = {
        {"SOUND", true}, {"music", true}, {"sOuNd", true}, {"MUSIC", true},
        {"Sounds", false}, {"Musi", false}, {"Texture", false}, {"S\xc3\xb6und", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.class_name);
        support::PackageWriter writer{69};
        support::SoundWriter{writer, c.class_name}.data(payload).add("Clip");
        const auto clip = decode_only(writer);
        if (c.accepted) {
            ASSERT_TRUE(clip) << clip.error().message();
            EXPECT_EQ(*clip->data, payload);
        } else {
            ASSERT_FALSE(clip);
            const auto* failure = clip.error().get_if<UnsupportedClass>();
            ASSERT_NE(failure, nullptr) << clip.error().debug();
            // The refusal carries the class name exactly as written.
            EXPECT_EQ(failure->class_name, c.class_name);
        }
    }
}

TEST(AudioClipDecode, RejectsOtherClassesWithExactTexts) {
    support::PackageWriter writer{69};
    // Seven Sound exports fill indices 0 to 6, so Texture lands at 7 and the class object at 8.
    for (int i = 0; i < 7; ++i)
        support::SoundWriter{writer, "Sound"}.data(payload).add("Clip" + std::to_string(i));
    support::SoundWriter{writer, "Texture"}.data(payload).add("Wall");
    // Export 8 is a class object itself: its class has no name.
    writer.export_object({.name = "Thing", .class_ref = 0});
    const auto package = support::open_written(writer);

    const auto texture = AudioClip::decode(package, 7);
    ASSERT_FALSE(texture);
    EXPECT_EQ(texture.error().message(), "`Test.u` export 7 is Texture, expected Sound or Music");
    EXPECT_EQ(texture.error().debug(),
              R"(UnsupportedClass { package: "Test.u", export: 7, class: "Texture" })");
    // A class refusal wraps no underlying error.
    EXPECT_FALSE(texture.error().source());

    // A class with no name prints as <unknown> in the same message.
    const auto nameless = AudioClip::decode(package, 8);
    ASSERT_FALSE(nameless);
    EXPECT_EQ(nameless.error().message(),
              "`Test.u` export 8 is <unknown>, expected Sound or Music");
}

TEST(AudioClipDecode, ReportsSizeAndIndexFailures) {
    struct Case {
        const char* name;
        std::size_t export_index;
        std::function<void(support::SoundWriter&)> damage;
        std::string message;
        bool is_package;
    };
    const Case cases[] = {
        {"negative size", 0, [](auto& w) { w.data_size(-1); },
         "`Test.u` audio export 0 has a negative data size", false},
        {"size past the end", 0, [](auto& w) { w.data_size(100); },
         "`Test.u` ended at byte 0x{end:x}; reading 100 bytes at 0x{data:x} would exceed it",
         true},
        {"export past the table", 3, [](auto&) {},
         "`Test.u` has no export at index 3; it contains 1 exports", true},
        {"format name past the table", 0, [](auto& w) { w.format_index(999); },
         "`Test.u` references name index 999 from audio format at byte 0x{start:x}, but only "
         "{names} names exist",
         true},
    };
    // Each case damages one field after data is set and before the body is added. The export-index
    // case damages nothing; it asks for index 3 of a single export.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::PackageWriter writer{69};
        support::SoundWriter body{writer, "Sound"};
        body.data(payload);
        c.damage(body);
        body.add("Clip");
        const auto layout = writer.layout();
        const auto package = support::open_written(writer);
        // Offsets in the messages: the body is a bare "None", the format name and so on,
        // with the data last.
        const std::size_t start = layout.payload_offsets[0] + 1;
        // end is one past the last body byte, and data is where the payload bytes begin, the
        // offset the oversized read reports.
        const std::size_t end = layout.payload_offsets[0] + body.bytes().size();
        const std::size_t data = end - payload.size();
        // fmt::runtime is needed because the template is chosen at run time; named arguments a
        // message doesn't use are ignored.
        const auto expected = fmt::format(fmt::runtime(c.message), fmt::arg("end", end),
                                          fmt::arg("data", data), fmt::arg("start", start),
                                          fmt::arg("names", package.summary.names.size()));

        const auto clip = AudioClip::decode(package, c.export_index);
        ASSERT_FALSE(clip);
        EXPECT_EQ(clip.error().message(), expected);
        // Only the negative size is a decoder error of its own, and the other cases surface as
        // package errors. Exactly one of these two checks holds per case.
        EXPECT_EQ(clip.error().is<Package>(), c.is_package) << clip.error().debug();
        EXPECT_EQ(clip.error().is<NegativeDataSize>(), !c.is_package);
    }
}

// A package error is kept whole inside the Package wrapper: the inner kind survives, and the debug
// text only surrounds the inner one.
TEST(AudioClipDecode, PackageFailuresPassThroughWhole) {
    support::PackageWriter writer{69};
    support::SoundWriter{writer, "Sound"}.data(payload).add("Clip");
    const auto package = support::open_written(writer);
    const auto clip = AudioClip::decode(package, 5);
    ASSERT_FALSE(clip);
    const auto* failure = clip.error().get_if<Package>();
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->error.is<package::InvalidExportIndex>());
    EXPECT_EQ(clip.error().debug(), "Package(" + failure->error.debug() + ")");
}

// Empty data still yields a buffer that is empty rather than null, and a trailing value of 3 sets
// the flag.
TEST(AudioClipDecode, EmptyDataGivesAnEmptyBuffer) {
    support::PackageWriter writer{70};
    support::SoundWriter{writer, "Sound"}.data({}).trailing(3).add("Silence");
    const auto clip = decode_only(writer);
    ASSERT_TRUE(clip) << clip.error().message();
    EXPECT_TRUE(clip->data->empty());
    EXPECT_TRUE(clip->trailing_flag);
}

// Every shorter prefix of the body, and every byte flipped by three masks, must decode or fail
// without crashing. A successful decode never returns more data than the whole valid body.
TEST(AudioClipDecode, SurvivesCutAndFlippedExports) {
    support::PackageWriter writer{70};
    const auto properties = support::PropertyWriter{writer}.int_value("Pitch", 64).bytes();
    const auto wave = support::wave_bytes(
        {.channels = 1, .sample_rate = 8000, .bits = 8,
         .samples = support::sine_samples(16, 1, 8000, 440)});
    support::SoundWriter body{writer, "Sound"};
    body.properties(properties).data(wave).trailing(1);
    body.add("Clip");
    const auto valid = body.bytes();
    // The undamaged body must decode, so any later failure comes from the damage.
    ASSERT_TRUE(decode_only(writer));

    const auto check = [&](std::vector<std::byte> damaged) {
        writer.payload(0, std::move(damaged));
        auto opened = package::Package::from_bytes(writer.bytes(), "Test.u");
        // Damage that stops the package from opening is acceptable; only packages that still open
        // reach the decoder.
        if (!opened) return;
        const auto clip = AudioClip::decode(*opened, 0);
        if (clip) {
            EXPECT_LE(clip->data->size(), valid.size());
        }
    };
    for (std::size_t cut = 0; cut < valid.size(); ++cut) {
        SCOPED_TRACE(cut);
        check({valid.begin(), valid.begin() + static_cast<std::ptrdiff_t>(cut)});
    }
    for (std::size_t at = 0; at < valid.size(); ++at) {
        for (const std::uint8_t flip : {0x01, 0x80, 0xFF}) {
            SCOPED_TRACE(at);
            auto damaged = valid;
            damaged[at] ^= std::byte{flip};
            check(std::move(damaged));
        }
    }
}

// Equality compares the format text case-sensitively, the data by content rather than by buffer,
// and the flag. A null format and null data equal empty ones.
TEST(AudioClip, EqualByFormatBytesAndFlag) {
    const auto clip = [](std::string format, std::vector<std::byte> bytes, bool flag) {
        return AudioClip{.format = package::make_shared_text(std::move(format)),
                         .data = std::make_shared<const std::vector<std::byte>>(std::move(bytes)),
                         .trailing_flag = flag};
    };
    const std::vector<std::byte> some{std::byte{1}, std::byte{2}};
    const auto wav = clip("WAV", some, false);
    EXPECT_EQ(wav, clip("WAV", some, false)) << "copies of the bytes in other buffers";
    EXPECT_NE(wav, clip("wav", some, false)) << "format names keep their case";
    EXPECT_NE(wav, clip("WAV", {std::byte{1}}, false));
    EXPECT_NE(wav, clip("WAV", some, true));
    const AudioClip absent{.format = nullptr, .data = nullptr};
    EXPECT_EQ(absent, clip("", {}, false)) << "an absent buffer is an empty one";
    EXPECT_NE(absent, wav);
}

}  // namespace
}  // namespace quorvel::audio
