#pragma once

#include <expected>
#include <string>

#include "runtime/world/script_runtime.h"

// The physics modes the physics step runs one slice of `dt` seconds at a time, beyond walking
// and falling; each works on the active actor's map and returns its failure as text.
namespace quorvel::world::detail {

using ModeResult = std::expected<void, std::string>;

ModeResult swimming_step(ScriptRuntime& world, ActorIndex actor,
                         const ResolvedObject& class_object, PropertyMap& properties,
                         ActorActions& actions, float dt);
ModeResult flying_step(ScriptRuntime& world, ActorIndex actor, const ResolvedObject& class_object,
                       PropertyMap& properties, ActorActions& actions, float dt);
ModeResult projectile_step(ScriptRuntime& world, ActorIndex actor,
                           const ResolvedObject& class_object, PropertyMap& properties,
                           ActorActions& actions, float dt);
ModeResult rolling_step(ScriptRuntime& world, ActorIndex actor,
                        const ResolvedObject& class_object, PropertyMap& properties,
                        ActorActions& actions, float dt);
ModeResult interpolating_step(ScriptRuntime& world, ActorIndex actor,
                              const ResolvedObject& class_object, PropertyMap& properties,
                              ActorActions& actions, float dt);
ModeResult moving_brush_step(ScriptRuntime& world, ActorIndex actor,
                             const ResolvedObject& class_object, PropertyMap& properties,
                             ActorActions& actions, float dt);
ModeResult trailer_step(ScriptRuntime& world, ActorIndex actor,
                        const ResolvedObject& class_object, PropertyMap& properties,
                        ActorActions& actions, float dt);

// The whole physics step of an InterpolationManager: its owner travels the Bézier segment
// from Dest's Prev to Dest in slices of `slice` seconds, pausing between segments.
ModeResult interpolation_manager_step(ScriptRuntime& world, ActorIndex manager,
                                      const ResolvedObject& class_object,
                                      PropertyMap& properties, ActorActions& actions,
                                      float delta, float slice);

// The registered actor an object reference names; none for none or an unregistered object.
[[nodiscard]] std::optional<ActorIndex> registered_actor(const ScriptRuntime& world,
                                                         const std::optional<ObjectId>& id);

// Yaw and (unless `level`) pitch of a direction in rotator units, truncated and saturated.
[[nodiscard]] runtime::Rotator facing(runtime::Vector direction, bool level);

}  // namespace quorvel::world::detail
