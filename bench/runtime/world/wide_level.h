/*
 * Builds a script world with one class, Game.Wide, whose properties cycle through int, float and
 * string types, then registers the requested number of actors of that class by hand and fills each
 * one with its own values. It saves the finished world once and keeps the save's bytes. A save
 * benchmark can then time saving the world, and a restore benchmark can restore those bytes into
 * the same world. The constructor does all the work in a fixed order: declare the class, build the
 * folder and runtime, look up the property ids, fill the actor tables, and save.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "bench_util.h"
#include "runtime/world/save/game.h"
#include "runtime/world/script_runtime.h"
#include "support/world_kit.h"

namespace quorvel::bench {

// A level of `actor_count` authored actors of the class Game.Wide with `property_count`
// properties, each actor holding its own values: integers, floats and short texts in turn;
// and its snapshot for the map `map`.
struct WideLevel {
    WideLevel(int actor_count, int property_count, std::string_view map) {
        auto& wide = game.class_("Wide", "Engine.Actor");
        for (int i = 0; i < property_count; ++i)
            wide.property(fmt::format("Field{}", i),
                          i % 3 == 0   ? support::type::int_()
                          : i % 3 == 1 ? support::type::float_()
                                       : support::type::string());
        folder.engine(classes).package(game);
        world.emplace(world::ScriptRuntime::with_packages(must(folder.store())));
        const auto wide_class = **world->store.find_object("Game.Wide", "Class");
        // Property ids are looked up once, in declaration order, so that index i here is the same
        // Field{i} whose type was chosen by i % 3.
        std::vector<world::ObjectId> properties;
        for (int i = 0; i < property_count; ++i)
            properties.push_back(**world->find_property(wide_class, fmt::format("Field{}", i)));
        const auto level = package::make_shared_text("Wide");
        for (std::size_t actor = 0; actor < static_cast<std::size_t>(actor_count); ++actor) {
            // Identities pair the shared level name with the actor index, and the same identity
            // keys actor_handles, so each handle maps back to its index.
            const world::ObjectId identity{level, actor};
            world->actor_ids[actor] = identity;
            world->actor_handles[identity] = actor;
            world->actor_classes[actor] = world::object_id(wide_class);
            auto& values = world->actor_properties[actor];
            for (int i = 0; i < property_count; ++i) {
                // For example, actor 2 with 100 properties: i = 4 gives n = 204 and a float of
                // 102.0, and i = 5 gives n = 205 and the string "value 205".
                const auto n = static_cast<std::int32_t>(actor) * property_count + i;
                values[properties[static_cast<std::size_t>(i)]] =
                    i % 3 == 0   ? runtime::Value::integer(n)
                    : i % 3 == 1 ? runtime::Value::floating(static_cast<float>(n) * 0.5f)
                                 : runtime::Value::string(fmt::format("value {}", n));
            }
        }
        // The indexes run from 0 to actor_count - 1, so the handle end is actor_count itself.
        world->actor_handle_end = static_cast<std::size_t>(actor_count);
        // The snapshot is taken only after every table is filled. must turns a failed save into an
        // end of the set-up instead of an empty byte vector.
        bytes = must(world::save_game(*world, map));
    }

    support::EngineClasses classes;
    support::ScriptPackage game{"Game"};
    support::WorldFolder folder;
    std::optional<world::ScriptRuntime> world;
    std::vector<std::byte> bytes;
};

}  // namespace quorvel::bench
