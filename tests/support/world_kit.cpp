/*
 * Builds the script packages, maps and game folder that world tests load. EngineClasses declares
 * Core's structures and Engine's class tree in its constructor and keeps pointers to the class
 * scopes it will grow later, so the declare_* methods can add properties afterwards; all of them
 * must run before the packages are turned into bytes. navigation_map lays out navigation point
 * actors and a Level whose reach specs refer to them. WorldFolder writes packages, maps and
 * settings files into a GameFolder and opens a package store over its root. The last two functions
 * add extra classes to a game package.
 */
#include "support/world_kit.h"

#include <utility>

namespace quorvel::support {

// Core goes first: each structure's outer is Object, which gives the Core.Object.Vector style
// paths that Engine's properties use below.
EngineClasses::EngineClasses() {
    core.class_("Object");
    core.struct_("Vector", "Object")
        .property("X", type::float_())
        .property("Y", type::float_())
        .property("Z", type::float_());
    core.struct_("Rotator", "Object")
        .property("Pitch", type::int_())
        .property("Yaw", type::int_())
        .property("Roll", type::int_());
    core.struct_("Color", "Object")
        .property("R", type::byte_())
        .property("G", type::byte_())
        .property("B", type::byte_())
        .property("A", type::byte_());

    // Engine properties refer to Core's structures by full path, so one reference can be shared by
    // every property of that type.
    const auto vector = type::struct_("Core.Object.Vector");
    const auto rotator = type::struct_("Core.Object.Rotator");
    // The scope returned at the end of the chain is kept, so later declare_* calls can add
    // properties to Actor after construction.
    m_actor = &engine.class_("Actor", "Core.Object")
                   .property("Location", vector)
                   .property("Rotation", rotator)
                   .property("Velocity", vector)
                   .property("PrePivot", vector)
                   .property("Tag", type::name())
                   .property("Event", type::name())
                   .property("Owner", type::object())
                   .property("Level", type::object())
                   .property("Base", type::object())
                   .property("Mesh", type::object())
                   .property("Skin", type::object())
                   .property("bHidden", type::bool_())
                   .property("bStatic", type::bool_())
                   .property("bNoDelete", type::bool_())
                   .property("bDeleteMe", type::bool_())
                   .property("DrawType", type::byte_())
                   .property("Physics", type::byte_())
                   .property("Style", type::byte_())
                   .property("AmbientGlow", type::byte_())
                   .property("LightBrightness", type::byte_())
                   .property("DrawScale", type::float_())
                   .property("ScaleGlow", type::float_())
                   .property("LifeSpan", type::float_())
                   .property("CollisionRadius", type::float_())
                   .property("CollisionHeight", type::float_())
                   .property("CollisionWidth", type::float_())
                   .property("CollideType", type::byte_())
                   .property("bCollideActors", type::bool_())
                   .property("bCollideWorld", type::bool_())
                   .property("bCollideWhenPlacing", type::bool_())
                   .property("bBlockActors", type::bool_())
                   .property("bBlockPlayers", type::bool_())
                   .property("bMovable", type::bool_())
                   .property("Brush", type::object())
                   .property("StandingCount", type::byte_())
                   .property("DesiredRotation", rotator)
                   .property("RotationRate", rotator)
                   .property("bRotateToDesired", type::bool_())
                   .property("bFixedRotationDir", type::bool_())
                   .property("AnimRate", type::float_())
                   .property("TweenRate", type::float_())
                   .property("AnimFrame", type::float_())
                   .defaults([](PropertyWriter& d) {
                       // Only these five defaults are set; every other Actor property gets no
                       // default value here.
                       d.float_value("DrawScale", 1.0f)
                           .float_value("ScaleGlow", 1.0f)
                           .float_value("CollisionRadius", 22.0f)
                           .float_value("CollisionHeight", 22.0f)
                           .bool_value("bMovable", true);
                   });
    engine.class_("Info", "Actor");
    // ZoneInfo declares nothing now; its pointer is kept for the zone values that declare_physics
    // adds.
    m_zone_info = &engine.class_("ZoneInfo", "Info");
    m_level_info = &engine.class_("LevelInfo", "ZoneInfo")
        .property("TimeSeconds", type::float_())
        .property("bBegunPlay", type::bool_())
        .property("bStartup", type::bool_());
    m_game_info = &engine.class_("GameInfo", "Info");
    engine.class_("HUD", "Actor");
    // Pawn's only default here is Health 100; declare_physics lists Health 100 again with its own
    // defaults.
    m_pawn = &engine.class_("Pawn", "Actor")
        .property("Health", type::int_())
        .property("GroundSpeed", type::float_())
        .property("AccelRate", type::float_())
        .property("ViewRotation", rotator)
        .defaults([](PropertyWriter& d) { d.int_value("Health", 100); });
    engine.class_("PlayerPawn", "Pawn");
    m_mover = &engine.class_("Mover", "Actor");
    m_decoration = &engine.class_("Decoration", "Actor");
    engine.class_("Projectile", "Actor");
    engine.class_("Inventory", "Actor");
    m_navigation_point = &engine.class_("NavigationPoint", "Actor");
    engine.class_("InterpolationPoint", "NavigationPoint");
    engine.class_("Light", "Actor");
    engine.class_("InterpolationManager", "Actor");
}

// PointRegion is declared inside Actor and referred to by its bare name, unlike the Core
// structures, which are referred to by path.
EngineClasses& EngineClasses::declare_regions() {
    const auto region = type::struct_("PointRegion");
    engine.struct_("PointRegion", "Actor")
        .property("Zone", type::object())
        .property("iLeaf", type::int_())
        .property("ZoneNumber", type::byte_());
    actor().property("Region", region);
    pawn()
        .property("FootRegion", region)
        .property("HeadRegion", region)
        .property("EyeHeight", type::float_());
    return *this;
}

// declare_regions runs first, so calling declare_regions separately as well would declare Region,
// FootRegion, HeadRegion and EyeHeight a second time.
EngineClasses& EngineClasses::declare_physics() {
    const auto vector = type::struct_("Core.Object.Vector");
    declare_regions();
    actor()
        .property("Acceleration", vector)
        .property("OldLocation", vector)
        .property("bJustTeleported", type::bool_())
        .property("bBounce", type::bool_())
        .property("Mass", type::float_());
    pawn()
        .property("MaxStepHeight", type::float_())
        .property("MaxMountHeight", type::float_())
        .property("AirControl", type::float_())
        .property("DesiredSpeed", type::float_())
        .property("BaseEyeHeight", type::float_())
        .property("SightRadius", type::float_())
        .property("PeripheralVision", type::float_())
        .property("nextPawn", type::object())
        .property("bBehindView", type::bool_())
        .property("bIsWalking", type::bool_())
        .defaults([](PropertyWriter& d) {
            d.int_value("Health", 100)
                .float_value("MaxStepHeight", 25.0f)
                .float_value("AirControl", 0.05f)
                .float_value("DesiredSpeed", 1.0f)
                .float_value("SightRadius", 2500.0f);
        });
    // Decoration is reached only through its saved pointer, because no public accessor returns it.
    m_decoration->property("bPushable", type::bool_()).property("bBobbing", type::bool_());
    m_zone_info->property("ZoneGravity", vector)
        .property("ZoneVelocity", vector)
        .property("ZoneGroundFriction", type::float_())
        .property("ZoneFluidFriction", type::float_())
        .property("ZoneTerminalVelocity", type::float_())
        .property("bWaterZone", type::bool_())
        .property("bPainZone", type::bool_())
        .property("DamageType", type::name())
        .property("bKillZone", type::bool_())
        .defaults([](PropertyWriter& d) {
            d.vector_value("ZoneGravity", 0.0f, 0.0f, -950.0f)
                .float_value("ZoneGroundFriction", 8.0f)
                .float_value("ZoneFluidFriction", 1.2f)
                .float_value("ZoneTerminalVelocity", 2500.0f);
        });
    // declare_hearing also declares PawnList here, and nextPawn on Pawn, so these properties
    // appear twice when both methods are called.
    level_info().property("PawnList", type::object());
    return *this;
}

// BaseEyeHeight is declared here as well as in declare_physics, which is why the two methods are
// not combined.
EngineClasses& EngineClasses::declare_navigation() {
    m_navigation_point->property("bPlayerOnly", type::bool_())
        .property("bEndPoint", type::bool_())
        .property("bSpecialCost", type::bool_())
        .property("ExtraCost", type::int_())
        .property("cost", type::int_());
    // bIsPlayer goes through the guarded helper, so navigation and hearing can be declared in
    // either order.
    declare_player_flag();
    pawn()
        .property("BaseEyeHeight", type::float_())
        .property("bCanDoSpecial", type::bool_())
        .property("SpecialGoal", type::object())
        .property("RouteCache", type::object(), {.dimension = 16});
    return *this;
}

EngineClasses& EngineClasses::declare_hearing() {
    const auto vector = type::struct_("Core.Object.Vector");
    // Instigator is added to Actor; everything else this method declares is on Pawn and LevelInfo.
    actor().property("Instigator", type::object());
    declare_player_flag();
    pawn()
        .property("noise1time", type::float_())
        .property("noise1spot", vector)
        .property("noise1loudness", type::float_())
        .property("noise2time", type::float_())
        .property("noise2spot", vector)
        .property("noise2loudness", type::float_())
        .property("Enemy", type::object())
        .property("Alertness", type::float_())
        .property("HearingThreshold", type::float_())
        .property("Stimulus", type::float_())
        .property("nextPawn", type::object())
        .property("PlayerReplicationInfo", type::object());
    level_info()
        .property("NetMode", type::byte_())
        .property("PawnList", type::object())
        .property("Game", type::object());
    return *this;
}

// Returns the Mover scope itself, so the caller can chain more properties onto it. KeyPos and
// KeyRot hold 8 elements each.
ScriptPackage::Scope& EngineClasses::declare_movers() {
    const auto vector = type::struct_("Core.Object.Vector");
    const auto rotator = type::struct_("Core.Object.Rotator");
    return m_mover->property("KeyPos", vector, {.dimension = 8})
        .property("KeyRot", rotator, {.dimension = 8})
        .property("KeyNum", type::byte_())
        .property("BasePos", vector)
        .property("BaseRot", rotator)
        .property("OldPos", vector)
        .property("OldRot", rotator)
        .property("PhysAlpha", type::float_())
        .property("PhysRate", type::float_())
        .property("MoverGlideType", type::byte_())
        .property("bInterpolating", type::bool_());
}

// std::exchange sets the flag and returns its old value. The first call sees false and declares
// bIsPlayer; every later call returns at once. For example, declare_navigation followed by
// declare_hearing declares it only once.
void EngineClasses::declare_player_flag() {
    if (std::exchange(m_player_flag, true)) return;
    pawn().property("bIsPlayer", type::bool_());
}

// Each class path is split at its first dot, so "Game.PathNode" gives package "Game" and class
// "PathNode". With no dot, find returns npos, and both substr calls yield the whole string.
MapWriter navigation_map(const std::vector<std::string>& point_classes,
                         const std::vector<NavigationLink>& links) {
    MapWriter map;
    std::vector<std::int32_t> points;
    for (std::size_t i = 0; i < point_classes.size(); ++i) {
        const std::string& path = point_classes[i];
        const auto dot = path.find('.');
        // The empty property block is built per actor over the map's own package, so any names it
        // uses land there.
        PropertyWriter none{map.package()};
        // Stored references keep the order of point_classes, so a NavigationLink index i means
        // actor "Node" + i.
        points.push_back(map.actor(path.substr(dot + 1), "Node" + std::to_string(i), none.bytes(),
                                   0, path.substr(0, dot)));
    }
    LevelSpec level;
    level.actors = points;
    // points.at throws std::out_of_range for a link index past the actor list. Reach flags are
    // always 0, and pruned becomes a 0 or 1 byte.
    for (const NavigationLink& link : links)
        level.reach_specs.push_back(ReachSpecSpec{
            .distance = link.distance,
            .start = points.at(link.start),
            .end = points.at(link.end),
            .collision_radius = link.collision_radius,
            .collision_height = link.collision_height,
            .reach_flags = 0,
            .pruned = static_cast<std::uint8_t>(link.pruned ? 1 : 0),
        });
    // The Level is written after all actors, because it lists their references.
    map.level(level);
    return map;
}

WorldFolder::WorldFolder() {
    m_folder.system_file("Default.ini", GameFolder::default_ini("", {"*.u", "../Maps/*.unr"}));
}

// The package's bytes are taken now, so declarations made after this call are not in the file.
WorldFolder& WorldFolder::package(ScriptPackage& package) {
    m_folder.file("System/" + package.name() + ".u", package.bytes());
    return *this;
}

WorldFolder& WorldFolder::package(std::string_view name, const PackageWriter& writer) {
    m_folder.package("System/" + std::string{name} + ".u", writer);
    return *this;
}

// Core is written before Engine; both come from the same EngineClasses, whose declarations must
// already be complete.
WorldFolder& WorldFolder::engine(EngineClasses& classes) {
    return package(classes.core).package(classes.engine);
}

WorldFolder& WorldFolder::map(std::string_view name, const MapWriter& map) {
    m_folder.file("Maps/" + std::string{name} + ".unr", map.bytes());
    return *this;
}

WorldFolder& WorldFolder::system_file(std::string_view relative, std::string_view text) {
    m_folder.system_file(relative, text);
    return *this;
}

// The path is computed whether or not a map of that name has been written.
std::filesystem::path WorldFolder::map_path(std::string_view name) const {
    return m_folder.root() / "Maps" / (std::string{name} + ".unr");
}

// The scan uses the folder's own settings directory and passes std::nullopt for the language.
std::expected<package::PackageStore, package::ResolveError> WorldFolder::store() const {
    return package::PackageStore::scan_game_root_with_language(m_folder.root(),
                                                               m_folder.settings(), std::nullopt);
}

// Parent classes are named by full path (Engine.PlayerPawn, Engine.HUD), so the game package
// resolves them through Engine.
ScriptPackage::Scope& declare_player_ui_classes(ScriptPackage& game, std::string pawn,
                                                std::string hud) {
    using namespace type;
    auto& hero = game.class_(std::move(pawn), "Engine.PlayerPawn");
    hero.property("lifePotions", float_())
        .property("MaxLifePotions", float_())
        .property("WizardCards", array(int_()))
        .property("myHUD", object())
        .property("HUDType", class_())
        .property("BossTarget", object())
        .property("ViewTarget", object())
        .property("FovAngle", float_())
        .property("FlashFog", struct_("Core.Object.Vector"));
    // Each counter is a plain int property on the pawn class.
    for (const char* counter :
         {"numBeans", "numStars", "iFireSeedCount", "maxPointsPerHouse", "numHousePointsPelloran",
          "numHousePointsAldermark", "numHousePointsDunmire", "numHousePointsBramblecote",
          "numHousePointsCorvethorn"})
        hero.property(counter, int_());
    game.class_(std::move(hud), "Engine.HUD")
        .property("bCountingDown", bool_())
        .property("fCountdownTime", float_())
        .property("fStartCountdown", float_())
        .property("curPopup", object())
        .property("curCutScene", object())
        .property("bPlayBrellHUDGame", bool_())
        .property("BrellHUDGame", object())
        .property("HUDGameType", byte_());
    // baseWarning keeps this fixed name whatever names are given for the pawn and HUD classes.
    game.class_("baseWarning", "Engine.Actor")
        .property("DisplayText", string())
        .property("bShow", bool_());
    return hero;
}

// Fx uses Core's Color structure by path, so Core must declare it, as the EngineClasses
// constructor does.
void declare_particle_classes(ScriptPackage& game) {
    using namespace type;
    game.class_("Fx", "Engine.Actor")
        .property("ParticlesEmitted", int_())
        .property("ParticlesMax", int_())
        .property("ColorStart", struct_("Core.Object.Color"))
        .property("Damping", float_())
        .property("WindModifier", float_());
    game.class_("Breeze", "Engine.Actor")
        .property("WindSpeed", float_())
        .property("WindRadius", byte_())
        .property("WindSource", byte_());
}

}  // namespace quorvel::support
