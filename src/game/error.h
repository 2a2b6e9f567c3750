#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/error.h"
#include "gpu/error.h"
#include "gui/error.h"
#include "package/installation.h"
#include "package/resolve_error.h"
#include "render/error.h"
#include "runtime/console/error.h"
#include "runtime/world/error.h"
#include "scene/error.h"

// Why a step of the game program failed. Each failure lists its fields once in `fields`, from
// which its debugging form is made; its message is written by hand in error.cpp. An operating
// system error is kept as the failure's source, shown after its message.
namespace quorvel::game::failure {

#define QUORVEL_GAME_FIELDS(...) \
    auto fields() const { return std::make_tuple(__VA_ARGS__); }

// ---- Start-up logging ----

// The settings directory could not be found or made; the package layer's message unchanged.
struct SettingsDirectory {
    static constexpr std::string_view debug_name = "SettingsDirectory";
    package::ResolveError source;
};
struct LogsFolder {
    static constexpr std::string_view debug_name = "LogsFolder";
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"error", error.message()})
};
struct ClockBeforeEpoch {
    static constexpr std::string_view debug_name = "ClockBeforeEpoch";
    QUORVEL_GAME_FIELDS()
};
struct LogFile {
    static constexpr std::string_view debug_name = "LogFile";
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"error", error.message()})
};
struct LoggingInstall {
    static constexpr std::string_view debug_name = "LoggingInstall";
    QUORVEL_GAME_FIELDS()
};

// ---- Settings ----

// A resolution asked for at run time (console, menus) outside what the game draws at.
struct UnsupportedResolution {
    static constexpr std::string_view debug_name = "UnsupportedResolution";
    std::uint32_t width;
    std::uint32_t height;
    QUORVEL_GAME_FIELDS(std::pair{"width", width}, std::pair{"height", height})
};

// ---- Save files ----

struct MapOutsideMapsFolder {
    static constexpr std::string_view debug_name = "MapOutsideMapsFolder";
    std::filesystem::path map;
    QUORVEL_GAME_FIELDS(std::pair{"map", map.string()})
};
struct MapOutsideGameRoot {
    static constexpr std::string_view debug_name = "MapOutsideGameRoot";
    std::filesystem::path map;
    std::filesystem::path game_root;
    QUORVEL_GAME_FIELDS(std::pair{"map", map.string()}, std::pair{"game_root", game_root.string()})
};
struct NotRelativeMap {
    static constexpr std::string_view debug_name = "NotRelativeMap";
    std::filesystem::path map;
    QUORVEL_GAME_FIELDS(std::pair{"map", map.string()})
};
// The world could not take or read the snapshot; its message unchanged.
struct Snapshot {
    static constexpr std::string_view debug_name = "Snapshot";
    world::DispatchError source;
};
struct SaveWithoutFolder {
    static constexpr std::string_view debug_name = "SaveWithoutFolder";
    std::filesystem::path path;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()})
};
struct SaveWithoutName {
    static constexpr std::string_view debug_name = "SaveWithoutName";
    std::filesystem::path path;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()})
};
struct CreateFailed {
    static constexpr std::string_view debug_name = "CreateFailed";
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"error", error.message()})
};
struct WriteFailed {
    static constexpr std::string_view debug_name = "WriteFailed";
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"error", error.message()})
};
struct ReplaceFailed {
    static constexpr std::string_view debug_name = "ReplaceFailed";
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"error", error.message()})
};
// The save file was renamed into place but its folder could not be flushed, so the new name
// may not survive a crash.
struct FlushFailed {
    static constexpr std::string_view debug_name = "FlushFailed";
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"error", error.message()})
};
struct ReadFailed {
    static constexpr std::string_view debug_name = "ReadFailed";
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"error", error.message()})
};
// A save file larger than any snapshot the world writes; refused before it is read.
struct SaveTooLarge {
    static constexpr std::string_view debug_name = "SaveTooLarge";
    std::filesystem::path path;
    std::uint64_t size;
    std::uint64_t limit;
    QUORVEL_GAME_FIELDS(std::pair{"path", path.string()}, std::pair{"size", size},
                        std::pair{"limit", limit})
};
struct InvalidSavedMap {
    static constexpr std::string_view debug_name = "InvalidSavedMap";
    std::string identifier;
    QUORVEL_GAME_FIELDS(std::pair{"identifier", identifier})
};


// ---- Command line ----

