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

#include "audio/error.h"
#include "base/error.h"
#include "gui/error.h"
#include "package/resolve_error.h"
#include "runtime/world/error.h"
#include "texture/error.h"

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

// ---- Menus ----

// The menus' package store could not scan the installation or write a configuration; the
// package layer's message unchanged.
struct MenuPackages {
    static constexpr std::string_view debug_name = "MenuPackages";
    package::ResolveError source;
};
struct MissingUiTexture {
    static constexpr std::string_view debug_name = "MissingUiTexture";
    std::string path;
    QUORVEL_GAME_FIELDS(std::pair{"path", path})
};
// A menu texture or its palette could not be decoded or converted; the decoder's message.
struct UiTextureDecode {
    static constexpr std::string_view debug_name = "UiTextureDecode";
    std::string path;
    texture::Error source;
};
struct UiTextureWithoutMip {
    static constexpr std::string_view debug_name = "UiTextureWithoutMip";
    std::string path;
    QUORVEL_GAME_FIELDS(std::pair{"path", path})
};
struct NonLocalPalette {
    static constexpr std::string_view debug_name = "NonLocalPalette";
    std::string path;
    QUORVEL_GAME_FIELDS(std::pair{"path", path})
};
// A menu picture with no pixels, or larger than the GPU takes, refused before it is uploaded.
struct EmptyUiPicture {
    static constexpr std::string_view debug_name = "EmptyUiPicture";
    std::string name;
    std::uint64_t width;
    std::uint64_t height;
    QUORVEL_GAME_FIELDS(std::pair{"name", name}, std::pair{"width", width},
                        std::pair{"height", height})
};
struct UiPictureTooLarge {
    static constexpr std::string_view debug_name = "UiPictureTooLarge";
    std::string name;
    std::uint64_t width;
    std::uint64_t height;
    std::uint32_t limit;
    QUORVEL_GAME_FIELDS(std::pair{"name", name}, std::pair{"width", width},
                        std::pair{"height", height}, std::pair{"limit", limit})
};
// The GUI refused a picture; its message unchanged.
struct UiUpload {
    static constexpr std::string_view debug_name = "UiUpload";
    gui::Error source;
};
// A parchment tile whose logical (packaged) size is not 256 x 256.
struct ParchmentTileSize {
    static constexpr std::string_view debug_name = "ParchmentTileSize";
    std::uint32_t width;
    std::uint32_t height;
    QUORVEL_GAME_FIELDS(std::pair{"width", width}, std::pair{"height", height})
};
struct ParchmentZeroDimensions {
    static constexpr std::string_view debug_name = "ParchmentZeroDimensions";
    QUORVEL_GAME_FIELDS()
};
struct ParchmentTooLarge {
    static constexpr std::string_view debug_name = "ParchmentTooLarge";
    std::uint64_t tile;
    QUORVEL_GAME_FIELDS(std::pair{"tile", tile})
};
struct MissingMenuLabel {
    static constexpr std::string_view debug_name = "MissingMenuLabel";
    std::string key;
    QUORVEL_GAME_FIELDS(std::pair{"key", key})
};
struct MissingPickupLabel {
    static constexpr std::string_view debug_name = "MissingPickupLabel";
    std::string key;
    QUORVEL_GAME_FIELDS(std::pair{"key", key})
};
struct MissingStorySound {
    static constexpr std::string_view debug_name = "MissingStorySound";
    std::string path;
    QUORVEL_GAME_FIELDS(std::pair{"path", path})
};
// A narration clip could not be decoded or measured; the audio decoder's message.
struct StorySoundDecode {
    static constexpr std::string_view debug_name = "StorySoundDecode";
    std::string path;
    audio::Error source;
};
struct MissingStoryText {
    static constexpr std::string_view debug_name = "MissingStoryText";
    std::string key;
    QUORVEL_GAME_FIELDS(std::pair{"key", key})
};
struct InterludeOutOfRange {
    static constexpr std::string_view debug_name = "InterludeOutOfRange";
    std::int32_t interlude;
    QUORVEL_GAME_FIELDS(std::pair{"interlude", interlude})
};
// The league's unlock level could not be written; the package layer's message unchanged.
struct UnlockNotSaved {
    static constexpr std::string_view debug_name = "UnlockNotSaved";
    package::ResolveError source;
};
// Save-slot pictures: only uncompressed 8-bit BMP files with a palette are read.
struct ThumbnailNotBmp {
    static constexpr std::string_view debug_name = "ThumbnailNotBmp";
    QUORVEL_GAME_FIELDS()
};
struct ThumbnailDimensions {
    static constexpr std::string_view debug_name = "ThumbnailDimensions";
    std::int32_t width;
    std::int32_t height;
    QUORVEL_GAME_FIELDS(std::pair{"width", width}, std::pair{"height", height})
};
struct ThumbnailPaletteTruncated {
    static constexpr std::string_view debug_name = "ThumbnailPaletteTruncated";
    std::uint64_t palette_end;
    QUORVEL_GAME_FIELDS(std::pair{"palette_end", palette_end})
};
struct ThumbnailPixelsTruncated {
    static constexpr std::string_view debug_name = "ThumbnailPixelsTruncated";
    std::uint64_t pixel_end;
    std::uint64_t file_size;
    QUORVEL_GAME_FIELDS(std::pair{"pixel_end", pixel_end}, std::pair{"file_size", file_size})
};
struct ThumbnailMissingColor {
    static constexpr std::string_view debug_name = "ThumbnailMissingColor";
    std::uint32_t index;
    std::uint32_t colors;
    QUORVEL_GAME_FIELDS(std::pair{"index", index}, std::pair{"colors", colors})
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
std::string failure_text(const MenuPackages&);
std::string failure_text(const MissingUiTexture&);
std::string failure_text(const UiTextureDecode&);
std::string failure_text(const UiTextureWithoutMip&);
std::string failure_text(const NonLocalPalette&);
std::string failure_text(const EmptyUiPicture&);
std::string failure_text(const UiPictureTooLarge&);
std::string failure_text(const UiUpload&);
std::string failure_text(const ParchmentTileSize&);
std::string failure_text(const ParchmentZeroDimensions&);
std::string failure_text(const ParchmentTooLarge&);
std::string failure_text(const MissingMenuLabel&);
std::string failure_text(const MissingPickupLabel&);
std::string failure_text(const MissingStorySound&);
std::string failure_text(const StorySoundDecode&);
std::string failure_text(const MissingStoryText&);
std::string failure_text(const InterludeOutOfRange&);
std::string failure_text(const UnlockNotSaved&);
std::string failure_text(const ThumbnailNotBmp&);
std::string failure_text(const ThumbnailDimensions&);
std::string failure_text(const ThumbnailPaletteTruncated&);
std::string failure_text(const ThumbnailPixelsTruncated&);
std::string failure_text(const ThumbnailMissingColor&);

// The wrapped failures show the wrapped error's own debugging form; the others are built from
// their `fields`.
std::string failure_debug(const SettingsDirectory&);
std::string failure_debug(const Snapshot&);
std::string failure_debug(const MenuPackages&);
std::string failure_debug(const UiTextureDecode&);
std::string failure_debug(const UiUpload&);
std::string failure_debug(const StorySoundDecode&);
std::string failure_debug(const UnlockNotSaved&);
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
std::optional<std::string> error_source(const MenuPackages&);
std::optional<std::string> error_source(const UiTextureDecode&);
std::optional<std::string> error_source(const UiUpload&);
std::optional<std::string> error_source(const StorySoundDecode&);
std::optional<std::string> error_source(const UnlockNotSaved&);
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
                              failure::ThumbnailMissingColor>> {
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
