/*
 * Tests that Level::decode and Actor::decode read exports written by MapWriter and PropertyWriter,
 * and that damaged or mismatched data fails with the expected error. Each test builds a package in
 * memory, opens it with support::open_written, and decodes by zero-based export index, which is
 * the writer's returned reference minus one. Stored references come back converted: a positive n
 * becomes export_at(n - 1), a negative -n becomes import_at(n - 1), and zero becomes none. Actor
 * tests also pin down the rules for property tags: the last tag wins, mismatched tags are ignored,
 * and MultiSkins slots are bounded.
 */
#include "map/level.h"

#include "base/log.h"
#include "map/actor.h"
#include "package/package.h"
#include "support/byte_writer.h"
#include "support/map_writer.h"
#include "support/package_fixture.h"
#include "support/property_writer.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::map {
namespace {

using package::ObjectReference;
using support::LevelSpec;
using support::MapWriter;
using support::PropertyKind;
using support::PropertyWriter;

// Tag options placing a value at one array index, as MultiSkins entries need.
support::TagOptions slot(std::size_t index) {
    support::TagOptions options;
    options.array_index = index;
    return options;
}

// Tag options overriding the written size code, so a tag can claim a size that differs from the
// bytes actually given.
support::TagOptions sized(std::uint8_t size_code) {
    support::TagOptions options;
    options.size_code = size_code;
    return options;
}

// The three trailing bytes after the reach specs do not make the decode fail.
TEST(LevelDecode, KeepsActorsModelAndReachSpecsInStoredOrder) {
    MapWriter map;
    LevelSpec desc;
    desc.actors = {3, 0, -1};
    desc.url_options = {"Name=Player", "Class=Hero"};
    desc.model = 2;
    // pruned is stored as 2 here; any nonzero value must decode as true, and the second spec
    // leaves it at its default.
    desc.reach_specs = {{.distance = 120, .start = 3, .end = 4, .collision_radius = 17,
                         .collision_height = 39, .reach_flags = 0x41, .pruned = 2},
                        {.distance = -1, .start = 0, .end = -2}};
    desc.trailing = support::bytes_of({1, 2, 3});
    const auto ref = map.level(desc);
    const auto package = support::open_written(map.package());

    // Writer references are one-based export numbers; decode takes a zero-based index.
    const auto level = Level::decode(package, static_cast<std::size_t>(ref - 1));
    ASSERT_TRUE(level) << level.error().message();
    EXPECT_EQ(level->actors, (std::vector<ObjectReference>{ObjectReference::export_at(2),
                                                           ObjectReference::none(),
                                                           ObjectReference::import_at(0)}));
    EXPECT_EQ(level->model, ObjectReference::export_at(1));
    ASSERT_EQ(level->reach_specs.size(), 2u);
    const ReachSpec& r = level->reach_specs[0];
    EXPECT_EQ(r.distance, 120);
    EXPECT_EQ(r.start, ObjectReference::export_at(2));
    EXPECT_EQ(r.end, ObjectReference::export_at(3));
    EXPECT_EQ(r.collision_radius, 17);
    EXPECT_EQ(r.collision_height, 39);
    EXPECT_EQ(r.reach_flags, 0x41);
    // Converted from the stored 2, not compared as the raw integer.
    EXPECT_TRUE(r.pruned);
    EXPECT_FALSE(level->reach_specs[1].pruned);
    EXPECT_EQ(level->reach_specs[1].end, ObjectReference::import_at(1));
}

// With no actors and no reach specs written, both counts are zero and the model reference after
// them must still be read.
TEST(LevelDecode, EmptyListsKeepTheModel) {
    MapWriter map;
    LevelSpec desc;
    desc.model = 5;
    const auto ref = map.level(desc);
    const auto package = support::open_written(map.package());
    const auto level = Level::decode(package, static_cast<std::size_t>(ref - 1));
    ASSERT_TRUE(level) << level.error().message();
    EXPECT_TRUE(level->actors.empty());
    EXPECT_TRUE(level->reach_specs.empty());
    EXPECT_EQ(level->model, ObjectReference::export_at(4));
}

TEST(LevelDecode, RejectsDamagedLevels) {
    struct Case {
        const char* name;
        void (*damage)(LevelSpec&);
        std::string message;  // @+n stands for the payload's absolute offset plus n
    };
    // The empty property block takes one byte, the URL strings 19, so the option count sits
    // at +28 and the reach desc count ends at +39.
    const Case cases[] = {
        {"negative actor count", [](LevelSpec& s) { s.actor_count = -1; },
         "level actors count -1 at byte @+1 is invalid"},
        {"actor count past the data",
         [](LevelSpec& s) {
             // One actor is written but 1000 are claimed, so the reader runs out of bytes inside
             // the package layer; the empty message marks such cases, which are checked only for a
             // Package error.
             s.actors = {1};
             s.actor_count = 1000;
         },
         ""},
        {"reach specs that cannot fit",
         [](LevelSpec& s) {
             // Two specs and 18 spare bytes follow the count, 56 bytes in all, which cannot hold
             // the three claimed, so the count check rejects it.
             s.reach_specs.resize(2);
             s.reach_spec_count = 3;
             s.trailing = std::vector<std::byte>(18);
         },
         "level reach specs count 3 at byte @+39 cannot fit in the 56 remaining bytes"},
        {"negative option count", [](LevelSpec& s) { s.url_option_count = -2; },
         "level URL options count -2 at byte @+28 is invalid"},
    };
    // Each case starts from a default LevelSpec, applies one damage, and writes a fresh package,
    // so cases cannot affect each other.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MapWriter map;
        LevelSpec desc;
        c.damage(desc);
        const auto ref = map.level(desc);
        const auto package = support::open_written(map.package());
        const auto level = Level::decode(package, static_cast<std::size_t>(ref - 1));
        ASSERT_FALSE(level);
        if (c.message.empty()) {
            EXPECT_TRUE(level.error().is<Package>()) << level.error().message();
            continue;
        }
        // The export's absolute payload offset, which the @+n marks in the expected messages are
        // relative to.
        const std::size_t at = map.package().layout().payload_offsets[ref - 1];
        std::string expected = c.message;
        // The "@+n" token is replaced with the hex offset: for "@+39" with the payload at 0x80,
        // delta parses as 39 and the token becomes "0xa7".
        const auto mark = expected.find('@');
        const auto plus = expected.find(' ', mark);
        const auto delta = std::stoul(expected.substr(mark + 2, plus - mark - 2));
        expected.replace(mark, plus - mark, fmt::format("{:#x}", at + delta));
        EXPECT_EQ(level.error().message(), expected);
    }
}

