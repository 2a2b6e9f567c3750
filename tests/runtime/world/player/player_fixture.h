#pragma once

#include <string_view>
#include <vector>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world::testing {

// A ticking world with the player's HUD classes: Game.Hero (the pawn, actor 1, with its UI
// counters), Game.MyHud, the popups, the bosses and the HUD game; `declare` adds more.
// The PMBase package with the HUD game class, written beside Game.
struct PmBasePackage {
    support::ScriptPackage pmbase{"PMBase"};
};

struct PlayerBridgeWorld : PmBasePackage, TickWorld {
    explicit PlayerBridgeWorld(
        const std::function<void(support::ScriptPackage&)>& declare = {})
        : TickWorld{[&](support::EngineClasses& classes, support::ScriptPackage& game) {
              using namespace support::type;
              // Spawning the HUD writes OldLocation, as it does for every actor.
              classes.actor().property("OldLocation", struct_("Core.Object.Vector"));
              auto& hud_game = pmbase.class_("baseBrellHudGame", "Engine.Actor")
                                   .property("Player", object())
                                   .property("iTargetPos", int_())
                                   .property("iCatchPos", int_())
                                   .property("fGrabTime", float_())
                                   .property("bGrabbed", bool_());
              for (const char* event : {"SetBrellballMatch", "SetFlyingKeys"}) {
                  auto code = pmbase.assembler();
                  log_line(code, event);
                  hud_game.function(event, {.code = code.finish()});
              }
              folder.package(pmbase);
              support::declare_player_ui_classes(game);
              game.class_("Gorrak", "Engine.Actor").property("Heads", array(object()));
              game.class_("GorrakHead", "Engine.Actor")
                  .property("bSleeping", bool_())
                  .property("_Timer", float_())
                  .property("SleepTime", float_())
                  .property("ListenTime", float_());
              game.class_("BroomVarrow", "Engine.Actor")
                  .property("Bumps", int_())
                  .property("BumpsToWin", int_());
              if (declare) declare(game);
          }} {
        add(1, "Game.Hero");
        world->player_pawn = 1;
    }

    // Stores a value under a property of a registered actor at rest.
    void put(ActorIndex actor, std::string_view name, StoredValue value) {
        const auto class_object = ok(world->resolve_object(world->actor_classes.at(actor)));
        const auto property = ok(world->find_property(class_object, name));
        ASSERT_TRUE(property) << name;
        world->actor_properties.at(actor)[*property] = std::move(value);
    }
    // An object reference to a registered actor.
    StoredValue reference(ActorIndex actor) {
        return StoredValue::object(world->actor_ids.at(actor));
    }
};

}  // namespace quorvel::world::testing
