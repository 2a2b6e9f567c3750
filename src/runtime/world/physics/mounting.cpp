#include "runtime/world/detail/mounting.h"

namespace quorvel::world::detail {

// Mounting belongs with the flying mode, which climbs walls; until it is wired here no wall is
// mounted and walking and falling go on as at any other wall.
std::expected<bool, std::string> try_mount_after_hit(ScriptRuntime&, ActorIndex,
                                                     const ResolvedObject&, PropertyMap&,
                                                     const MovementHit&, ActorActions&) {
    return false;
}

}  // namespace quorvel::world::detail
