/*
 * Exercises the runtime setters of a loaded scene through the RuntimeScene fixture. Each test adds
 * map actors with flag(), sprite() or skeleton(), calls load(), changes one property on the
 * returned LoadedScene and checks the render scene arrays, the actor's render range and the saved
 * hidden positions. Setters return std::expected<bool, Error>, and ok() reads the bool as
 * "something changed". A change made in place leaves the actor's range unchanged, while a rebuild
 * moves the actor to a new range at or past the end of the geometry. The second group drives
 * weapon attachments through sync_weapon_attachments and the weapon_meshes table.
 */
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "runtime_scene.h"

namespace quorvel::scene {
namespace {

// Index of Light1, the fifth of the five actors the fixture starts the level with, so it is valid
// without adding any actor.
constexpr std::size_t light1 = 4;

// Positions and bounds here come from float transforms, so the check is per component with a 1e-3
// tolerance instead of exact equality.
void expect_near(const glm::vec3& a, const glm::vec3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-3f);
    EXPECT_NEAR(a.y, b.y, 1e-3f);
    EXPECT_NEAR(a.z, b.z, 1e-3f);
}

// Turns a scene-side id into the world id the setters and the resolver take, keeping the export
// index and wrapping the package name as shared text.
world::ObjectId world_id(const SceneObjectId& id) {
    return world::ObjectId{package::make_shared_text(id.package), id.export_index};
}

// The changed flag of a setter that must succeed.
bool ok(std::expected<bool, Error> result) {
    // gtest evaluates the streamed message only when the check fails, so error() is read only when
    // the result holds an error.
    EXPECT_TRUE(result) << result.error().message();
    // An error yields false, so a failed setter fails the test and also reads as "unchanged" to
    // the caller's check.
    return result && *result;
}

// Each setter is given the value the actor already holds after load, so every call must report
// false. bCorona is set so the coronas array has an entry to compare.
TEST_F(RuntimeScene, SettingAPropertyToItsValueChangesNothing) {
    const std::size_t a = flag("A", {0, 0, 16}, [](auto& p) { p.bool_value("bCorona", true); });
    LoadedScene& scene = load();
    // These copies are taken before any setter runs, so the equality checks afterwards show that
    // nothing was rewritten, not merely that the arrays are still equal in size.
    const auto colors = scene.render_scene.mesh.colors;
    const auto materials = scene.render_scene.materials;
    const auto coronas = scene.render_scene.coronas;
    const auto range = scene.actors[a].render_range;
    // Taken from the loaded actor so that set_actor_mesh receives the mesh the actor already
    // draws.
    const world::ObjectId mesh = world_id(*scene.actors[a].mesh);
    const std::pair<const char*, std::function<std::expected<bool, Error>()>> setters[] = {
        {"style", [&] { return scene.set_actor_style(a, 1); }},
        {"physics", [&] { return scene.set_actor_physics(a, 0); }},
        {"draw type", [&] { return scene.set_actor_draw_type(a, 2); }},
        {"opacity", [&] { return scene.set_actor_opacity(a, 1.0f); }},
        {"scale glow", [&] { return scene.set_actor_scale_glow(a, 1.0f); }},
        {"ambient glow", [&] { return scene.set_actor_ambient_glow(a, 0); }},
        {"mesh", [&] { return scene.set_actor_mesh(a, mesh); }},
        {"skin", [&] { return scene.set_actor_skin(a, std::nullopt); }},
        {"skeletal animation", [&] { return scene.set_actor_skeletal_animation(a, std::nullopt); }},
        {"draw scale", [&] { return scene.set_actor_draw_scale(a, 1.0f); }},
        {"light brightness", [&] { return scene.set_light_brightness(light1, 200); }},
    };
    for (const auto& [name, set] : setters) {
        // Labels any failure with the setter's name, since all the setters share one loop.
        SCOPED_TRACE(name);
        EXPECT_FALSE(ok(set()));
    }
    EXPECT_EQ(scene.render_scene.mesh.colors, colors);
    EXPECT_EQ(scene.render_scene.materials, materials);
    EXPECT_EQ(scene.render_scene.coronas, coronas);
    EXPECT_EQ(scene.actors[a].render_range, range);
}

// Physics going from 0 to 2 rebuilds the actor at the end of the geometry. Going from 2 to 5 stays
// nonzero, so the call reports false and keeps the range, yet the stored render state still takes
// 5.
TEST_F(RuntimeScene, PhysicsRebuildsOnlyWhenItCrossesZero) {
    const std::size_t a = flag("A");
    LoadedScene& scene = load();
    const auto first = scene.actors[a].render_range;
    EXPECT_TRUE(ok(scene.set_actor_physics(a, 2)));
    const auto second = scene.actors[a].render_range;
    ASSERT_TRUE(second);
    EXPECT_GE(second->first_vertex, first->end_vertex) << "rebuilt at the end of the geometry";
    EXPECT_FALSE(ok(scene.set_actor_physics(a, 5)));
    EXPECT_EQ(scene.actor_render_states[a].state.physics, 5);
    EXPECT_EQ(scene.actors[a].render_range, second);
}

// Draw type 0 keeps the range and collapses every vertex onto the first one, saving the originals
// in hidden_positions. Any other draw type rebuilds into a new range from those positions and
// drops the saved entry.
TEST_F(RuntimeScene, DrawTypeZeroHidesInPlaceAndAnyOtherRebuilds) {
    const std::size_t a = flag("A", {0, 0, 8});
    LoadedScene& scene = load();
    const auto range = scene.actors[a].render_range;
    const auto shown = positions_of(a);
    EXPECT_TRUE(ok(scene.set_actor_draw_type(a, 0)));
    EXPECT_EQ(scene.actors[a].render_range, range);
    for (const auto& p : positions_of(a)) EXPECT_EQ(p, shown.front());
    EXPECT_EQ(scene.hidden_positions.at(a), shown);

    EXPECT_TRUE(ok(scene.set_actor_draw_type(a, 2)));
    EXPECT_NE(scene.actors[a].render_range, range);
    EXPECT_EQ(positions_of(a), shown);
    EXPECT_FALSE(scene.hidden_positions.contains(a));
}

// Opacity below 1 makes the actor's submission blended. A further value that stays below 1 (0.5 to
// 0.25) only patches the material's opacity in place, while going to 1.5 crosses back and rebuilds
// unblended.
TEST_F(RuntimeScene, OpacityPatchesMaterialsUnlessItCrossesOne) {
    const std::size_t a = flag("A");
    LoadedScene& scene = load();
    const auto submission = [&] {
        const auto& all = scene.render_scene.actor_submissions;
        // Dereferences the found submission directly, so this relies on load() having made one
        // submission for the actor.
        return *std::find_if(all.begin(), all.end(), [&](const auto& s) { return s.actor == a; });
    };
    const auto material_opacity = [&] {
        // The material is found through the surface index stored for the actor's first vertex.
        const auto v = scene.actors[a].render_range->first_vertex;
        return scene.render_scene.materials[scene.render_scene.mesh.vertex_surfaces[v]].opacity;
    };
    EXPECT_FALSE(submission().blended);

    EXPECT_TRUE(ok(scene.set_actor_opacity(a, 0.5f)));
    EXPECT_TRUE(submission().blended);
    const auto blended_range = scene.actors[a].render_range;

    EXPECT_TRUE(ok(scene.set_actor_opacity(a, 0.25f)));
    EXPECT_EQ(scene.actors[a].render_range, blended_range) << "patched, not rebuilt";
    EXPECT_EQ(material_opacity(), 0.25f);

    EXPECT_TRUE(ok(scene.set_actor_opacity(a, 1.5f)));
    EXPECT_FALSE(submission().blended);
    EXPECT_NE(scene.actors[a].render_range, blended_range);
}

// Index 99 is past every actor, since no actor is added here. Non-finite floats are still reported
// by value name first, and only a finite value or an integer setter reaches the missing-actor
// error.
TEST_F(RuntimeScene, NonFiniteValuesFailBeforeTheIndexIsLookedAt) {
    LoadedScene& scene = load();
    const float nan = std::nanf("");
    EXPECT_EQ(scene.set_actor_opacity(99, nan).error().message(), "actor opacity is not finite");
    EXPECT_EQ(scene.set_actor_scale_glow(99, nan).error().message(),
              "actor scale glow is not finite");
    EXPECT_EQ(scene.set_actor_draw_scale(99, INFINITY).error().message(),
              "actor draw scale is not finite");
    EXPECT_EQ(scene.set_actor_opacity(99, 0.5f).error().message(),
              "runtime refers to a missing scene actor");
    EXPECT_EQ(scene.set_actor_style(99, 3).error().message(),
              "runtime refers to a missing scene actor");
}

TEST_F(RuntimeScene, ObjectIdsResolveOnlyAmongScannedPackages) {
    const std::size_t a = flag("A");
    LoadedScene& scene = load();
    const auto range = scene.actors[a].render_range;
    // A package the store never scanned fails before the index is looked at.
    const world::ObjectId outside{package::make_shared_text("/tmp/Elsewhere/Evil.u"), 0};
    // Both the package and the index 99 are wrong. The error is of kind Resolve, which shows that
    // the package check comes before the actor lookup.
    const auto missing = scene.set_actor_mesh(99, outside);
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is<Resolve>()) << missing.error().debug();

