/*
 * Builds and configures a ScriptRuntime: it installs natives, takes ownership of a console host,
 * and sets level-wide state such as the hub-flow global, the collision model with its reachability
 * links, and the level info actor's startup flags.
 */
#include "runtime/world/script_runtime.h"

#include "map/level.h"
#include "runtime/world/native/support.h"

namespace quorvel::world {

ScriptRuntime ScriptRuntime::with_packages(package::PackageStore store) {
    ScriptRuntime world{std::move(store)};
    install_natives(world.natives);
    return world;
}

void ScriptRuntime::set_console_command_host(std::unique_ptr<ConsoleCommandHost> host) {
    console_host = std::move(host);
}

void ScriptRuntime::set_in_hub_flow(bool in_hub_flow) {
    globals.insert_or_assign("binhubflow", StoredValue{runtime::Value::boolean(in_hub_flow)});
}

std::expected<void, DispatchError> ScriptRuntime::set_collision(
    const std::filesystem::path& map_path, std::shared_ptr<const physics::BspCollision> model) {
    const auto map = QUORVEL_TRY(lift(store.load_path(map_path)));
    const auto level_export = map::find_level_export(map->summary);
    if (!level_export)
        return fail(dispatch::UnresolvedObject{"level package has no Level export"});
    const auto level = map::Level::decode(*map, *level_export);
    if (!level) return fail(dispatch::UnresolvedObject{level.error().message()});

    // Built aside and swapped in whole, so a link that fails to resolve leaves the world's
    // links as they were instead of half replaced.
    std::vector<NavigationReachSpec> links;
    // Each link keeps `i`, its index in the level's reach spec list, so skipping a spec whose
    // start or end resolves to nothing leaves a gap instead of renumbering the rest.
    for (std::size_t i = 0; i < level->reach_specs.size(); ++i) {
        const auto& reach = level->reach_specs[i];
        // A resolve error returns before any world state changes; the collision model and level
        // package name are replaced only once every link has resolved.
        const auto start = QUORVEL_TRY(lift(store.resolve(map, reach.start)));
        const auto end = QUORVEL_TRY(lift(store.resolve(map, reach.end)));
        if (!start || !end) continue;
        links.push_back(NavigationReachSpec{
            .index = i,
            .start = object_id(*start),
            .end = object_id(*end),
            .distance = reach.distance,
            .collision_radius = reach.collision_radius,
            .collision_height = reach.collision_height,
            .reach_flags = reach.reach_flags,
            .pruned = static_cast<std::uint8_t>(reach.pruned ? 1 : 0),
        });
    }
    reach_specs = std::move(links);
    collision = std::move(model);
    level_package = map->name();
    return {};
}

std::expected<void, DispatchError> ScriptRuntime::set_level_startup(bool startup) {
    if (!level_info) return fail(dispatch::MissingLevelInfo{});
    const ActorIndex actor = *level_info;
    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end()) return fail(dispatch::UnregisteredActor{actor});
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(class_id->second));
    // The level info's map is taken out while writing; an empty extract means it is already out
    // elsewhere, reported as an active actor context.
    auto entry = actor_properties.extract(actor);
    if (entry.empty()) return fail(dispatch::ActiveActorContext{actor});

    PropertyMap& properties = entry.mapped();
    auto written = [&]() -> std::expected<void, std::string> {
        // Starting up also resets TimeSeconds to 0 and marks play as begun; clearing startup
        // touches only bStartup.
        if (startup) {
            QUORVEL_TRY(set_actor_value(class_object, properties, "TimeSeconds",
                                        runtime::Value::floating(0)));
            QUORVEL_TRY(set_actor_value(class_object, properties, "bBegunPlay",
                                        runtime::Value::boolean(true)));
        }
        return set_actor_value(class_object, properties, "bStartup",
                               runtime::Value::boolean(startup));
    }();
    // Put back before the result is checked, so a failed write never drops the map.
    actor_properties.insert(std::move(entry));
    if (!written) return fail(dispatch::UnresolvedObject{std::move(written.error())});
    return {};
}

}  // namespace quorvel::world
