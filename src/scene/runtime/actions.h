#pragma once

#include <concepts>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "runtime/world/action.h"
#include "runtime/world/script_runtime.h"
#include "scene/error.h"
#include "scene/loader/loaded_scene.h"
#include "scene/runtime/pose.h"

namespace quorvel::scene {

// What applying one batch did: animation requests the scene started or restored, script
// diagnostics met (repeats counted), and whether anything the renderer draws changed.
struct AppliedRuntimeActions {
    std::size_t animations = 0;
    std::size_t deferred = 0;
    bool scene_changed = false;

    friend bool operator==(const AppliedRuntimeActions&, const AppliedRuntimeActions&) = default;
};

// Where the sound, travel and menu actions of a batch go (PlaySound to UpdateUrl). The host
// owns what it receives; its error text ends the batch.
class ActionHost {
public:
    virtual ~ActionHost() = default;
    [[nodiscard]] virtual std::expected<void, std::string> host_action(world::ActorAction action) = 0;
};

// A scene vector as the world's, and a mesh's sequence list as the world's table takes it.
[[nodiscard]] runtime::Vector world_vector(const glm::vec3& v);
[[nodiscard]] std::vector<world::NamedAnimationSequence> world_animation_sequences(
    std::vector<mesh::MeshAnimationSequence> sequences);

// Whether the action belongs to the host rather than the scene.
[[nodiscard]] bool is_host_action(const world::ActorAction& action);

// The game shell's hosts differ only in which host actions they act on: every one while a
// frame runs, the three sound actions during start-up, none for a saved game's start-up.
enum class HostKind { PerFrame, SoundOnly, Silent };

// Whether a host of `kind` acts on the host action (it drops the others).
[[nodiscard]] bool host_kind_takes(HostKind kind, const world::ActorAction& action);

// A host of `kind` over `inner`: passes what that kind takes, drops the rest unseen.
class HostOfKind final : public ActionHost {
public:
    HostOfKind(HostKind kind, ActionHost& inner) : m_kind{kind}, m_inner{&inner} {}
    [[nodiscard]] std::expected<void, std::string> host_action(world::ActorAction action) override {
        if (!host_kind_takes(m_kind, action)) return {};
        return m_inner->host_action(std::move(action));
    }

private:
    HostKind m_kind;
    ActionHost* m_inner;
};

// Any callable `std::expected<void, std::string>(world::ActorAction)` as a host.
template <typename F>
class CallableHost final : public ActionHost {
public:
    explicit CallableHost(F& call) : m_call{&call} {}
    [[nodiscard]] std::expected<void, std::string> host_action(world::ActorAction action) override {
        return (*m_call)(std::move(action));
    }

private:
    F* m_call;
};

// The world's side of the pose sync: bone positions and weapon poses written into the world.
class WorldPoses final : public PoseReceiver {
public:
    explicit WorldPoses(world::ScriptRuntime& world) : m_world{&world} {}
    void set_actor_bone_positions(std::size_t actor, std::vector<glm::vec3> positions) override;
    [[nodiscard]] std::expected<void, Error> set_actor_weapon_pose(const WeaponPose& pose) override;

private:
    world::ScriptRuntime* m_world;
};

// Actions a batch may produce in one application (events queueing events, animation ends):
// past this, an event that keeps re-queueing itself would hold the main thread for good.
inline constexpr std::size_t max_produced_actions = 65536;

// Applies one batch in order: each action's handle first gets a scene slot (placeholders fill
// gaps), then the action goes to the scene, the world or the host. Events the world raises
// on the way queue their actions behind the batch. When placement, meshes or animation were
// touched, poses go back to the world once at the end. The first error ends the batch; what
// was applied stays. Errors: the scene operations', World (the world's operations),
// HostFailed, ActionLimit (past max_produced_actions, naming the last event raised).
[[nodiscard]] std::expected<AppliedRuntimeActions, Error> apply_runtime_actions(
    LoadedScene& scene, world::ScriptRuntime& world, world::ActorActions batch,
    ActionHost& host);

// The same for a host of any type: an ActionHost or a callable.
template <typename Host>
[[nodiscard]] std::expected<AppliedRuntimeActions, Error> apply_runtime_actions_with(
    LoadedScene& scene, world::ScriptRuntime& world, world::ActorActions batch, Host& host) {
    if constexpr (std::derived_from<Host, ActionHost>) {
        return apply_runtime_actions(scene, world, std::move(batch), host);
    } else {
        CallableHost<Host> wrapped{host};
        return apply_runtime_actions(scene, world, std::move(batch), wrapped);
    }
}

}  // namespace quorvel::scene
