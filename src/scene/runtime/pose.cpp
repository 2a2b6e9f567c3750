/*
 * Derives the pose data the script world reads back from the scene: bone positions per actor and,
 * for each mesh with an attachment frame, a weapon position and rotator. sync_runtime_pose pushes
 * bone positions for every animated mesh first, then the weapon poses that
 * LoadedScene::runtime_weapon_poses builds through attachment_rotation, and stops at the first
 * failure. record_animation_diagnostic keeps a list of distinct messages, logging each new one
 * once.
 */
#include "scene/runtime/pose.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include <spdlog/logger.h>

#include "base/checked.h"
#include "base/log.h"
#include "mesh/geometry.h"
#include "scene/detail/log.h"
#include "scene/detail/transform.h"

namespace quorvel::scene {

namespace {

// Radians in rotator units (65,536 per turn), truncated; NaN gives 0, the ends saturate.
std::int32_t rotator_units(float radians) {
    // 65,536 / 2π ≈ 10430.378, so π/2 radians becomes 16384 units and π becomes 32768.
    return base::saturating_cast<std::int32_t>(radians * 10430.378f);
}

bool usable_axis(const glm::vec3& axis) {
    return detail::all_finite(axis) && axis != glm::vec3{0.0f};
}

}  // namespace

std::optional<map::Rotator> attachment_rotation(const glm::mat4& frame) {
    // Each column is normalised so that the angles below depend only on direction, not on any
    // scale baked into the frame.
    const glm::vec3 forward = mesh::normalize_or_zero(glm::vec3{frame[0]});
    const glm::vec3 second = mesh::normalize_or_zero(glm::vec3{frame[1]});
    const glm::vec3 third = mesh::normalize_or_zero(glm::vec3{frame[2]});
    // A degenerate frame has no rotation to hand over; a zero one would be a lie.
    if (!usable_axis(forward) || !usable_axis(second) || !usable_axis(third)) return std::nullopt;
    // Pitch is forward's elevation above the xy plane and yaw its heading within it; roll comes
    // from how the second and third axes tip out of z. An identity frame gives forward (1,0,0) and
    // a rotator of 0,0,0; a forward of (0,1,0) gives yaw π/2, which is 16384 units.
    const float pitch = std::atan2(forward.z, std::hypot(forward.x, forward.y));
    const float yaw = std::atan2(forward.y, forward.x);
    const float roll = std::atan2(-second.z, third.z);
    return map::Rotator{rotator_units(pitch), rotator_units(yaw), rotator_units(roll)};
}

std::expected<std::vector<WeaponPose>, Error> LoadedScene::runtime_weapon_poses() const {
    std::vector<WeaponPose> out;
    for (const AnimatedActorMesh& mesh : animated_meshes) {
        // attachment() yields an error, no frame, or a frame; only an error ends the whole call,
        // while no frame or an unusable rotation just skips that mesh.
        auto frame = mesh.attachment();
        if (!frame) return std::unexpected(std::move(frame.error()));
        if (!*frame) continue;
        const auto rotation = attachment_rotation(**frame);
        if (!rotation) continue;
        // Column 3 of the frame is its translation, taken as the weapon's position.
        out.push_back(WeaponPose{mesh.actor_index, glm::vec3{(**frame)[3]}, *rotation});
    }
    return out;
}

std::vector<std::string> LoadedScene::actor_bone_names(std::size_t actor) const {
    const AnimatedActorMesh* mesh = animated_mesh_of(actor);
    // An actor without an animated mesh gets an empty name list rather than an error.
    return mesh ? mesh->mesh->bone_names() : std::vector<std::string>{};
}

std::expected<void, Error> sync_runtime_pose(const LoadedScene& scene, PoseReceiver& world) {
    for (const AnimatedActorMesh& mesh : scene.animated_meshes)
        world.set_actor_bone_positions(mesh.actor_index, mesh.bone_positions);
    auto poses = scene.runtime_weapon_poses();
    if (!poses) return std::unexpected(std::move(poses.error()));
    for (const WeaponPose& pose : *poses)
        if (auto stored = world.set_actor_weapon_pose(pose); !stored) return stored;
    return {};
}

void record_animation_diagnostic(std::size_t actor, std::string_view actor_name,
                                 std::vector<std::string>& diagnostics, std::string message) {
    // Matching is by exact text, so two messages that differ in any character are both kept and
    // both logged.
    if (std::find(diagnostics.begin(), diagnostics.end(), message) != diagnostics.end()) return;
    detail::runtime_log().warn("animation capability diagnostic actor={} actor_name={:?} diagnostic={:?}",
                       actor, actor_name, message);
    diagnostics.push_back(std::move(message));
}

}  // namespace quorvel::scene
