/*
 * Produces the message text for every alternative of the scene error. Runtime faults take their
 * variant name and fixed text from the QUORVEL_SCENE_RUNTIME_FAULTS list, expanded here into one
 * switch, so a fault added to that list gets both without further edits. Wrapped lower-layer
 * errors hand back their own message unchanged, and the remaining alternatives are fixed strings
 * or are formatted from their fields. The last line expands the error library's definition macro
 * for Error.
 */
#include "scene/error.h"

#include "base/error_define.h"
#include "package/resolve_error.h"

#include <fmt/format.h>

#include <string_view>

namespace quorvel::scene {

namespace {

// The variant name and the fixed text of a runtime fault.
struct FaultInfo {
    std::string_view name, text;
};

// Each list entry becomes a case that returns its stringized enumerator and its text. A value that
// matches no enumerator, such as one cast from an out-of-range integer, leaves the switch and
// reaches the fallback below.
FaultInfo info(RuntimeFault fault) {
    switch (fault) {
#define QUORVEL_X(name, text) \
    case RuntimeFault::name:  \
        return {#name, text};
        QUORVEL_SCENE_RUNTIME_FAULTS(QUORVEL_X)
#undef QUORVEL_X
    }
    // Only reached for a value outside the list; it keeps debug_text and failure_text from
    // returning nothing.
    return {"?", "unknown runtime fault"};
}

}  // namespace

// Gives the enumerator's name, not the message: RuntimeFault::OpacityNotFinite yields
// "OpacityNotFinite".
std::string_view debug_text(RuntimeFault fault) { return info(fault).name; }

std::string failure_text(const Io& e) {
    // The path is the caller's context line; the text is the system's reason alone.
    return e.source.message();
}

// These wrappers add no words of their own, so the lower layer's message is the whole text.
std::string failure_text(const Resolve& e) { return e.source.message(); }
std::string failure_text(const Decode& e) { return e.source.message(); }
std::string failure_text(const Collision& e) { return e.source.message(); }
std::string failure_text(const Script& e) { return e.source.message(); }

std::string failure_text(const MapOutsideGame&) { return "map path must be inside the game's Maps directory"; }
std::string failure_text(const MissingLevel&) { return "failed to find the level"; }
std::string failure_text(const LevelModelNotLocal&) { return "level world model is not a local export"; }
std::string failure_text(const MissingLevelInfoExport&) { return "LevelInfo actor export is missing"; }
std::string failure_text(const MissingLevelInfoClass&) { return "LevelInfo actor class is missing"; }
std::string failure_text(const MissingZoneActorExport&) { return "zone actor export is missing"; }
std::string failure_text(const MissingZoneActorClass&) { return "zone actor class is missing"; }
std::string failure_text(const NonFinitePanSpeed&) { return "zone texture pan speed is not finite"; }
std::string failure_text(const MissingWarpCoords&) { return "warp zone has no authored WarpCoords"; }
std::string failure_text(const MissingSceneActor&) { return "runtime refers to a missing scene actor"; }
std::string failure_text(const RenderRangeOutsideMesh&) { return "actor render range is outside the scene mesh"; }
// The user-facing text comes from the same list as the name, e.g. "actor opacity is not finite".
std::string failure_text(const BadRuntimeRequest& e) { return std::string{info(e.fault).text}; }
std::string failure_text(const ActorIndexTaken& e) {
    return fmt::format("runtime actor index {} already exists in the scene", e.index);
}
std::string failure_text(const MeshFailure& e) { return e.source.message(); }
std::string failure_text(const AnimationUnavailable& e) { return e.reason; }
std::string failure_text(const WorldRefused& e) { return e.reason; }
std::string failure_text(const World& e) { return e.source.message(); }
std::string failure_text(const HostFailed& e) { return e.reason; }
std::string failure_text(const RuntimeObjectOutside& e) {
    return fmt::format("runtime object export {} is outside package {}", e.export_index,
                       e.package);
}
// With limit 1000, event "Tick" and actor 3, the text reads "runtime batch stopped after 1000
// actions: event Tick of actor 3 keeps queueing more".
std::string failure_text(const ActionLimit& e) {
    return fmt::format("runtime batch stopped after {} actions: event {} of actor {} keeps "
                       "queueing more",
                       e.limit, e.event, e.actor);
}

}  // namespace quorvel::scene

QUORVEL_DEFINE_ERROR(quorvel::scene::Error);
