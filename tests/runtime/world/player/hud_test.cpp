/*
 * Tests the player HUD bridge. initialize_player_hud spawns the pawn's HUD from HUDType.
 * update_player_hud_game starts, keeps or ends the HUD mini game according to the HUD's
 * bPlayBrellHUDGame flag. Both return a batch whose actions spawns_and_logs reduces to spawn
 * markers and log texts, while it collects the spawned indices. The tests then check stored
 * references, the UI snapshot and error messages.
 */
#include <gtest/gtest.h>

#include "runtime/world/player/player_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::ValueKind;
using testing::ok;
using Texts = std::vector<std::string>;

// "spawned" for each actor a batch spawns (its handle goes to `spawned`), and the Log texts,
// in order.
Texts spawns_and_logs(const ActorActions& actions, std::vector<ActorIndex>& spawned) {
    Texts out;
    for (const auto& action : actions) {
        if (const auto* made = action.get_if<ActorAction::SpawnActor>()) {
            // Indices are appended, so one vector shared across calls lists every spawn in order.
            spawned.push_back(made->actor);
            out.push_back("spawned");
        }
        if (const auto* log = action.get_if<ActorAction::Log>()) out.push_back(log->text);
    }
    return out;
}

TEST(PlayerHud, InitializeSpawnsTheHudOnce) {
    testing::PlayerBridgeWorld w;
    std::vector<ActorIndex> spawned;
    EXPECT_TRUE(w.world->initialize_player_hud().actions.empty()) << "no HUDType: no HUD";

    w.put(1, "HUDType", StoredValue::object(object_id(testing::find(*w.world, "Game.MyHud"))));
    // With HUDType naming Game.MyHud, one actor is spawned and linked through myHUD and Owner.
    const auto made = w.world->initialize_player_hud();
    ASSERT_TRUE(made.ok()) << made.result.error().message();
    EXPECT_EQ(spawns_and_logs(made.actions, spawned), Texts{"spawned"});
    ASSERT_EQ(spawned.size(), 1u);
    EXPECT_EQ(w.property(1, "myHUD"), w.reference(spawned[0]));
    EXPECT_EQ(w.property(spawned[0], "Owner"), w.reference(1)) << "the pawn owns its HUD";

    // A destroyed HUD is not replaced while myHUD still refers to it.
    w.world->destroyed_actors.insert(spawned[0]);
    EXPECT_TRUE(w.world->initialize_player_hud().actions.empty()) << "a set myHUD stays";
    EXPECT_EQ(spawned.size(), 1u);
}

TEST(PlayerHud, TheMiniGameFollowsTheHudFlag) {
    testing::PlayerBridgeWorld w;
    std::vector<ActorIndex> spawned;
    w.add(2, "Game.MyHud");
    w.put(1, "myHUD", w.reference(2));
    // Each update fails the test on an error and returns the batch's spawn and log texts.
    const auto update = [&] {
        auto batch = w.world->update_player_hud_game();
        EXPECT_TRUE(batch.ok()) << batch.result.error().message();
        return spawns_and_logs(batch.actions, spawned);
    };

    EXPECT_EQ(update(), Texts{}) << "flag unset: nothing";
    // An integer 1 is not taken as the flag, and only a boolean true starts a game.
    w.put(2, "bPlayBrellHUDGame", Value::integer(1));
    EXPECT_EQ(update(), Texts{}) << "a flag of the wrong kind starts nothing";

    w.put(2, "bPlayBrellHUDGame", Value::boolean(true));
    // Game type 1 starts the game with SetFlyingKeys, and type 0 further down uses
    // SetBrellballMatch.
    w.put(2, "HUDGameType", Value::byte(1));
    EXPECT_EQ(update(), (Texts{"spawned", "SetFlyingKeys"}));
    ASSERT_EQ(spawned.size(), 1u);
    const ActorIndex game = spawned[0];
    EXPECT_EQ(w.property(2, "BrellHUDGame"), w.reference(game));
    EXPECT_EQ(w.property(game, "Player"), w.reference(1));
    EXPECT_EQ(update(), Texts{}) << "a running game is not started again";

    // The snapshot shows it; a missing catch position fails it.
    w.put(1, "lifePotions", Value::floating(0));
    w.put(1, "MaxLifePotions", Value::floating(0));
    w.put(1, "WizardCards", StoredArray{});
    w.put(game, "iTargetPos", Value::integer(3));
    w.put(game, "iCatchPos", Value::integer(4));
    // An integer grab time is read as 2.0f, while a float catch position fails the snapshot.
    w.put(game, "fGrabTime", Value::integer(2));
    EXPECT_EQ(ok(w.world->player_ui_state()).hud_game,
              (HudGameUiState{3, 4, 2.0f, true, false}));
    w.put(game, "iCatchPos", Value::floating(4));
    EXPECT_EQ(w.world->player_ui_state().error().message(),
              "runtime object is unresolved: HUD game iCatchPos is Value(Float(4.0))");

    // Destroyed by a script: the next frame starts a new one.
    w.world->destroyed_actors.insert(game);
    w.put(2, "HUDGameType", Value::byte(0));
    EXPECT_EQ(update(), (Texts{"spawned", "SetBrellballMatch"}));
    ASSERT_EQ(spawned.size(), 2u);

    // Flag cleared: the game goes and the reference is cleared.
    w.put(2, "bPlayBrellHUDGame", Value::boolean(false));
    update();
    EXPECT_TRUE(w.world->destroyed_actors.contains(spawned[1]));
    EXPECT_EQ(w.property(2, "BrellHUDGame"), StoredValue::object(std::nullopt));
    EXPECT_EQ(update(), Texts{});

    // A game type that is not a byte fails every start.
    w.put(2, "bPlayBrellHUDGame", Value::boolean(true));
    // The failed start spawns nothing, so spawned still holds two entries.
    w.put(2, "HUDGameType", Value::integer(0));
    EXPECT_EQ(w.world->update_player_hud_game().result.error().message(),
              "runtime object is unresolved: HUD game type is Value(Int(0))");
    EXPECT_EQ(spawned.size(), 2u);
}

}  // namespace
}  // namespace quorvel::world
