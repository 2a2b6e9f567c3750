/*
 * Builds a test level of navigation points joined by reach specs, plus a pawn whose property map
 * the test holds itself, so path natives can be called the way that pawn's code would call them.
 * The constructor writes the map, declares the game classes, binds the natives behind SpecialCost
 * and SpecialHandling to the std::function members, and sends every reachability question through
 * `reachable` while counting it. It then places each point as an actor and moves the pawn's
 * properties out of the world into `pawn_properties`. Helpers convert between actor indices,
 * object identities, handles and point numbers, so tests can compare routes as small integers.
 */
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world::testing {

// The map of a NavigationWorld, written before the world opens.
struct NavigationMap {
    // Lives in the first base so it is built before TickWorld, which receives its address; bases
    // are initialised in declaration order.
    support::MapWriter map;
};

// A level of navigation points joined by reach specs, and a pawn (actor 1) whose map the test
// holds as the caller of the path natives. Point i is map export "Node<i>", registered as
// actor first_point + i at its location. Game classes: PathNode (a plain NavigationPoint),
// CostNode (its SpecialCost answers `special_cost`), HandlerNode (its SpecialHandling answers
// `special_handling`; None unless set), Walker (a Pawn) and Hero (a PlayerPawn). Every point
// is reachable unless `reachable` says otherwise.
struct NavigationWorld : NavigationMap, TickWorld {
    // The pawn's actor index sits below first_point, so no point index can equal it.
    static constexpr ActorIndex pawn = 1;
    static constexpr ActorIndex first_point = 10;
    // Native numbers called by the CostNode and HandlerNode events; answer() binds them to
    // special_cost and special_handling.
    static constexpr std::uint16_t special_cost_native = 1020;
    static constexpr std::uint16_t special_handling_native = 1021;

    // One point to place: its location and its class, given as "Package.Class".
    struct Point {
        runtime::Vector location;
        std::string class_path = "Game.PathNode";
    };

    // The map is written from the points' class paths, and the lambda declares every class those
    // paths name, before TickWorld opens the world on that map.
    NavigationWorld(const std::vector<Point>& points,
                    const std::vector<support::NavigationLink>& links,
                    std::string_view pawn_path = "Game.Walker")
        : NavigationMap{support::navigation_map(class_paths(points), links)},
          TickWorld{[](support::EngineClasses& classes, support::ScriptPackage& game) {
                        classes.declare_navigation();
                        game.class_("PathNode", "Engine.NavigationPoint");
                        answering(game, game.class_("CostNode", "Engine.NavigationPoint"),
                                  "SpecialCost", support::type::int_(), special_cost_native);
                        answering(game, game.class_("HandlerNode", "Engine.NavigationPoint"),
                                  "SpecialHandling", support::type::object(),
                                  special_handling_native);
                        game.class_("Walker", "Engine.Pawn");
                        game.class_("Hero", "Engine.PlayerPawn");
                    },
                    &map} {
        // The two event natives are bound after the test natives are installed; each falls back to
        // 0 or None while its function is empty.
        install_test_natives(*world);
        answer(special_cost_native, [this](ActorIndex point, ActorIndex other) {
            return special_cost ? special_cost(point, other) : runtime::Value::integer(0);
        });
        answer(special_handling_native, [this](ActorIndex point, ActorIndex other) {
            return special_handling ? special_handling(point, other) : runtime::Value::object(0);
        });
        // Each question increments reach_questions before the answer is decided, so the count
        // holds even when `reachable` is empty and every target passes.
        world->navigation_reachability = [this](ScriptRuntime&, ActorIndex, const ResolvedObject&,
                                                PropertyMap&, ActorIndex target)
            -> std::expected<bool, std::string> {
            ++reach_questions;
            return !reachable || reachable(target);
        };
        // Point i is bound to export Level.Node<i>, looked up by the class name after the package
        // prefix: "Game.CostNode" searches class "CostNode".
        for (std::size_t i = 0; i < points.size(); ++i) {
            const std::string& path = points[i].class_path;
            const auto class_object = find(*world, path);
            const auto node = find(*world, "Level.Node" + std::to_string(i),
                                   std::string_view{path}.substr(path.find('.') + 1));
            place_actor(*world, point(i), object_id(node), class_object);
            set_vector(point(i), "Location", points[i].location);
        }
        ok(world->set_collision(folder.map_path("Level"), nullptr));
        pawn_class = find(*world, pawn_path);
        // The pawn's properties are moved out of the world, so the world keeps no entry for actor
        // 1 and every call must pass `pawn_properties` explicitly.
        place_actor(*world, pawn, runtime_actor_id(pawn), *pawn_class);
        pawn_properties = std::move(world->actor_properties.at(pawn));
        world->actor_properties.erase(pawn);
    }

    // Point 3 is actor 13.
    static ActorIndex point(std::size_t i) { return first_point + i; }
    ObjectId id(std::size_t i) const { return world->actor_ids.at(point(i)); }
    // A script object value for an actor, built from the handle of the actor's identity.
    runtime::Value handle(ActorIndex actor) {
        return runtime::Value::object(ok(world->object_handle(world->actor_ids.at(actor))));
    }
    // The point number of an identity; -1 for none or an identity of no point.
    int number(const std::optional<ObjectId>& id) const {
        // Subtracts first_point from the actor index the world gives for the identity: actor 13
        // reads 3.
        if (!id) return -1;
        const auto actor = world->actor_handles.find(*id);
        return actor == world->actor_handles.end() ? -1
                                                   : static_cast<int>(actor->second - first_point);
    }
    // Non-object values and handle 0, which stands for None here, read -1.
    int number(const runtime::Value& value) const {
        const auto* object = value.get_if<runtime::ValueKind::Object>();
        if (!object || object->handle == 0) return -1;
        return number(std::optional{ok(world->object_for_handle(object->handle))});
    }
    // Keeps route order: a route through points 2, 0, 1 reads {2, 0, 1}.
    std::vector<int> numbers(const std::vector<ObjectId>& route) const {
        std::vector<int> out;
        for (const auto& id : route) out.push_back(number(std::optional{id}));
        return out;
    }

    // A native call by the pawn, as its code makes it.
    std::expected<runtime::Value, std::string> call(std::uint16_t number,
                                                    std::vector<runtime::Value> arguments) {
        // The context carries the pawn's index, its class twice and the held property map, so
        // natives read and write the same map that route_cache() and set_pawn() use.
        const ScriptContext context{pawn, *pawn_class, *pawn_class, pawn_properties, actions, 0};
        auto result = world->dispatch_native_call(context, pawn_class->package, number, arguments);
        // Only the error's message text is kept; tests match it by equality or substring.
        if (!result) return std::unexpected(result.error().message());
        return result->value;
    }

    // The pawn's RouteCache as point numbers, -1 for an empty element.
    std::vector<int> route_cache() {
        // Read from the held map; a stored value that is not an array yields an empty list.
        const StoredValue stored =
            ok(world->required_actor_property(*pawn_class, pawn_properties, "RouteCache"));
        std::vector<int> out;
        if (const auto* elements = stored.get_if<StoredArray>())
            for (const auto& element : *elements) {
                const auto* object = element.get_if<StoredValue::Object>();
                // An element holding no object reads -2; an object with no identity reads -1
                // through number().
                out.push_back(object ? number(object->id) : -2);
            }
        return out;
    }
    // Writes to the held map, as the world keeps no property entry for the pawn.
    void set_pawn(std::string_view name, const runtime::Value& value) {
        ok(world->set_actor_value(*pawn_class, pawn_properties, name, value));
    }
    void set_vector(ActorIndex actor, std::string_view name, runtime::Vector v) {
        set(actor, name, runtime::Value::vector(v.x, v.y, v.z));
    }
    // Reads a point's property as bool, or as int for any other T; the stored value must be a
    // plain Value of that kind.
    template <typename T>
    T point_value(std::size_t i, std::string_view name) {
        const StoredValue stored = property(point(i), name);
        const auto* value = stored.get_if<runtime::Value>();
        if constexpr (std::is_same_v<T, bool>)
            return *value->get_if<runtime::ValueKind::Bool>();
        else
            return *value->get_if<runtime::ValueKind::Int>();
    }

    // Resolved from pawn_path in the constructor.
    std::optional<ResolvedObject> pawn_class;
    PropertyMap pawn_properties;
    // Action list passed with the pawn's context to natives and to clear_navigation_paths.
    ActorActions actions;
    // Answers SpecialCost for the point running the event and Other's actor; while empty the event
    // returns 0.
    std::function<runtime::Value(ActorIndex point, ActorIndex pawn)> special_cost;
    // Answers SpecialHandling the same way; while empty the event returns None.
    std::function<runtime::Value(ActorIndex point, ActorIndex pawn)> special_handling;
    // Decides reachability per target actor; while empty every target is reachable.
    std::function<bool(ActorIndex target)> reachable;
    int reach_questions = 0;

private:
    // One class path per point, in point order, so map export i belongs to point i.
    static std::vector<std::string> class_paths(const std::vector<Point>& points) {
        std::vector<std::string> out;
        for (const auto& p : points) out.push_back(p.class_path);
        return out;
    }

    // `event(Pawn Other)` returning what `native` answers for the point and Other.
    static void answering(support::ScriptPackage& game, support::ScriptPackage::Scope& scope,
                          const char* event, const support::PropertyType& result,
                          std::uint16_t native) {
        auto& method = scope.method(event);
        const auto other = method.parameter("Other", support::type::object());
        method.return_value(result);
        auto code = game.assembler();
        // The event body is `return native(Other)`, so the native receives Other as its only
        // argument and answer() turns it back into an actor.
        code.return_().native(native).local_variable(other).end_parms();
        method.code(code.finish());
    }

    void answer(std::uint16_t native,
                std::function<runtime::Value(ActorIndex point, ActorIndex other)> reply) {
        // The reply gets the point whose event runs, taken as the native's context actor, and
        // Other's actor; with no arguments or a non-object Other, Other is actor 0.
        world->natives.set(native, [reply = std::move(reply)](
                                       ScriptRuntime& w, const NativeContext& context,
                                       std::span<const runtime::Value> arguments)
                                       -> std::expected<runtime::Value, std::string> {
            const auto* other = arguments.empty()
                                    ? nullptr
                                    : arguments[0].get_if<runtime::ValueKind::Object>();
            const ActorIndex from = other ? ok(w.actor_for_handle(other->handle)) : 0;
            return reply(context.actor, from);
        });
    }
};

}  // namespace quorvel::world::testing