// The class name must match Level exactly, so lowercase "level" is rejected; export 1 is the class
// object itself and shows as <class>.
TEST(LevelDecode, RequiresTheExactClass) {
    MapWriter map;
    const auto lower = map.object("level", "Lower", level_payload(map.package(), {}));
    map.package().export_object({.name = "AClass", .payload = support::bytes_of({0})});
    const auto package = support::open_written(map.package());

    const auto wrong = Level::decode(package, static_cast<std::size_t>(lower - 1));
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error().message(), "expected an export of class Level, found level");
    const auto class_export = Level::decode(package, 1);
    ASSERT_FALSE(class_export);
    EXPECT_EQ(class_export.error().message(), "expected an export of class Level, found <class>");
    // Index 2 is past the two exports written, so the failure comes from the package layer as
    // InvalidExportIndex.
    const auto missing = Level::decode(package, 2);
    ASSERT_FALSE(missing);
    ASSERT_TRUE(missing.error().is<Package>());
    EXPECT_TRUE(missing.error().get_if<Package>()->source.is<package::InvalidExportIndex>());
    EXPECT_EQ(missing.error().message(), "`Test.u` has no export at index 2; it contains 2 exports");
}

// The first export whose class is exactly Level wins: index 1, after the LevelInfo export at 0,
// and ahead of the second level. A class named Levels does not match, giving nullopt.
TEST(LevelDecode, FindsTheFirstLevelExport) {
    MapWriter map;
    map.object("LevelInfo", "Info", {});
    map.level({}, "First");
    map.level({}, "Second");
    const auto package = support::open_written(map.package());
    EXPECT_EQ(find_level_export(package.summary), 1u);
    MapWriter none;
    none.object("Levels", "NotOne", {});
    EXPECT_EQ(find_level_export(support::open_written(none.package()).summary), std::nullopt);
}

// An actor export holding `properties` (built against the writer's package).
struct ActorFixture {
    // Each decode call writes another actor, reopens the whole package into the member, and
    // decodes the actor just written from it.
    MapWriter map;
    std::expected<Actor, Error> decode(std::vector<std::byte> properties, std::uint32_t flags = 0) {
        const auto ref = map.actor("Actor", "Actor0", std::move(properties), flags);
        package = support::open_written(map.package());
        return Actor::decode(package, static_cast<std::size_t>(ref - 1));
    }
    package::Package package;
};

