#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "runtime/world/movement/movement_world.h"

namespace quorvel::world::testing {

// A vector as a script value, which compares and prints.
inline runtime::Value as_value(runtime::Vector v) { return runtime::Value::vector(v.x, v.y, v.z); }

// The movement world with the physics properties declared, a LevelInfo (actor 9, which stands
// in for every zone) and Game classes whose physics events record their arguments:
// Walker (a Pawn), Runner (a PlayerPawn), Crate (a Decoration), Rock (an Actor) and Imp (a
// basePelloran). Each event (Landed, HitWall, FellOutOfWorld, KillPelloran, Mount) records
// "{event}" with its arguments and runs `on_event`.
struct PhysicsWorld : MovementWorld {
    static constexpr ActorIndex level = 9;
    // The native every physics event ends with: it runs `on_event` with the handler's context,
    // whose map is the one the event's actor holds while the handler runs.
    static constexpr std::uint16_t event_native = 1012;

    // `declare` and `engine` add a test's own classes and engine properties to the above.
    explicit PhysicsWorld(const std::function<void(support::ScriptPackage&)>& declare = {},
                          const std::function<void(support::EngineClasses&)>& engine = {})
        : MovementWorld{[&declare](support::ScriptPackage& game) {
                            auto& walker = game.class_("Walker", "Engine.Pawn");
                            auto& runner = game.class_("Runner", "Engine.PlayerPawn");
                            auto& crate = game.class_("Crate", "Engine.Decoration");
                            auto& rock = game.class_("Rock", "Engine.Actor");
                            auto& pelloran = game.class_("basePelloran", "Engine.Pawn");
                            game.class_("Imp", "Game.basePelloran");
                            for (auto* scope : {&walker, &runner, &crate, &rock, &pelloran})
                                physics_events(game, *scope);
                            if (declare) declare(game);
                        },
                        [&engine](support::EngineClasses& classes) {
                            classes.declare_physics();
                            if (engine) engine(classes);
                        }} {
        recorded = install_test_natives(*world);
        world->natives.set(event_native, [this](ScriptRuntime& w, const NativeContext& context,
                                                std::span<const runtime::Value>)
                                             -> std::expected<runtime::Value, std::string> {
            if (on_event) on_event(w, context);
            return runtime::Value{};
        });
        const auto level_class = find(*world, "Engine.LevelInfo");
        place_actor(*world, level, runtime_actor_id(level), level_class);
        world->level_info = level;
    }

    static void physics_events(support::ScriptPackage& game, support::ScriptPackage::Scope& scope) {
        const auto vector = support::type::struct_("Core.Object.Vector");
        struct Event {
            const char* name;
            std::vector<std::pair<const char*, support::PropertyType>> parameters;
        };
        const Event events[] = {
            {"Landed", {{"HitNormal", vector}}},
            {"HitWall", {{"HitNormal", vector}, {"Wall", support::type::object()}}},
            {"FellOutOfWorld", {}},
            {"KillPelloran", {{"bFell", support::type::bool_()}}},
            {"Mount", {{"Offset", vector}}},
        };
        for (const Event& event : events) {
            auto& method = scope.method(event.name);
            std::vector<std::int32_t> locals;
            for (const auto& [name, type] : event.parameters)
                locals.push_back(method.parameter(name, type));
            auto code = game.assembler();
            code.native(record_native).string_const(event.name);
            for (const std::int32_t local : locals) code.local_variable(local);
            code.end_parms();
            code.native(event_native).end_parms();
            method.code(code.finish());
        }
    }

    // Registers a physics actor of `class_path` standing at `location` in the level, colliding
    // with the world and with actors.
    ResolvedObject put(ActorIndex actor, std::string_view class_path, runtime::Vector location,
                       float radius = 20, float height = 40) {
        auto class_object = add(actor, class_path, location, radius, height, true);
        set(actor, "bCollideWorld", runtime::Value::boolean(true));
        set(actor, "bBlockPlayers", runtime::Value::boolean(true));
        set_object(actor, "Level", level);
        return class_object;
    }

    void set_object(ActorIndex actor, std::string_view name, std::optional<ActorIndex> other) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        ok(world->set_actor_stored(
            class_object, world->actor_properties.at(actor), name,
            StoredValue::object(other ? std::optional<ObjectId>{world->actor_ids.at(*other)}
                                      : std::nullopt)));
    }

    // Installs a level model built by the collision fixtures.
    void level_model(const map::Model& model) {
        auto built = physics::BspCollision::from_model(model);
        ASSERT_TRUE(built) << built.error().message();
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
    }

    // Runs `work`(class, map, actions) with the actor's map held, as the physics step holds
    // it; the actions it appended are kept in `last`.
    template <typename Work>
    auto held(ActorIndex actor, Work&& work) {
        PropertyMap map = take(actor);
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        ActorActions actions;
        auto result = work(class_object, map, actions);
        world->actor_properties.insert_or_assign(actor, std::move(map));
        last = std::move(actions);
        return result;
    }

    // A property of an actor at rest.
    StoredValue property(ActorIndex actor, std::string_view name) {
        const auto class_object = *world->resolve_object(world->actor_classes.at(actor));
        return ok(world->required_actor_property(class_object, world->actor_properties.at(actor),
                                                 name));
    }
    runtime::Vector vector(ActorIndex actor, std::string_view name) {
        const StoredValue stored = property(actor, name);
        const auto* value = stored.get_if<runtime::Value>();
        const auto* v = value ? value->get_if<runtime::ValueKind::Vector>() : nullptr;
        return v ? *v : runtime::Vector{};
    }
    std::uint8_t physics(ActorIndex actor) {
        const StoredValue stored = property(actor, "Physics");
        const auto* value = stored.get_if<runtime::Value>();
        const auto* b = value ? value->get_if<runtime::ValueKind::Byte>() : nullptr;
        return b ? *b : 255;
    }
    // The base as an actor index; none for no base, the level actor for the level.
    std::optional<ActorIndex> base(ActorIndex actor) {
        const StoredValue stored = property(actor, "Base");
        const auto* object = stored.get_if<StoredValue::Object>();
        if (!object || !object->id) return std::nullopt;
        return world->actor_handles.at(*object->id);
    }

    // One physics tick of the actor; the actions it produced.
    ActorActions tick(ActorIndex actor, float delta) {
        ActorActions actions;
        world->simulated_actors.clear();
        ok(world->tick_actor_physics_by_id(actor, actions, delta));
        for (const auto& action : actions)
            if (const auto* d = action.get_if<ActorAction::ScriptDiagnostic>())
                ADD_FAILURE() << d->message;
        return actions;
    }

    // The names of the recorded events, in order.
    std::vector<std::string> recorded_events() const {
        std::vector<std::string> out;
        for (const auto& call : recorded->calls)
            if (!call.empty())
                if (const auto* text = call[0].get_if<runtime::ValueKind::String>())
                    out.push_back(*text);
        return out;
    }

    std::shared_ptr<Recorded> recorded;
    ActorActions last;
    std::function<void(ScriptRuntime&, const NativeContext&)> on_event;
};

}  // namespace quorvel::world::testing
