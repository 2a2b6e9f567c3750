#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "package/resolver.h"
#include "support/game_folder.h"
#include "support/map_writer.h"
#include "support/script_package.h"

namespace quorvel::support {

// A small engine class tree as script packages, as the world expects to find it: Core holds
// Object with its Vector, Rotator and Color structures; Engine holds Actor and the classes
// the world treats specially, with the properties it reads. Tests add their own classes
// (or more properties) before the packages are written.
struct EngineClasses {
    EngineClasses();

    ScriptPackage core{"Core"};
    ScriptPackage engine{"Engine"};

    // The Actor class of Engine, to add properties to.
    [[nodiscard]] ScriptPackage::Scope& actor() { return *m_actor; }
    // The LevelInfo, Pawn and GameInfo classes of Engine, likewise.
    [[nodiscard]] ScriptPackage::Scope& level_info() { return *m_level_info; }
    [[nodiscard]] ScriptPackage::Scope& pawn() { return *m_pawn; }
    [[nodiscard]] ScriptPackage::Scope& game_info() { return *m_game_info; }

    // Declares what the physics modes and sight queries read: the PointRegion structure,
    // Region, Acceleration, OldLocation, bJustTeleported, bBounce and Mass on Actor; the foot
    // and head regions, EyeHeight, the walking, air and sight values and the pawn list link on
    // Pawn (MaxStepHeight 25, AirControl 0.05, DesiredSpeed 1, SightRadius
    // 2500); bPushable and bBobbing on Decoration; the zone values on ZoneInfo (gravity
    // (0, 0, -950), ground friction 8, fluid friction 1.2, terminal velocity 2500, bKillZone);
    // PawnList on LevelInfo. Call once, before the packages are written.
    EngineClasses& declare_physics();
    // Declares only the pawn's point regions, which every move of a pawn through a level
    // updates: the PointRegion structure, Region on Actor, FootRegion, HeadRegion and
    // EyeHeight on Pawn. Part of declare_physics; not with it.
    EngineClasses& declare_regions();
    // Declares what the path search reads and writes: bPlayerOnly, bEndPoint, bSpecialCost,
    // ExtraCost and cost on NavigationPoint; bIsPlayer, BaseEyeHeight, bCanDoSpecial,
    // SpecialGoal and RouteCache (16 references) on Pawn. Not with declare_physics, which
    // declares BaseEyeHeight too.
    EngineClasses& declare_navigation();
    // Declares what noise and hearing read and write: Instigator on Actor; the two noise slots,
    // bIsPlayer, Enemy, Alertness, HearingThreshold, Stimulus, nextPawn and
    // PlayerReplicationInfo on Pawn; NetMode, PawnList and Game on LevelInfo.
    EngineClasses& declare_hearing();

    // Declares what a mover's glide between its keyframes reads and writes on Mover: KeyPos
    // and KeyRot (8 each), KeyNum, BasePos, BaseRot, OldPos, OldRot, PhysAlpha, PhysRate,
    // MoverGlideType and bInterpolating. Returns Mover, for more of its properties.
    ScriptPackage::Scope& declare_movers();

private:
    // bIsPlayer on Pawn, which both navigation and hearing read: declared once.
    void declare_player_flag();

    ScriptPackage::Scope* m_actor = nullptr;
    ScriptPackage::Scope* m_level_info = nullptr;
    ScriptPackage::Scope* m_pawn = nullptr;
    ScriptPackage::Scope* m_zone_info = nullptr;
    ScriptPackage::Scope* m_decoration = nullptr;
    ScriptPackage::Scope* m_game_info = nullptr;
    ScriptPackage::Scope* m_navigation_point = nullptr;
    ScriptPackage::Scope* m_mover = nullptr;
    bool m_player_flag = false;
};

// One reach spec between navigation points of navigation_map, by their position in its list.
struct NavigationLink {
    std::size_t start = 0;
    std::size_t end = 0;
    std::int32_t distance = 0;
    std::int32_t collision_radius = 1000;
    std::int32_t collision_height = 1000;
    bool pruned = false;
};

// A map of navigation point actors, exported in order as "Node0", "Node1", ... of the classes
// given ("Game.PathNode"; the package is imported), then its Level with the links as its reach
// specs in order.
[[nodiscard]] MapWriter navigation_map(const std::vector<std::string>& point_classes,
                                       const std::vector<NavigationLink>& links);

// A game folder around a world: System with a Default.ini that finds System/*.u and
// Maps/*.unr, the script packages and maps a test writes, and a settings folder of its own.
class WorldFolder {
public:
    WorldFolder();

    // Writes System/<name>.u.
    WorldFolder& package(ScriptPackage& package);
    WorldFolder& package(std::string_view name, const PackageWriter& writer);
    // Writes Core.u and Engine.u.
    WorldFolder& engine(EngineClasses& classes);
    // Writes Maps/<name>.unr.
    WorldFolder& map(std::string_view name, const MapWriter& map);
    WorldFolder& system_file(std::string_view relative, std::string_view text);

    [[nodiscard]] std::filesystem::path map_path(std::string_view name) const;
    [[nodiscard]] const GameFolder& folder() const { return m_folder; }

    // A package store over the folder, with the folder's own settings directory.
    [[nodiscard]] std::expected<package::PackageStore, package::ResolveError> store() const;

private:
    GameFolder m_folder;
};

// The player's UI classes in a game package: `pawn` (a PlayerPawn with its potions, wizard
// cards, counters and view properties), `hud` (countdown, popup, cutscene and HUD-game
// references) and the baseWarning popup. Returns the pawn class, for more properties.
ScriptPackage::Scope& declare_player_ui_classes(ScriptPackage& game, std::string pawn = "Hero",
                                                std::string hud = "MyHud");

// Particle classes in a game package: Fx (an emitter with a few of its parameters) and Breeze
// (a wind source).
void declare_particle_classes(ScriptPackage& game);

}  // namespace quorvel::support
