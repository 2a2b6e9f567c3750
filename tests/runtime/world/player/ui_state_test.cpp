/*
 * Checks the snapshot that player_ui_state builds from the player pawn (actor 1) and from the HUD
 * and boss actors that the pawn references. Each test fills a PlayerBridgeWorld through put and
 * add, reads the state, then edits the same world and reads it again, so later expectations depend
 * on earlier writes. The fractions are traced from the stored counters. Mistyped counters, a pawn
 * whose property map has been taken out, and a missing pawn must each come back as an error
 * instead of a state.
 */
#include <gtest/gtest.h>

#include "runtime/world/player/player_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::ValueStruct;
using testing::ok;

// Builds one WizardCards element: a struct holding a has-card flag under the given field name,
// plus an ID. Changing the flag name lets a case check that field names are matched ignoring case.
StoredValue card(bool has_card, Value id, const char* flag = "bHasCard") {
    return Value::structure(ValueStruct{{flag, Value::boolean(has_card)}, {"ID", std::move(id)}});
}

// The pawn's counters and cards, set as a level would.
void set_counters(testing::PlayerBridgeWorld& w) {
    // Three of four potions gives the 0.75 fraction checked below.
    w.put(1, "lifePotions", Value::floating(3));
    w.put(1, "MaxLifePotions", Value::floating(4));
    StoredArray cards;
    cards.push_back(card(true, Value::integer(7)));
    cards.push_back(card(false, Value::integer(8)));
    cards.push_back(card(true, Value::byte(9)));  // an id of the wrong kind
    cards.push_back(card(true, Value::integer(11), "BHASCARD"));
    // This makes 4 + 26 = 30 cards, more than the 25 slots that are read. Among the first 25,
    // slots 0 and 3 hold ids, and so do the 21 cards with i from 0 to 20. That gives the count of
    // 23, and 100 + 20 = 120 in slot 24.
    for (int i = 0; i < 26; ++i) cards.push_back(card(true, Value::integer(100 + i)));
    w.put(1, "WizardCards", std::move(cards));
    w.put(1, "numBeans", Value::integer(12));
    // A negative house-point count is reported as it is stored.
    w.put(1, "numHousePointsCorvethorn", Value::integer(-3));
}

TEST(PlayerUiState, SnapshotsCountersCardsAndPanels) {
    testing::PlayerBridgeWorld w;
    set_counters(w);
    auto state = ok(w.world->player_ui_state());
    EXPECT_FLOAT_EQ(state.life_potion_fraction, 0.75f);
    EXPECT_EQ(state.wizard_cards[0], 7);
    EXPECT_EQ(state.wizard_cards[1], std::nullopt);
    EXPECT_EQ(state.wizard_cards[2], std::nullopt) << "a byte id leaves the slot empty";
    EXPECT_EQ(state.wizard_cards[3], 11) << "field names match in any case";
    EXPECT_EQ(state.wizard_cards[24], 120) << "elements past the 25th are ignored";
    EXPECT_EQ(state.wizard_card_count, 23);
    EXPECT_EQ(state.beans, 12);
    EXPECT_EQ(state.corvethorn_house_points, -3);
    EXPECT_FALSE(state.countdown || state.boss_health || state.hud_game || state.warning ||
                 state.letter)
        << "without a HUD every panel is absent";

    // A HUD counting down, showing a warning.
    w.add(2, "Game.MyHud");
    // The warning popup is its own actor, reached through the HUD's curPopup reference.
    w.add(3, "Game.baseWarning");
    w.put(1, "myHUD", w.reference(2));
    w.put(2, "bCountingDown", Value::boolean(true));
    w.put(2, "fCountdownTime", Value::floating(30));
    w.put(2, "fStartCountdown", Value::floating(60));
    w.put(2, "curPopup", w.reference(3));
    w.put(3, "DisplayText", Value::string("Look out"));
    state = ok(w.world->player_ui_state());
    // The countdown is the remaining time over the start time: 30 / 60 = 0.5.
    EXPECT_EQ(state.countdown, 0.5f);
    EXPECT_EQ(state.warning, (WarningUiState{"Look out", false}));
    // Marking the popup destroyed is enough to hide the warning, even though its properties stay
    // stored.
    w.world->destroyed_actors.insert(3);
    EXPECT_FALSE(ok(w.world->player_ui_state()).warning) << "a destroyed popup shows nothing";

    // Potions above the maximum, and none allowed.
    w.put(1, "lifePotions", Value::floating(9));
    // Nine potions against a maximum of four is clamped to a full fraction of 1. A maximum of 0
    // yields 0 rather than a division by zero.
    EXPECT_EQ(ok(w.world->player_ui_state()).life_potion_fraction, 1.0f);
    w.put(1, "MaxLifePotions", Value::floating(0));
    EXPECT_EQ(ok(w.world->player_ui_state()).life_potion_fraction, 0.0f);
}

