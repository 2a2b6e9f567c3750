#pragma once

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel::world::testing {

// The value of a world result; a test failure (and a default value) when it failed.
template <typename T, typename E>
T ok(std::expected<T, E> result) {
    if (!result) {
        if constexpr (requires { result.error().message(); })
            ADD_FAILURE() << "unexpected failure: " << result.error().message();
        else
            ADD_FAILURE() << "unexpected failure: " << result.error();
        return T{};
    }
    return std::move(*result);
}

// A test failure when a world operation without a value failed.
template <typename E>
void ok(std::expected<void, E> result) {
    if (result) return;
    if constexpr (requires { result.error().message(); })
        ADD_FAILURE() << "unexpected failure: " << result.error().message();
    else
        ADD_FAILURE() << "unexpected failure: " << result.error();
}

// A vector's components, for comparing vectors in expectations.
inline std::array<float, 3> xyz(const runtime::Vector& v) { return {v.x, v.y, v.z}; }

// A world over the packages written into `folder`; fails the test when the folder does not
// scan.
inline ScriptRuntime open_world(const support::WorldFolder& folder) {
    auto store = folder.store();
    if (!store) {
        ADD_FAILURE() << "game folder does not scan: " << store.error().message();
        std::abort();
    }
    return ScriptRuntime::with_packages(std::move(*store));
}

// The export at a dotted path ("Engine.Pawn") of class `class_name`; fails the test when
// there is none.
inline ResolvedObject find(ScriptRuntime& world, std::string_view path,
                           std::string_view class_name = "Class") {
    auto found = world.store.find_object(path, class_name);
    if (!found || !*found) {
        ADD_FAILURE() << "no " << class_name << " " << path
                      << (found ? "" : ": " + found.error().message());
        std::abort();
    }
    return std::move(**found);
}

// The identity of a property declared by a class ("Engine.Pawn", "Health").
inline ObjectId property_id(ScriptRuntime& world, std::string_view class_path,
                            std::string_view name) {
    const auto found = world.find_property(find(world, class_path), name);
    if (!found || !*found) {
        ADD_FAILURE() << class_path << " declares no " << name;
        std::abort();
    }
    return **found;
}

// Seats an actor in the registry as registration leaves it: identity, class and the class
// defaults as its properties, without reading a map.
inline void place_actor(ScriptRuntime& world, ActorIndex actor, const ObjectId& identity,
                        const ResolvedObject& class_object) {
    world.actor_ids[actor] = identity;
    world.actor_handles[identity] = actor;
    world.actor_classes[actor] = object_id(class_object);
    world.actor_properties[actor] = ok(world.load_class_defaults(class_object));
    world.actor_handle_end = std::max(world.actor_handle_end, actor + 1);
}

// Natives tests call: the real Log (231) and int addition (146), and `record`, a stand-in that
// keeps copies of its arguments.
inline constexpr std::uint16_t record_native = 1000;
inline constexpr std::uint16_t log_native = 231;
inline constexpr std::uint16_t add_native = 146;

struct Recorded {
    std::vector<std::vector<runtime::Value>> calls;
};

inline std::shared_ptr<Recorded> install_test_natives(ScriptRuntime& world) {
    using runtime::Value;
    using Result = std::expected<Value, std::string>;
    auto recorded = std::make_shared<Recorded>();
    world.natives.set(record_native, [recorded](ScriptRuntime&, const NativeContext&,
                                                std::span<const Value> arguments) -> Result {
        recorded->calls.emplace_back(arguments.begin(), arguments.end());
        return Value{};
    });
    return recorded;
}

// The texts of the Log actions of a batch, in order.
inline std::vector<std::string> logged(const ActorActions& actions) {
    std::vector<std::string> out;
    for (const auto& action : actions)
        if (const auto* log = action.get_if<ActorAction::Log>()) out.push_back(log->text);
    return out;
}

// Core, Engine and a Game package whose classes a test declares through `declare` (and, with
// `engine`, what it adds to the engine classes), written to a game folder and opened as a world.
struct GameWorld {
    explicit GameWorld(const std::function<void(support::ScriptPackage&)>& declare,
                       const std::function<void(support::EngineClasses&)>& engine = {}) {
        if (engine) engine(classes);
        declare(game);
        folder.engine(classes).package(game);
        world.emplace(open_world(folder));
    }

    // A class of the Game package.
    ResolvedObject class_(std::string_view name) {
        return find(*world, std::string{"Game."} + std::string{name});
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
};

}  // namespace quorvel::world::testing
