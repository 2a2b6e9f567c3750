#pragma once

#include <string_view>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/world_kit.h"

namespace quorvel::world::testing {

namespace type = support::type;

// A level as the save tests need it: the Castle package's three exports are the identities
// of the authored actors 0 to 2 (two Crates and a Lamp of the Game package); Crates hold an
// object, an object array and a text besides the engine's Actor properties.
struct SaveWorldKit {
    SaveWorldKit() {
        game.class_("Crate", "Engine.Decoration")
            .property("Target", type::object())
            .property("Targets", type::array(type::object()))
            .property("Note", type::string());
        game.class_("Lamp", "Engine.Light");
        for (const char* name : {"Door0", "Door1", "Door2"}) castle.class_(name, "Engine.Actor");
        folder.engine(classes).package(game).package(castle);
    }

    // A fresh world with the three authored actors registered with their class defaults.
    [[nodiscard]] ScriptRuntime world() const {
        ScriptRuntime out = open_world(folder);
        const char* classes_of[] = {"Game.Crate", "Game.Crate", "Game.Lamp"};
        for (std::size_t i = 0; i < 3; ++i)
            register_actor(out, i, object_id(find(out, fmt::format("Castle.Door{}", i))),
                           classes_of[i]);
        return out;
    }

    static void register_actor(ScriptRuntime& world, std::size_t actor, ObjectId identity,
                               std::string_view class_path) {
        place_actor(world, actor, identity, find(world, class_path));
    }
    // An actor spawned at run time, as spawning registers it.
    static void spawn(ScriptRuntime& world, std::size_t actor, std::string_view class_path) {
        register_actor(world, actor, runtime_actor_id(actor), class_path);
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::ScriptPackage castle{"Castle"};
    support::WorldFolder folder;
};

}  // namespace quorvel::world::testing
