/*
 * Wraps a loaded scene and the script world made from it, so a test can step one map in the
 * shell's order and then read back actors, the camera and every failure. The constructor throws
 * when the scene, console or world cannot be made, or when there is no player pawn. After that,
 * world calls report soft failures as lines appended to `errors`. Each batch of actor actions a
 * world call returns goes through `apply`, then `apply_actions`, and into the scene. Actions the
 * scene hands back to the host reach `host_actions` through `Host`. `view` and `particles` run at
 * start-up and again in every step.
 */
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "runtime/console/console_commands.h"
#include "runtime/world/player_input.h"
#include "sample_folder.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/texture_tick.h"
#include "scene/runtime/actions.h"
#include "scene/runtime/particle_emitters.h"
#include "scene/runtime/pose.h"
#include "scene/runtime/world_creation.h"

namespace quorvel::sample_game::testing {

// A map of the sample game (its hall unless told otherwise) played as the game shell plays a
// level, without window, GPU or audio: the scene loaded, the world created for it on the real
// start-up path (with an engine console over the folder), "Possess" and the HUD, then
// simulation steps in the shell's order. Every soft failure the shell would show is kept in `errors`; host actions (sounds,
// travel) in `host_actions`.
class Session {
public:
    // The scene is placed in `m_scene` first because the console and world are built over it.
    // `m_host` carries `this`, so host actions from start-up are already recorded.
    explicit Session(const std::filesystem::path& map = SampleFolder::get().hall_map()) {
        auto loaded = scene::LoadedScene::load(map);
        if (!loaded) throw std::runtime_error{"load: " + loaded.error().message()};
        m_scene.emplace(std::move(*loaded));
        // The console is a local, used only to create the world; the session does not keep it.
        auto console = console::ConsoleCommands::from_game_root(SampleFolder::get().root(), 640,
                                                                480, {}, false);
        if (!console) throw std::runtime_error{"console: " + console.error().message()};
        auto made = scene::initialize_runtime_with_console(*m_scene, *console, false, m_host);
        if (!made) throw std::runtime_error{"world: " + made.error().message()};
        m_world.emplace(std::move(*made));
        // `player` must be set before `view` and `step`, which both read
        // `m_scene->actors.at(player)`.
        if (!m_world->player_pawn) throw std::runtime_error{"the map has no player pawn"};
        player = *m_world->player_pawn;
        // Possess runs before the HUD is set up. Both batches go through `apply`, so a failure
        // becomes an entry in `errors` rather than an exception.
        apply("Possess", m_world->dispatch_player_event("Possess", {}));
        apply("HUD", m_world->initialize_player_hud());
        // One view and one 1/60 s particle pass, so `camera` and the particle counts exist before
        // the first step.
        view();
        particles(1.0f / 60.0f);
        // Script failures of the start-up events are kept on the actors.
        for (const auto& actor : m_scene->actors)
            for (const auto& diagnostic : actor.diagnostics)
                errors.push_back(actor.name + ": " + diagnostic);
    }

    // One simulation step as the frame driver runs it.
    void step(float dt, const world::PlayerInputFrame& input = {}) {
        // Animations tick first. `std::exchange` empties the scene's root motion, so each delta
        // reaches the world once and is not applied again next step.
        if (auto animated = m_scene->tick_animations_with_completions(dt)) {
            auto motions = std::exchange(m_scene->root_motion, {});
            for (const auto& [actor, delta] : motions)
                apply("root motion", m_world->apply_root_motion(actor, scene::world_vector(delta)));
            // For each finished animation the world is told, and the callback drops that actor's
            // pending entry from `animation_commands`.
            for (const std::size_t actor : animated->completed)
                apply("animation end",
                      m_world->animation_finished(
                          actor, m_world->animated_actors,
                          [this](std::size_t done) { m_world->animation_commands.erase(done); }));
        } else {
            errors.push_back("animation failed: " + animated.error().message());
        }
        // Poses are synced after root motion and animation ends have reached the world, so the
        // scene reflects this step's changes.
        scene::WorldPoses poses{*m_world};
        if (auto synced = scene::sync_runtime_pose(*m_scene, poses); !synced)
            errors.push_back("animation pose sync failed: " + synced.error().message());
        if (auto stepped = scene::tick_textures(*m_scene, dt); !stepped)
            errors.push_back("texture animation failed: " + stepped.error().error.message());
        // Input is set before the tick. If setting it fails, the world is not ticked this step and
        // only the error is kept.
        if (auto set = m_world->set_player_input(input); set)
            apply("tick", m_world->tick(dt));
        else
            errors.push_back("runtime tick failed: " + set.error().message());
        // Touches use the pawn's location after the tick, so a trigger reacts to where the pawn
        // ended up this step.
        const auto& pawn = m_scene->actors.at(player);
        if (auto touches = m_world->update_player_touches(scene::world_vector(pawn.location)))
            apply("touches", world::Batch<>{std::move(*touches), {}});
        else
            errors.push_back("trigger update failed: " + touches.error().message());
        // A failed request adds an error and an empty request adds nothing, so `music` only grows
        // on steps where the world asks for a song.
        if (auto request = m_world->take_player_music(); !request)
            errors.push_back("music update failed: " + request.error().message());
        else if (*request)
            music.push_back(std::move(**request));
        // Particles run after the tick, so emitters the world changed this step are picked up now.
        particles(dt);
        // The scene sync is attempted only when the world's attachments were read, so each step
        // adds at most one weapon error.
        if (auto weapons = m_world->weapon_attachments(); !weapons)
            errors.push_back("weapon attachment failed: " + weapons.error().message());
        else if (auto synced = m_scene->sync_weapon_attachments(std::move(*weapons)); !synced)
            errors.push_back("weapon attachment failed: " + synced.error().message());
        // The view comes last so the camera matches the step's final pose. If it fails, `camera`
        // keeps its previous value and the billboards face that.
        view();
        if (camera) m_scene->update_sprite_billboards(camera->rotation);
    }