struct LevelWithoutPath {
    static constexpr std::string_view debug_name = "LevelWithoutPath";
    QUORVEL_GAME_FIELDS()
};
struct ArgumentNotUtf8 {
    static constexpr std::string_view debug_name = "ArgumentNotUtf8";
    QUORVEL_GAME_FIELDS()
};
// An argument the program does not know; the whole message is the usage line.
struct Usage {
    static constexpr std::string_view debug_name = "Usage";
    std::string argument;
    QUORVEL_GAME_FIELDS(std::pair{"argument", argument})
};
// A renderer option's value the renderer does not know; its message unchanged.
struct RendererSetting {
    static constexpr std::string_view debug_name = "RendererSetting";
    static constexpr bool own_text = false;
    render::Error source;
};
// No played game's folder validates; the package layer's message unchanged.
struct Installation {
    static constexpr std::string_view debug_name = "Installation";
    static constexpr bool own_text = false;
    package::GameInstallationError source;
};

// ---- Window, world and GPU of a level ----

// The scene layer's error chain unchanged: loading a map, creating its world, particles and
// weapon attachments.
struct Scene {
    static constexpr std::string_view debug_name = "Scene";
    static constexpr bool own_text = false;
    scene::Error source;
};
// A world query or restore refused; the world's message unchanged.
struct World {
    static constexpr std::string_view debug_name = "World";
    static constexpr bool own_text = false;
    world::DispatchError source;
};
// The window system failed outside a step with a text of its own (the event loop, the GUI).
struct WindowSystem {
    static constexpr std::string_view debug_name = "WindowSystem";
    static constexpr bool own_text = false;
    gui::Error source;
};
struct WindowCreate {
    static constexpr std::string_view debug_name = "WindowCreate";
    static constexpr bool own_text = true;
    gui::Error source;
};
struct ConsoleSetup {
    static constexpr std::string_view debug_name = "ConsoleSetup";
    static constexpr bool own_text = true;
    console::Error source;
};
struct NoPlayerPawn {
    static constexpr std::string_view debug_name = "NoPlayerPawn";
    QUORVEL_GAME_FIELDS()
};
struct PlayerMissing {
    static constexpr std::string_view debug_name = "PlayerMissing";
    std::size_t actor;
    std::size_t actors;
    QUORVEL_GAME_FIELDS(std::pair{"actor", actor}, std::pair{"actors", actors})
};
// The four steps of bringing up the GPU for the window, each with the layer's reason.
struct RenderSurface {
    static constexpr std::string_view debug_name = "RenderSurface";
    static constexpr bool own_text = true;
    gui::Error source;
};
struct NoAdapter {
    static constexpr std::string_view debug_name = "NoAdapter";
    static constexpr bool own_text = true;
    gui::Error source;
};
struct NoDevice {
    static constexpr std::string_view debug_name = "NoDevice";
    static constexpr bool own_text = true;
    gui::Error source;
};
struct SurfaceUnsupported {
    static constexpr std::string_view debug_name = "SurfaceUnsupported";
    static constexpr bool own_text = true;
    gui::Error source;
};
// A GPU object of the game's own passes could not be made, or a frame could not be
// submitted; the layer's message unchanged.
struct Gpu {
    static constexpr std::string_view debug_name = "Gpu";
    static constexpr bool own_text = false;
    gpu::Error source;
};
// The renderer could not be built for the scene; its message unchanged.
struct Renderer {
    static constexpr std::string_view debug_name = "Renderer";
    static constexpr bool own_text = false;
    render::Error source;
};
struct TravelRestore {
    static constexpr std::string_view debug_name = "TravelRestore";
    static constexpr bool own_text = true;
    world::DispatchError source;
};
// A test run with the GPU's validation layer on met validation messages.
struct ValidationMessages {
    static constexpr std::string_view debug_name = "ValidationMessages";
    std::uint64_t count;
    QUORVEL_GAME_FIELDS(std::pair{"count", count})
};

#undef QUORVEL_GAME_FIELDS