TEST(ActorDecode, ReadsEveryKindOfProperty) {
    ActorFixture f;
    PropertyWriter p{f.map.package()};
    p.vector_value("Location", 1, 2, 3)
        .rotator_value("Rotation", 16384, -5, 7)
        .vector_value("PrePivot", 0, 0, -8)
        .struct_tag("MainScale", "Scale",
                    support::ByteWriter{}.f32(2).f32(3).f32(4).f32(9).u8(1).take())
        .struct_tag("WarpCoords", "Coords", [] {
            support::ByteWriter w;
            for (int i = 0; i < 12; ++i) w.f32(static_cast<float>(i));
            return w.take();
        }())
        .float_value("DrawScale", 0.25f)
        .float_value("ScaleGlow", 1.5f)
        .byte_value("DrawType", 2)
        .byte_value("LightHue", 170)
        .byte_value("VolumeRadius", 9)
        .bool_value("bHidden", true)
        .bool_value("bUnlit", false)
        .object_value("Mesh", -1)
        .object_value("Skin", 0)
        .object_value("Brush", 4)
        .name_value("AnimSequence", "Walk")
        .int_value("CollisionRadius", 40);
    // Bytes after the block's terminating tag are appended here; the decode must still succeed and
    // ignore them.
    const auto actor = f.decode(p.bytes_then(support::bytes_of({0xde, 0xad})));
    ASSERT_TRUE(actor) << actor.error().message();
    // The actor is the first export, so its index is 0.
    EXPECT_EQ(actor->export_index, 0u);
    const ActorProperties& a = actor->properties;
    EXPECT_EQ(a.location, glm::vec3(1, 2, 3));
    EXPECT_EQ(a.rotation, (Rotator{16384, -5, 7}));
    EXPECT_EQ(a.pre_pivot, glm::vec3(0, 0, -8));
    // Only the first three floats of the Scale struct form main_scale; the extra float and byte
    // after them do not.
    EXPECT_EQ(a.main_scale, glm::vec3(2, 3, 4));
    ASSERT_TRUE(a.warp_coords);
    // The Coords struct is read as four vectors of three floats: origin takes floats 0 to 2 and
    // z_axis takes floats 9 to 11.
    EXPECT_EQ(a.warp_coords->origin, glm::vec3(0, 1, 2));
    EXPECT_EQ(a.warp_coords->z_axis, glm::vec3(9, 10, 11));
    EXPECT_EQ(a.draw_scale, 0.25f);
    EXPECT_EQ(a.scale_glow, 1.5f);
    EXPECT_EQ(a.draw_type, 2);
    EXPECT_EQ(a.light_hue, 170);
    EXPECT_EQ(a.volume_radius, 9);
    EXPECT_EQ(a.hidden, true);
    EXPECT_EQ(a.unlit, false);
    // Mesh stored as -1 becomes import_at(0), Skin 0 becomes none, and Brush 4 becomes
    // export_at(3).
    EXPECT_EQ(a.mesh, ObjectReference::import_at(0));
    EXPECT_EQ(a.skin, ObjectReference::none());
    EXPECT_EQ(a.brush, ObjectReference::export_at(3));
    EXPECT_EQ(a.anim_sequence, "Walk");
    // Properties with no tag in the block stay unset rather than taking a default.
    EXPECT_FALSE(a.opacity);
    EXPECT_FALSE(a.texture);
    EXPECT_TRUE(a.multi_skins.empty());
}

TEST(ActorDecode, IgnoresMismatchesAndLetsTheLastTagWin) {
    ActorFixture f;
    PropertyWriter p{f.map.package()};
    // The second DrawScale replaces the first, and the int tag of the same name is ignored because
    // its kind differs.
    p.float_value("DrawScale", 2.0f)
        .float_value("DrawScale", 3.0f)
        .int_value("DrawScale", 7)            // wrong kind
        .vector_value("location", 9, 9, 9)    // wrong case
        .rotator_value("Location", 1, 2, 3)   // wrong struct
        .struct_tag("PrePivot", "vector", support::ByteWriter{}.f32(1).f32(1).f32(1).take())
        .byte_value("bHidden", 1)             // a bool stored as a byte
        .bool_value("bCorona", true)
        .bool_value("bCorona", false);
    // Name matching is case sensitive for property names and struct names alike, so "location" and
    // a struct named "vector" are ignored, as is Location holding a Rotator.
    const auto actor = f.decode(p.bytes());
    ASSERT_TRUE(actor) << actor.error().message();
    EXPECT_EQ(actor->properties.draw_scale, 3.0f);
    EXPECT_FALSE(actor->properties.location);
    EXPECT_FALSE(actor->properties.pre_pivot);
    // A byte-kind tag for a bool property is ignored, leaving hidden unset rather than true.
    EXPECT_FALSE(actor->properties.hidden);
    // Two bool tags for bCorona: the later false wins.
    EXPECT_EQ(actor->properties.corona, false);
}