    // A package the store knows with export 999 past its end fails with a message naming the
    // package, and the actor's range stays as it was.
    world::ObjectId past = world_id(*scene.actors[a].mesh);
    past.export_index = 999;
    const auto beyond = scene.set_actor_mesh(a, past);
    ASSERT_FALSE(beyond);
    EXPECT_EQ(beyond.error().message(),
              "runtime object export 999 is outside package " + std::string{past.package_name()});
    EXPECT_EQ(scene.actors[a].render_range, range);

    // Clearing the mesh succeeds and leaves the actor with no render range and no mesh name.
    EXPECT_TRUE(ok(scene.set_actor_mesh(a, std::nullopt)));
    EXPECT_FALSE(scene.actors[a].render_range) << "no mesh, nothing drawn";
    EXPECT_FALSE(scene.actors[a].mesh_name);
}

// The pivot is the translation left after removing the mesh-local transform from the full mesh
// transform. With scale 2, a vertex at pivot + (10,0,0) moves to pivot + (20,0,0); with scale -2
// it moves to pivot - (20,0,0) and its normal flips.
TEST_F(RuntimeScene, DrawScaleScalesAboutTheMeshPivotInPlace) {
    const std::size_t a = flag("A", {100, 0, 0});
    LoadedScene& scene = load();
    const auto before = positions_of(a);
    const glm::mat4 d = *scene.actors[a].mesh_transform *
                        glm::inverse(*scene.actors[a].mesh_local_transform);
    const glm::vec3 pivot{d[3]};
    const auto bounds = *scene.actors[a].visual_bounds;
    const auto range = scene.actors[a].render_range;

    EXPECT_TRUE(ok(scene.set_actor_draw_scale(a, 2.0f)));
    EXPECT_EQ(scene.actors[a].render_range, range) << "scaled in place";
    const auto doubled = positions_of(a);
    for (std::size_t v = 0; v < doubled.size(); ++v)
        expect_near(doubled[v] - pivot, (before[v] - pivot) * 2.0f);
    const auto& scaled = *scene.actors[a].visual_bounds;
    // The bounds' extent doubles with the scale, whatever the pivot is.
    expect_near(scaled.max - scaled.min, (bounds.max - bounds.min) * 2.0f);

    const auto v0 = range->first_vertex;
    const glm::vec3 normal = scene.render_scene.mesh.normals[v0];
    EXPECT_TRUE(ok(scene.set_actor_draw_scale(a, -2.0f)));
    EXPECT_EQ(scene.render_scene.mesh.normals[v0], -normal);
    const auto mirrored = positions_of(a);
    for (std::size_t v = 0; v < mirrored.size(); ++v)
        expect_near(mirrored[v] - pivot, (pivot - before[v]) * 2.0f);

    // Scale 0 collapses the actor, and going from 0 back to 1 is a rebuild into a new range rather
    // than a change in place.
    EXPECT_TRUE(ok(scene.set_actor_draw_scale(a, 0.0f)));
    EXPECT_TRUE(ok(scene.set_actor_draw_scale(a, 1.0f)));
    EXPECT_NE(scene.actors[a].render_range, range) << "from 0 the actor is rebuilt";
}