std::string failure_text(const SettingsDirectory&);
std::string failure_text(const LogsFolder&);
std::string failure_text(const ClockBeforeEpoch&);
std::string failure_text(const LogFile&);
std::string failure_text(const LoggingInstall&);
std::string failure_text(const UnsupportedResolution&);
std::string failure_text(const MapOutsideMapsFolder&);
std::string failure_text(const MapOutsideGameRoot&);
std::string failure_text(const NotRelativeMap&);
std::string failure_text(const Snapshot&);
std::string failure_text(const SaveWithoutFolder&);
std::string failure_text(const SaveWithoutName&);
std::string failure_text(const CreateFailed&);
std::string failure_text(const WriteFailed&);
std::string failure_text(const ReplaceFailed&);
std::string failure_text(const FlushFailed&);
std::string failure_text(const ReadFailed&);
std::string failure_text(const SaveTooLarge&);
std::string failure_text(const InvalidSavedMap&);
std::string failure_text(const LevelWithoutPath&);
std::string failure_text(const ArgumentNotUtf8&);
std::string failure_text(const Usage&);
std::string failure_text(const RendererSetting&);
std::string failure_text(const Installation&);
std::string failure_text(const Scene&);
std::string failure_text(const World&);
std::string failure_text(const WindowSystem&);
std::string failure_text(const WindowCreate&);
std::string failure_text(const ConsoleSetup&);
std::string failure_text(const NoPlayerPawn&);
std::string failure_text(const PlayerMissing&);
std::string failure_text(const RenderSurface&);
std::string failure_text(const NoAdapter&);
std::string failure_text(const NoDevice&);
std::string failure_text(const SurfaceUnsupported&);
std::string failure_text(const Gpu&);
std::string failure_text(const Renderer&);
std::string failure_text(const TravelRestore&);
std::string failure_text(const ValidationMessages&);

// The wrapped failures show the wrapped error's own debugging form; the others are built from
// their `fields`.
std::string failure_debug(const SettingsDirectory&);
std::string failure_debug(const Snapshot&);
// Every failure that wraps another layer's error whole.
template <typename F>
    requires requires(const F& f) { f.source.debug(); }
std::string failure_debug(const F& failure) {
    return fmt::format("{}({})", F::debug_name, failure.source.debug());
}
template <typename F>
    requires requires(const F& f) { f.fields(); }
std::string failure_debug(const F& failure) {
    base::DebugStruct out{F::debug_name};
    std::apply([&](const auto&... field) { (out.field(field.first, field.second), ...); },
               failure.fields());
    return out.finish();
}

// The cause behind the message: the operating system's error, or the wrapped error's own.
std::optional<std::string> error_source(const SettingsDirectory&);
std::optional<std::string> error_source(const Snapshot&);
// A wrapped error: the failures whose text is their own show the wrapped message as the
// cause; those that pass the wrapped message on show the wrapped error's cause.
template <typename F>
    requires requires(const F& f) { f.source.message(); }
std::optional<std::string> error_source(const F& failure) {
    if constexpr (F::own_text) return failure.source.message();
    else return failure.source.source();
}
template <typename F>
    requires requires(const F& f) { f.error.message(); }
std::optional<std::string> error_source(const F& failure) {
    return failure.error.message();
}

}  // namespace quorvel::game::failure

namespace quorvel::game {

// The one error of the game program's own steps: one alternative per failure, in this order.
class Error
    : public base::ErrorBase<
          Error, std::variant<failure::SettingsDirectory, failure::LogsFolder,
                              failure::ClockBeforeEpoch, failure::LogFile,
                              failure::LoggingInstall, failure::UnsupportedResolution,
                              failure::MapOutsideMapsFolder, failure::MapOutsideGameRoot,
                              failure::NotRelativeMap, failure::Snapshot,
                              failure::SaveWithoutFolder, failure::SaveWithoutName,
                              failure::CreateFailed, failure::WriteFailed,
                              failure::ReplaceFailed, failure::FlushFailed, failure::ReadFailed,
                              failure::SaveTooLarge, failure::InvalidSavedMap,
                              failure::LevelWithoutPath, failure::ArgumentNotUtf8,
                              failure::Usage, failure::RendererSetting, failure::Installation,
                              failure::Scene, failure::World, failure::WindowSystem,
                              failure::WindowCreate, failure::ConsoleSetup,
                              failure::NoPlayerPawn, failure::PlayerMissing,
                              failure::RenderSurface, failure::NoAdapter, failure::NoDevice,
                              failure::SurfaceUnsupported, failure::Gpu, failure::Renderer,
                              failure::TravelRestore, failure::ValidationMessages>> {
public:
    using ErrorBase::ErrorBase;
    template <typename F>
        requires std::is_constructible_v<Kind, F&&>
    Error(F failure) : ErrorBase{Kind{std::move(failure)}} {}  // NOLINT: implicit

    // The message followed by each cause, joined by ": ", as the game shows a failure.
    [[nodiscard]] std::string chain() const;
};

// A failure as an unexpected result.
template <typename F>
[[nodiscard]] std::unexpected<Error> fail(F failure) {
    return std::unexpected(Error{std::move(failure)});
}

}  // namespace quorvel::game
