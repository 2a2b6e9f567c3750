/*
 * Exercises the world's actor natives the way actor 1's own code would call them: animation
 * commands, sound slots, ownership events, the level's pawn list and the team test.
 * ActorNativeWorld builds a small game with three Hero pawns. It takes actor 1's property map out
 * of the world, so that actor counts as running, and sends each call through dispatch_native_call
 * with that map and a shared action list. Helpers put the map back whenever world code needs it at
 * rest. Results are read from the map, the recorded actions and the world's animation and sound
 * tables, and refusals are matched by a fragment of their error text.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"
#include "support/package_writer.h"
#include "support/sound_writer.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ScriptPackage;
using support::type::bool_;
using support::type::byte_;
using support::type::float_;
using support::type::name;
using support::type::object;
using testing::ok;
using Texts = std::vector<std::string>;

using testing::logging;

// A RIFF/WAVE stream of `bytes` sample bytes at two bytes a second.
std::vector<std::byte> wav(std::uint32_t bytes) {
    std::vector<std::byte> out;
    const auto tag = [&](std::string_view t) {
        for (const char c : t) out.push_back(static_cast<std::byte>(c));
    };
    const auto u32 = [&](std::uint32_t v) {
        // Writes v little-endian, lowest byte first, which is the byte order RIFF fields use.
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(v >> (8 * i)));
    };
    tag("RIFF"), u32(0), tag("WAVE");
    tag("fmt "), u32(16), u32(0x00010001), u32(1), u32(2), u32(0x00100002);
    tag("data"), u32(bytes);
    // resize value-initialises the new elements, so the sample data is `bytes` zero bytes
    // following the data header.
    out.resize(out.size() + bytes);
    return out;
}

// Actor 1 (Game.Hero, a Pawn) calls natives as its own code would. The Actor class carries
// the animation and sound properties; a Level actor of class Game.Arena (actor 0) holds the
// pawn list and its Game; Game.Friend logs LostChild and GainedChild. A Sounds package holds
// "Beep" (one second) and "Hum" (flagged to loop).
struct ActorNativeWorld : testing::TickWorld {
    // Registers the Sounds package and declares every property and class before the world opens.
    // It then seats three Hero pawns at indexes 1 to 3, points each pawn's Level at actor 0, and
    // keeps actor 1's map outside the world.
    ActorNativeWorld()
        : TickWorld{[this](support::EngineClasses& classes, ScriptPackage& game) {
              // Written before the world scans the folder.
              support::PackageWriter sounds{70};  // a trailing flag needs 70
              support::SoundWriter{sounds, "Sound"}.data(wav(2)).add("Beep");
              // Same clip as Beep; the trailing value 1 is what flags Hum to loop, so PlaySound
              // later tracks it with infinite remaining time.
              support::SoundWriter{sounds, "Sound"}.data(wav(2)).trailing(1).add("Hum");
              folder.package("Sounds", sounds);
              classes.actor()
                  .property("AnimSequence", name())
                  .property("bAnimLoop", bool_())
                  .property("bAnimNotify", bool_())
                  .property("bAnimFinished", bool_())
                  .property("AnimLast", float_())
                  .property("AnimMinRate", float_())
                  .property("TransientSoundVolume", float_())
                  .property("TransientSoundRadius", float_());
              // The Level actor 0 holds the head of the pawn list and the game object that the
              // team test reads.
              classes.level_info().property("PawnList", object()).property("Game", object());
              classes.pawn()
                  .property("nextPawn", object())
                  .property("PlayerReplicationInfo", object());
              game.class_("Hero", "Engine.Pawn");
              game.class_("Rules", "Engine.GameInfo").property("bTeamGame", bool_());
              game.class_("Info", "Engine.Info").property("Team", byte_());
              auto& friend_ = game.class_("Friend", "Engine.Actor");
              friend_.function("LostChild", {.code = logging(game, "Lost")});
              friend_.function("GainedChild", {.code = logging(game, "Gained")});
          }} {
        for (ActorIndex pawn : {1u, 2u, 3u}) add(pawn, "Game.Hero");
        hero = testing::find(*world, "Game.Hero");
        const auto level = world->actor_ids.at(0);
        // Every pawn's Level is written through hero's class, so the pawn natives and same_team
        // can reach actor 0 from any of the three pawns.
        for (ActorIndex pawn : {1u, 2u, 3u})
            ok(world->set_actor_stored(hero, world->actor_properties.at(pawn), "Level",
                                       StoredValue::object(level)));
        // With actor 1's map taken out of actor_properties, the world treats actor 1 as running;
        // natives called through call() then work on `properties` directly.
        properties = std::move(world->actor_properties.at(1));
        world->actor_properties.erase(1);
    }

    // Builds actor 1's context around the held `properties` and the shared `actions`, dispatches
    // native `number` in hero's package, and flattens a dispatch error to its message so tests can
    // search the text.
    std::expected<Value, std::string> call(std::uint16_t number, std::vector<Value> arguments) {
        const ScriptContext context{1, hero, hero, properties, actions, 0};
        auto result = world->dispatch_native_call(context, hero.package, number, arguments);
        if (!result) return std::unexpected(result.error().message());
        return result->value;
    }
    // Reads a float property of actor 1 from the map held outside the world.
    float number(std::string_view property) {
        return ok(world->actor_float_any(hero, properties, property));
    }
    // set_actor_animation_sequences works on actor 1's stored map, so the map goes back in for the
    // call and is taken out again afterwards; a command waiting for the table takes effect during
    // this call.
    void sequences(std::vector<NamedAnimationSequence> table) {
        world->actor_properties[1] = std::move(properties);
        ok(world->set_actor_animation_sequences(1, std::move(table)));
        properties = std::move(world->actor_properties.at(1));
        world->actor_properties.erase(1);
    }
    // Looks up a sound in the Sounds package and wraps its handle as an object value for PlaySound
    // and ModifySound arguments.
    Value sound(std::string_view name) {
        const auto found = testing::find(*world, std::string{"Sounds."} + std::string{name},
                                         "Sound");
        return Value::object(ok(world->object_handle(object_id(found))));
    }
    Value handle(ActorIndex actor) {
        return Value::object(ok(world->object_handle(world->actor_ids.at(actor))));
    }
    // Reads an object property through the actor's own class, using the held map for actor 1 and
    // the world's map for any other actor; an empty result means the property holds no object.
    std::optional<ObjectId> linked(ActorIndex actor, std::string_view property) {
        const auto& map = actor == 1 ? properties : world->actor_properties.at(actor);
        const auto class_object = ok(world->resolve_object(world->actor_classes.at(actor)));
        return ok(world->actor_object(class_object, map, property));
    }

    // The resolved Game.Hero class, used as the class of every pawn and for the properties written
    // on them.
    ResolvedObject hero;
    // Actor 1's map while it is out of the world; every native called through call() reads and
    // writes it.
    PropertyMap properties;
    // Each native appends the effects it asks of the host here; tests compare its growth, its last
    // entry or its logged texts.
    ActorActions actions;
};

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

// Each call is refused with a text containing its expected part.
struct Refusal {
    std::uint16_t native;
    std::vector<Value> arguments;
    // A fragment of the message, not the whole text; it is matched with contains.
    const char* error;
};
// ASSERT_FALSE ends the loop at the first call that unexpectedly succeeds, and SCOPED_TRACE tags
// any failure with the expected fragment.
void expect_refused(ActorNativeWorld& w, std::span<const Refusal> refused) {
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        const auto result = w.call(c.native, c.arguments);
        ASSERT_FALSE(result);
        EXPECT_TRUE(contains(result.error(), c.error)) << result.error();
    }
}

// The tables use the keys walk and Walk, so the lookups below must match sequence names without
// regard to case.
const Value walk = Value::name_text("Walk");

TEST(AnimationCommands, ConfigureFramesRatesAndTweensFromTheSequence) {
    ActorNativeWorld w;
    // walk runs at 15 frames a second over 30 frames, so a rate argument r gives AnimRate r*15/30
    // and AnimLast is the last frame, 29/30.
    w.sequences({{"walk", {.group = "Moves", .rate = 15, .frame_count = 30, .notifies = {}}},
                 {"Pose", {.group = "Still", .rate = 1, .frame_count = 1, .notifies = {}}},
                 {"Empty", {.group = "", .rate = 1, .frame_count = 0, .notifies = {}}}});
    struct Case {
        const char* name;
        std::uint16_t native;
        std::vector<Value> arguments;
        float frame, last, rate, tween;
        bool animated;
    };
    // Rate 2 gives 2*15/30 = 1. A tween time t gives TweenRate 1/(t*30), so 0.2 gives 1/6, and the
    // frame starts one frame early at -1/30. A negative tween gives none, and an omitted rate
    // counts as 1, giving 15/30 = 0.5. TweenAnim (294) never marks the actor animated, while
    // PlayAnim (259) does even with zero frames.
    const Case cases[] = {
        {"at rate 2", 259, {walk, Value::floating(2)}, 0, 29.0f / 30, 1, 0, true},
        {"with a tween", 259, {walk, Value::floating(2), Value::floating(0.2f)},
         -1.0f / 30, 29.0f / 30, 1, 1.0f / 6, true},
        {"negative tween", 259, {walk, Value{}, Value::floating(-0.5f)}, 0, 29.0f / 30, 0.5f, 0,
         true},
        {"one frame", 259, {Value::name_text("Pose")}, -1, 0, 0, 10, true},
        {"tween only", 294, {walk, Value::floating(-3)}, 0, 0, 0, 0, false},
        {"zero frames tweened", 294, {Value::name_text("Empty")}, 0, 0, 0, 0, false},
        {"zero frames played", 259, {Value::name_text("Empty")}, -1, 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ok(w.call(c.native, c.arguments));
        EXPECT_FLOAT_EQ(w.number("AnimFrame"), c.frame);
        EXPECT_FLOAT_EQ(w.number("AnimLast"), c.last);
        EXPECT_FLOAT_EQ(w.number("AnimRate"), c.rate);
        EXPECT_FLOAT_EQ(w.number("TweenRate"), c.tween);
        EXPECT_EQ(w.world->animated_actors.contains(1), c.animated);
    }
    // Native 293 answers the group of the named sequence, found here from WALK against the key
    // walk.
    EXPECT_EQ(ok(w.call(293, {Value::name_text("WALK")})).get_if<runtime::ValueKind::NameText>()
                  ->text,
              "Moves");
}

TEST(AnimationCommands, ALoopOfTheLoopingSequenceContinuesFromItsFrame) {
    ActorNativeWorld w;
    w.sequences({{"Walk", {.group = "", .rate = 15, .frame_count = 30, .notifies = {}}}});
    // LoopAnim is native 260; this first call starts the loop that the next one meets.
    ok(w.call(260, {walk}));
    // The frame is moved by hand so the next call can show that it leaves the running loop's frame
    // alone.
    ok(w.world->set_actor_value(w.hero, w.properties, "AnimFrame", Value::floating(0.5f)));
    // Rate 2 gives 2*15/30 = 1 and tween 0.5 gives 1/(0.5*30) = 1/15.
    ok(w.call(260, {walk, Value::floating(2), Value::floating(0.5f)}));
    EXPECT_EQ(w.number("AnimFrame"), 0.5f) << "the running loop keeps its frame";
    EXPECT_FLOAT_EQ(w.number("AnimRate"), 1);
    EXPECT_FLOAT_EQ(w.number("TweenRate"), 1.0f / 15);

    // Once FinishAnim has ended the loop, the same LoopAnim starts afresh.
    ok(w.world->set_actor_value(w.hero, w.properties, "bAnimLoop", Value::boolean(false)));
    ok(w.call(260, {walk}));
    EXPECT_EQ(w.number("AnimFrame"), 0);

    // The host action carries the script's rate argument, 1 when omitted, not the computed
    // AnimRate of 15/30.
    const auto& last = w.actions.back().get_if<ActorAction::LoopAnimation>();
    ASSERT_TRUE(last);
    EXPECT_EQ(last->sequence, "Walk");
    EXPECT_EQ(last->rate, 1);
}

TEST(AnimationCommands, ACommandWaitsForItsTableAndAMissingSequenceIsDropped) {
    ActorNativeWorld w;
    // The fifth argument MOVE asks for root motion; with no table yet the command is parked in
    // animation_commands.
    ok(w.call(259, {walk, Value{}, Value{}, Value{}, Value::name_text("MOVE")}));
    EXPECT_TRUE(w.world->animation_commands.at(1).root_motion);
    EXPECT_TRUE(w.world->animated_actors.contains(1)) << "no table yet: the tick animates it";
    EXPECT_EQ(w.number("AnimRate"), 0) << "nothing configured before the table";
    // Rate 1 on a sequence of rate 10 and 10 frames gives AnimRate 10/10 = 1.
    w.sequences({{"Walk", {.group = "", .rate = 10, .frame_count = 10, .notifies = {}}}});
    EXPECT_FLOAT_EQ(w.number("AnimRate"), 1) << "the waiting command took effect";

    // Jump is not in the table, so the parked command is dropped and the properties stay as the
    // Walk command left them.
    ok(w.call(259, {Value::name_text("Jump")}));
    EXPECT_FALSE(w.world->animation_commands.contains(1));
    EXPECT_FLOAT_EQ(w.number("AnimRate"), 1) << "no property changed";
    EXPECT_TRUE(w.actions.back().get_if<ActorAction::PlayAnimation>()) << "the host is still told";

    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0x103 is 259 in hexadecimal: PlayAnim with no name at all is reported as a native that is
    // not implemented.
    const Refusal refused[] = {
        {259, {}, "native 0x103 is not implemented"},
        {259, {walk, Value::integer(1)}, "PlayAnim rate is int"},
        {260, {walk, Value{}, Value::floating(nan)}, "LoopAnim tween time is not finite"},
        {259, {walk, Value{}, Value{}, Value{}, Value{}, Value{}},
         "PlayAnim expects at most 4 optional arguments, found 5"},
        {294, {walk, Value::string("x")}, "TweenAnim time is string"},
        {294, {walk, Value{}, Value{}}, "TweenAnim expects a name and time, found 3 arguments"},
    };
    expect_refused(w, refused);
}

TEST(SoundNatives, SlotRulesDecideWhatPlaysAndWhatIsTracked) {
    ActorNativeWorld w;
    const Value beep = w.sound("Beep");
    // A call counts as played when it appends at least one action; a refused override still
    // returns success but adds nothing.
    const auto plays = [&](std::vector<Value> arguments) {
        const std::size_t before = w.actions.size();
        ok(w.call(264, std::move(arguments)));
        return w.actions.size() > before;
    };
    // A fourth argument of true keeps a busy slot from being overridden.
    const Value slot0 = Value::byte(0), keep = Value::boolean(true);
    EXPECT_TRUE(plays({beep, slot0, Value{}, keep}));
    EXPECT_TRUE(plays({beep, slot0, Value{}, keep})) << "slot 0 is never busy";
    // Slot 0 plays but is never entered in sound_channels, which is keyed by actor and slot.
    EXPECT_TRUE(w.world->sound_channels.empty());
    EXPECT_TRUE(plays({beep}));
    EXPECT_TRUE(w.world->sound_channels.contains({1, 1})) << "no slot means slot 1";
    EXPECT_FALSE(plays({beep, Value{}, Value{}, keep})) << "no override of a busy slot";
    // Without the fourth flag, busy slot 1 is replaced; the sixth argument sets pitch 2.
    EXPECT_TRUE(plays({beep, Value::byte(1), Value{}, Value{}, Value{}, Value::floating(2)}));

    // Ageing follows the pitch: one second at pitch 2 is over after half a second, unless a
    // ModifySound of the pitch to 0 froze it.
    EXPECT_EQ(ok(w.call(567, {Value::byte(2), Value::floating(0), beep, Value::byte(1)})),
              Value::boolean(true));
    // Frozen at pitch 0, five seconds leave the channel in place.
    w.world->tick_sound_channels(5);
    EXPECT_TRUE(w.world->sound_channels.contains({1, 1}));
    // Back at pitch 2, the one-second Beep ages twice as fast, so 0.5 seconds uses it up and the
    // channel is dropped.
    ok(w.call(567, {Value::byte(2), Value::floating(2), Value{}, Value::byte(1)}));
    w.world->tick_sound_channels(0.5f);
    EXPECT_FALSE(w.world->sound_channels.contains({1, 1}));
    EXPECT_EQ(ok(w.call(567, {Value::byte(0), Value::floating(1)})), Value::boolean(false))
        << "slot 0 takes no change";

    // Hum loops, so its channel's remaining time is infinite and never runs out.
    EXPECT_TRUE(plays({w.sound("Hum"), Value::byte(3)}));
    EXPECT_TRUE(std::isinf(w.world->sound_channels.at({1, 3}).remaining));
    EXPECT_EQ(ok(w.call(567, {Value::byte(0), Value::floating(1), beep, Value::byte(3)})),
              Value::boolean(false))
        << "the slot holds another sound";
    // StopSound (568) with no arguments stops all of actor 1's slots; the action names neither a
    // clip nor a slot.
    ok(w.call(568, {}));
    EXPECT_TRUE(w.world->sound_channels.empty());
    const auto* stop = w.actions.back().get_if<ActorAction::StopSound>();
    ASSERT_TRUE(stop);
    EXPECT_FALSE(stop->clip || stop->slot);

    // An infinite float in PlaySound is refused with its kind in the message, the same text shape
    // used for a wrong type.
    const float inf = std::numeric_limits<float>::infinity();
    const Refusal refused[] = {
        {264, {}, "PlaySound expects a sound"},
        {264, std::vector<Value>(7, Value{}), "PlaySound expects a sound and at most 5 optional"},
        {264, {beep, Value{}, Value::string("x")}, "PlaySound float argument is string"},
        {264, {beep, Value{}, Value::floating(inf)}, "PlaySound float argument is float"},
        {567, {Value::byte(0), Value::floating(inf), Value{}, Value::byte(1)},
         "ModifySound value must be finite"},
        {568, {Value::byte(1)}, "StopSound sound is byte"},
    };
    expect_refused(w, refused);
}

TEST(Ownership, SetOwnerTellsTheOldOwnerAndTheNewOne) {
    ActorNativeWorld w;
    w.add(4, "Game.Friend");
    w.add(5, "Game.Friend");
    // Clears the actions first so that only this SetOwner's events are logged.
    const auto owner_logs = [&](Value owner) {
        w.actions.clear();
        ok(w.call(272, {owner}));
        return testing::logged(w.actions);
    };
    EXPECT_EQ(owner_logs(w.handle(4)), Texts{"Gained"});
    EXPECT_EQ(owner_logs(w.handle(4)), Texts{}) << "the same owner: no event";
    // Changing owner fires LostChild on the old owner before GainedChild on the new one; object 0
    // below clears Owner and fires only LostChild.
    EXPECT_EQ(owner_logs(w.handle(5)), (Texts{"Lost", "Gained"}));
    EXPECT_EQ(w.linked(1, "Owner"), w.world->actor_ids.at(5));
    EXPECT_EQ(owner_logs(Value::object(0)), Texts{"Lost"});
    EXPECT_FALSE(w.linked(1, "Owner"));

    // Value{} is not an object and is refused, whereas Value::object(0) above is accepted as
    // meaning no owner.
    EXPECT_TRUE(contains(w.call(272, {Value{}}).error(), "SetOwner object is"));
    EXPECT_TRUE(contains(w.call(272, {}).error(), "SetOwner expects one object, found 0"));
}

TEST(PawnList, AddPawnPushesTheHeadAndRemovePawnUnlinksHeadAndMiddle) {
    ActorNativeWorld w;
    // Pawns 2 and 3 join through the same natives, with their own maps in hand.
    const auto as_pawn = [&](ActorIndex pawn, std::uint16_t native) {
        if (pawn == 1) return ok(w.call(native, {}));
        auto entry = w.world->actor_properties.extract(pawn);
        const ScriptContext context{pawn, w.hero, w.hero, entry.mapped(), w.actions, 0};
        auto result = w.world->dispatch_native_call(context, w.hero.package, native, {});
        w.world->actor_properties.insert(std::move(entry));
        EXPECT_TRUE(result) << result.error().message();
        return Value{};
    };
    const auto id = [&](ActorIndex actor) { return std::optional{w.world->actor_ids.at(actor)}; };
    // AddPawn (529) pushes each pawn at the head, so after 1, 2 and 3 the list runs 3, then 2,
    // then 1.
    for (ActorIndex pawn : {1u, 2u, 3u}) as_pawn(pawn, 529);
    EXPECT_EQ(w.linked(0, "PawnList"), id(3));
    EXPECT_EQ(w.linked(3, "nextPawn"), id(2));
    EXPECT_EQ(w.linked(2, "nextPawn"), id(1));
    EXPECT_FALSE(w.linked(1, "nextPawn"));

    as_pawn(2, 530);  // the middle
    EXPECT_EQ(w.linked(3, "nextPawn"), id(1));
    EXPECT_FALSE(w.linked(2, "nextPawn"));
    as_pawn(3, 530);  // the head
    EXPECT_EQ(w.linked(0, "PawnList"), id(1));
    EXPECT_FALSE(w.linked(3, "nextPawn"));

    // A pawn in no list only loses its successor.
    ok(w.world->set_actor_stored(w.hero, w.world->actor_properties.at(2), "nextPawn",
                                 StoredValue::object(id(1))));
    as_pawn(2, 530);
    EXPECT_FALSE(w.linked(2, "nextPawn"));
    EXPECT_EQ(w.linked(0, "PawnList"), id(1));

    // While the Level's own code runs, its map is not at rest.
    auto level = w.world->actor_properties.extract(0);
    EXPECT_TRUE(contains(w.call(529, {}).error(), "AddPawn Level actor 0 instance is active"));
    w.world->actor_properties.insert(std::move(level));
    // RemovePawn (530) takes no arguments.
    EXPECT_TRUE(contains(w.call(530, {Value{}}).error(), "RemovePawn expects no arguments"));
}

TEST(Teams, SameTeamFollowsLevelGameAndReplicationInfo) {
    ActorNativeWorld w;
    w.add(6, "Game.Rules");
    w.add(7, "Game.Info");
    w.add(8, "Game.Info");
    const auto level = w.world->actor_ids.at(0);
    const auto pawn_map = [&](ActorIndex pawn) -> PropertyMap& {
        return pawn == 1 ? w.properties : w.world->actor_properties.at(pawn);
    };
    // Compares actor 1, through the held map, with pawn 2, through the world's map.
    const auto same = [&] {
        return ok(w.world->same_team(w.hero, pawn_map(1), w.hero, pawn_map(2)));
    };
    EXPECT_FALSE(same()) << "the level has no game";
    w.set(0, "Game", Value{});
    // Actor 0's Game is written through the Level's own class to point at the Rules actor 6.
    ok(w.world->set_actor_stored(ok(w.world->resolve_object(w.world->actor_classes.at(0))),
                                 w.world->actor_properties.at(0), "Game",
                                 StoredValue::object(w.world->actor_ids.at(6))));
    // Pawn 1's replication info is the Info actor 7, whose Team byte starts at 0.
    ok(w.world->set_actor_stored(w.hero, pawn_map(1), "PlayerReplicationInfo",
                                 StoredValue::object(w.world->actor_ids.at(7))));
    EXPECT_FALSE(same()) << "no team game";
    w.set(6, "bTeamGame", Value::boolean(true));
    EXPECT_FALSE(same()) << "the second pawn has no replication info";
    ok(w.world->set_actor_stored(w.hero, pawn_map(2), "PlayerReplicationInfo",
                                 StoredValue::object(w.world->actor_ids.at(8))));
    EXPECT_TRUE(same()) << "both on team 0";
    // Team 1 against pawn 1's team 0 makes them differ.
    w.set(8, "Team", Value::byte(1));
    EXPECT_FALSE(same());
    (void)level;
}

}  // namespace
}  // namespace quorvel::world