TEST(PlayerUiState, RefusesMistypedCountersAndBusyPawns) {
    struct Case {
        const char* name;
        const char* property;
        Value value;
        const char* message;
    };
    // Each case breaks one counter of an otherwise complete set. numStars is never set by
    // set_counters, so the error comes from its float kind, not from its absence.
    const Case cases[] = {
        {"integer potions", "lifePotions", Value::integer(3),
         "runtime object is unresolved: player lifePotions is Value(Int(3))"},
        {"byte beans", "numBeans", Value::byte(3),
         "runtime object is unresolved: player numBeans is Value(Byte(3))"},
        {"float stars", "numStars", Value::floating(1),
         "runtime object is unresolved: player numStars is Value(Float(1.0))"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing::PlayerBridgeWorld w;
        set_counters(w);
        w.put(1, c.property, c.value);
        const auto state = w.world->player_ui_state();
        ASSERT_FALSE(state);
        EXPECT_EQ(state.error().message(), c.message);
    }
    testing::PlayerBridgeWorld w;
    set_counters(w);
    // Taking actor 1's property map out makes the pawn look already active. The map is put back
    // before the next check, so that only the missing pawn is reported there.
    auto held = w.world->actor_properties.extract(1);
    EXPECT_EQ(w.world->player_ui_state().error().message(), "actor 1 instance is already active");
    w.world->actor_properties.insert(std::move(held));
    w.world->player_pawn.reset();
    EXPECT_EQ(w.world->player_ui_state().error().message(),
              "the level has no registered player pawn");
}

TEST(PlayerUiState, BossBarsFollowTheirClassRules) {
    testing::PlayerBridgeWorld w;
    set_counters(w);
    w.add(2, "Game.Gorrak");
    // Actors 3, 4 and 5 become the three heads, in that order within the Heads array.
    for (ActorIndex head = 3; head <= 5; ++head) w.add(head, "Game.GorrakHead");
    w.put(1, "BossTarget", w.reference(2));
    w.put(2, "Heads", StoredArray{w.reference(3), w.reference(4), w.reference(5)});
    // Head 0 awake at a quarter, head 1 asleep with no sleep time, head 2 asleep at half.
    w.put(3, "_Timer", Value::floating(1));
    w.put(3, "ListenTime", Value::floating(4));
    w.put(4, "bSleeping", Value::boolean(true));
    // This head has no SleepTime, so its limit is zero and the bar reports 0 for it.
    w.put(4, "_Timer", Value::integer(2));
    w.put(5, "bSleeping", Value::boolean(true));
    w.put(5, "_Timer", Value::floating(1));
    // Head 2's fraction is 1 / 2 = 0.5.
    w.put(5, "SleepTime", Value::floating(2));
    const auto bar = ok(w.world->player_ui_state()).boss_health;
    ASSERT_TRUE(bar);
    const auto* heads = std::get_if<BossHealthUiState::GorrakHeads>(&bar->kind);
    ASSERT_TRUE(heads);
    // The bar lists the heads in reverse of the Heads array: actor 5 comes first and actor 3 last,
    // at 1 / ListenTime 4 = 0.25.
    EXPECT_EQ(heads->heads[0], (GorrakHeadUiState{0.5f, true})) << "head 2 comes first";
    EXPECT_EQ(heads->heads[1], (GorrakHeadUiState{0.0f, true})) << "a zero limit gives 0";
    EXPECT_EQ(heads->heads[2], (GorrakHeadUiState{0.25f, false}));

    w.put(2, "Heads", StoredArray{w.reference(3), w.reference(4)});
    EXPECT_FALSE(ok(w.world->player_ui_state()).boss_health) << "two heads give no bar";

    w.add(6, "Game.BroomVarrow");
    w.put(1, "BossTarget", w.reference(6));
    // BroomVarrow's bar is the share of bumps still needed: 1 - 2 / 8 = 0.75.
    w.put(6, "Bumps", Value::integer(2));
    w.put(6, "BumpsToWin", Value::integer(8));
    EXPECT_EQ(ok(w.world->player_ui_state()).boss_health,
              (BossHealthUiState{BossHealthUiState::HitsToWin{0.75f}}));
    w.put(6, "BumpsToWin", Value::integer(0));
    // A BumpsToWin of 0 gives no bar, and neither does a destroyed boss.
    EXPECT_FALSE(ok(w.world->player_ui_state()).boss_health);
    w.world->destroyed_actors.insert(6);
    EXPECT_FALSE(ok(w.world->player_ui_state()).boss_health);
}

}  // namespace
}  // namespace quorvel::world
