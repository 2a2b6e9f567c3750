/*
 * Tests spell lesson scoring. spell_lesson_points sums a trigger's iNumHousePoints in checked
 * 32-bit arithmetic. While the pawn is in the spell-learning state, complete_active_spell_lesson
 * finishes one SpellLearnTrigger, writes results to it and to the pawn, and runs the pawn's
 * AddHousePoints. LessonWorld declares those classes, registers the pawn again as a LessonHero and
 * adds two triggers with four scores each.
 */
#include <gtest/gtest.h>

#include "runtime/world/player/player_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using testing::ok;
using Texts = std::vector<std::string>;

// Builds an iNumHousePoints array from plain values, so a case can mix in values of the wrong
// kind.
StoredValue scores(std::initializer_list<Value> values) {
    StoredArray out;
    for (const auto& value : values) out.push_back(value);
    return out;
}

TEST(SpellLessonPoints, SumsInCheckedArithmetic) {
    struct Case {
        const char* name;
        std::optional<StoredValue> value;
        std::expected<std::pair<std::int32_t, std::int32_t>, std::string> expected;
    };
    const auto i = [](std::int32_t v) { return Value::integer(v); };
    // {10, 20, 30, 40} gives 60 and 100, and a fifth entry of 5 adds 5 to both. Fewer than four
    // entries, a float entry, a total past 2147483647 or a missing value fails.
    const Case cases[] = {
        {"four rounds", scores({i(10), i(20), i(30), i(40)}), std::pair{60, 100}},
        {"five rounds", scores({i(10), i(20), i(30), i(40), i(5)}), std::pair{65, 105}},
        {"three rounds", scores({i(10), i(20), i(30)}),
         std::unexpected("iNumHousePoints has only 3 entries")},
        {"a float round", scores({i(1), Value::floating(2), i(3), i(4)}),
         std::unexpected("round score is Value(Float(2.0))")},
        {"overflow", scores({i(2147483647), i(1), i(0), i(0)}),
         std::unexpected("round score total overflows i32")},
        {"missing", std::nullopt, std::unexpected("iNumHousePoints is missing")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spell_lesson_points(c.value), c.expected);
    }
}

struct LessonWorld : testing::PlayerBridgeWorld {
    LessonWorld()
        : PlayerBridgeWorld{[](support::ScriptPackage& game) {
              using namespace support::type;
              game.class_("SpellLearnTrigger", "Engine.Actor")
                  .property("Player", object())
                  .property("iNumHousePoints", array(int_()))
                  .property("LessonLevel", int_())
                  .property("TotalHousePointScore", int_());
              auto& hero = game.class_("LessonHero", "Hero")
                               .property("iLevelReached", int_())
                               .property("iLessonPoints", int_());
              auto code = game.assembler();
              testing::log_line(code, "AddHousePoints");
              hero.function("AddHousePoints", {.code = code.finish()});
          }} {
        // Actor 1 was registered as Game.Hero, and erasing its class lets add register it as a
        // LessonHero.
        world->actor_classes.erase(1);
        add(1, "Game.LessonHero");
        // Trigger 3 is added before trigger 2, so the lowest index is chosen, not the first added.
        for (ActorIndex trigger : {3, 2}) {
            add(trigger, "Game.SpellLearnTrigger");
            put(trigger, "Player", reference(1));
            put(trigger, "iNumHousePoints", scores({Value::integer(10), Value::integer(20),
                                                    Value::integer(30), Value::integer(40)}));
        }
    }
};

TEST(SpellLesson, CompletesTheLowestTriggerOnceWhileLearning) {
    LessonWorld w;
    EXPECT_TRUE(w.world->complete_active_spell_lesson().actions.empty()) << "not learning";
    // The state matches in either case, as the lowercase name in the next test shows.
    w.world->actor_states[1] = "SpellLEARNING";
    const auto done = w.world->complete_active_spell_lesson();
    ASSERT_TRUE(done.ok()) << done.result.error().message();
    EXPECT_EQ(testing::logged(done.actions), Texts{"AddHousePoints"});
    // Only trigger 2, the lower index, is completed and destroyed.
    EXPECT_TRUE(w.world->destroyed_actors.contains(2));
    EXPECT_FALSE(w.world->destroyed_actors.contains(3));
    // 100 is 10 + 20 + 30 + 40. The trigger's score and level and the pawn's points and level all
    // get 100 and 4.
    EXPECT_EQ(w.property(2, "TotalHousePointScore"), StoredValue{Value::integer(100)});
    EXPECT_EQ(w.property(2, "LessonLevel"), StoredValue{Value::integer(4)});
    EXPECT_EQ(w.property(1, "iLessonPoints"), StoredValue{Value::integer(100)});
    EXPECT_EQ(w.property(1, "iLevelReached"), StoredValue{Value::integer(4)});

    // The next call finds the other trigger; a bad score list fails with its text.
    w.put(3, "iNumHousePoints", scores({Value::integer(1)}));
    const auto failed = w.world->complete_active_spell_lesson();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.result.error().message(),
              "runtime object is unresolved: spell lesson score is invalid: iNumHousePoints has "
              "only 1 entries");
}

TEST(SpellLesson, AStaticTriggerCompletesAgain) {
    LessonWorld w;
    w.world->actor_states[1] = "spelllearning";
    // bStatic makes the trigger refuse to go, which is no failure: it completes again.
    w.put(2, "bStatic", Value::boolean(true));
    EXPECT_TRUE(w.world->complete_active_spell_lesson().ok());
    EXPECT_TRUE(w.world->complete_active_spell_lesson().ok());
    // Both calls complete trigger 2, which stays because of bStatic.
    EXPECT_FALSE(w.world->destroyed_actors.contains(2));
}

}  // namespace
}  // namespace quorvel::world
