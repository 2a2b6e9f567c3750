#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/world/world_fixture.h"

namespace quorvel::world::testing {

inline constexpr std::uint16_t log_number = 231;
inline constexpr std::uint16_t goto_state_number = 113;
inline constexpr std::uint16_t sleep_number = 256;
inline constexpr std::uint16_t set_timer_number = 280;

// `Log("<text>")` through the real Log native.
inline void log_line(support::ScriptAssembler& code, std::string_view text) {
    code.native(log_number).string_const(text).end_parms();
}

// A function body that logs `text`.
inline support::ScriptCode logging(support::ScriptPackage& game, std::string_view text) {
    auto code = game.assembler();
    log_line(code, text);
    return code.finish();
}

// State code that starts at its Begin label: `body` writes the statements after it.
inline support::ScriptCode state_code(support::ScriptPackage& game,
                                      const std::function<void(support::ScriptAssembler&)>& body) {
    auto code = game.assembler();
    const auto begin = code.label();
    code.place(begin);
    body(code);
    code.stop();
    code.label_table({{"Begin", begin}});
    return code.finish();
}

// A ticking world: Engine (with the clock, region and input properties the tick reads), a
// Game package the test declares, and a LevelInfo registered as actor 0.
struct TickWorld {
    // With `map`, the map is written as "Level" and nothing is registered.
    explicit TickWorld(
        const std::function<void(support::EngineClasses&, support::ScriptPackage&)>& declare = {},
        const support::MapWriter* map = nullptr) {
        const auto region = support::type::struct_("PointRegion");
        classes.engine.struct_("PointRegion", "Actor")
            .property("Zone", support::type::object())
            .property("iLeaf", support::type::int_())
            .property("ZoneNumber", support::type::byte_());
        classes.actor()
            .property("Region", region)
            .property("Acceleration", support::type::struct_("Core.Object.Vector"))
            .property("bInterpolating", support::type::bool_())
            .property("Touching", support::type::object(), {.dimension = 4});
        classes.level_info()
            .property("TimeDilation", support::type::float_())
            .defaults([](support::PropertyWriter& d) { d.float_value("TimeDilation", 1.0f); });
        classes.pawn()
            .property("FootRegion", region)
            .property("HeadRegion", region)
            .property("EyeHeight", support::type::float_())
            .property("PainTime", support::type::float_())
            .property("bCanStrafe", support::type::bool_());
        if (declare) declare(classes, game);
        folder.engine(classes).package(game);
        if (map) folder.map("Level", *map);
        world.emplace(open_world(folder));
        if (map) return;
        add(0, "Engine.LevelInfo");
        world->level_info = 0;
    }

    // Registers an actor of a class ("Game.Sleeper") with its defaults and Tick function.
    void add(ActorIndex actor, std::string_view class_path) {
        const auto class_object = find(*world, class_path);
        place_actor(*world, actor, runtime_actor_id(actor), class_object);
        ok(world->refresh_tick_actor(actor, class_object));
    }

    // Puts an actor in a state of its class, its code ready to run.
    void enter(ActorIndex actor, std::string_view state) {
        const auto class_object = find(*world, std::string{"Game."} +
                                                   std::string{debug_class(actor)});
        const auto found = ok(world->find_state(class_object, state));
        ok(world->set_actor_state(actor, class_object, found, ""));
    }

    // A property of a registered actor at rest, as stored (the class default when unset).
    StoredValue property(ActorIndex actor, std::string_view name) {
        const auto class_object = ok(world->resolve_object(world->actor_classes.at(actor)));
        return ok(world->required_actor_property(class_object, world->actor_properties.at(actor),
                                                 name));
    }
    void set(ActorIndex actor, std::string_view name, runtime::Value value) {
        const auto class_object = ok(world->resolve_object(world->actor_classes.at(actor)));
        ok(world->set_actor_value(class_object, world->actor_properties.at(actor), name, value));
    }

    // One tick that must succeed; its actions.
    ActorActions tick(float delta = 0.1f) {
        auto batch = world->tick(delta);
        EXPECT_TRUE(batch.ok()) << batch.result.error().message();
        return std::move(batch.actions);
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;

private:
    std::string_view debug_class(ActorIndex actor) {
        const auto class_object = ok(world->resolve_object(world->actor_classes.at(actor)));
        return class_object.package->summary.export_name(
            class_object.package->summary.exports[class_object.export_index]);
    }
};

// The texts of the ScriptDiagnostic actions of a batch, in order.
inline std::vector<std::string> diagnostics(const ActorActions& actions) {
    std::vector<std::string> out;
    for (const auto& action : actions)
        if (const auto* d = action.get_if<ActorAction::ScriptDiagnostic>()) out.push_back(d->message);
    return out;
}

}  // namespace quorvel::world::testing
