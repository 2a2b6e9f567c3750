#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "audio/error.h"
#include "base/error.h"
#include "gpu/error.h"
#include "gui/error.h"
#include "package/installation.h"
#include "package/resolve_error.h"
#include "render/error.h"
#include "runtime/console/error.h"
#include "runtime/world/error.h"
#include "scene/error.h"
#include "texture/error.h"

// Why a step of the game program failed. Each failure lists its fields once, from which its
// debugging form is made; its message is written by hand in error.cpp. An operating system
// error is kept as the failure's `error`, its cause, shown after its message.
namespace quorvel::game::failure {

// ---- Start-up logging ----

// The settings directory could not be found or made; the package layer's message unchanged.
struct SettingsDirectory {
    package::ResolveError source;
    QUORVEL_FIELDS(source)
};
struct LogsFolder {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct ClockBeforeEpoch {};
struct LogFile {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct LoggingInstall {};

// ---- Settings ----

// A resolution asked for at run time (console, menus) outside what the game draws at.
struct UnsupportedResolution {
    std::uint32_t width;
    std::uint32_t height;
    QUORVEL_FIELDS(width, height)
};

// ---- Save files ----

struct MapOutsideMapsFolder {
    std::filesystem::path map;
    QUORVEL_FIELDS(map)
};
struct MapOutsideGameRoot {
    std::filesystem::path map;
    std::filesystem::path game_root;
    QUORVEL_FIELDS(map, game_root)
};
struct NotRelativeMap {
    std::filesystem::path map;
    QUORVEL_FIELDS(map)
};
// The world could not take or read the snapshot; its message unchanged.
struct Snapshot {
    world::DispatchError source;
    QUORVEL_FIELDS(source)
};
struct SaveWithoutFolder {
    std::filesystem::path path;
    QUORVEL_FIELDS(path)
};
struct SaveWithoutName {
    std::filesystem::path path;
    QUORVEL_FIELDS(path)
};
struct CreateFailed {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct WriteFailed {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct ReplaceFailed {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
// The save file was renamed into place but its folder could not be flushed, so the new name
// may not survive a crash.
struct FlushFailed {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct ReadFailed {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
// A save file larger than any snapshot the world writes; refused before it is read.
struct SaveTooLarge {
    std::filesystem::path path;
    std::uint64_t size;
    std::uint64_t limit;
    QUORVEL_FIELDS(path, size, limit)
};
struct InvalidSavedMap {
    std::string identifier;
    QUORVEL_FIELDS(identifier)
};

// ---- Screenshots ----

// The window's pixel format is not one a BMP file is written from (8-bit RGBA or BGRA).
struct ScreenshotFormat {
    std::string format;
    QUORVEL_FIELDS(format)
};
struct ScreenshotTooWide {};
struct ScreenshotFolder {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct ScreenshotNamesTaken {
    std::string prefix;
    QUORVEL_FIELDS(prefix)
};
// Waiting for the GPU to finish the frame failed; the device is gone.
struct ScreenshotReadback {};
struct ScreenshotCancelled {};
struct ScreenshotMap {
    std::string status;
    QUORVEL_FIELDS(status)
};
struct ScreenshotLayout {};
struct ScreenshotTooLarge {};
struct ScreenshotWrite {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct ScreenshotFinalize {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};

// ---- Menus ----

// The menus' package store could not scan the installation; the package layer's message.
struct MenuPackages {
    package::ResolveError source;
    QUORVEL_FIELDS(source)
};
struct MissingUiTexture {
    std::string path;
    QUORVEL_FIELDS(path)
};
// A menu texture or its palette could not be decoded or converted; the decoder's message.
struct UiTextureDecode {
    std::string path;
    texture::Error source;
    QUORVEL_FIELDS(path, source)
};
struct UiTextureWithoutMip {
    std::string path;
    QUORVEL_FIELDS(path)
};
struct NonLocalPalette {
    std::string path;
    QUORVEL_FIELDS(path)
};
// A menu picture with no pixels, or larger than the GPU takes, refused before it is uploaded.
struct EmptyUiPicture {
    std::string name;
    std::uint64_t width;
    std::uint64_t height;
    QUORVEL_FIELDS(name, width, height)
};
struct UiPictureTooLarge {
    std::string name;
    std::uint64_t width;
    std::uint64_t height;
    std::uint32_t limit;
    QUORVEL_FIELDS(name, width, height, limit)
};
// The GUI refused a picture; its message unchanged.
struct UiUpload {
    gui::Error source;
    QUORVEL_FIELDS(source)
};
// A parchment tile whose logical (packaged) size is not 256 x 256.
struct ParchmentTileSize {
    std::uint32_t width;
    std::uint32_t height;
    QUORVEL_FIELDS(width, height)
};
struct ParchmentZeroDimensions {};
struct ParchmentTooLarge {
    std::uint64_t tile;
    QUORVEL_FIELDS(tile)
};
struct MissingMenuLabel {
    std::string key;
    QUORVEL_FIELDS(key)
};
struct MissingPickupLabel {
    std::string key;
    QUORVEL_FIELDS(key)
};
struct MissingStorySound {
    std::string path;
    QUORVEL_FIELDS(path)
};
// A narration clip could not be decoded or measured; the audio decoder's message.
struct StorySoundDecode {
    std::string path;
    audio::Error source;
    QUORVEL_FIELDS(path, source)
};
struct MissingStoryText {
    std::string key;
    QUORVEL_FIELDS(key)
};
struct InterludeOutOfRange {
    std::int32_t interlude;
    QUORVEL_FIELDS(interlude)
};
// The league's unlock level could not be written; the package layer's message unchanged.
struct UnlockNotSaved {
    package::ResolveError source;
    QUORVEL_FIELDS(source)
};
// Save-slot pictures: only uncompressed 8-bit BMP files with a palette are read.
struct ThumbnailNotBmp {};
struct ThumbnailDimensions {
    std::int32_t width;
    std::int32_t height;
    QUORVEL_FIELDS(width, height)
};
struct ThumbnailPaletteTruncated {
    std::uint64_t palette_end;
    QUORVEL_FIELDS(palette_end)
};
struct ThumbnailPixelsTruncated {
    std::uint64_t pixel_end;
    std::uint64_t file_size;
    QUORVEL_FIELDS(pixel_end, file_size)
};
struct ThumbnailMissingColor {
    std::uint32_t index;
    std::uint32_t colors;
    QUORVEL_FIELDS(index, colors)
};
// A picture wider or taller than the GPU takes: refused before its pixels are made.
struct ThumbnailTooLarge {
    std::uint64_t width;
    std::uint64_t height;
    std::uint32_t limit;
    QUORVEL_FIELDS(width, height, limit)
};

// ---- Command line ----

struct LevelWithoutPath {};
struct ArgumentNotUtf8 {};
// An argument the program does not know; the whole message is the usage line.
struct Usage {
    std::string argument;
    QUORVEL_FIELDS(argument)
};
// A renderer option's value the renderer does not know; its message unchanged.
struct RendererSetting {
    render::Error source;
    QUORVEL_FIELDS(source)
};
// No played game's folder validates; the package layer's message unchanged.
struct Installation {
    package::GameInstallationError source;
    QUORVEL_FIELDS(source)
};

// ---- Window, world and GPU of a level ----
// Failures that pass a lower layer's message on keep it as `source`; those with a text of
// their own keep the lower error as `error`, their cause.

// The scene layer's error chain unchanged: loading a map, creating its world, particles and
// weapon attachments.
struct Scene {
    scene::Error source;
    QUORVEL_FIELDS(source)
};
// A world query or restore refused; the world's message unchanged.
struct World {
    world::DispatchError source;
    QUORVEL_FIELDS(source)
};
// The window system failed outside a step with a text of its own (the event loop, the GUI,
// presenting a frame).
struct WindowSystem {
    gui::Error source;
    QUORVEL_FIELDS(source)
};
struct WindowCreate {
    gui::Error error;
    QUORVEL_FIELDS(error)
};
struct ConsoleSetup {
    console::Error error;
    QUORVEL_FIELDS(error)
};
// The level's world has no player: the level (its map's name) and the packages that hold the
// classes of its actors that could not be loaded, the player's among them perhaps.
struct NoPlayerPawn {
    std::string map;
    std::vector<std::string> missing_class_packages;
    QUORVEL_FIELDS(map, missing_class_packages)
};
// The level's LevelInfo actor could not be loaded, so its world cannot start: the level, the
// actor's name and class name, and the problem recorded for it.
struct LevelInfoNotLoaded {
    std::string map;
    std::string actor;
    std::string class_name;
    std::string problem;
    QUORVEL_FIELDS(map, actor, class_name, problem)
};
struct PlayerMissing {
    std::size_t actor;
    std::size_t actors;
    QUORVEL_FIELDS(actor, actors)
};
// The four steps of bringing up the GPU for the window, each with the layer's reason.
struct RenderSurface {
    gui::Error error;
    QUORVEL_FIELDS(error)
};
struct NoAdapter {
    gui::Error error;
    QUORVEL_FIELDS(error)
};
struct NoDevice {
    gui::Error error;
    QUORVEL_FIELDS(error)
};
struct SurfaceUnsupported {
    gui::Error error;
    QUORVEL_FIELDS(error)
};
// A GPU object of the game's own passes could not be made, or a frame not submitted; the
// layer's message unchanged.
struct Gpu {
    gpu::Error source;
    QUORVEL_FIELDS(source)
};
// The renderer could not be built for the scene; its message unchanged.
struct Renderer {
    render::Error source;
    QUORVEL_FIELDS(source)
};
struct TravelRestore {
    world::DispatchError error;
    QUORVEL_FIELDS(error)
};
// ---- Developer console ----

// A command given arguments it does not take, or arguments it cannot use: its usage line.
struct CommandUsage {
    std::string usage;
    QUORVEL_FIELDS(usage)
};
struct UnknownCommand {
    std::string word;
    QUORVEL_FIELDS(word)
};
struct UnknownHelpTopic {
    std::string word;
    QUORVEL_FIELDS(word)
};
struct HelpExtraInput {
    std::string text;
    QUORVEL_FIELDS(text)
};
struct NeedsFlyMode {};
struct PlayerNotPlaced {};
// The player's actor index lies outside the scene's actors.
struct PlayerLeftScene {};
struct LevelNameNotPlain {};
struct LevelNotUnr {};
struct LevelOutsideMaps {};
struct LevelNotFound {
    std::string name;
    std::filesystem::path maps;
    QUORVEL_FIELDS(name, maps)
};
struct LevelNameInvalid {};
struct NoSavePoint {};
struct RespawnNotQueued {};
struct UnmatchedQuote {};
// A report's folder or file could not be made; the system's reason is the cause.
struct ReportNotCreated {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct ReportNotWritten {
    std::filesystem::path path;
    std::error_code error;
    QUORVEL_FIELDS(path, error)
};
struct TooManyReports {};

// A test run with the GPU's validation layer on met validation messages.
struct ValidationMessages {
    std::uint64_t count;
    QUORVEL_FIELDS(count)
};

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
                              failure::ScreenshotFormat, failure::ScreenshotTooWide,
                              failure::ScreenshotFolder, failure::ScreenshotNamesTaken,
                              failure::ScreenshotReadback, failure::ScreenshotCancelled,
                              failure::ScreenshotMap, failure::ScreenshotLayout,
                              failure::ScreenshotTooLarge, failure::ScreenshotWrite,
                              failure::ScreenshotFinalize,
                              failure::MenuPackages, failure::MissingUiTexture,
                              failure::UiTextureDecode, failure::UiTextureWithoutMip,
                              failure::NonLocalPalette, failure::EmptyUiPicture,
                              failure::UiPictureTooLarge, failure::UiUpload,
                              failure::ParchmentTileSize, failure::ParchmentZeroDimensions,
                              failure::ParchmentTooLarge, failure::MissingMenuLabel,
                              failure::MissingPickupLabel, failure::MissingStorySound,
                              failure::StorySoundDecode, failure::MissingStoryText,
                              failure::InterludeOutOfRange, failure::UnlockNotSaved,
                              failure::ThumbnailNotBmp, failure::ThumbnailDimensions,
                              failure::ThumbnailPaletteTruncated,
                              failure::ThumbnailPixelsTruncated,
                              failure::ThumbnailMissingColor, failure::ThumbnailTooLarge,
                              failure::LevelWithoutPath, failure::ArgumentNotUtf8,
                              failure::Usage, failure::RendererSetting, failure::Installation,
                              failure::Scene, failure::World, failure::WindowSystem,
                              failure::WindowCreate, failure::ConsoleSetup,
                              failure::NoPlayerPawn, failure::LevelInfoNotLoaded,
                              failure::PlayerMissing,
                              failure::RenderSurface, failure::NoAdapter, failure::NoDevice,
                              failure::SurfaceUnsupported, failure::Gpu, failure::Renderer,
                              failure::TravelRestore, failure::CommandUsage,
                              failure::UnknownCommand, failure::UnknownHelpTopic,
                              failure::HelpExtraInput, failure::NeedsFlyMode,
                              failure::PlayerNotPlaced, failure::PlayerLeftScene,
                              failure::LevelNameNotPlain, failure::LevelNotUnr,
                              failure::LevelOutsideMaps, failure::LevelNotFound,
                              failure::LevelNameInvalid, failure::NoSavePoint,
                              failure::RespawnNotQueued, failure::UnmatchedQuote,
                              failure::ReportNotCreated, failure::ReportNotWritten,
                              failure::TooManyReports, failure::ValidationMessages>> {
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

// Any layer's error as the game shows it: its message (which file, which step) followed by
// its cause (why), joined by ": ".
template <typename E>
[[nodiscard]] std::string chain_of(const E& error) {
    const auto cause = error.source();
    return cause ? fmt::format("{}: {}", error.message(), *cause) : error.message();
}

}  // namespace quorvel::game

QUORVEL_DECLARE_ERROR(quorvel::game::Error);
