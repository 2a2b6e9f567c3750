#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec3.hpp>

#include "scene/error.h"
#include "scene/loader/loaded_scene.h"

namespace quorvel::scene {

// What the pose sync hands the world: bone positions by actor and weapon poses. The world's
// bridge implements it over its script world; tests over plain maps.
class PoseReceiver {
public:
    virtual ~PoseReceiver() = default;
    // Replaces the actor's bone positions (scene space, bone order).
    virtual void set_actor_bone_positions(std::size_t actor, std::vector<glm::vec3> positions) = 0;
    // Stores the pose the actor's weapon reports to scripts. Errors: WorldRefused.
    [[nodiscard]] virtual std::expected<void, Error> set_actor_weapon_pose(
        const WeaponPose& pose) = 0;
};

// The rotator of an attachment frame (columns forward, second and third axis): none when an
// axis is zero or not finite once normalised.
[[nodiscard]] std::optional<map::Rotator> attachment_rotation(const glm::mat4& frame);

// Hands the world the bone positions of every animated mesh (a later mesh of one actor
// replacing an earlier one), then every weapon pose. Errors: runtime_weapon_poses' errors and
// the first refused pose; bone positions handed over before stay with the world.
[[nodiscard]] std::expected<void, Error> sync_runtime_pose(const LoadedScene& scene,
                                                           PoseReceiver& world);

// Records a request the scene could not carry out on an actor: logged once as a warning and
// appended to `diagnostics`, unless the same text is already there.
void record_animation_diagnostic(std::size_t actor, std::string_view actor_name,
                                 std::vector<std::string>& diagnostics, std::string message);

}  // namespace quorvel::scene
