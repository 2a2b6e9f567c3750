/*
 * Applies one batch of world-produced actor actions to the loaded scene. Application treats the
 * batch as a queue, routing each action by its variant type: host-bound variants such as sounds or
 * travel go to the ActionHost, the rest call scene setters whose change flags merge into the
 * result. Finishing an animation or queueing an event runs world script, whose new actions are
 * appended to the same queue under a shared cap. Pose-affecting actions only raise a flag; the
 * pose is synced to the world once, after the queue drains, and apply_runtime_actions then has the
 * scene count missing-package uses.
 */
#include "scene/runtime/actions.h"

#include <algorithm>
#include <string_view>
#include <type_traits>

#include <fmt/format.h>

#include "base/try.h"
#include "scene/detail/log.h"

namespace quorvel::scene {

namespace {

using world::ActorAction;

// Actors of this draw type get no unprojected-property diagnostic.
constexpr std::uint8_t draw_type_none_of_ours = 8;  // the played game's own, never projected

// Fold over ||: true when V is the same type as any listed type.
template <typename V, typename... Vs>
constexpr bool is_one_of = (std::is_same_v<V, Vs> || ...);

// These variants bypass the scene and go to the ActionHost; the constrained apply template and
// is_host_action both rely on this list.
template <typename V>
constexpr bool is_host_variant =
    is_one_of<V, ActorAction::PlaySound, ActorAction::ModifySound, ActorAction::StopSound,
              ActorAction::ClientTravel, ActorAction::StartStorybookInterlude,
              ActorAction::UnlockBrellball, ActorAction::FinishBrellballMatch,
              ActorAction::UpdateUrl>;

// The subset of host variants that a SoundOnly host accepts.
template <typename V>
constexpr bool is_sound_variant =
    is_one_of<V, ActorAction::PlaySound, ActorAction::ModifySound, ActorAction::StopSound>;

glm::vec3 vec3(const runtime::Vector& v) { return {v.x, v.y, v.z}; }

// Wraps a world DispatchError as Error{World{...}}; for void results success becomes an empty
// expected.
template <typename T>
std::expected<T, Error> from_world(std::expected<T, world::DispatchError> result) {
    if (!result) return std::unexpected(Error{World{std::move(result.error())}});
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

// One batch's application: its queue, what it found so far and the pose flag.
class Application {
public:
    Application(LoadedScene& scene, world::ScriptRuntime& world, ActionHost& host,
                world::ActorActions batch)
        : m_scene{scene}, m_world{world}, m_host{host}, m_queue{std::move(batch)} {}

    // The first failing step returns its error at once, leaving earlier actions applied and
    // skipping the pose sync.
    std::expected<AppliedRuntimeActions, Error> run() {
        // The batch itself is the queue: read from the front, produced actions appended.
        while (m_next < m_queue.size()) {
            // Moving the action into a local matters: apply may push_back into m_queue, which can
            // reallocate and would leave a reference into the queue dangling.
            ActorAction action = std::move(m_queue[m_next++]);
            const std::size_t actor = action.actor();
            // An actor index past the known actors goes to ensure_runtime_actor before any
            // overload reads m_scene.actors[actor].
            if (actor >= m_scene.actors.size()) m_scene.ensure_runtime_actor(actor);
            QUORVEL_TRY(std::visit(
                [&](auto& variant) { return apply(actor, std::move(variant)); }, action.kind));
        }
        // One sync per batch, and only when at least one action touched a pose.
        if (m_pose) {
            WorldPoses poses{m_world};
            QUORVEL_TRY(sync_runtime_pose(m_scene, poses));
        }
        return m_out;
    }

private:
    using Step = std::expected<void, Error>;

    // An operation's "changed" flag joins the batch's.
    Step changed(std::expected<bool, Error> result) {
        if (!result) return std::unexpected(std::move(result.error()));
        m_out.scene_changed = *result || m_out.scene_changed;
        return {};
    }

    // A started animation counts; one that did not start is reported when the mesh has the
    // sequence after all.
    Step animation(std::size_t actor, std::string_view sequence, bool restore,
                   std::expected<bool, Error> started) {
        if (!started) return std::unexpected(std::move(started.error()));
        m_pose = true;
        if (*started) {
            ++m_out.animations;
            return {};
        }
        if (!m_scene.animation_request_exposes_capability_gap(actor, sequence)) return {};
        SceneActor& record = m_scene.actors[actor];
        record_animation_diagnostic(
            actor, record.name, record.diagnostics,
            restore ? fmt::format("runtime could not restore animation {}", sequence)
                    : fmt::format("runtime could not play animation {}", sequence));
        return {};
    }

    // Bone names are sent whether or not the actor is registered; only the sequence table depends
    // on registration.
    Step resend_mesh_data(std::size_t actor) {
        // An actor the world never registered (its registration failed) has no sequence
        // table to fill: the world refuses one, which would turn a soft failure into a hard one.
        if (m_world.actor_classes.contains(actor))
            QUORVEL_TRY(from_world(m_world.set_actor_animation_sequences(
                actor, world_animation_sequences(m_scene.actor_animation_sequences(actor)))));
        m_world.set_actor_bone_names(actor, m_scene.actor_bone_names(actor));
        return {};
    }

    // Clearing first makes a mesh, physics or scale change drop the old bounds even when the actor
    // now has none or is unregistered; a spawn passes false.
    Step resend_bounds(std::size_t actor, bool clear) {
        if (clear) m_world.clear_actor_visual_bounds(actor);
        const auto& bounds = m_scene.actors[actor].visual_bounds;
        if (!bounds || !m_world.actor_classes.contains(actor)) return {};
        return from_world(
            m_world.set_actor_visual_bounds(actor, world_vector(bounds->min), world_vector(bounds->max)));
    }

    // Queues what the world produced; past the cap the batch ends, naming the event.
    Step produced(std::size_t actor, std::string_view event, world::ActorActions actions) {
        m_produced += actions.size();
        if (m_produced > max_produced_actions)
            return std::unexpected(
                Error{ActionLimit{max_produced_actions, actor, std::string{event}}});
        for (auto& action : actions) m_queue.push_back(std::move(action));
        return {};
    }

    // A diagnostic text stored once per actor; true when it was new.
    bool new_diagnostic(std::size_t actor, const std::string& text) {
        auto& list = m_scene.actors[actor].diagnostics;
        if (std::find(list.begin(), list.end(), text) != list.end()) return false;
        list.push_back(text);
        return true;
    }

    // The requires clause gives this template exactly the host variants; every other variant has
    // its own overload below.
    template <typename V>
        requires is_host_variant<V>
    Step apply(std::size_t, V&& variant) {
        auto done = m_host.host_action(ActorAction{std::move(variant)});
        if (!done) return std::unexpected(Error{HostFailed{std::move(done.error())}});
        return {};
    }

    // root_motion chooses between the root-motion player (looping false) and the plain tween
    // player.
    Step apply(std::size_t actor, ActorAction::PlayAnimation&& a) {
        return animation(actor, a.sequence, false,
                         a.root_motion ? m_scene.play_actor_animation_with_root_motion(
                                             actor, a.sequence, false, a.rate, a.tween_time)
                                       : m_scene.play_actor_animation_with_tween(
                                             actor, a.sequence, a.rate, a.tween_time));
    }
    Step apply(std::size_t actor, ActorAction::LoopAnimation&& a) {
        return animation(actor, a.sequence, false,
                         a.root_motion ? m_scene.play_actor_animation_with_root_motion(
                                             actor, a.sequence, true, a.rate, a.tween_time)
                                       : m_scene.loop_actor_animation_with_tween(
                                             actor, a.sequence, a.rate, a.tween_time));
    }
    Step apply(std::size_t actor, ActorAction::RestoreAnimation&& a) {
        return animation(actor, a.sequence, true,
                         m_scene.restore_actor_animation(actor, a.sequence, a.looping, a.rate,
                                                         a.tween_time, a.phase, a.finished,
                                                         a.root_motion));
    }
    Step apply(std::size_t actor, ActorAction::SetAnimationFrame&& a) {
        auto set = m_scene.set_actor_animation_frame(actor, a.frame);
        if (!set) return std::unexpected(std::move(set.error()));
        m_pose = true;
        return {};
    }
    // Only when the scene reports the animation stopped does the world learn of it; the callback
    // erases the actor's pending animation command, and the produced actions are queued under the
    // name AnimEnd.
    Step apply(std::size_t actor, ActorAction::FinishAnimation&&) {
        m_scene.finish_actor_animation(actor);
        if (m_scene.actor_animation_playing(actor)) return {};
        auto ended = m_world.animation_finished(
            actor, m_world.animated_actors,
            [this](std::size_t done) { m_world.animation_commands.erase(done); });
        QUORVEL_TRY(from_world(std::move(ended.result)));
        return produced(actor, "AnimEnd", std::move(ended.actions));
    }
    Step apply(std::size_t actor, ActorAction::SpawnActor&& a) {
        // An absent class package is passed as an empty view.
        QUORVEL_TRY(m_scene.spawn_actor(actor, a.actor_name,
                                        a.class_package ? std::string_view{*a.class_package}
                                                        : std::string_view{},
                                        static_cast<std::size_t>(a.class_export_index),
                                        a.class_name, vec3(a.location),
                                        map::Rotator{a.rotation.pitch, a.rotation.yaw,
                                                     a.rotation.roll}));
        const SceneActor& record = m_scene.actors[actor];
        // Each stored diagnostic of the new actor is logged; those from a missing package drop to
        // debug level.
        for (std::size_t i = 0; i < record.diagnostics.size(); ++i)
            detail::runtime_log().log(
                // What a missing package costs, its one warning says.
                record.of_missing_package(i) ? spdlog::level::debug : spdlog::level::warn,
                "spawned actor capability diagnostic actor={} actor_name={:?} class={:?} "
                "draw_type={} diagnostic={:?}",
                actor, record.name, record.class_name, record.draw_type, record.diagnostics[i]);
        m_out.scene_changed = true;
        m_pose = true;
        // A fresh spawn sends its mesh data and then its bounds without clearing any earlier ones.
        QUORVEL_TRY(resend_mesh_data(actor));
        return resend_bounds(actor, false);
    }
    // Location, rotation and pre-pivot mark the pose for sync before the setter runs.
    Step apply(std::size_t actor, ActorAction::SetLocation&& a) {
        m_pose = true;
        return changed(m_scene.set_actor_location(actor, vec3(a.location)));
    }
    Step apply(std::size_t actor, ActorAction::SetRotation&& a) {
        m_pose = true;
        return changed(m_scene.set_actor_rotation(
            actor, map::Rotator{a.rotation.pitch, a.rotation.yaw, a.rotation.roll}));
    }
    Step apply(std::size_t actor, ActorAction::SetPrePivot&& a) {
        m_pose = true;
        return changed(m_scene.set_actor_pre_pivot(actor, vec3(a.pre_pivot)));
    }
    // Hidden, draw type, style, scale glow, skin, ambient glow, brightness and opacity change
    // nothing the pose sync uses.
    Step apply(std::size_t actor, ActorAction::SetHidden&& a) {
        return changed(m_scene.set_actor_hidden(actor, a.hidden));
    }
    Step apply(std::size_t actor, ActorAction::SetDrawType&& a) {
        return changed(m_scene.set_actor_draw_type(actor, a.draw_type));
    }
    // Order: scene change, pose flag, then mesh data, then bounds with the old ones cleared.
    Step apply(std::size_t actor, ActorAction::SetMesh&& a) {
        QUORVEL_TRY(changed(m_scene.set_actor_mesh(actor, a.mesh)));
        m_pose = true;
        QUORVEL_TRY(resend_mesh_data(actor));
        return resend_bounds(actor, true);
    }
    Step apply(std::size_t actor, ActorAction::SetPhysics&& a) {
        QUORVEL_TRY(changed(m_scene.set_actor_physics(actor, a.physics)));
        m_pose = true;
        return resend_bounds(actor, true);
    }
    Step apply(std::size_t actor, ActorAction::SetDrawScale&& a) {
        QUORVEL_TRY(changed(m_scene.set_actor_draw_scale(actor, a.draw_scale)));
        m_pose = true;
        return resend_bounds(actor, true);
    }
    Step apply(std::size_t actor, ActorAction::SetStyle&& a) {
        return changed(m_scene.set_actor_style(actor, a.style));
    }
    Step apply(std::size_t actor, ActorAction::SetScaleGlow&& a) {
        return changed(m_scene.set_actor_scale_glow(actor, a.scale_glow));
    }
    Step apply(std::size_t actor, ActorAction::SetSkin&& a) {
        return changed(m_scene.set_actor_skin(actor, a.skin));
    }
    Step apply(std::size_t actor, ActorAction::SetSkelAnim&& a) {
        QUORVEL_TRY(changed(m_scene.set_actor_skeletal_animation(actor, a.skel_anim)));
        m_pose = true;
        return resend_mesh_data(actor);
    }
    Step apply(std::size_t actor, ActorAction::SetAmbientGlow&& a) {
        return changed(m_scene.set_actor_ambient_glow(actor, a.ambient_glow));
    }
    Step apply(std::size_t actor, ActorAction::SetLightBrightness&& a) {
        return changed(m_scene.set_light_brightness(actor, a.light_brightness));
    }
    Step apply(std::size_t actor, ActorAction::SetOpacity&& a) {
        return changed(m_scene.set_actor_opacity(actor, a.opacity));
    }
    Step apply(std::size_t actor, ActorAction::SetWarpDestination&& a) {
        // An absent destination passes an empty optional to set_warp_destination; a present one
        // becomes its package name and export index.
        std::optional<SceneObjectId> destination;
        if (a.destination)
            destination = SceneObjectId{std::string{a.destination->package_name()},
                                        static_cast<std::size_t>(a.destination->export_index)};
        return changed(m_scene.set_warp_destination(actor, destination));
    }
    Step apply(std::size_t actor, ActorAction::UnprojectedProperty&& a) {
        const SceneActor& record = m_scene.actors[actor];
        // The diagnostic is kept once per actor, and only a new text is logged.
        if (record.draw_type == draw_type_none_of_ours) return {};
        std::string text = fmt::format("runtime property {} is not projected into the scene",
                                       a.property);
        if (!new_diagnostic(actor, text)) return {};
        detail::runtime_log().warn("render capability diagnostic actor={} actor_name={:?} "
                                   "diagnostic={:?}",
                                   actor, record.name, text);
        return {};
    }
    Step apply(std::size_t actor, ActorAction::DestroyActor&&) {
        return changed(m_scene.destroy_actor(actor));
    }
    Step apply(std::size_t actor, ActorAction::Log&& a) {
        // An absent tag is logged as an empty string.
        detail::runtime_log().info("script log actor={} actor_name={:?} tag={:?} message={:?}",
                                   actor, m_scene.actors[actor].name, a.tag.value_or(""),
                                   a.text);
        return {};
    }
    Step apply(std::size_t actor, ActorAction::ScriptDiagnostic&& a) {
        // Every deferred call is counted, duplicates included, but its text is stored and warned
        // about only once.
        ++m_out.deferred;
        if (!new_diagnostic(actor, fmt::format("runtime deferred call: {}", a.message))) return {};
        detail::runtime_log().warn("deferred script call actor={} actor_name={:?} message={:?}",
                                   actor, m_scene.actors[actor].name, a.message);
        return {};
    }
    // An actor without a class returns without dispatching. The event runs on the actor's class,
    // and any failure is appended as a ScriptDiagnostic, so it reaches the deferred count and the
    // actor's diagnostics once it is dequeued.
    Step apply(std::size_t actor, ActorAction::QueueEvent&& a) {
        const auto& klass = m_scene.actors[actor].klass;
        if (!klass) return {};  // a placeholder has no script to run
        const world::ObjectId class_id{package::make_shared_text(klass->package),
                                       klass->export_index};
        auto raised =
            m_world.dispatch_event_with_arguments(actor, class_id, a.event, a.arguments.to_vector());
        // What ran before a failure changed the world: its actions are applied all the same.
        world::ActorActions actions = std::move(raised.actions);
        if (!raised.ok())
            actions.push_back(ActorAction::ScriptDiagnostic{
                fmt::format("{}: {}", a.event, raised.result.error().message()), actor});
        return produced(actor, a.event, std::move(actions));
    }

    LoadedScene& m_scene;
    world::ScriptRuntime& m_world;
    ActionHost& m_host;
    world::ActorActions m_queue;
    // Index of the next action to apply; entries before it were moved out.
    std::size_t m_next = 0;  // the front of the queue
    AppliedRuntimeActions m_out;
    // Total actions the world produced during this batch, compared against max_produced_actions.
    std::size_t m_produced = 0;
    // Set by any action that moved, posed or animated an actor; read once after the queue drains.
    bool m_pose = false;
};

}  // namespace

runtime::Vector world_vector(const glm::vec3& v) { return {v.x, v.y, v.z}; }

// The sequences are taken by value and their names, groups and notify functions are moved out.
// frame_count is clamped to UINT32_MAX before narrowing, so a larger count cannot wrap.
std::vector<world::NamedAnimationSequence> world_animation_sequences(
    std::vector<mesh::MeshAnimationSequence> sequences) {
    std::vector<world::NamedAnimationSequence> out;
    out.reserve(sequences.size());
    for (auto& s : sequences) {
        world::AnimationSequence sequence{.group = std::move(s.group),
                                          .rate = s.rate,
                                          .frame_count = static_cast<std::uint32_t>(std::min<std::size_t>(s.frame_count, UINT32_MAX)),
                                          .notifies = {}};
        for (auto& notify : s.notifies)
            sequence.notifies.emplace_back(notify.time, std::move(notify.function));
        out.push_back({std::move(s.name), std::move(sequence)});
    }
    return out;
}

// Agrees with the apply overload set: true exactly for the variants sent to the ActionHost.
bool is_host_action(const world::ActorAction& action) {
    return std::visit([](const auto& v) { return is_host_variant<std::decay_t<decltype(v)>>; },
                      action.kind);
}

// PerFrame takes every action, SoundOnly only the three sound variants, Silent none; a value
// outside the enum falls through to false.
bool host_kind_takes(HostKind kind, const world::ActorAction& action) {
    switch (kind) {
        case HostKind::PerFrame: return true;
        case HostKind::SoundOnly:
            return std::visit(
                [](const auto& v) { return is_sound_variant<std::decay_t<decltype(v)>>; },
                action.kind);
        case HostKind::Silent: return false;
    }
    return false;
}

void WorldPoses::set_actor_bone_positions(std::size_t actor, std::vector<glm::vec3> positions) {
    std::vector<runtime::Vector> out;
    out.reserve(positions.size());
    for (const auto& p : positions) out.push_back(world_vector(p));
    m_world->set_actor_bone_positions(actor, std::move(out));
}

// A refusal becomes Error{WorldRefused} carrying the world's message.
std::expected<void, Error> WorldPoses::set_actor_weapon_pose(const WeaponPose& pose) {
    auto stored = m_world->set_actor_weapon_pose(
        pose.actor, world_vector(pose.location),
        runtime::Rotator{pose.rotation.pitch, pose.rotation.yaw, pose.rotation.roll});
    if (!stored) return std::unexpected(Error{WorldRefused{stored.error().message()}});
    return {};
}

std::expected<AppliedRuntimeActions, Error> apply_runtime_actions(LoadedScene& scene,
                                                                  world::ScriptRuntime& world,
                                                                  world::ActorActions batch,
                                                                  ActionHost& host) {
    // An empty batch returns at once, without counting missing-package uses.
    if (batch.empty()) return AppliedRuntimeActions{};
    auto applied = Application{scene, world, host, std::move(batch)}.run();
    // Runs after the batch whether it succeeded or failed, so actions applied before an error
    // still count.
    scene.count_missing_package_uses();
    return applied;
}

}  // namespace quorvel::scene
