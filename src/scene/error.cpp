#include "scene/error.h"

#include <string_view>

#include <fmt/format.h>

#include "package/resolve_error.h"

namespace quorvel::scene {

using base::DebugStruct;

namespace {

// The variant name and the fixed text of a runtime fault.
struct FaultInfo {
    std::string_view name, text;
};

FaultInfo info(RuntimeFault fault) {
    switch (fault) {
#define QUORVEL_X(name, text) \
    case RuntimeFault::name:  \
        return {#name, text};
        QUORVEL_SCENE_RUNTIME_FAULTS(QUORVEL_X)
#undef QUORVEL_X
    }
    return {"?", "unknown runtime fault"};
}

}  // namespace

std::string failure_text(const Io& e) {
    // The path is the caller's context line; the text is the system's reason alone.
    return e.source.message();
}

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
std::string failure_text(const ActionLimit& e) {
    return fmt::format("runtime batch stopped after {} actions: event {} of actor {} keeps "
                       "queueing more",
                       e.limit, e.event, e.actor);
}

std::string failure_debug(const Io& e) {
    return DebugStruct{"Io"}
        .field("path", package::resolve::display(e.path))
        .field("source", e.source.message())
        .finish();
}
std::string failure_debug(const Resolve& e) {
    return DebugStruct{"Resolve"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const Decode& e) {
    return DebugStruct{"Decode"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const Collision& e) {
    return DebugStruct{"Collision"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const Script& e) {
    return DebugStruct{"Script"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const MapOutsideGame&) { return "MapOutsideGame"; }
std::string failure_debug(const MissingLevel&) { return "MissingLevel"; }
std::string failure_debug(const LevelModelNotLocal&) { return "LevelModelNotLocal"; }
std::string failure_debug(const MissingLevelInfoExport&) { return "MissingLevelInfoExport"; }
std::string failure_debug(const MissingLevelInfoClass&) { return "MissingLevelInfoClass"; }
std::string failure_debug(const MissingZoneActorExport&) { return "MissingZoneActorExport"; }
std::string failure_debug(const MissingZoneActorClass&) { return "MissingZoneActorClass"; }
std::string failure_debug(const NonFinitePanSpeed&) { return "NonFinitePanSpeed"; }
std::string failure_debug(const MissingWarpCoords&) { return "MissingWarpCoords"; }
std::string failure_debug(const MissingSceneActor&) { return "MissingSceneActor"; }
std::string failure_debug(const RenderRangeOutsideMesh&) { return "RenderRangeOutsideMesh"; }
std::string failure_debug(const BadRuntimeRequest& e) {
    return DebugStruct{"BadRuntimeRequest"}.field("fault", info(e.fault).name).finish();
}
std::string failure_debug(const ActorIndexTaken& e) {
    return DebugStruct{"ActorIndexTaken"}.field("index", e.index).finish();
}
std::string failure_debug(const MeshFailure& e) {
    return DebugStruct{"MeshFailure"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const AnimationUnavailable& e) {
    return DebugStruct{"AnimationUnavailable"}.field("reason", e.reason).finish();
}
std::string failure_debug(const WorldRefused& e) {
    return DebugStruct{"WorldRefused"}.field("reason", e.reason).finish();
}

std::string failure_debug(const World& e) {
    return DebugStruct{"World"}.field("source", e.source.debug()).finish();
}
std::string failure_debug(const HostFailed& e) {
    return DebugStruct{"HostFailed"}.field("reason", e.reason).finish();
}
std::string failure_debug(const RuntimeObjectOutside& e) {
    return DebugStruct{"RuntimeObjectOutside"}
        .field("export_index", e.export_index)
        .field("package", e.package)
        .finish();
}
std::string failure_debug(const ActionLimit& e) {
    return DebugStruct{"ActionLimit"}
        .field("limit", e.limit)
        .field("actor", e.actor)
        .field("event", e.event)
        .finish();
}

std::optional<std::string> error_source(const Io& e) { return e.source.message(); }
std::optional<std::string> error_source(const Resolve& e) { return e.source.source(); }
std::optional<std::string> error_source(const Decode& e) { return e.source.source(); }
std::optional<std::string> error_source(const Collision& e) { return e.source.source(); }
std::optional<std::string> error_source(const Script& e) { return e.source.source(); }
std::optional<std::string> error_source(const MeshFailure& e) { return e.source.source(); }
std::optional<std::string> error_source(const World& e) { return e.source.source(); }

}  // namespace quorvel::scene
