/*
 * Tests the MakeNoise native and its helpers in a tick world whose pawns log and record every
 * HearNoise call. Noises go through the world's native dispatch with the maker's map taken out of
 * the world. Who heard is read back from the Log actions, and what they were told from the
 * recorded native calls. The tests cover who may make a noise, the Instigator's two remembered
 * noises, and the pawn-list walk with its reach, kin, alertness and threshold rules. They also
 * cover players, walls from BSP collision and a cyclic pawn list.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/tick_fixture.h"
#include "support/bsp_fixtures.h"
// After the fixtures, which name the test kit's namespace as support::.
#include "runtime/world/native/noise.h"

namespace quorvel::world {
namespace {

namespace kit = quorvel::support;
using runtime::Value;
using testing::ok;

// The native number MakeNoise is dispatched on.
constexpr std::uint16_t make_noise = 512;

// Pawns that log "Heard" from HearNoise and record its arguments: Monster and Imp (a kind of
// Monster), Hero (a PlayerPawn); Rock is no pawn. The LevelInfo is actor 0; every actor's
// Level is set when it is added.
struct Hearing : testing::TickWorld {
    // Monster and Hero each get a HearNoise that logs "Heard" and then passes Loudness and
    // NoiseMaker to the record native. Each hearing therefore yields one log action and one
    // recorded call.
    Hearing()
        : TickWorld{[](kit::EngineClasses& classes, kit::ScriptPackage& game) {
              classes.declare_hearing();
              for (auto* scope : {&game.class_("Monster", "Engine.Pawn"),
                                  &game.class_("Hero", "Engine.PlayerPawn")}) {
                  auto& method = scope->method("HearNoise");
                  const auto loudness = method.parameter("Loudness", kit::type::float_());
                  const auto maker = method.parameter("NoiseMaker", kit::type::object());
                  auto code = game.assembler();
                  testing::log_line(code, "Heard");
                  code.native(testing::record_native)
                      .local_variable(loudness)
                      .local_variable(maker)
                      .end_parms();
                  method.code(code.finish());
              }
              game.class_("Imp", "Game.Monster");
              game.class_("Rock", "Engine.Actor");
          }} {
        // Kept so tests can read HearNoise's arguments after a noise.
        recorded = testing::install_test_natives(*world);
    }

    // Adds the actor, points its Level at the LevelInfo and places it. Actors put without a
    // location all stand at the origin.
    void put(ActorIndex actor, std::string_view class_path, runtime::Vector location = {}) {
        add(actor, class_path);
        link(actor, "Level", 0);
        set(actor, "Location", Value::vector(location.x, location.y, location.z));
    }
    // Writes an object reference through the class's property rules; nullopt clears it, as the
    // player test does with Enemy.
    void link(ActorIndex actor, std::string_view name, std::optional<ActorIndex> other) {
        const auto class_object = ok(world->resolve_object(world->actor_classes.at(actor)));
        ok(world->set_actor_stored(
            class_object, world->actor_properties.at(actor), name,
            StoredValue::object(other ? std::optional{world->actor_ids.at(*other)}
                                      : std::nullopt)));
    }
    // The pawn list of the level, in order.
    void pawn_list(const std::vector<ActorIndex>& pawns) {
        // Needs at least one pawn, since it reads front(). The last pawn's nextPawn is left unset.
        link(0, "PawnList", pawns.front());
        for (std::size_t i = 0; i + 1 < pawns.size(); ++i) link(pawns[i], "nextPawn", pawns[i + 1]);
    }

    // MakeNoise by `maker`, whose map is held as its code holds it; the actors that heard it.
    std::expected<std::vector<ActorIndex>, std::string> noise(ActorIndex maker, float loudness) {
        // The maker's map is moved out, so the native sees it only through the context, the way
        // running code holds it.
        PropertyMap map = std::move(world->actor_properties.at(maker));
        world->actor_properties.erase(maker);
        const auto class_object = ok(world->resolve_object(world->actor_classes.at(maker)));
        actions.clear();
        const ScriptContext context{maker, class_object, class_object, map, actions, 0};
        const auto result = world->dispatch_native_call(context, class_object.package,
                                                        make_noise, {{Value::floating(loudness)}});
        // The map is restored and the log actions gathered before the result is checked, so a
        // failed noise still leaves the maker's map in place. On failure only the message is
        // returned, which is why the cycle test reads the logs from actions.
        world->actor_properties.insert_or_assign(maker, std::move(map));
        std::vector<ActorIndex> heard;
        for (const auto& action : actions)
            if (const auto* log = action.get_if<ActorAction::Log>()) heard.push_back(log->actor);
        if (!result) return std::unexpected(result.error().message());
        return heard;
    }
    // Expects the property to be stored as a float Value.
    float number(ActorIndex actor, std::string_view name) {
        const StoredValue stored = property(actor, name);
        return *stored.get_if<Value>()->get_if<runtime::ValueKind::Float>();
    }

    std::shared_ptr<testing::Recorded> recorded;
    ActorActions actions;
};

using Heard = std::vector<ActorIndex>;

TEST(MakeNoise, OnlyANoiseChargedToAPawnIsMade) {
    Hearing w;
    w.put(1, "Game.Monster");
    w.put(2, "Game.Monster");
    w.put(3, "Game.Rock");
    w.pawn_list({1, 2});
    EXPECT_EQ(ok(w.noise(3, 1)), Heard{}) << "no Instigator";
    w.link(3, "Instigator", 3);
    EXPECT_EQ(ok(w.noise(3, 1)), Heard{}) << "an Instigator that is no pawn";
    w.link(3, "Instigator", 1);
    // NetMode 3 is treated as a client. The noise is dropped before it is charged, so noise1time
    // stays 0.
    w.set(0, "NetMode", Value::byte(3));
    EXPECT_EQ(ok(w.noise(3, 1)), Heard{}) << "a client makes no noise";
    EXPECT_EQ(w.number(1, "noise1time"), 0) << "nor remembers one";
    w.set(0, "NetMode", Value::byte(1));
    w.link(3, "Instigator", 2);
    w.set(3, "Location", Value::vector(0, 10, 0));
    EXPECT_EQ(ok(w.noise(3, 1)), Heard{});  // a rock is no kin of a monster

    const Value nan = Value::floating(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(support::noise_loudness({{nan}}).error(), "MakeNoise loudness is not finite");
    EXPECT_EQ(support::noise_loudness({{Value::integer(1)}}).error(),
              "MakeNoise expects one float, found int");
    // Loudness is checked for kind and finiteness only, so a negative value passes through.
    EXPECT_EQ(ok(support::noise_loudness({{Value::floating(-2)}})), -2);
}

TEST(MakeNoise, TheInstigatorRemembersTwoNoisesAndIgnoresRepeats) {
    Hearing w;
    w.put(1, "Game.Monster");
    const auto monster = ok(w.world->resolve_object(w.world->actor_classes.at(1)));
    auto& map = w.world->actor_properties.at(1);
    struct Step {
        const char* name;
        float time;
        runtime::Vector spot;
        float loudness;
        bool heard;
        float slot1, slot2;  // the slot times afterwards
    };
    // Each step calls record_noise on the monster's own map. heard says whether the noise was
    // taken, and the slot columns show which remembered noise it filled. A repeat 0.1 seconds
    // later at the same spot is dropped, and one elsewhere fills slot 2. The first spot again 0.3
    // seconds after the first noise refreshes slot 1.
    const Step steps[] = {
        {"first", 100, {0, 0, 0}, 1, true, 100, 0},
        {"repeat", 100.1f, {0, 0, 0}, 1, false, 100, 0},
        {"elsewhere", 100.1f, {100, 0, 0}, 1, true, 100, 100.1f},
        {"as loud, far", 100.15f, {0, 500, 0}, 1, true, 100, 100.15f},
        {"softer, far", 100.15f, {500, 0, 0}, 0.5f, true, 100, 100.15f},
        {"repeat of the first, later", 100.3f, {0, 0, 0}, 1, true, 100.3f, 100.15f},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(ok(w.world->record_noise(monster, map, s.spot, s.time, s.loudness)), s.heard);
        EXPECT_EQ(w.number(1, "noise1time"), s.slot1);
        EXPECT_EQ(w.number(1, "noise2time"), s.slot2);
    }
    // The softer noise at 100.15 was reported as heard, yet slot 2 kept the louder noise's spot at
    // (0, 500, 0).
    EXPECT_EQ(ok(w.world->actor_vector(monster, map, "noise2spot")).y, 500);
}

TEST(MakeNoise, PawnsOfTheListHearWhatReachesThem) {
    Hearing w;
    w.put(1, "Game.Monster", {0, 0, 0});      // the Instigator
    w.put(2, "Game.Monster", {0, 0, 0});      // the noise maker
    w.put(3, "Game.Imp", {10, 0, 0});         // destroyed
    w.put(4, "Game.Hero", {10, 0, 0});        // no kin
    w.put(5, "Game.Imp", {3999, 0, 0});       // just within reach
    w.put(6, "Game.Imp", {0, 4001, 0});       // just beyond
    w.put(7, "Game.Imp", {100, 0, 0});        // not alert enough
    w.pawn_list({1, 2, 3, 4, 5, 6, 7});
    w.link(2, "Instigator", 1);
    w.world->destroyed_actors.insert(3);
    w.set(2, "Alertness", Value::floating(1));
    w.set(7, "HearingThreshold", Value::floating(500));
    w.set(0, "TimeSeconds", Value::floating(50));

    // Only the maker and Imp 5 hear. The Instigator 1, destroyed Imp 3, Hero 4, Imp 6 past 4,000
    // units and Imp 7 with its 500 threshold are all passed over.
    EXPECT_EQ(ok(w.noise(2, 1)), (Heard{2, 5}));
    EXPECT_EQ(w.number(2, "Stimulus"), 2.5f) << "at the spot: twice the loudness, half alertness";
    // Imp 5's stimulus falls off with the square of its distance: 1,200,000 / 3999², about 0.075.
    EXPECT_FLOAT_EQ(w.number(5, "Stimulus"), 1'200'000.0f / (3999.0f * 3999.0f));
    EXPECT_EQ(w.number(1, "noise1time"), 50) << "charged to the Instigator";
    // One recorded call per hearer. The first is the maker's own, with loudness 1 and the maker
    // given as its object handle.
    ASSERT_EQ(w.recorded->calls.size(), 2u);
    EXPECT_EQ(w.recorded->calls[0][0], Value::floating(1));
    EXPECT_EQ(w.recorded->calls[0][1], Value::object(ok(w.world->object_handle(
                                           w.world->actor_ids.at(2)))));

    EXPECT_EQ(ok(w.noise(2, 1)), Heard{}) << "the same noise at once again";
    // Time moves on a second so the next noise is not taken as a repeat.
    w.set(0, "TimeSeconds", Value::floating(51));
    EXPECT_EQ(ok(w.noise(2, 0)), (Heard{2})) << "loudness 0 reaches only the spot itself";
}

TEST(MakeNoise, APlayersFightIsHeardByEveryPawnButPlayers) {
    Hearing w;
    w.put(1, "Game.Monster");  // the Instigator and noise maker
    w.put(2, "Game.Hero", {50, 0, 0});
    w.put(3, "Game.Monster", {60, 0, 0});
    w.put(4, "Game.Imp", {70, 0, 0});
    w.pawn_list({2, 3, 4});
    // Monster 1 makes the noise and is its own Instigator; it is not on the pawn list, so it never
    // hears.
    w.link(1, "Instigator", 1);
    w.link(1, "Enemy", 2);
    w.set(2, "bIsPlayer", Value::boolean(true));
    // The enemy is the player, who is itself a listener while the test reads it.
    EXPECT_EQ(ok(w.noise(1, 1)), (Heard{3, 4}));

    // Time moves on so the second noise is not a repeat of the first.
    w.set(0, "TimeSeconds", Value::floating(1));
    w.link(1, "Enemy", std::nullopt);
    // A rock instigated by the player: the player still does not hear, and the monsters do.
    w.put(5, "Game.Rock", {0, 0, 0});
    w.link(5, "Instigator", 2);
    EXPECT_EQ(ok(w.noise(5, 1)), (Heard{3, 4})) << "the player's own noise";
}

TEST(MakeNoise, WallsBlockHearingWhenTheLevelHasAModel) {
    Hearing w;
    w.put(1, "Game.Monster", {-200, 0, 50});
    w.put(2, "Game.Monster", {200, 0, 50});
    w.pawn_list({2});
    w.link(1, "Instigator", 1);
    // With no collision model, only distance counts, so the second monster hears.
    EXPECT_EQ(ok(w.noise(1, 1)), (Heard{2}));
    auto built = physics::BspCollision::from_model(kit::room_with_pillar());
    ASSERT_TRUE(built);
    // With the room-with-pillar model set as the world's collision, the same two monsters no
    // longer hear each other.
    w.world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
    w.set(0, "TimeSeconds", Value::floating(1));
    EXPECT_EQ(ok(w.noise(1, 1)), Heard{});
}

TEST(MakeNoise, ALoopingPawnListFailsAfterTheEventsBeforeTheRepeat) {
    Hearing w;
    w.put(1, "Game.Monster");
    w.put(2, "Game.Monster");
    w.put(3, "Game.Imp");
    // The list runs 2, 3 and back to 2. Both are heard once before the repeat is found and the
    // call fails.
    w.pawn_list({2, 3, 2});
    w.link(1, "Instigator", 1);
    const auto failed = w.noise(1, 1);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().find("MakeNoise PawnList has a cycle"), std::string::npos)
        << failed.error();
    EXPECT_EQ(testing::logged(w.actions), (std::vector<std::string>{"Heard", "Heard"}));
}

}  // namespace
}  // namespace quorvel::world
