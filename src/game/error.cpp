/*
 * Gives each failure of the game program its message, one failure_text overload per failure type,
 * and a cause through error_source for failures that keep a lower error as `error`. Failures that
 * wrap a lower layer's error as `source` return that error's message unchanged. Failures with a
 * text of their own name the step and, where they carry one, the path or value involved.
 * Error::chain then joins the message and the cause with ": ". No message ends in a full stop, so
 * a cause can follow it.
 */
#include "game/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::game::failure {

// The package layer's own wording reaches the user unchanged, and this failure keeps no separate
// cause.
std::string failure_text(const SettingsDirectory& e) { return e.source.message(); }
// The path and the system error are left out of the text; the error is attached as the cause
// through error_source.
std::string failure_text(const LogsFolder&) { return "could not create logs directory"; }
std::string failure_text(const ClockBeforeEpoch&) {
    // The failure has no fields, so its text is fixed and it has no cause.
    return "system clock is before the Unix epoch";
}
std::string failure_text(const LogFile& e) {
    // path.string() gives the narrow native form. For example, logs/run.txt gives "could not
    // create diagnostic log logs/run.txt", and the error code follows as the cause.
    return fmt::format("could not create diagnostic log {}", e.path.string());
}
std::string failure_text(const LoggingInstall&) {
    return "could not initialize diagnostic logging";
}
std::string failure_text(const UnsupportedResolution& e) {
    // The limits here are only words; this function checks nothing. For example, width 200 and
    // height 600 give "resolution 200x600 is not supported: ...".
    return fmt::format(
        "resolution {}x{} is not supported: each side must be 320 to 8192 pixels and the "
        "frame at most 8294400 pixels",
        e.width, e.height);
}
std::string failure_text(const MapOutsideMapsFolder&) {
    // The map's path is not written into the text; it appears only in the failure's debugging
    // form.
    return "map path must be inside the game's Maps directory";
}
// Neither map nor game_root is written into the text.
std::string failure_text(const MapOutsideGameRoot&) { return "map path is outside the game root"; }
std::string failure_text(const NotRelativeMap& e) {
    return fmt::format("map path `{}` is not a relative .unr map", e.map.string());
}
std::string failure_text(const Snapshot& e) { return e.source.message(); }
std::string failure_text(const SaveWithoutFolder&) { return "save file has no parent directory"; }
std::string failure_text(const SaveWithoutName&) { return "save file has no valid name"; }
std::string failure_text(const CreateFailed& e) {
    return fmt::format("failed to create {}", e.path.string());
}
std::string failure_text(const WriteFailed& e) {
    return fmt::format("failed to write {}", e.path.string());
}
std::string failure_text(const ReplaceFailed& e) {
    return fmt::format("failed to replace {}", e.path.string());
}
std::string failure_text(const FlushFailed& e) {
    return fmt::format("failed to flush {}", e.path.string());
}
std::string failure_text(const ReadFailed& e) {
    return fmt::format("failed to read {}", e.path.string());
}
std::string failure_text(const SaveTooLarge& e) {
    // For example, a size of 9000000 and a limit of 8388608 give "save file <path> is 9000000
    // bytes, more than the largest save game of 8388608 bytes".
    return fmt::format("save file {} is {} bytes, more than the largest save game of {} bytes",
                       e.path.string(), e.size, e.limit);
}
std::string failure_text(const InvalidSavedMap& e) {
    return fmt::format("saved map identifier `{}` is invalid", e.identifier);
}

std::string failure_text(const ScreenshotFormat& e) {
    // The format name is shown exactly as the failure holds it.
    return fmt::format("surface format {} cannot be saved as a BMP", e.format);
}
std::string failure_text(const ScreenshotTooWide&) { return "screenshot row is too wide"; }
std::string failure_text(const ScreenshotFolder& e) {
    return fmt::format("could not create {}", e.path.string());
}
std::string failure_text(const ScreenshotNamesTaken& e) {
    return fmt::format("all screenshot names for {} are in use", e.prefix);
}
std::string failure_text(const ScreenshotReadback&) { return "GPU readback failed"; }
std::string failure_text(const ScreenshotCancelled&) {
    return "GPU screenshot readback was cancelled";
}
// The fixed text is followed in a chain by ": <status>", because the error_source overload below
// makes the status the cause.
std::string failure_text(const ScreenshotMap&) { return "GPU screenshot readback failed"; }
std::string failure_text(const ScreenshotLayout&) {
    return "screenshot readback has an invalid row layout";
}
std::string failure_text(const ScreenshotTooLarge&) { return "screenshot is too large"; }
std::string failure_text(const ScreenshotWrite& e) {
    return fmt::format("could not write {}", e.path.string());
}
std::string failure_text(const ScreenshotFinalize& e) {
    return fmt::format("could not finalize {}", e.path.string());
}

