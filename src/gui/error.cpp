/*
 * Writes the message shown for each GUI failure kind, one overload per kind, and the separate
 * source text of the two folder-picker failures; the macro at the end defines, from these, the
 * Error declared in error.h.
 */
#include "gui/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::gui::failure {

// Sdl{"SDL_GetWindowWMInfo", "bad window"} reads "SDL_GetWindowWMInfo failed: bad window".
std::string failure_text(const Sdl& e) { return fmt::format("{} failed: {}", e.call, e.message); }
std::string failure_text(const WindowSystem& e) {
    return fmt::format("the window is neither an X11 nor a Wayland window (video driver `{}`)",
                       e.driver);
}
// The GPU error's own message, unchanged.
std::string failure_text(const Gpu& e) { return e.source.message(); }
std::string failure_text(const InvalidImage& e) {
    return fmt::format("texture `{}` of {} x {} texels does not match its {} bytes of RGBA",
                       e.name, e.width, e.height, e.bytes);
}
std::string failure_text(const TextureTooLarge& e) {
    return fmt::format("texture `{}` of {} x {} exceeds the GPU's limit of {} texels a side",
                       e.name, e.width, e.height, e.limit);
}
std::string failure_text(const ImageDecode& e) {
    return fmt::format("the picture cannot be decoded: {}", e.reason);
}
std::string failure_text(const FontAtlas& e) {
    return fmt::format("the GUI fonts cannot be baked: {}", e.reason);
}
std::string failure_text(const Spawn& e) {
    // `program` is printed as its path string; the system's reason comes from the error_code's
    // message().
    return fmt::format("could not start `{}`: {}", e.program.string(), e.source.message());
}
std::string failure_text(const ChildIo& e) {
    return fmt::format("could not wait for process {}: {}", e.pid, e.source.message());
}
// Shown to the user as it stands: it names what to install.
std::string failure_text(const NoFolderPicker&) {
    return "no folder picker could be started: install zenity or xdg-desktop-portal-gtk";
}
std::string failure_text(const FolderPickerFailed& e) {
    return fmt::format("the folder dialog of {} failed", e.picker);
}
// The attempts' reasons are kept apart from the fixed message, as the error's source text.
std::optional<std::string> error_source(const NoFolderPicker& e) { return e.why; }
std::optional<std::string> error_source(const FolderPickerFailed& e) { return e.why; }

}  // namespace quorvel::gui::failure

QUORVEL_DEFINE_ERROR(quorvel::gui::Error);
