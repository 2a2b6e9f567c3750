/*
 * Loads a map file into a LoadedScene. It canonicalizes the path, scans the game folder above the
 * map's folder for packages, opens the map package, and decodes the level, world model, BSP
 * collision, triangle mesh and lightmaps, plus the sky zone when fake-backdrop surfaces exist.
 * LevelInfo data (pan speeds, environment maps, default texture) feeds the surface materials,
 * which also fill the texture animations. The store, model and caches then move into the scene's
 * render context, which load_actors and the later steps share. Actors are indexed by export to
 * place coronas, warp portals and real-time lightmaps, and missing packages are gathered last.
 */
#include "scene/loader/loaded_scene.h"

#include <algorithm>
#include <set>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "map/level.h"
#include "map/lightmap.h"
#include "map/mesh.h"
#include "map/sky.h"
#include "package/resolve_error.h"
#include "scene/detail/log.h"
#include "scene/loader/missing_packages.h"
#include "scene/loader/pan_speeds.h"
#include "scene/loader/steps.h"
#include "scene/loader/surface_materials.h"
#include "scene/loader/warp_portals.h"

namespace quorvel::scene {

namespace fs = std::filesystem;

namespace {

// Poly-flag bit that marks a surface as a fake backdrop; any surface carrying it makes the loader
// decode the sky zone.
constexpr std::uint32_t poly_flag_fake_backdrop = 0x80;

// Builds an Error of the chosen failure kind around a lower-level error and attaches a context
// message.
template <typename Failure, typename Source>
Error wrap(Source&& source, std::string context) {
    return Error{Failure{std::forward<Source>(source)}}.with_context(std::move(context));
}

// The LevelInfo's default surface texture, or none after a warning.
std::optional<SceneObject> levelinfo_default_texture(
    package::PackageStore& store, const std::shared_ptr<const package::Package>& package,
    std::optional<std::size_t> levelinfo, ClassStateCache& class_states) {
    // No LevelInfo actor means no default texture and no warning.
    if (!levelinfo) return std::nullopt;
    auto state = zone_actor_state(store, package, *levelinfo, class_states, ActorRole::LevelInfo);
    if (!state) {
        // The failure is logged at a level chosen from the error and then treated as absent, so a
        // bad LevelInfo does not stop the load.
        detail::loader_log().log(
            problem_level(state.error()),
            "could not decode LevelInfo default texture export_index={} error={:?}", *levelinfo,
            state.error().message());
        return std::nullopt;
    }
    return std::move(state->default_texture);
}

// The material counts of the load record, and how many materials the BSP triangles show.
void count_materials(LoadedScene& scene) {
    // The counters are incremented rather than set, so each call adds to whatever the scene
    // already holds.
    const auto& materials = scene.render_scene.materials;
    for (const auto& material : materials) {
        if (material.texture) ++scene.textured_surface_count;
        if (material.masked) ++scene.masked_surface_count;
        if (material.blend == BlendKind::Translucent) ++scene.translucent_surface_count;
        if (material.blend == BlendKind::Modulated) ++scene.modulated_surface_count;
    }
    // A material counts as visible when some triangle uses it and its blend is not Invisible; each
    // is counted once, and out-of-range indices are skipped. With triangle_surfaces {0,0,2,5},
    // three materials and material 2 invisible, the count is 1.
    std::unordered_set<std::size_t> visible;
    for (const std::size_t material : scene.render_scene.mesh.triangle_surfaces)
        if (material < materials.size() && materials[material].blend != BlendKind::Invisible)
            visible.insert(material);
    scene.visible_material_count = visible.size();
}

void log_loaded(const LoadedScene& scene) {
    const auto& render = scene.render_scene;
    detail::loader_log().info(
        "loaded map map={:?} points={} nodes={} surfaces={} triangles={} textures={} "
        "transmission_masks={} lightmaps={} textured_surfaces={} masked_surfaces={} "
        "translucent_surfaces={} modulated_surfaces={} fake_backdrop_surfaces={} "
        "has_sky_zone={} actor_meshes={} animated_actor_meshes={} animated_water_textures={} "
        "animated_ice_textures={} animated_generic_textures={}",
        package::resolve::display(scene.map_path), scene.point_count, scene.node_count,
        scene.surface_count, render.mesh.indices.size() / 3, render.textures.size(),
        render.transmission_masks.size(), render.lightmap_images.size(),
        scene.textured_surface_count, scene.masked_surface_count,
        scene.translucent_surface_count, scene.modulated_surface_count,
        scene.fake_backdrop_surface_count, scene.has_sky_zone, scene.actor_mesh_count,
        scene.animated_actor_mesh_count, scene.texture_animations.water.size(),
        scene.texture_animations.ice.size(), scene.texture_animations.generic.size());
    // Warns when surfaces are flagged as fake backdrops but no sky zone was found to draw through
    // them.
    if (scene.fake_backdrop_surface_count > 0 && !scene.has_sky_zone)
        detail::loader_log().warn(
            "map has fake backdrops but no BSP SkyZoneInfo fake_backdrop_surfaces={}",
            scene.fake_backdrop_surface_count);
}

}  // namespace

// Each failing step returns at once with an Error naming the step; LevelInfo reads log and
// continue instead.
std::expected<LoadedScene, Error> LoadedScene::load(const fs::path& given_path) {
    // One canonical form for every path: the map and every package of the game folder are
    // opened under it, so a package has one name however the folder was reached.
    std::error_code io;
    const fs::path map_path = fs::canonical(given_path, io);
    if (io)
        return std::unexpected(Error{Io{given_path, io}}.with_context(
            fmt::format("failed to locate {}", package::resolve::display(given_path))));
    const fs::path map_folder = map_path.parent_path();
    const fs::path game_root = map_folder.parent_path();
    // The map must sit in a folder below the game root: /games/x/Maps/a.map gives map folder
    // /games/x/Maps and root /games/x. Near the filesystem root, parent_path can return the same
    // path or an empty one, and those cases are rejected.
    if (map_folder.empty() || map_folder == map_path || game_root.empty() ||
        game_root == map_folder)
        return std::unexpected(Error{MapOutsideGame{}});

    auto scanned = package::PackageStore::scan_game_root(game_root);
    if (!scanned)
        return std::unexpected(
            wrap<Resolve>(std::move(scanned.error()), "failed to discover game packages"));
    package::PackageStore store = std::move(*scanned);

    // Uses the scanned package paths and the canonical map path; the result is stored on the scene
    // as map_paths.
    auto map_paths = sorted_map_paths(store.package_paths(), map_path);

    auto opened = store.load_path(map_path);
    if (!opened)
        return std::unexpected(wrap<Resolve>(
            std::move(opened.error()),
            fmt::format("failed to open {}", package::resolve::display(map_path))));
    const std::shared_ptr<const package::Package> package = std::move(*opened);

    // A package with no level export is not treated as a map.
    const auto level_export = map::find_level_export(package->summary);
    if (!level_export) return std::unexpected(Error{MissingLevel{}});
    auto level = map::Level::decode(*package, *level_export);
    if (!level)
        return std::unexpected(wrap<Decode>(std::move(level.error()), "failed to decode the level"));
    // The world model must be an export of this same package, with an index inside its export
    // table, before it is decoded from it.
    if (!level->model.is_export() || level->model.index >= package->summary.exports.size())
        return std::unexpected(Error{LevelModelNotLocal{}});
    auto model = map::Model::decode(*package, level->model.index);
    if (!model)
        return std::unexpected(
            wrap<Decode>(std::move(model.error()), "failed to decode the world model"));

    auto collision = physics::BspCollision::from_model(*model);
    if (!collision)
        return std::unexpected(
            wrap<Collision>(std::move(collision.error()), "failed to build BSP collision model"));
    // Collision goes behind one shared pointer, which both the corona visibility test and the
    // scene hold.
    auto shared_collision =
        std::make_shared<const physics::BspCollision>(std::move(*collision));

    auto mesh = model->triangulate();
    if (!mesh)
        return std::unexpected(wrap<Decode>(std::move(mesh.error()), "failed to triangulate BSP"));
    auto lightmap_images = model->lightmap_images(*package);
    if (!lightmap_images)
        return std::unexpected(wrap<Decode>(std::move(lightmap_images.error()),
                                            "failed to reconstruct static lightmaps"));

    // Only surfaces with the fake-backdrop flag trigger the sky-zone decode; with none, sky_zone
    // stays empty and sky decode errors cannot stop the load.
    std::size_t fake_backdrops = 0;
    for (const auto& surface : model->surfaces)
        if (surface.poly_flags & poly_flag_fake_backdrop) ++fake_backdrops;
    std::optional<map::SkyZone> sky_zone;
    if (fake_backdrops > 0) {
        auto sky = model->sky_zone(*package);
        if (!sky)
            return std::unexpected(
                wrap<Decode>(std::move(sky.error()), "failed to decode the sky zone"));
        sky_zone = std::move(*sky);
    }

    ClassStateCache class_states;
    std::optional<std::size_t> levelinfo;
    // The first actor is taken as the LevelInfo when it is a local export; an import or an empty
    // actor list leaves levelinfo empty.
    if (!level->actors.empty() && level->actors.front().is_export())
        levelinfo = level->actors.front().index;
    // These three LevelInfo reads share one class_states cache, which later moves into the render
    // context for actor loading.
    const ZonePanSpeeds pan_speeds =
        load_zone_pan_speeds(store, package, levelinfo, model->zones, class_states);
    EnvironmentMaps environment_maps =
        load_environment_maps(store, package, levelinfo, model->zones, class_states);
    const auto default_texture =
        levelinfo_default_texture(store, package, levelinfo, class_states);
    // Pan speeds are turned into per-surface values while the mesh is still local, before it moves
    // into the render scene.
    mesh->pan_speeds = bsp_texture_pan_speeds(*model, pan_speeds);

    TextureAnimations texture_animations;
    const SceneObject level_object{package, *level_export};
    // Material loading also registers surface texture animations into texture_animations, which
    // moves into the scene afterward and is handed on to load_actors.
    SurfaceMaterials materials = load_materials(store, level_object, model->surfaces,
                                                default_texture, texture_animations);

    auto vertex_lighting = model->vertex_lighting(*package);
    if (!vertex_lighting)
        return std::unexpected(wrap<Decode>(std::move(vertex_lighting.error()),
                                            "failed to decode actor vertex lighting"));

    // The store, model and class-state cache move into the render context; after this point they
    // are reached only through context, for example level_model.
    LoadedScene scene{ActorRenderContext{
                .model = std::move(*model),
                .store = std::move(store),
                .package = package,
                .level_environment_map = std::move(environment_maps.level),
                .zone_environment_maps = std::move(environment_maps.zones),
                .vertex_lighting = std::move(*vertex_lighting),
                .light_brightness_overrides = {},
                .class_states = std::move(class_states),
                .meshes = {},
                .brushes = {},
                .skeletal_animations = {},
                .decoded_textures = {},
        .actor_textures = {},
    }};
    scene.map_path = map_path;
    scene.map_paths = std::move(map_paths);
    ActorRenderContext& context = scene.render_context;
    const map::Model& level_model = context.model;
    RenderScene& render = scene.render_scene;
    render.mesh = std::move(*mesh);
    render.lightmap_images = std::move(*lightmap_images);
    render.textures = std::move(materials.textures);
    render.materials = std::move(materials.materials);
    render.transmission_masks = std::move(materials.transmission_masks);
    scene.material_texture_names = std::move(materials.texture_names);
    scene.texture_animations = std::move(texture_animations);
    context.missing_package_uses = std::move(materials.missing_package_uses);
    scene.fake_backdrop_surface_count = fake_backdrops;
    // Runs before load_actors writes into render, so the counts cover the materials present at
    // this point.
    count_materials(scene);

    // Actors write sprites, animated meshes and further texture animations straight into the scene
    // through ActorOutputs.
    LoadedActors loaded = load_actors(
        context, level_object, level->actors,
        ActorOutputs{render, scene.sprites, scene.animated_meshes, scene.texture_animations});
    scene.actors = std::move(loaded.actors);
    scene.actor_render_states = std::move(loaded.render_states);

    // Maps export index to actor index, only for actors whose object comes from the map package
    // itself; actors from other packages are left out.
    ExportActorMap export_actors;
    for (std::size_t i = 0; i < scene.actors.size(); ++i)
        if (scene.actors[i].object.package == *package->name())
            export_actors[scene.actors[i].object.export_index] = i;

    assign_static_corona_leaves(level_model, export_actors, render.coronas);

    auto portals = load_warp_portals(level_model, render.materials, scene.actors, export_actors,
                                     *package);
    if (!portals) return std::unexpected(std::move(portals.error()));
    render.warp_portals = std::move(*portals);

    // Records a sprite's texture index for each actor whose render state has a light class;
    // render_lightmaps receives it with export_actors.
    std::unordered_map<std::size_t, std::size_t> light_sprites;
    for (const auto& sprite : scene.sprites)
        if (sprite.actor_index < scene.actor_render_states.size() &&
            scene.actor_render_states[sprite.actor_index].light_class)
            light_sprites[sprite.actor_index] = sprite.texture_index;
    auto authored = level_model.authored_lightmaps(*package);
    if (!authored)
        return std::unexpected(wrap<Decode>(std::move(authored.error()),
                                            "failed to decode authored real-time lighting"));
    render.lightmaps = render_lightmaps(*authored, export_actors, light_sprites);

    // A failure here returns its Error unchanged, with no context added.
    if (auto collapsed = collapse_hidden_actors(scene.actors, render.mesh, scene.hidden_positions);
        !collapsed)
        return std::unexpected(std::move(collapsed.error()));
    render.actor_submissions = actor_submissions(scene.actors, scene.actor_render_states);
    for (const auto& actor : scene.actors) {
        if (actor.render_range) ++scene.actor_mesh_count;
        if (actor.playback) ++scene.animated_actor_mesh_count;
    }

    render.corona_visibility.collision = shared_collision;
    render.sky_zone = sky_zone;
    scene.collision = std::move(shared_collision);
    scene.has_sky_zone = sky_zone.has_value();
    scene.bsp_nodes = level_model.nodes;
    scene.point_count = level_model.points.size();
    scene.node_count = level_model.nodes.size();
    scene.surface_count = level_model.surfaces.size();
    scene.zone_count = level_model.zones.size();
    // level_info_actor is set only when the LevelInfo export became a loaded actor.
    if (levelinfo)
        if (const auto found = export_actors.find(*levelinfo); found != export_actors.end())
            scene.level_info_actor = found->second;
    // Inverse of export_actors: one slot per actor, left empty for actors from other packages.
    std::vector<std::optional<std::size_t>> actor_exports(scene.actors.size());
    for (const auto& [export_index, actor] : export_actors) actor_exports[actor] = export_index;
    scene.missing_packages = find_missing_packages(context.store, *package, level_model.surfaces,
                                                   actor_exports, context.missing_package_uses);
    // Uses gathered during material and actor loading are consumed here, so a later
    // count_missing_package_uses sees only new ones.
    context.missing_package_uses.clear();
    log_loaded(scene);
    log_missing_packages(scene.missing_packages);
    return scene;
}

}  // namespace quorvel::scene