std::string failure_text(const MenuPackages& e) { return e.source.message(); }
std::string failure_text(const MissingUiTexture& e) {
    // The path is already a std::string, so unlike the filesystem paths above it is formatted
    // directly.
    return fmt::format("shipped UI texture {} is missing", e.path);
}
// Only the decoder's message is shown; the texture's path stays in the debugging form.
std::string failure_text(const UiTextureDecode& e) { return e.source.message(); }
std::string failure_text(const UiTextureWithoutMip&) { return "shipped UI texture has no mip"; }
std::string failure_text(const NonLocalPalette& e) {
    return fmt::format("shipped UI texture {} has a non-local palette", e.path);
}
std::string failure_text(const EmptyUiPicture& e) {
    // For example, a picture named logo of 0x32 pixels gives "menu picture logo is 0x32 pixels: it
    // has nothing to show".
    return fmt::format("menu picture {} is {}x{} pixels: it has nothing to show", e.name,
                       e.width, e.height);
}
std::string failure_text(const UiPictureTooLarge& e) {
    // The limit is the GPU's largest side in pixels, and it is compared against both width and
    // height.
    return fmt::format("menu picture {} is {}x{} pixels, larger than the GPU's largest texture "
                       "of {} pixels a side",
                       e.name, e.width, e.height, e.limit);
}
std::string failure_text(const UiUpload& e) { return e.source.message(); }
// The width and height the failure carries are not written into the text.
std::string failure_text(const ParchmentTileSize&) {
    return "shipped parchment background tiles must be 256x256";
}
std::string failure_text(const ParchmentZeroDimensions&) {
    return "parchment texture has zero dimensions";
}
// The tile value the failure keeps is left out of the text.
std::string failure_text(const ParchmentTooLarge&) { return "parchment texture size is too large"; }
std::string failure_text(const MissingMenuLabel& e) {
    // The key is the missing entry under [text] in PMMenu.int; Pickup.int and PMDialog.int below
    // follow the same pattern under [all].
    return fmt::format("PMMenu.int is missing [text] {}", e.key);
}
std::string failure_text(const MissingPickupLabel& e) {
    return fmt::format("Pickup.int is missing [all] {}", e.key);
}
std::string failure_text(const MissingStorySound& e) {
    return fmt::format("shipped story sound {} is missing", e.path);
}
std::string failure_text(const StorySoundDecode& e) { return e.source.message(); }
std::string failure_text(const MissingStoryText& e) {
    return fmt::format("PMDialog.int is missing [all] {}", e.key);
}
std::string failure_text(const InterludeOutOfRange& e) {
    // For example, interlude 20 gives "story book interlude 20 is outside the shipped 0..16
    // range"; a negative value is printed with its sign.
    return fmt::format("story book interlude {} is outside the shipped 0..16 range", e.interlude);
}
std::string failure_text(const UnlockNotSaved& e) { return e.source.message(); }
std::string failure_text(const ThumbnailNotBmp&) {
    return "save thumbnail is not an uncompressed 8-bit BMP";
}
std::string failure_text(const ThumbnailDimensions&) {
    // The width and height the failure carries do not appear in the text.
    return "save thumbnail has invalid dimensions";
}
std::string failure_text(const ThumbnailPaletteTruncated&) {
    return "save thumbnail palette is truncated";
}
std::string failure_text(const ThumbnailPixelsTruncated&) {
    return "save thumbnail pixels are truncated";
}
std::string failure_text(const ThumbnailMissingColor&) {
    // The index and the colour count the failure carries do not appear in the text.
    return "save thumbnail uses a missing palette color";
}
std::string failure_text(const ThumbnailTooLarge& e) {
    return fmt::format("save thumbnail is {}x{} pixels, larger than the GPU's largest texture of "
                       "{} pixels a side",
                       e.width, e.height, e.limit);
}

