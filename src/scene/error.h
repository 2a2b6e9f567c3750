#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/error.h"
#include "map/error.h"
#include "mesh/error.h"
#include "package/resolve_error.h"
#include "physics/error.h"
#include "runtime/world/error.h"
#include "script/error.h"

namespace quorvel::scene {

// A file-system call on a scene path failed.
struct Io {
    std::filesystem::path path;
    std::error_code source;
    QUORVEL_FIELDS(path, source)
};
// Failures of the layers below, kept whole: their own messages pass through unchanged.
struct Resolve {
    package::ResolveError source;
    QUORVEL_FIELDS(source)
};
struct Decode {
    map::Error source;
    QUORVEL_FIELDS(source)
};
struct Collision {
    physics::Error source;
    QUORVEL_FIELDS(source)
};
struct Script {
    script::Error source;
    QUORVEL_FIELDS(source)
};
// The map file has no grandparent folder to take as the game root.
struct MapOutsideGame {};
// No export of class "Level".
struct MissingLevel {};
// The level's model reference does not name an export of the map package.
struct LevelModelNotLocal {};
struct MissingLevelInfoExport {};
struct MissingLevelInfoClass {};
struct MissingZoneActorExport {};
struct MissingZoneActorClass {};
struct NonFinitePanSpeed {};
// A warp zone actor without its coordinate frame.
struct MissingWarpCoords {};
// The world names an actor index the scene does not have.
struct MissingSceneActor {};
// An actor's vertex or index range does not lie inside the scene mesh.
struct RenderRangeOutsideMesh {};

// Faults of the runtime operations on a loaded scene (spawning, display setters, animation
// playback and stepping) that carry no value of their own. The list gives each its fixed text.
#define QUORVEL_SCENE_RUNTIME_FAULTS(X)                                                        \
    X(SpawnLocationNotFinite, "spawned actor location is not finite")                          \
    X(ParticleRangeOutsideMesh, "particle render range is outside the scene mesh")             \
    X(HiddenVertexCountChanged, "hidden actor changed vertex count")                           \
    X(LocationNotFinite, "actor location is not finite")                                       \
    X(PrePivotNotFinite, "actor pre-pivot is not finite")                                      \
    X(CollapsedWithoutSavedPositions, "collapsed actor has no saved render positions")         \
    X(MissingWarpZoneActor, "runtime refers to a missing warp-zone actor")                     \
    X(WarpDestinationNotActor, "warp destination is not a scene actor")                        \
    X(WarpDestinationWithoutCoordinates, "warp destination has no authored coordinates")       \
    X(AnimationRateNotFinite, "animation rate is not finite")                                  \
    X(AnimationTweenNotFinite, "animation tween time is not finite")                           \
    X(AnimationPhaseNotFinite, "animation phase is not finite")                                \
    X(AnimationFrameInvalid, "animation frame is invalid")                                     \
    X(AnimationMissingActor, "animation refers to a missing scene actor")                      \
    X(AnimatedActorWithoutState, "animated scene actor has no animation state")                \
    X(AnimationNormalCountDiffers, "animation position and normal counts differ")              \
    X(AnimationVertexCountChanged, "animation changed actor vertex count")                     \
    X(AnimationMissingVertex, "animation refers to a missing mesh vertex")                     \
    X(AnimationMissingNormal, "animation refers to a missing mesh normal")                     \
    X(CollapsedAnimatedWithoutSavedPositions,                                                  \
      "collapsed animated actor has no saved render positions")                                \
    X(AnimatedVertexMissingMaterial, "animated actor vertex refers to a missing material")      \
    X(OpacityNotFinite, "actor opacity is not finite")                                         \
    X(ScaleGlowNotFinite, "actor scale glow is not finite")                                    \
    X(DrawScaleNotFinite, "actor draw scale is not finite")                                    \
    X(DrawScaleTransformNotInvertible, "actor draw scale has a non-invertible mesh transform") \
    X(VertexMissingMaterial, "actor vertex refers to a missing material")                      \
    X(HiddenPositionCountDiffers, "hidden actor position count differs from its render range") \
    X(RelitImageMissingLightmap, "relit image refers to a missing scene lightmap")             \
    X(CollapsedWeaponWithoutSavedPositions,                                                    \
      "collapsed attached weapon has no saved render positions")

enum class RuntimeFault {
#define QUORVEL_X(name, text) name,
    QUORVEL_SCENE_RUNTIME_FAULTS(QUORVEL_X)
#undef QUORVEL_X
};
[[nodiscard]] std::string_view debug_text(RuntimeFault fault);  // the variant name
struct BadRuntimeRequest {
    RuntimeFault fault;
    QUORVEL_FIELDS(fault)
};
// A spawn named a slot that holds a map actor or an actor spawned before.
struct ActorIndexTaken {
    std::size_t index;
    QUORVEL_FIELDS(index)
};
// Decoding or sampling an actor's mesh failed; the decoder's message passes through.
struct MeshFailure {
    mesh::Error source;
    QUORVEL_FIELDS(source)
};
// An actor's skeletal animation could not be found or decoded; `reason` says why.
struct AnimationUnavailable {
    std::string reason;
    QUORVEL_FIELDS(reason)
};
// The world refused what the scene handed it (a weapon pose); `reason` is the world's message.
struct WorldRefused {
    std::string reason;
    QUORVEL_FIELDS(reason)
};
// A world operation the runtime bridge called failed; the world's message passes through.
struct World {
    world::DispatchError source;
    QUORVEL_FIELDS(source)
};
// The host refused a sound, travel or menu action of a batch; `reason` is the host's message.
struct HostFailed {
    std::string reason;
    QUORVEL_FIELDS(reason)
};
// An object id of the world names an export its package does not have.
struct RuntimeObjectOutside {
    std::size_t export_index;
    std::string package;
    QUORVEL_FIELDS(export_index, package)
};
// A batch kept producing actions past the cap: the last event dispatched names the culprit.
struct ActionLimit {
    std::size_t limit;
    std::size_t actor;
    std::string event;
    QUORVEL_FIELDS(limit, actor, event)
};

// The scene library's error: one alternative per failure; the load adds one context line per
// step ("failed to decode the level: ...").
class Error
    : public base::ErrorBase<
          Error, std::variant<Io, Resolve, Decode, Collision, Script, MapOutsideGame,
                              MissingLevel, LevelModelNotLocal, MissingLevelInfoExport,
                              MissingLevelInfoClass, MissingZoneActorExport,
                              MissingZoneActorClass, NonFinitePanSpeed, MissingWarpCoords,
                              MissingSceneActor, RenderRangeOutsideMesh, BadRuntimeRequest,
                              ActorIndexTaken, MeshFailure, AnimationUnavailable, WorldRefused,
                              World, HostFailed, RuntimeObjectOutside, ActionLimit>> {
public:
    using ErrorBase::ErrorBase;
};

[[nodiscard]] inline Error runtime_fault(RuntimeFault fault) {
    return Error{BadRuntimeRequest{fault}};
}

}  // namespace quorvel::scene

QUORVEL_DECLARE_ERROR(quorvel::scene::Error);