    // The same input is used for every step; a count of zero or less runs nothing.
    void steps(int count, float dt, const world::PlayerInputFrame& input = {}) {
        for (int i = 0; i < count; ++i) step(dt, input);
    }

    // Linear search that returns the first actor with the name; throws when none has it.
    [[nodiscard]] std::size_t actor(std::string_view name) const {
        for (std::size_t i = 0; i < m_scene->actors.size(); ++i)
            if (m_scene->actors[i].name == name) return i;
        throw std::runtime_error{"no actor " + std::string{name}};
    }
    [[nodiscard]] glm::vec3 location(std::string_view name) const {
        return m_scene->actors.at(actor(name)).location;
    }
    [[nodiscard]] glm::vec3 player_location() const { return m_scene->actors.at(player).location; }

    // Applies a batch as the shell's apply_actions does.
    void apply_actions(world::ActorActions actions) {
        // Empty batches are skipped. Otherwise the number of script failures met while applying
        // adds to `deferred`, or one error line is kept if the whole apply failed.
        if (actions.empty()) return;
        auto applied =
            scene::apply_runtime_actions_with(*m_scene, *m_world, std::move(actions), m_host);
        if (!applied)
            errors.push_back("runtime action failed: " + applied.error().message());
        else
            deferred += applied->deferred;
    }

    // Mutable access for tests that place actors or read world state directly.
    [[nodiscard]] world::ScriptRuntime& world() { return *m_world; }
    [[nodiscard]] scene::LoadedScene& scene() { return *m_scene; }

    // The camera the last player view gave.
    struct Camera {
        // Index into the scene's actors, taken from the view's `view_actor`.
        std::size_t actor = 0;  // the actor viewed
        glm::vec3 location;
        map::Rotator rotation;
        float fov = 0;
    };

    // Index of the player pawn in `scene().actors`, set once in the constructor.
    std::size_t player = 0;
    std::optional<Camera> camera;
    std::vector<std::string> errors;  // the shell's last-error texts, oldest first
    std::size_t deferred = 0;         // script failures met while applying batches
    // Every action the scene passed to the host, in the order it passed them.
    std::vector<world::ActorAction> host_actions;
    // One entry per step in which the world returned a music request.
    std::vector<world::PlayerMusic> music;

private:
    // Callable that the scene calls with actions meant for the host. It records each one and
    // reports success every time.
    struct Host {
        Session* session;
        std::expected<void, std::string> operator()(world::ActorAction action) {
            session->host_actions.push_back(std::move(action));
            return {};
        }
    };

    // Actions are applied before the batch's result is checked, so actions returned by a failed
    // call still take effect.
    void apply(std::string_view what, world::Batch<> batch) {
        apply_actions(std::move(batch.actions));
        if (!batch.result)
            errors.push_back(std::string{what} + " failed: " + batch.result.error().message());
    }

    // Emitters flow from the world into the scene, and particle counts flow back. The scene's
    // particles are ticked only when the sync returns false. Count updates stop at the first
    // failure, so one pass adds at most one count error.
    void particles(float dt) {
        auto emitters = m_world->particle_emitters();
        if (!emitters) {
            errors.push_back("particle update failed: " + emitters.error().message());
            return;
        }
        auto synced = m_scene->sync_particle_emitters(scene::scene_particle_emitters(*emitters));
        if (!synced) {
            errors.push_back("particle update failed: " + synced.error().message());
            return;
        }
        if (!*synced) m_scene->tick_particles(dt);
        for (const auto& [actor, count] : m_scene->particle_counts())
            if (auto set = m_world->set_particle_counts(actor, count); !set) {
                errors.push_back("particle count update failed: " + set.error().message());
                break;
            }
    }

    // The pawn's scene rotation is copied field by field into the runtime rotator the world takes.
    // The view's actions are applied, and `camera` is replaced only when the view succeeds.
    void view() {
        const auto& pawn = m_scene->actors.at(player);
        const runtime::Rotator rotation{pawn.rotation.pitch, pawn.rotation.yaw, pawn.rotation.roll};
        auto seen = m_world->player_view(scene::world_vector(pawn.location), rotation);
        if (!seen) {
            errors.push_back("player camera failed: " + seen.error().message());
            return;
        }
        apply_actions(std::move(seen->actions));
        camera = Camera{seen->view_actor,
                        {seen->location.x, seen->location.y, seen->location.z},
                        {seen->rotation.pitch, seen->rotation.yaw, seen->rotation.roll},
                        seen->fov_angle};
    }

    // Held in optionals because both are filled inside the constructor, after calls that can fail.
    std::optional<scene::LoadedScene> m_scene;
    std::optional<world::ScriptRuntime> m_world;
    Host m_host{this};
};

}  // namespace quorvel::sample_game::testing
