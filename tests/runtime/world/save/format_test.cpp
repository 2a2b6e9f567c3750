/*
 * Tests the binary save format: read_runtime parses bytes into a SavedRuntime and write_runtime
 * emits them through a SaveWriter. SaveFileWriter builds files field by field, so tests can place
 * boundary and damaged values exactly where the reader meets them. The tests check byte-identical
 * round trips, acceptance at the edge of each limit, the exact message for each kind of damage,
 * that the writer refuses what the reader refuses, and that truncated or flipped files fail or
 * read consistently. The last test pins SavedValue's deep copy and bitwise float comparison.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <limits>
#include <string>

#include "runtime/world/save/format.h"
#include "support/save_file_writer.h"

namespace quorvel::world {
namespace {

using support::SaveFileWriter;

std::string message(const std::expected<SavedRuntime, DispatchError>& result) {
    // "(read)" on success lets a single string comparison check both success and the exact error
    // text.
    return result ? std::string{"(read)"} : result.error().message();
}

std::string invalid(std::string_view text) {
    // Every read and write error shares this prefix, so cases list only the tail.
    return fmt::format("save state is invalid: {}", text);
}

// A snapshot that uses every record, every value tag and every latent kind with a payload.
SavedRuntime rich_snapshot() {
    SavedRuntime s;
    s.map_identifier = "Maps/Castle.unr";
    s.random_state = 0x12345678;
    s.pending_player_input = true;
    SavedActor a;
    a.index = 3;
    a.object = {"castle", 7};
    a.class_id = {"engine", 12};
    // Negative zero checks that floats keep their sign bit through a round trip.
    a.properties.emplace_back(SavedObject{"engine", 40}, SavedValue::floating(-0.0f));
    a.properties.emplace_back(SavedObject{"engine", 41}, SavedValue::vector(1, 2, 3));
    a.properties.emplace_back(
        SavedObject{"engine", 42},
        SavedValue::structure({{"a", SavedValue::rotator(1, -2, 3)},
                               {"b", SavedValue::object(SavedObject{"<host-player>", 0})}}));
    a.properties.emplace_back(
        SavedObject{"engine", 43},
        SavedValue::array({SavedValue::byte(9), SavedValue::integer(-5), SavedValue::boolean(true),
                           SavedValue::string("tower"), SavedValue::name_text("Begin"),
                           SavedValue::name(17), SavedValue::object(std::nullopt),
                           SavedValue::self_object(), SavedValue::unresolved_object("X.Y"),
                           SavedValue::none()}));
    a.state = "Patrol";
    // A count above 32 bits, so the round trip checks the field keeps its full width.
    a.state_change_count = 1ull << 40;
    a.frame.emplace();
    a.frame->function = {"castle", 2};
    a.frame->code_offset = 88;
    a.frame->locals = {{-1, SavedValue::integer(4)}, {2, SavedValue{}}};
    // Sleep carries a remaining time, and TurnToward below carries an actor index, covering both
    // payload kinds.
    a.frame->latent_action = {SavedLatentAction::Kind::Sleep, 1.5f, 0};
    a.timer = SavedTimer{0.5f, 0.25f, true};
    a.deleted = true;
    a.disabled_events = {{std::nullopt, "Touch"}, {"Patrol", "Bump"}};
    s.actors.push_back(a);
    SavedActor b;
    b.index = 4;
    b.object = {"castle", 8};
    b.class_id = {"engine", 12};
    b.frame.emplace();
    b.frame->function = {"castle", 2};
    b.frame->latent_action = {SavedLatentAction::Kind::TurnToward, 0, 3};
    s.actors.push_back(b);
    s.object_instances.push_back(
        {{"castle", 30}, {"engine", 5}, {{{"engine", 44}, SavedValue::string("x")}}});
    s.animation_commands.push_back({3, "Walk", 1.0f, 0.1f, true, false, true});
    s.animation_channels.push_back({3, 2, 4});
    s.tick_timed_animation_actors = {3};
    s.player_touched_actors = {3, 4};
    return s;
}

// The bytes are returned even when writing fails, and the failure is already recorded by
// EXPECT_TRUE.
std::vector<std::byte> written(const SavedRuntime& snapshot) {
    SaveWriter out;
    const auto result = write_runtime(out, snapshot);
    EXPECT_TRUE(result) << result.error().message();
    return out.take();
}

TEST(SaveFormat, SmallestFileIsThirtyNineBytes) {
    // An empty map name plus six empty lists is the shortest file the reader accepts.
    const auto bytes = SaveFileWriter{}.header("").empty_lists(6).bytes();
    ASSERT_EQ(bytes.size(), 39u);
    const auto read = read_runtime(bytes);
    ASSERT_TRUE(read) << message(read);
    // The header's default random state reads back as 1; every other field stays at its default.
    EXPECT_EQ(*read, SavedRuntime{.random_state = 1});
    // Writing the read snapshot reproduces the exact bytes, so the writer emits one form per
    // snapshot.
    EXPECT_EQ(written(*read), bytes);
}

TEST(SaveFormat, WhatIsWrittenReadsBackEqual) {
    const auto snapshot = rich_snapshot();
    const auto bytes = written(snapshot);
    const auto read = read_runtime(bytes);
    ASSERT_TRUE(read) << message(read);
    EXPECT_EQ(*read, snapshot);
    EXPECT_EQ(written(*read), bytes);
}

TEST(SaveFormat, AcceptsTheEdgesOfEveryRule) {
    // Package names are lower-cased on reading, and only "." and ".." of the dotted names fail.
    const auto names = read_runtime(SaveFileWriter{}
                                        .header("")
                                        .count(1)
                                        .u32(1)
                                        .object("Engine", 1)
                                        .object("...", 2)
                                        .count(2)
                                        .object(".a", 3)
                                        .u8(3)
                                        .f32_bits(0x80000000)  // -0.0
                                        .object("\xc3\x89TE", 4)
                                        .u8(3)
                                        .f32_bits(0x00000001)  // smallest subnormal
                                        .boolean(false)
                                        .u64(0)
                                        .boolean(false)
                                        .boolean(false)
                                        .boolean(false)
                                        .count(0)
                                        .empty_lists(5)
                                        .bytes());
    // "..." is accepted as a package name because only "." and ".." are refused.
    ASSERT_TRUE(names) << message(names);
    const auto& actor = names->actors.at(0);
    EXPECT_EQ(actor.object, (SavedObject{"engine", 1}));
    EXPECT_EQ(actor.class_id.package, "...");
    EXPECT_EQ(actor.properties.at(0).first.package, ".a");
    EXPECT_EQ(actor.properties.at(1).first.package, "\xc3\x89te");  // non-ASCII keeps its case
    // The smallest subnormal reads back bit for bit rather than being flushed to zero.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(actor.properties.at(1).second.as_float()), 1u);

    // A text of exactly one million bytes.
    const auto long_map = read_runtime(
        SaveFileWriter{}.header(std::string(max_save_count, 'm')).empty_lists(6).bytes());
    ASSERT_TRUE(long_map) << message(long_map);

    // 64 levels: 63 nested arrays around one integer, written and read.
    SavedValue deepest = SavedValue::integer(1);
    // 63 wrappings around one integer make 64 levels, the deepest accepted; one more is refused in
    // the damaged-file cases.
    for (int i = 0; i < 63; ++i) deepest = SavedValue::array({deepest});
    SavedRuntime deep;
    deep.object_instances.push_back({{"a", 0}, {"b", 0}, {{{"c", 0}, deepest}}});
    const auto deep_read = read_runtime(written(deep));
    ASSERT_TRUE(deep_read) << message(deep_read);
    EXPECT_EQ(*deep_read, deep);
}

// The file of the smallest valid snapshot up to its first list, for damaged variants.
SaveFileWriter one_instance_with(std::initializer_list<std::uint8_t> value) {
    // Header, zero actors, then one object instance (object a, class b) with one property c whose
    // value bytes the caller supplies; callers close the remaining four lists.
    return SaveFileWriter{}.header("").count(0).count(1).object("a", 0).object("b", 0).count(1).object(
        "c", 0).raw(value);
}

TEST(SaveFormat, RefusesDamagedFilesWithTheirMessages) {
    std::vector<std::uint8_t> nested;
    // 64 repeats of the same five-byte prefix and one closing byte give the 65 levels the "65
    // levels" case expects.
    for (int i = 0; i < 64; ++i) nested.insert(nested.end(), {13, 1, 0, 0, 0});
    nested.push_back(0);
    SaveFileWriter too_deep = one_instance_with({});
    for (const auto byte : nested) too_deep.u8(byte);
    too_deep.empty_lists(4);

    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        const char* message;
    };
    // Each case damages one spot of an otherwise valid file; versions 0 and 2 are both refused
    // while the header's default version reads.
    const Case cases[] = {
        {"three bytes", SaveFileWriter{}.magic("QRV").bytes(), "save file ends unexpectedly"},
        {"magic alone", SaveFileWriter{}.magic("QRVS").u8(1).bytes(), "save file ends unexpectedly"},
        {"other magic", SaveFileWriter{}.magic("QRVT").u16(1).bytes(),
         "save file magic does not identify Quorvel state"},
        {"version 0", SaveFileWriter{}.header("", 1, false, 0).empty_lists(6).bytes(),
         "save file version is unsupported"},
        {"version 2", SaveFileWriter{}.header("", 1, false, 2).empty_lists(6).bytes(),
         "save file version is unsupported"},
        {"cut in the map", SaveFileWriter{}.magic("QRVS").u16(1).count(5).raw({'a'}).bytes(),
         "save file ends unexpectedly"},
        {"count above a million", SaveFileWriter{}.header("").count(max_save_count + 1).bytes(),
         "save file collection count is invalid"},
        {"map not UTF-8", SaveFileWriter{}.header("\xff").empty_lists(6).bytes(),
         "save file string is not UTF-8"},
        {"pending input 2",
         SaveFileWriter{}.magic("QRVS").u16(1).string("").u32(0).u8(2).empty_lists(6).bytes(),
         "boolean has an invalid value"},
        {"empty package", SaveFileWriter{}.header("").count(1).plain_actor(0, "", 0, "b", 0).empty_lists(5).bytes(),
         "object package name is invalid"},
        {"dot package", SaveFileWriter{}.header("").count(1).plain_actor(0, ".", 0, "b", 0).empty_lists(5).bytes(),
         "object package name is invalid"},
        {"dot-dot package", SaveFileWriter{}.header("").count(1).plain_actor(0, "..", 0, "b", 0).empty_lists(5).bytes(),
         "object package name is invalid"},
        {"slash package", SaveFileWriter{}.header("").count(1).plain_actor(0, "a/b", 0, "b", 0).empty_lists(5).bytes(),
         "object package name is invalid"},
        {"backslash package", SaveFileWriter{}.header("").count(1).plain_actor(0, "a\\b", 0, "b", 0).empty_lists(5).bytes(),
         "object package name is invalid"},
        {"NUL in package", SaveFileWriter{}.header("").count(1).plain_actor(0, std::string_view{"a\0b", 3}, 0, "b", 0).empty_lists(5).bytes(),
         "object package name is invalid"},
        {"control character in package", SaveFileWriter{}.header("").count(1).plain_actor(0, "a\x1b" "b", 0, "b", 0).empty_lists(5).bytes(),
         "object package name is invalid"},
        {"value tag 15", one_instance_with({15}).empty_lists(4).bytes(), "save value has an invalid tag"},
        {"infinite float", one_instance_with({3, 0x00, 0x00, 0x80, 0x7f}).empty_lists(4).bytes(),
         "save file contains a non-finite float"},
        {"NaN in a vector", one_instance_with({10, 0, 0, 0, 0, 0x00, 0x00, 0xc0, 0x7f, 0, 0, 0, 0}).empty_lists(4).bytes(),
         "save file contains a non-finite float"},
        {"object presence 2", one_instance_with({8, 2}).empty_lists(4).bytes(), "boolean has an invalid value"},
        {"string member not UTF-8", one_instance_with({12, 1, 0, 0, 0, 1, 0, 0, 0, 0xc0, 0}).empty_lists(4).bytes(),
         "save file string is not UTF-8"},
        {"65 levels", too_deep.bytes(), "save value nesting exceeds its limit"},
        {"latent kind 9",
         SaveFileWriter{}.header("").count(1).u32(0).object("a", 0).object("b", 0).count(0)
             .boolean(false).u64(0).boolean(true).object("c", 0).u32(0).count(0).u8(9).bytes(),
         "latent action has an invalid tag"},
        {"sleep cut short",
         SaveFileWriter{}.header("").count(1).u32(0).object("a", 0).object("b", 0).count(0)
             .boolean(false).u64(0).boolean(true).object("c", 0).u32(0).count(0).u8(2).raw({0, 0}).bytes(),
         "save file ends unexpectedly"},
        {"infinite timer",
         SaveFileWriter{}.header("").count(1).u32(0).object("a", 0).object("b", 0).count(0)
             .boolean(false).u64(0).boolean(false).boolean(true).f32_bits(0xff800000).bytes(),
         "save file contains a non-finite float"},
        {"trailing byte", SaveFileWriter{}.header("").empty_lists(6).u8(0).bytes(),
         "save file has trailing bytes"},
    };
    // SCOPED_TRACE names the case in any failure, since the messages repeat across cases.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(message(read_runtime(c.bytes)), invalid(c.message));
    }

    // The size check comes before the magic is looked at.
    std::vector<std::byte> huge(max_save_bytes + 1);
    EXPECT_EQ(message(read_runtime(huge)), invalid("save file exceeds the 64 MiB limit"));
    // At exactly the limit the size passes and the zero bytes then fail the magic check.
    huge.pop_back();
    EXPECT_EQ(message(read_runtime(huge)), invalid("save file magic does not identify Quorvel state"));
}

TEST(SaveFormat, WriterRefusesWhatTheReaderWouldRefuse) {
    // Returns "(written)" on success so results compare as strings like the reader's.
    const auto failure = [](const SavedRuntime& snapshot) {
        SaveWriter out;
        const auto result = write_runtime(out, snapshot);
        return result ? std::string{"(written)"} : result.error().message();
    };
    // Builds a snapshot with one actor whose packages a and b are valid, then applies one change
    // to it.
    const auto with_actor = [](auto change) {
        SavedRuntime s;
        SavedActor actor;
        actor.object = {"a", 0};
        actor.class_id = {"b", 0};
        change(actor);
        s.actors.push_back(std::move(actor));
        return s;
    };
    const auto with_value = [&](SavedValue value) {
        return with_actor([&](SavedActor& a) { a.properties.emplace_back(SavedObject{"c", 0}, value); });
    };
    SavedValue too_deep = SavedValue::integer(1);
    // 64 wrappings make 65 levels, one past what the reader accepts.
    for (int i = 0; i < 64; ++i) too_deep = SavedValue::array({too_deep});
    const float nan = std::numeric_limits<float>::quiet_NaN();

    struct Case {
        const char* name;
        SavedRuntime snapshot;
        const char* message;
    };
    const Case cases[] = {
        {"text of a million and one bytes", SavedRuntime{.map_identifier = std::string(max_save_count + 1, 'a')},
         "snapshot collection exceeds its item limit"},
        {"text not UTF-8", SavedRuntime{.map_identifier = "\xfe"}, "snapshot string is not UTF-8"},
        {"package with NUL", with_actor([](SavedActor& a) { a.object.package = std::string{"a\0b", 3}; }),
         "object package name is invalid"},
        {"package with slash", with_actor([](SavedActor& a) { a.class_id.package = "x/y"; }),
         "object package name is invalid"},
        {"actor index 2^32", with_actor([](SavedActor& a) { a.index = 1ull << 32; }),
         "actor index is too large"},
        {"infinite timer", with_actor([&](SavedActor& a) { a.timer = SavedTimer{nan, 0, false}; }),
         "snapshot contains a non-finite float"},
        {"endless sleep", with_actor([&](SavedActor& a) {
             a.frame = SavedFrame{{"f", 0}, 0, {}, {SavedLatentAction::Kind::Sleep, nan, 0}};
         }),
         "snapshot contains a non-finite float"},
        {"latent actor 2^32", with_actor([](SavedActor& a) {
             a.frame = SavedFrame{{"f", 0}, 0, {}, {SavedLatentAction::Kind::MoveTo, 0, 1ull << 32}};
         }),
         "latent actor is too large"},
        {"NaN value", with_value(SavedValue::floating(nan)), "snapshot contains a non-finite float"},
        {"65 levels", with_value(too_deep), "snapshot value nesting exceeds its limit"},
        {"bone index 2^32", SavedRuntime{.animation_channels = {{1, 1ull << 32, 2}}}, "bone index is too large"},
        {"channel actor 2^32", SavedRuntime{.animation_channels = {{1, 2, 1ull << 32}}}, "actor index is too large"},
        {"touched actor 2^32", SavedRuntime{.player_touched_actors = {1ull << 32}}, "actor index is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failure(c.snapshot), invalid(c.message));
    }
    // 0xffffffff, one below 2^32, is the largest actor index the writer accepts.
    EXPECT_EQ(failure(SavedRuntime{.player_touched_actors = {0xffffffffull}}), "(written)");
    // A text over the byte limit reports its size, not the item-limit message, although it is past
    // both.
    EXPECT_EQ(failure(SavedRuntime{.map_identifier = std::string(max_save_bytes + 1, 'a')}),
              invalid("snapshot string is too large"));
}

// Every cut of a real save fails cleanly; every flipped byte gives an error or a snapshot
// that writes and reads back the same.
TEST(SaveFormat, SurvivesEveryCutAndFlippedByte) {
    const auto bytes = written(rich_snapshot());
    // Every proper prefix of a valid file must fail to read, down to the empty one.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_FALSE(read_runtime(std::span{bytes}.first(length))) << "cut at " << length;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Each byte is flipped three ways: lowest bit, highest bit, and all bits.
        for (const std::uint8_t mask : {0x01, 0x80, 0xff}) {
            auto damaged = bytes;
            damaged[at] ^= std::byte{mask};
            const auto read = read_runtime(damaged);
            // A flip that still parses must yield a snapshot that writes and reads back equal.
            if (!read) continue;
            SaveWriter out;
            ASSERT_TRUE(write_runtime(out, *read)) << "flip at " << at;
            const auto again = read_runtime(out.bytes());
            ASSERT_TRUE(again) << "flip at " << at << ": " << again.error().message();
            EXPECT_EQ(*again, *read);
        }
    }
}

TEST(SavedValues, CopyDeeplyAndCompareFloatsByBits) {
    const SavedValue original = SavedValue::structure(
        {{"list", SavedValue::array({SavedValue::string("a"), SavedValue::vector(1, 2, 3)})}});
    SavedValue copy = original;
    // Changing the copy's nested array must leave the original's element untouched, showing the
    // copy is deep.
    copy.as_struct()[0].second.as_array()[0] = SavedValue::integer(1);
    EXPECT_EQ(original.as_struct()[0].second.as_array()[0], SavedValue::string("a"));
    SavedValue moved = std::move(copy);
    EXPECT_EQ(copy, SavedValue::none());  // NOLINT: the moved-from value is none
    EXPECT_EQ(moved.as_struct()[0].second.as_array()[0], SavedValue::integer(1));
    // Floats compare by bits, so 0.0 and -0.0 differ.
    EXPECT_NE(SavedValue::floating(0.0f), SavedValue::floating(-0.0f));
    EXPECT_EQ(SavedValue::name(3).as_int(), 3);
    // A name and an integer with the same number differ, because the kind of value is compared
    // too.
    EXPECT_NE(SavedValue::name(3), SavedValue::integer(3));
}

}  // namespace
}  // namespace quorvel::world
