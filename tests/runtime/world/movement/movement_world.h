#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world::testing {

// The native the movers' questions answer through: it receives the mover's Other argument
// and returns what the test's `answer` says (true when unset).
inline constexpr std::uint16_t answer_native = 1010;
// A native that runs the test's `hook` inside an event handler.
inline constexpr std::uint16_t hook_native = 1011;

// Engine with two Game classes for movement tests. Every event function takes the other
// actor, logs "{event}" (the Log action names the handling actor) and, for Touch, runs the
// hook. Ball is a plain actor; Door a Mover whose IsRelevant and EncroachingOn answer
// through answer_native. `declare` adds classes of a test's own.
struct MovementWorld : GameWorld {
    explicit MovementWorld(const std::function<void(support::ScriptPackage&)>& declare = {},
                           const std::function<void(support::EngineClasses&)>& engine = {})
        : GameWorld{[&declare](support::ScriptPackage& game) {
              auto& ball = game.class_("Ball", "Engine.Actor");
              auto& door = game.class_("Door", "Engine.Mover");
              for (auto* scope : {&ball, &door})
                  for (const char* event : {"Touch", "UnTouch", "Bump", "EncroachedBy", "Attach",
                                            "Detach", "BaseChange"})
                      event_function(game, *scope, event);
              mover_questions(game, door);
              if (declare) declare(game);
          },
                    engine} {
        install_test_natives(*world);
        world->natives.set(answer_native,
                           [this](ScriptRuntime& w, const NativeContext&,
                                  std::span<const runtime::Value> arguments)
                               -> std::expected<runtime::Value, std::string> {
                               const auto* other =
                                   arguments.empty()
                                       ? nullptr
                                       : arguments[0].get_if<runtime::ValueKind::Object>();
                               if (!other || !answer) return runtime::Value::boolean(true);
                               return runtime::Value::boolean(
                                   answer(ok(w.actor_for_handle(other->handle))));
                           });
        world->natives.set(hook_native, [this](ScriptRuntime& w, const NativeContext& context,
                                               std::span<const runtime::Value>)
                                            -> std::expected<runtime::Value, std::string> {
            if (hook) hook(w, context.actor);
            return runtime::Value{};
        });
    }

    // IsRelevant and EncroachingOn of a mover class: each logs its name and answers through
    // answer_native.
    static void mover_questions(support::ScriptPackage& game,
                                support::ScriptPackage::Scope& mover) {
        for (const char* question : {"IsRelevant", "EncroachingOn"}) {
            auto& method = mover.method(question);
            const auto other = method.parameter("Other", support::type::object());
            method.return_value(support::type::bool_());
            auto code = game.assembler();
            code.native(log_native).string_const(question).end_parms();
            code.return_().native(answer_native).local_variable(other).end_parms();
            method.code(code.finish());
        }
    }

    static void event_function(support::ScriptPackage& game, support::ScriptPackage::Scope& scope,
                               std::string_view event) {
        const bool takes_other = std::string_view{event} != "BaseChange";
        auto& method = scope.method(std::string{event});
        if (takes_other) method.parameter("Other", support::type::object());
        auto code = game.assembler();
        code.native(log_native).string_const(event).end_parms();
        if (std::string_view{event} == "Touch") code.native(hook_native).end_parms();
        method.code(code.finish());
    }

    // Registers `actor` of `class_path` at `location`, as an upright cylinder that collides
    // with actors and, with `block`, blocks them.
    ResolvedObject add(ActorIndex actor, std::string_view class_path, runtime::Vector location,
                       float radius = 10, float height = 10, bool block = false) {
        const auto class_object = find(*world, class_path);
        place_actor(*world, actor, runtime_actor_id(actor), class_object);
        set(actor, "Location", runtime::Value::vector(location.x, location.y, location.z));
        set(actor, "CollisionRadius", runtime::Value::floating(radius));
        set(actor, "CollisionHeight", runtime::Value::floating(height));
        set(actor, "bCollideActors", runtime::Value::boolean(true));
        set(actor, "bBlockActors", runtime::Value::boolean(block));
        return class_object;
    }

    // Writes a property of an actor at rest.
    void set(ActorIndex actor, std::string_view name, const runtime::Value& value) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        ok(world->set_actor_value(class_object, world->actor_properties.at(actor), name, value));
    }

    // Takes an actor's map out, as the code that moves it holds it.
    PropertyMap take(ActorIndex actor) {
        auto map = std::move(world->actor_properties.at(actor));
        world->actor_properties.erase(actor);
        return map;
    }

    runtime::Vector location_of(ActorIndex actor, const PropertyMap* held = nullptr) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        return ok(world->actor_vector(class_object,
                                      held ? *held : world->actor_properties.at(actor),
                                      "Location"));
    }

    // Installs the box room of the collision fixtures as the level.
    void with_room() {
        auto built = physics::BspCollision::from_model(support::box_room());
        ASSERT_TRUE(built);
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
    }

    std::function<bool(ActorIndex)> answer;
    std::function<void(ScriptRuntime&, ActorIndex)> hook;
};

// "{event}@{actor}" for each Log and QueueEvent action, in order.
inline std::vector<std::string> events(const ActorActions& actions) {
    std::vector<std::string> out;
    for (const auto& action : actions) {
        if (const auto* log = action.get_if<ActorAction::Log>())
            out.push_back(log->text + "@" + std::to_string(log->actor));
        if (const auto* queued = action.get_if<ActorAction::QueueEvent>())
            out.push_back("queued " + queued->event + "@" + std::to_string(queued->actor));
    }
    return out;
}

using Events = std::vector<std::string>;

}  // namespace quorvel::world::testing
