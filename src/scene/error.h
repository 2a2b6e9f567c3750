#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <variant>

#include "base/error.h"
#include "map/error.h"
#include "package/resolve_error.h"
#include "physics/error.h"
#include "script/error.h"

namespace quorvel::scene {

// A file-system call on a scene path failed.
struct Io {
    std::filesystem::path path;
    std::error_code source;
};
// Failures of the layers below, kept whole: their own messages pass through unchanged.
struct Resolve {
    package::ResolveError source;
};
struct Decode {
    map::Error source;
};
struct Collision {
    physics::Error source;
};
struct Script {
    script::Error source;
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

std::string failure_text(const Io&);
std::string failure_text(const Resolve&);
std::string failure_text(const Decode&);
std::string failure_text(const Collision&);
std::string failure_text(const Script&);
std::string failure_text(const MapOutsideGame&);
std::string failure_text(const MissingLevel&);
std::string failure_text(const LevelModelNotLocal&);
std::string failure_text(const MissingLevelInfoExport&);
std::string failure_text(const MissingLevelInfoClass&);
std::string failure_text(const MissingZoneActorExport&);
std::string failure_text(const MissingZoneActorClass&);
std::string failure_text(const NonFinitePanSpeed&);
std::string failure_text(const MissingWarpCoords&);
std::string failure_text(const MissingSceneActor&);
std::string failure_text(const RenderRangeOutsideMesh&);

std::string failure_debug(const Io&);
std::string failure_debug(const Resolve&);
std::string failure_debug(const Decode&);
std::string failure_debug(const Collision&);
std::string failure_debug(const Script&);
std::string failure_debug(const MapOutsideGame&);
std::string failure_debug(const MissingLevel&);
std::string failure_debug(const LevelModelNotLocal&);
std::string failure_debug(const MissingLevelInfoExport&);
std::string failure_debug(const MissingLevelInfoClass&);
std::string failure_debug(const MissingZoneActorExport&);
std::string failure_debug(const MissingZoneActorClass&);
std::string failure_debug(const NonFinitePanSpeed&);
std::string failure_debug(const MissingWarpCoords&);
std::string failure_debug(const MissingSceneActor&);
std::string failure_debug(const RenderRangeOutsideMesh&);

std::optional<std::string> error_source(const Io&);
std::optional<std::string> error_source(const Resolve&);
std::optional<std::string> error_source(const Decode&);
std::optional<std::string> error_source(const Collision&);
std::optional<std::string> error_source(const Script&);

// The scene library's error: one alternative per failure; the load adds one context line per
// step ("failed to decode the level: ...").
class Error
    : public base::ErrorBase<
          Error, std::variant<Io, Resolve, Decode, Collision, Script, MapOutsideGame,
                              MissingLevel, LevelModelNotLocal, MissingLevelInfoExport,
                              MissingLevelInfoClass, MissingZoneActorExport,
                              MissingZoneActorClass, NonFinitePanSpeed, MissingWarpCoords,
                              MissingSceneActor, RenderRangeOutsideMesh>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::scene