// Starts a looping "Run" playback and advances 0.25 s so there is a nonzero phase to carry across
// rebuilds.
TEST_F(RuntimeScene, TwoRebuildsLeaveTwoCollapsedRangesAndKeepPlayback) {
    const std::size_t a = flag("A", {0, 0, 4});
    LoadedScene& scene = load();
    ASSERT_TRUE(ok(scene.loop_actor_animation_with_tween(a, "Run", 1.0f, 0.0f)));
    ASSERT_TRUE(scene.tick_animations_with_completions(0.25f));
    const float phase = scene.animated_mesh_of(a)->playback_position;
    std::vector<RenderRange> ranges{*scene.actors[a].render_range};
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(ok(scene.rebuild_actor_render(a, std::nullopt)));
        ranges.push_back(*scene.actors[a].render_range);
    }
    const auto& positions = scene.render_scene.mesh.positions;
    // Each abandoned range is left with all its vertices on its first position, so it draws
    // nothing while still occupying the arrays.
    for (std::size_t r = 0; r < 2; ++r)
        for (std::size_t v = ranges[r].first_vertex; v < ranges[r].end_vertex; ++v)
            EXPECT_EQ(positions[v], positions[ranges[r].first_vertex]) << "range " << r;
    // The third range begins at or past the end of the second, so each rebuild appends.
    EXPECT_GE(ranges[2].first_vertex, ranges[1].end_vertex);
    // Rebuilding must not duplicate the animated mesh, the actor mesh count or the submission, and
    // it must keep the sequence, phase, looping and playing state.
    EXPECT_EQ(scene.animated_meshes.size(), 1u);
    const AnimatedActorMesh* mesh = scene.animated_mesh_of(a);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->sequences()[mesh->sequence_index].name, "Run");
    EXPECT_EQ(mesh->playback_position, phase);
    EXPECT_TRUE(mesh->looping && mesh->playing);
    EXPECT_EQ(scene.actor_mesh_count, 1u);
    EXPECT_EQ(std::count_if(scene.render_scene.actor_submissions.begin(),
                            scene.render_scene.actor_submissions.end(),
                            [&](const auto& s) { return s.actor == a; }),
              1);
}