std::string failure_text(const LevelWithoutPath&) { return "--level requires a map path"; }
std::string failure_text(const ArgumentNotUtf8&) {
    return "renderer arguments must be valid UTF-8";
}
std::string failure_text(const Usage&) {
    // The unknown argument the failure keeps is left out; the message is the usage line alone.
    return "usage: quorvel-game [--level <map path>] [--renderer=classic|modern] "
           "[--tone-mapper=agx|reinhard|aces] [--ambient-occlusion=off|ssao|xegtao] "
           "[--anti-aliasing=off|fxaa|smaa]";
}
std::string failure_text(const RendererSetting& e) { return e.source.message(); }
std::string failure_text(const Installation& e) { return e.source.message(); }
std::string failure_text(const Scene& e) { return e.source.message(); }
std::string failure_text(const World& e) { return e.source.message(); }
std::string failure_text(const WindowSystem& e) { return e.source.message(); }
std::string failure_text(const WindowCreate&) { return "failed to create the game window"; }
std::string failure_text(const ConsoleSetup&) {
    return "could not configure game console commands";
}
std::string failure_text(const NoPlayerPawn& e) {
    // An example of each case: no packages adds nothing; one package A adds " (missing actor class
    // package `A`)"; packages A and B add " (missing actor class packages `A`, `B`)". The last
    // works because join puts "`, `" between the names, inside the outer backticks.
    std::string out = fmt::format("{} has no registered PlayerPawn actor", e.map);
    if (e.missing_class_packages.size() == 1)
        out += fmt::format(" (missing actor class package `{}`)", e.missing_class_packages[0]);
    else if (!e.missing_class_packages.empty())
        out += fmt::format(" (missing actor class packages `{}`)",
                           fmt::join(e.missing_class_packages, "`, `"));
    return out;
}
std::string failure_text(const LevelInfoNotLoaded& e) {
    // Every one of the four fields appears in the text, with the recorded problem last.
    return fmt::format("{} cannot be played: its LevelInfo actor {} of class {} was not loaded: {}",
                       e.map, e.actor, e.class_name, e.problem);
}
std::string failure_text(const PlayerMissing&) {
    // The actor index and the actor count are not written into the text.
    return "the registered player is missing from the scene";
}
std::string failure_text(const RenderSurface&) { return "failed to create the game render surface"; }
// The four GPU bring-up failures have fixed texts, and the layer's reason they keep as `error`
// becomes the cause.
std::string failure_text(const NoAdapter&) {
    return "failed to find a compatible graphics adapter";
}
std::string failure_text(const NoDevice&) { return "failed to create the graphics device"; }
std::string failure_text(const SurfaceUnsupported&) {
    return "the graphics adapter does not support this surface";
}
std::string failure_text(const Gpu& e) { return e.source.message(); }
std::string failure_text(const Renderer& e) { return e.source.message(); }
std::string failure_text(const TravelRestore&) {
    return "could not restore player travel properties";
}
// The usage line is stored without the "usage: " prefix, which is added here.
std::string failure_text(const CommandUsage& e) { return fmt::format("usage: {}", e.usage); }
std::string failure_text(const UnknownCommand& e) {
    // The command word is quoted in backticks, so an empty word still shows as an empty pair.
    return fmt::format("unknown command `{}`; type `help` for available commands", e.word);
}
std::string failure_text(const UnknownHelpTopic& e) {
    return fmt::format("unknown command `{}`", e.word);
}
std::string failure_text(const HelpExtraInput& e) {
    // The extra text is quoted, followed by the help command's own usage.
    return fmt::format("unexpected extra input `{}`; usage: help [command]", e.text);
}
std::string failure_text(const NeedsFlyMode&) { return "`here` requires fly camera mode"; }
std::string failure_text(const PlayerNotPlaced&) {
    return "the player cannot be placed at the fly camera position";
}
std::string failure_text(const PlayerLeftScene&) { return "the player disappeared from the scene"; }
std::string failure_text(const LevelNameNotPlain&) {
    return "level name must be a file in the installed Maps directory";
}
std::string failure_text(const LevelNotUnr&) { return "level must be an .unr map"; }
std::string failure_text(const LevelOutsideMaps&) {
    return "current level is not inside the installed Maps directory";
}
std::string failure_text(const LevelNotFound& e) {
    // Both the level name and the folder searched are shown.
    return fmt::format("level `{}` was not found in {}", e.name, e.maps.string());
}
std::string failure_text(const LevelNameInvalid&) {
    return "resolved level has no valid file name";
}
std::string failure_text(const NoSavePoint&) {
    return "no save point has been reached in this level";
}
std::string failure_text(const RespawnNotQueued&) { return "could not queue the save-point load"; }
std::string failure_text(const UnmatchedQuote&) { return "issue has an unmatched quote"; }
std::string failure_text(const ReportNotCreated& e) {
    return fmt::format("could not create {}", e.path.string());
}
std::string failure_text(const ReportNotWritten& e) {
    return fmt::format("could not write {}", e.path.string());
}
std::string failure_text(const TooManyReports&) {
    return "too many reports share this timestamp";
}
std::string failure_text(const ValidationMessages& e) {
    // The count is printed as-is, so a count of 1 still reads "1 messages".
    return fmt::format("the GPU validation layer reported {} messages", e.count);
}

// The operating system's or lower layer's error a failure keeps as `error` is its cause.
template <typename F>
    requires requires(const F& f) { f.error.message(); }
// Failures that keep a lower error as `source` have no `error` member, so they do not match this
// template; their text already is that error's message.
std::optional<std::string> error_source(const F& failure) {
    return failure.error.message();
}

// A failed mapping's status is its cause.
std::optional<std::string> error_source(const ScreenshotMap& failure) { return failure.status; }

}  // namespace quorvel::game::failure

namespace quorvel::game {

// For example, the message "failed to create save.tmp" with the cause "Permission denied" gives
// "failed to create save.tmp: Permission denied". With no cause, the message stands alone.
std::string Error::chain() const {
    const auto cause = source();
    return cause ? fmt::format("{}: {}", message(), *cause) : message();
}

}  // namespace quorvel::game

// This is the counterpart of QUORVEL_DECLARE_ERROR at the end of error.h, for the same type.
QUORVEL_DEFINE_ERROR(quorvel::game::Error);
