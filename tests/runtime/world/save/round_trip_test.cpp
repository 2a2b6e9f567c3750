/*
 * Runs end-to-end save tests on a small played level. PlayedLevel declares four authored actors
 * whose scripts sleep, fire a looping timer that plays a sound, and play an animation, then starts
 * them as a host does. The tests save a played world, restore it into a freshly started one, and
 * require both to tick identically afterwards. Others check that spawn handles stay past
 * host-reserved actors across a restore, and that targeted corruptions, every truncation and every
 * single-byte flip are refused. A refused restore must leave the world's WorldPrint fingerprint
 * unchanged.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runtime/world/save/format.h"
#include "runtime/world/save/game.h"
#include "runtime/world/tick_fixture.h"
#include "support/package_writer.h"
#include "support/sound_writer.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ScriptPackage;
using testing::ok;
namespace type = support::type;

// Level path passed to every save_game and restore_game call, so saves and restores agree on the
// map.
constexpr std::string_view level_map = "Maps/Level.unr";
constexpr std::uint16_t add_int = 146;
constexpr std::uint16_t play_anim = 259;
constexpr std::uint16_t finish_anim = 261;
constexpr std::uint16_t play_sound = 264;

// `++field` in script.
void increment(support::ScriptAssembler& code, std::int32_t field) {
    // Assembles a let whose target is the field and whose value is the native add called with the
    // field and one.
    code.let().instance_variable(field).native(add_int).instance_variable(field).int_one()
        .end_parms();
}

// A level of four authored actors, started as the host starts a game: the LevelInfo (0), whose
// InitGame spawns the GameInfo (4) at run time; a Sleeper (1) whose state code counts, logs
// and sleeps 0.25 s; a Clock (2) whose looping 0.3 s timer counts, logs and plays a
// one-second sound; and a Dancer (3) whose Tick counts and whose state code plays a
// half-second animation, waits for its end and logs.
struct PlayedLevel : testing::TickWorld {
    // Hands TickWorld a callback that declares the classes, together with the shared map.
    PlayedLevel()
        : TickWorld{[this](support::EngineClasses& classes, ScriptPackage& game) {
                        declare(classes, game);
                    },
                    &map()} {}

    // Built once in a function-local static, so every PlayedLevel uses the same map; C++ makes
    // that first initialization thread-safe.
    static support::MapWriter& map() {
        static support::MapWriter level = [] {
            support::MapWriter m;
            // An empty property block, shared by all four actors.
            const auto none = [&] { return support::PropertyWriter{m.package()}.bytes(); };
            m.actor("LevelInfo", "LevelInfo0", none());
            m.actor("Sleeper", "Sleeper0", none(), 0, "Game");
            m.actor("Clock", "Clock0", none(), 0, "Game");
            m.actor("Dancer", "Dancer0", none(), 0, "Game");
            return m;
        }();
        return level;
    }

    void declare(support::EngineClasses& classes, ScriptPackage& game) {
        support::PackageWriter sounds{70};
        // 100 silent 8-bit samples at 100 Hz give the one-second Beep sound.
        const std::vector<std::int16_t> second(100, 0);
        support::SoundWriter{sounds, "Sound"}
            .data(support::wave_bytes({.sample_rate = 100, .bits = 8, .samples = second}))
            .add("Beep");
        folder.package("Sounds", sounds);

        for (const char* number :
             {"AnimMinRate", "AnimLast", "TransientSoundVolume", "TransientSoundRadius"})
            classes.actor().property(number, type::float_());
        for (const char* flag : {"bAnimLoop", "bAnimNotify", "bAnimFinished"})
            classes.actor().property(flag, type::bool_());
        classes.actor().property("AnimSequence", type::name());
        classes.actor().property("OldLocation", type::struct_("Core.Object.Vector"));
        classes.level_info().property("Game", type::object());
        // InitGame only logs, with the two string parameters its call supplies.
        auto& init = classes.game_info().method("InitGame");
        init.parameter("Options", type::string());
        init.parameter("Error", type::string());
        init.code(testing::logging(classes.engine, "InitGame"));

        auto& sleeper = game.class_("Sleeper", "Engine.Actor");
        const auto naps = sleeper.field("Naps", type::int_());
        // Counts, logs and sleeps 0.25 s, then jumps back to Begin, so the state loops forever.
        sleeper.state("Dozing", {.code = testing::state_code(game, [&](auto& code) {
                                     increment(code, naps);
                                     testing::log_line(code, "doze");
                                     code.native(testing::sleep_number).float_const(0.25f).end_parms();
                                     code.goto_label().name_const("Begin");
                                 })});
        sleeper.function("SetInitialState", {.code = go_to(game, "Dozing")});

        auto& clock = game.class_("Clock", "Engine.Actor");
        const auto chimes = clock.field("Chimes", type::int_());
        auto start = game.assembler();
        // Starts the 0.3 s timer with its looping flag set, so Timer fires repeatedly.
        start.native(testing::set_timer_number).float_const(0.3f).true_().end_parms();
        clock.function("SetInitialState", {.code = start.finish()});
        auto chime = game.assembler();
        increment(chime, chimes);
        testing::log_line(chime, "chime");
        // Plays the one-second Beep, which keeps a sound channel open across several timer
        // intervals.
        chime.native(play_sound).object_const(game.ref("Sounds.Beep", "Sound")).end_parms();
        clock.function("Timer", {.code = chime.finish()});

        auto& dancer = game.class_("Dancer", "Engine.Actor");
        const auto beats = dancer.field("Beats", type::int_());
        auto beat = game.assembler();
        increment(beat, beats);
        dancer.function("Tick", {.code = beat.finish()});
        // Plays "Wave", waits in FinishAnim until it ends, logs and loops.
        dancer.state("Dancing", {.code = testing::state_code(game, [&](auto& code) {
                                     code.native(play_anim).name_const("Wave").end_parms();
                                     code.native(finish_anim).end_parms();
                                     testing::log_line(code, "waved");
                                     code.goto_label().name_const("Begin");
                                 })});
        dancer.function("SetInitialState", {.code = go_to(game, "Dancing")});
    }

    // Assembles a GotoState call naming `state`.
    static support::ScriptCode go_to(ScriptPackage& game, std::string_view state) {
        auto code = game.assembler();
        code.native(testing::goto_state_number).name_const(state).end_parms();
        return code.finish();
    }

    // A world of the level with its four actors registered and the handles below
    // `host_actors` reserved, as a host whose scene holds that many actors has it.
    ScriptRuntime registered(ActorIndex host_actors = 0) {
        ScriptRuntime world = testing::open_world(folder);
        // Reservation comes before registration, so handles below `host_actors` stay taken.
        world.reserve_actor_handles(host_actors);
        const auto system = folder.folder().root() / "System";
        const char* classes_of[] = {"Engine.LevelInfo", "Game.Sleeper", "Game.Clock", "Game.Dancer"};
        // Actor i is registered as map actor i; the LevelInfo's class comes from Engine.u and the
        // others from Game.u.
        for (std::size_t actor = 0; actor < 4; ++actor)
            ok(world.register_actor(actor, folder.map_path("Level"), actor,
                                    system / (actor == 0 ? "Engine.u" : "Game.u"),
                                    testing::find(world, classes_of[actor]).export_index));
        return world;
    }

    // A world of the level after the host's start-up: registration, the scene's sequence
    // table for the Dancer, InitGame with its spawn, the initial states and the bases.
    ScriptRuntime started(ActorIndex host_actors = 0) {
        ScriptRuntime world = registered(host_actors);
        // Gives the Dancer (actor 3) a "Wave" of 5 frames at rate 10, i.e. 0.5 s. It must exist
        // before the state code plays it.
        ok(world.set_actor_animation_sequences(3, {{"Wave", {.rate = 10, .frame_count = 5}}}));
        // InitGame spawns the GameInfo at the first free handle: 4, or `host_actors` when handles
        // are reserved.
        const auto init = world.initialize_game();
        EXPECT_TRUE(init.ok()) << init.result.error().message();
        // Only actors 1 to 3 get SetInitialState; the LevelInfo declares none.
        for (ActorIndex actor = 1; actor < 4; ++actor)
            EXPECT_TRUE(world.dispatch_event_with_arguments(actor, world.actor_classes.at(actor),
                                                            "SetInitialState", {})
                            .ok());
        EXPECT_TRUE(world.initialize_actor_bases().ok());
        return world;
    }
};

// "{text}@{actor}" of each Log of a tick.
std::vector<std::string> logs(const ActorActions& actions) {
    std::vector<std::string> out;
    for (const auto& action : actions)
        if (const auto* log = action.get_if<ActorAction::Log>())
            out.push_back(log->text + "@" + std::to_string(log->actor));
    return out;
}

std::vector<std::string> tick(ScriptRuntime& world, float delta) {
    // Reports a failed batch or any diagnostic as a non-fatal failure and returns the logs, so two
    // worlds can be compared tick by tick.
    auto batch = world.tick(delta);
    EXPECT_TRUE(batch.ok()) << batch.result.error().message();
    for (auto& d : testing::diagnostics(batch.actions)) ADD_FAILURE() << d;
    return logs(batch.actions);
}

// The level after 37 ticks, and the logs of those ticks.
ScriptRuntime played(PlayedLevel& level, std::vector<std::string>& logged) {
    // 37 ticks of 0.07 s cover about 2.59 s, enough for several dozes, chimes and dances to be
    // under way at the save.
    ScriptRuntime world = level.started();
    for (int i = 0; i < 37; ++i)
        for (auto& line : tick(world, 0.07f)) logged.push_back(std::move(line));
    return world;
}

TEST(SaveRoundTrip, RestoredLevelRunsOnAsTheOriginalDoes) {
    PlayedLevel level;
    std::vector<std::string> played;
    // Qualified because the local vector `played` hides the function name.
    ScriptRuntime original = world::played(level, played);
    // Mid-way through everything: a sleep, a timer interval, a sound and an animation.
    for (const char* line : {"doze@1", "chime@2", "waved@3"})
        EXPECT_NE(std::ranges::find(played, line), played.end()) << line;
    // The save must capture work in flight: a pending sleep, a FinishAnim wait, a running
    // animation and a live sound.
    ASSERT_TRUE(original.state_frames.at(1).latent.is<LatentAction::Sleep>());
    ASSERT_TRUE(original.state_frames.at(3).latent.is<LatentAction::FinishAnim>());
    ASSERT_TRUE(original.animated_actors.contains(3));
    ASSERT_FALSE(original.sound_channels.empty());

    const auto bytes = ok(save_game(original, level_map));
    // A second save gives identical bytes, so saving neither depends on nor changes anything
    // between calls.
    EXPECT_EQ(ok(save_game(original, level_map)), bytes);
    const auto snapshot = ok(read_runtime(bytes));
    // The snapshot holds four actors because the GameInfo spawned by InitGame is left out.
    EXPECT_EQ(snapshot.actors.size(), 4u) << "the spawned GameInfo is not saved";

    // The restore target goes through the same start-up; the restore's last action asks the host
    // to restart actor 3's animation, and sound channels are not restored.
    ScriptRuntime restored = level.started();
    const auto actions = ok(restore_game(restored, level_map, bytes));
    ASSERT_FALSE(actions.empty());
    const auto* restart = actions.back().get_if<ActorAction::RestoreAnimation>();
    ASSERT_NE(restart, nullptr);
    EXPECT_EQ(restart->actor, 3u);
    EXPECT_TRUE(restored.sound_channels.empty());

    for (int i = 0; i < 100; ++i) {
        SCOPED_TRACE(i);
        // Deltas cycle 0.11, 0.05, 0.05, unlike the 0.07 used before the save, and logs and
        // properties must match after every tick.
        const float delta = i % 3 == 0 ? 0.11f : 0.05f;
        ASSERT_EQ(tick(restored, delta), tick(original, delta));
        ASSERT_EQ(restored.actor_properties, original.actor_properties);
    }
    // After 100 more ticks the two worlds still save to the same bytes.
    EXPECT_EQ(ok(save_game(restored, level_map)), ok(save_game(original, level_map)));
}

// The host's scene may hold actors the world never registered (map actors whose class is
// missing, here two after the level's four): their handles stay reserved, so the first spawn
// comes past them, in a started world and in one a save is restored into before anything
// spawned in it.
TEST(SaveRoundTrip, SpawnsStayPastTheHostsActorsAcrossARestore) {
    PlayedLevel level;
    // Four registered actors plus two unregistered ones: handles 4 and 5 are reserved, so the
    // GameInfo spawns at 6 and the handle end becomes 7.
    constexpr ActorIndex host_actors = 6;
    ScriptRuntime original = level.started(host_actors);
    ASSERT_TRUE(original.actor_ids.contains(host_actors)) << "InitGame spawned the GameInfo";
    EXPECT_EQ(original.actor_ids.at(host_actors), runtime_actor_id(host_actors));
    EXPECT_EQ(original.actor_handle_end, host_actors + 1);
    const auto bytes = ok(save_game(original, level_map));

    // Only registered, never started, so nothing has spawned before the restore.
    ScriptRuntime restored = level.registered(host_actors);
    ok(restore_game(restored, level_map, bytes));
    // The restore recreates no spawned actor, so the handle end stays at the reserved 6.
    EXPECT_EQ(restored.actor_handle_end, host_actors);
    EXPECT_FALSE(restored.actor_ids.contains(4)) << "nothing fills the unregistered slots";
}

// What a restore must leave as it found it when it fails.
struct WorldPrint {
    // Fingerprints the world through its save bytes, its actor properties, the counts of sound
    // channels and tick functions, and its live handles; the defaulted == compares all five.
    explicit WorldPrint(ScriptRuntime& world)
        : save{ok(save_game(world, level_map))},
          properties{world.actor_properties},
          sounds{world.sound_channels.size()},
          ticking{world.tick_functions.size()},
          live{world.live_actor_handles()} {}
    bool operator==(const WorldPrint&) const = default;

    std::vector<std::byte> save;
    ActorMap<PropertyMap> properties;
    std::size_t sounds = 0;
    std::size_t ticking = 0;
    std::vector<ActorIndex> live;
};

// The bytes with the one occurrence of `marker` replaced by `replacement` (same length).
std::vector<std::byte> patched(std::vector<std::byte> bytes, std::span<const std::uint8_t> marker,
                               std::span<const std::uint8_t> replacement) {
    // Copies raw unsigned bytes into std::byte so they can be searched for in the save.
    const auto as_bytes = [](std::span<const std::uint8_t> b) {
        return std::vector<std::byte>(reinterpret_cast<const std::byte*>(b.data()),
                                      reinterpret_cast<const std::byte*>(b.data()) + b.size());
    };
    const auto wanted = as_bytes(marker);
    // The marker must occur exactly once, or a patch could damage the wrong value.
    const auto found = std::ranges::search(bytes, wanted);
    EXPECT_FALSE(found.empty()) << "marker not in the save";
    EXPECT_TRUE(std::ranges::search(std::ranges::subrange(found.end(), bytes.end()), wanted).empty())
        << "marker twice in the save";
    // Writes from the marker's start, so the replacement must be the marker's length.
    if (!found.empty()) std::ranges::copy(as_bytes(replacement), found.begin());
    return bytes;
}

// Little-endian bytes of `v`, e.g. 0x01020304 gives 04 03 02 01.
std::vector<std::uint8_t> le(std::uint32_t v) {
    return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}
std::vector<std::uint8_t> join(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}
// The string's bytes without a terminator.
std::vector<std::uint8_t> text(std::string_view t) { return {t.begin(), t.end()}; }

// A real save of the played level, damaged in the place of each reader check, is refused
// with that check's message and leaves a started world exactly as it was.
TEST(SaveRoundTrip, DamagedSavesOfARealLevelChangeNothing) {
    PlayedLevel level;
    std::vector<std::string> logged;
    // Decodes a real played save so marker values can be added and the snapshot written again.
    SavedRuntime snapshot = ok(read_runtime(ok(save_game(played(level, logged), level_map))));
    // Values whose bytes can be found and broken in place: an object instance holding them,
    // and a sleep of a length no other float of the save has.
    constexpr std::uint32_t int_marker = 0x5a5a5a5a, deep_marker = 0x6b6b6b6b;
    constexpr float float_marker = 1234.5f, sleep_marker = 0.123456f;
    SavedValue deep = SavedValue::integer(static_cast<std::int32_t>(deep_marker));
    // The integer wrapped in 63 arrays sits 64 levels deep; the "65 levels" patch turns it into
    // one more level.
    for (int i = 0; i < 63; ++i) deep = SavedValue::array({deep});
    snapshot.object_instances.push_back(
        {{"markerpkg", 7}, {"engine", 0},
         {{{"engine", 1}, SavedValue::integer(static_cast<std::int32_t>(int_marker))},
          {{"engine", 2}, SavedValue::floating(float_marker)},
          {{"engine", 3}, SavedValue::structure({{"boolmark", SavedValue::boolean(true)}})},
          {{"engine", 4}, SavedValue::string("utf8mark")},
          {{"engine", 5}, SavedValue::object(SavedObject{"objmark", 3})},
          {{"engine", 6}, deep}}});
    // A sleep length no other float of the save has, so its bytes can be located.
    snapshot.actors[1].frame->latent_action = {SavedLatentAction::Kind::Sleep, sleep_marker, 0};
    SaveWriter out;
    ASSERT_TRUE(write_runtime(out, snapshot));
    // The undamaged bytes every case below is derived from.
    const std::vector<std::byte> good = out.take();

    const auto f32 = [](float v) { return le(std::bit_cast<std::uint32_t>(v)); };
    const auto patch = [&](std::vector<std::uint8_t> marker, std::vector<std::uint8_t> by) {
        return patched(good, marker, by);
    };
    // One byte past max_save_bytes, to be refused before anything is parsed.
    auto oversized = good;
    oversized.resize(max_save_bytes + 1);
    auto trailing = good;
    trailing.push_back(std::byte{0});
    auto other_magic = good;
    // Byte 3 changes the magic and byte 4 sets the version, as the cases below name them.
    other_magic[3] = std::byte{'T'};
    auto version_2 = good;
    version_2[4] = std::byte{2};

    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        const char* message;
    };
    // Each case breaks one thing next to a marker and expects exactly that reader check's message.
    const Case cases[] = {
        {"over 64 MiB", oversized, "save file exceeds the 64 MiB limit"},
        {"cut short", std::vector<std::byte>(good.begin(), good.end() - 5), "save file ends unexpectedly"},
        {"other magic", other_magic, "save file magic does not identify Quorvel state"},
        {"version 2", version_2, "save file version is unsupported"},
        {"count over a million", patch(join({{2}, le(int_marker)}), join({{13}, le(int_marker)})),
         "save file collection count is invalid"},
        {"text not UTF-8", patch(text("utf8mark"), text("\xfftf8mark")), "save file string is not UTF-8"},
        {"infinite float", patch(f32(float_marker), le(0x7f800000)), "save file contains a non-finite float"},
        {"bool of 2", patch(join({text("boolmark"), {4, 1}}), join({text("boolmark"), {4, 2}})),
         "boolean has an invalid value"},
        {"package with a slash", patch(text("objmark"), text("obj/ark")), "object package name is invalid"},
        {"value tag 15", patch(join({{2}, le(int_marker)}), join({{15}, le(int_marker)})),
         "save value has an invalid tag"},
        {"65 levels", patch(join({{2}, le(deep_marker)}), join({{13}, le(1)})),
         "save value nesting exceeds its limit"},
        {"latent kind 9", patch(join({{2}, f32(sleep_marker)}), join({{9}, f32(sleep_marker)})),
         "latent action has an invalid tag"},
        {"trailing byte", trailing, "save file has trailing bytes"},
    };
    // All cases run against one started world, which must still match its first print after each
    // refusal.
    ScriptRuntime world = level.started();
    const WorldPrint before{world};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto restored = restore_game(world, level_map, c.bytes);
        ASSERT_FALSE(restored);
        EXPECT_EQ(restored.error().message(), fmt::format("save state is invalid: {}", c.message));
        EXPECT_TRUE(WorldPrint{world} == before);
    }
}

// Every cut of a real save is refused; every flipped byte is refused or restores. A refusal
// leaves the world as it was.
TEST(SaveRoundTrip, RestoreSurvivesEveryCutAndFlippedByteOfARealSave) {
    PlayedLevel level;
    std::vector<std::string> logged;
    const auto bytes = ok(save_game(played(level, logged), level_map));
    ScriptRuntime world = level.started();
    const WorldPrint started{world};
    // Every proper prefix, including the empty one, is refused and leaves the world unchanged.
    for (std::size_t length = 0; length < bytes.size(); ++length)
        ASSERT_FALSE(restore_game(world, level_map, std::span{bytes}.first(length))) << length;
    EXPECT_TRUE(WorldPrint{world} == started);

    std::size_t restored = 0;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        // Each byte is flipped once in its lowest bit and once in all its bits.
        for (const std::uint8_t mask : {0x01, 0xff}) {
            auto damaged = bytes;
            damaged[at] ^= std::byte{mask};
            // Taken afresh for each flip, because a successful restore may change the world.
            const WorldPrint before{world};
            if (restore_game(world, level_map, damaged)) {
                ++restored;
                continue;
            }
            ASSERT_TRUE(WorldPrint{world} == before) << "flip at " << at;
        }
    }
    // At least one flip must restore, so the reader is not simply refusing everything.
    EXPECT_GT(restored, 0u) << "some flips only change a value";
}

}  // namespace
}  // namespace quorvel::world