// Dimming Light1 to 0 rewrites lightmap 0's pixels and lists that lightmap as changed. A second
// change adds no duplicate entry, and the override is keyed by the light's export index.
TEST_F(RuntimeScene, LightBrightnessRelightsTheLightmapsItReachesOnce) {
    const std::size_t a = flag("A", {0, 0, 8});
    LoadedScene& scene = load();
    const auto image = scene.render_scene.lightmap_images.at(0);
    const auto colors = scene.render_scene.mesh.colors;
    EXPECT_TRUE(ok(scene.set_light_brightness(light1, 0)));
    EXPECT_NE(scene.render_scene.lightmap_images[0].rgba, image.rgba);
    EXPECT_EQ(scene.changed_lightmaps, std::vector<std::size_t>{0});
    EXPECT_TRUE(ok(scene.set_light_brightness(light1, 100)));
    EXPECT_EQ(scene.changed_lightmaps, std::vector<std::size_t>{0}) << "listed once";
    EXPECT_EQ(scene.render_context.light_brightness_overrides.at(
                  scene.actors[light1].object.export_index),
              100);
    (void)a;
    (void)colors;
}

// A sprite's vertex colour follows its scale glow clamped to [0,1]: 0.5 gives 0.5, 2.5 gives 1 and
// -1 gives 0.
TEST_F(RuntimeScene, ScaleGlowRelightsASpriteToItsClampedGlow) {
    const std::size_t s = sprite("S");
    LoadedScene& scene = load();
    const auto range = *scene.actors[s].render_range;
    const auto color = [&] { return scene.render_scene.mesh.colors[range.first_vertex]; };
    EXPECT_TRUE(ok(scene.set_actor_scale_glow(s, 0.5f)));
    EXPECT_EQ(color(), glm::vec3(0.5f));
    EXPECT_TRUE(ok(scene.set_actor_scale_glow(s, 2.5f)));
    EXPECT_EQ(color(), glm::vec3(1.0f));
    EXPECT_TRUE(ok(scene.set_actor_scale_glow(s, -1.0f)));
    EXPECT_EQ(color(), glm::vec3(0.0f));
}

}  // namespace
}  // namespace quorvel::scene

