#pragma once

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers the movement and collision natives: Move, MoveSmooth, SetLocation, SetRotation,
// SetBase, the sight queries (CanSee, LineOfSightTo, PlayerCanSeeMe), GetWorldCollisionBox,
// SetCollision, SetCollisionSize, SetPhysics, AutonomousPhysics and CreateAnimChannel. Each
// checks its arguments and hands the work to the world's movement operations.
void install_movement_natives(NativeTable& natives);

}  // namespace quorvel::world