TEST(ActorDecode, MultiSkinsGrowToTheHighestSlot) {
    using Skins = std::vector<std::optional<ObjectReference>>;
    ActorFixture f;
    PropertyWriter p{f.map.package()};
    // Slot 1 is written twice and the later value 5 wins; the tag with no slot goes to slot 0.
    // Slots at or past max_multi_skins are dropped.
    p.object_value("MultiSkins", -1, slot(2))
        .object_value("MultiSkins", 0)
        .object_value("MultiSkins", 3, slot(1))
        .object_value("MultiSkins", 5, slot(1))
        .object_value("MultiSkins", 1, slot(max_multi_skins))  // beyond the bound
        .object_value("MultiSkins", 1, slot(max_multi_skins + 7));
    // The ring buffer keeps up to eight messages. It is attached to the actor logger at warn level
    // and removed, with the old level restored, right after the decode, so only this decode's
    // warnings are caught and other tests log as before.
    const auto log = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    const auto logger = base::logger("quorvel_map::actor");
    const auto level = logger->level();
    logger->set_level(spdlog::level::warn);
    logger->sinks().push_back(log);
    const auto actor = f.decode(p.bytes());
    logger->sinks().pop_back();
    logger->set_level(level);
    const auto lines = log->last_raw();
    ASSERT_EQ(lines.size(), 1u) << "dropped slots are logged once per actor";
    EXPECT_EQ(std::string(lines[0].payload.begin(), lines[0].payload.end()),
              "dropped 2 MultiSkins values past the last slot 255 (first at slot 256)");
    ASSERT_TRUE(actor) << actor.error().message();
    // Slot 0 stored 0 gives none, slot 1 stored 5 gives export_at(4), and slot 2 stored -1 gives
    // import_at(0).
    EXPECT_EQ(actor->properties.multi_skins,
              (Skins{ObjectReference::none(), ObjectReference::export_at(4),
                     ObjectReference::import_at(0)}));

    ActorFixture g;
    PropertyWriter q{g.map.package()};
    // Only slot 3 is written, so slots 0 to 2 hold nullopt, meaning absent, which differs from a
    // stored none.
    q.object_value("MultiSkins", 2, slot(3));
    const auto sparse = g.decode(q.bytes());
    ASSERT_TRUE(sparse) << sparse.error().message();
    EXPECT_EQ(sparse->properties.multi_skins,
              (Skins{std::nullopt, std::nullopt, std::nullopt, ObjectReference::export_at(1)}));
}

TEST(ActorDecode, SkipsTheStateFrameAndFailsOnShortValues) {
    {
        ActorFixture f;
        PropertyWriter p{f.map.package()};
        p.byte_value("Physics", 4);
        // No node, no state node, probe mask, latent action: the frame without a code offset.
        auto payload = support::ByteWriter{}.compact(0).compact(0).u64(0).u32(0).take();
        const auto block = p.bytes();
        payload.insert(payload.end(), block.begin(), block.end());
        // With the has-stack flag set, the decoder must skip this frame before the properties;
        // reading Physics as 4 afterwards shows it resumed at the property block.
        const auto actor = f.decode(payload, package::object_flag_has_stack);
        ASSERT_TRUE(actor) << actor.error().message();
        EXPECT_EQ(actor->properties.physics, 4);
    }
    struct Case {
        const char* name;
        void (*write)(PropertyWriter&);
    };
    // Each value is shorter than its kind needs, or names a missing entry, and must fail as a
    // Package error rather than be skipped.
    const Case cases[] = {
        {"empty byte value",
         [](PropertyWriter& p) { p.tag("Style", PropertyKind::Byte, {}, sized(5)); }},
        {"short vector", [](PropertyWriter& p) {
             p.struct_tag("Location", "Vector", support::ByteWriter{}.f32(1).take());
         }},
        {"bad animation name", [](PropertyWriter& p) {
             // A name index of 999, past the few names this small package holds.
             p.tag("AnimSequence", PropertyKind::Name, support::ByteWriter{}.compact(999).take());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ActorFixture f;
        PropertyWriter p{f.map.package()};
        c.write(p);
        const auto actor = f.decode(p.bytes());
        ASSERT_FALSE(actor);
        EXPECT_TRUE(actor.error().is<Package>()) << actor.error().message();
    }
    // The same bad name written again, this time to check that the error message names the actor
    // field being read.
    ActorFixture f;
    PropertyWriter p{f.map.package()};
    p.tag("AnimSequence", PropertyKind::Name, support::ByteWriter{}.compact(999).take());
    const auto actor = f.decode(p.bytes());
    ASSERT_FALSE(actor);
    EXPECT_NE(actor.error().message().find("actor animation sequence"), std::string::npos)
        << actor.error().message();
}

}  // namespace
}  // namespace quorvel::map