namespace quorvel::scene {
namespace {

TEST_F(RuntimeScene, AnAttachedWeaponIsDrawnWithItsThirdPersonMeshUntilDetached) {
    const std::size_t owner = flag("Owner");
    const std::size_t weapon = sprite("Weapon");
    LoadedScene& scene = load();
    ASSERT_FALSE(scene.animated_mesh_of(weapon));
    const SceneObjectId mesh_id = *scene.actors[owner].mesh;
    // Resolved to the runtime object that the weapon_meshes table stores for an attached weapon.
    const auto mesh_object = scene.resolve_runtime_object(world_id(mesh_id));
    ASSERT_TRUE(mesh_object) << mesh_object.error().message();

    // As a pass left it: the weapon renders with the third-person mesh, even though it is a
    // sprite, and its own mesh setting waits until it is detached.
    scene.weapon_meshes.emplace(weapon, *mesh_object);
    // With an entry in the table, rebuilding the sprite weapon draws the owner's mesh instead: it
    // gains an animated mesh and the owner's vertex count.
    EXPECT_TRUE(ok(scene.rebuild_current_actor_render(weapon)));
    EXPECT_TRUE(scene.animated_mesh_of(weapon));
    EXPECT_EQ(positions_of(weapon).size(), positions_of(owner).size());
    // While the table entry exists, setting the weapon's own mesh reports no change.
    EXPECT_FALSE(ok(scene.set_actor_mesh(weapon, world_id(mesh_id))));

    // The owner has a vertex mesh and so no attachment point: nothing is attached, and the
    // weapon gets its own form back.
    const auto synced = scene.sync_weapon_attachments(
        {world::WeaponAttachment{world_id(mesh_id), owner, weapon, 1.0f}});
    ASSERT_TRUE(synced) << synced.error().message();
    EXPECT_TRUE(*synced);
    EXPECT_TRUE(scene.weapon_meshes.empty());
    EXPECT_FALSE(scene.animated_mesh_of(weapon)) << "a sprite again";
    // A second sync with the same pair, plus one naming a missing owner 99, finds no frame and so
    // reports false.
    const auto again = scene.sync_weapon_attachments(
        {world::WeaponAttachment{world_id(mesh_id), owner, weapon, 1.0f},
         world::WeaponAttachment{world_id(mesh_id), 99, weapon, 1.0f}});
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_FALSE(*again) << "no owner frame, no rebuild";
}

TEST_F(RuntimeScene, AnAttachedWeaponIsPlacedAtItsOwnersFrameOnlyWhenItsRangeIsSound) {
    // Hides the weapon and returns its saved positions so a case can corrupt their count.
    const auto hide = [](LoadedScene& scene, std::size_t weapon) {
        EXPECT_TRUE(ok(scene.set_actor_draw_type(weapon, 0)));
        return &scene.hidden_positions.at(weapon);
    };
    // A case with no damage or no error must re-sync to the same placement. Otherwise the re-sync
    // must fail with that message.
    struct Case {
        const char* name;
        std::function<void(LoadedScene&, std::size_t)> damage;
        const char* error;
    };
    const Case cases[] = {
        {"sound", {}, nullptr},
        {"hidden, drawn while attached",
         [&](auto& scene, auto weapon) { hide(scene, weapon); }, nullptr},
        {"hidden, one saved position short",
         [&](auto& scene, auto weapon) { hide(scene, weapon)->pop_back(); },
         "hidden actor position count differs from its render range"},
        {"hidden, one saved position too many",
         [&](auto& scene, auto weapon) { hide(scene, weapon)->push_back(glm::vec3{1e6f}); },
         "hidden actor position count differs from its render range"},
        {"render range past the mesh",
         [](auto& scene, auto weapon) {
             // Pushes the range's end one past the scene mesh so the bounds check trips.
             scene.actors[weapon].render_range->end_vertex =
                 scene.render_scene.mesh.positions.size() + 1;
         },
         "actor render range is outside the scene mesh"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture outlives the loop, so the actors added by the previous case are dropped
        // before adding the owner and weapon again.
        fixture.level.actors.resize(5);
        const std::size_t owner = skeleton("Owner", {100, 0, 0});
        const std::size_t weapon = sprite("Weapon", {0, 50, 0});
        LoadedScene& scene = load();
        world::ObjectId third_person = world_id(*scene.actors[owner].mesh);
        third_person.export_index = 0;  // the flag mesh beside the skeleton
        const std::vector attached{world::WeaponAttachment{third_person, owner, weapon, 1.0f}};

        // The lifted attachment triangle, mirrored in y, gives the frame x = (1,0,0),
        // y = (0,0,-1), origin (0,-2,5) about the owner's place.
        const auto synced = scene.sync_weapon_attachments(attached);
        ASSERT_TRUE(synced) << synced.error().message();
        EXPECT_TRUE(*synced);
        const auto placed = positions_of(weapon);
        const auto lies_at = [&](glm::vec3 p) {
            return std::ranges::any_of(placed, [&](auto q) { return glm::distance(p, q) < 1e-3f; });
        };
        EXPECT_TRUE(lies_at({100, -2, 5})) << "the flag's corner (0,0,0) on the frame's origin";
        EXPECT_TRUE(lies_at({110, -2, 5})) << "(10,0,0) along the frame's x";
        // For example, the flag corner (0,10,0) lands at origin + 10·y = (0,-2,5) + (0,0,-10) =
        // (0,-2,-5), which becomes (100,-2,-5) after adding the owner's place.
        EXPECT_TRUE(lies_at({100, -2, -5})) << "(0,10,0) along the frame's y";

        // The damage comes after the first sync, so it hits a weapon already placed and listed in
        // the table.
        if (c.damage) c.damage(scene, weapon);
        // Copied so that a failing re-sync can be shown to write no position.
        const auto before = scene.render_scene.mesh.positions;
        const auto again = scene.sync_weapon_attachments(attached);
        if (!c.error) {
            ASSERT_TRUE(again) << again.error().message();
            EXPECT_EQ(positions_of(weapon).size(), placed.size());
            for (std::size_t v = 0; v < placed.size(); ++v)
                expect_near(positions_of(weapon)[v], placed[v]);
            continue;
        }
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().message(), c.error);
        EXPECT_EQ(scene.render_scene.mesh.positions, before) << "nothing written";
        EXPECT_TRUE(scene.weapon_meshes.contains(weapon)) << "the table is kept";
    }
}

}  // namespace
}  // namespace quorvel::scene
