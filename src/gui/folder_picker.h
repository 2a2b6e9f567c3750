#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/error.h"
#include "gui/process.h"

namespace quorvel::gui {

// What a folder dialog gives: the chosen folder; none when the user cancelled; or why no answer
// came: NoFolderPicker when no dialog could be started, FolderPickerFailed when one was started
// but failed.
using FolderChoice = std::expected<std::optional<std::filesystem::path>, Error>;

// Asks the user for a folder. Blocks until the dialog closes. Tests put a fake in its place.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    [[nodiscard]] virtual FolderChoice pick_folder(std::string_view title) = 0;
};

// The desktop's own dialog: the desktop portal's file chooser over D-Bus (the D-Bus library
// is loaded when first needed), or, when no portal answers, the `zenity` program. When neither
// can be started, NoFolderPicker says why for both.
[[nodiscard]] std::unique_ptr<FolderPicker> make_system_folder_picker();

// The desktop portal alone: NoFolderPicker when no portal can be reached (no D-Bus library,
// no session bus, nobody owning the portal's name).
class PortalFolderPicker final : public FolderPicker {
public:
    [[nodiscard]] FolderChoice pick_folder(std::string_view title) override;
};

// `zenity --file-selection --directory --title=<title>`, started with an argument vector;
// NoFolderPicker when it cannot be started.
class ZenityFolderPicker final : public FolderPicker {
public:
    // `program` is looked up on PATH when it has no slash.
    explicit ZenityFolderPicker(std::filesystem::path program = "zenity")
        : m_program{std::move(program)} {}
    [[nodiscard]] FolderChoice pick_folder(std::string_view title) override;

private:
    std::filesystem::path m_program;
};

// What a portal's Response signal says: response 0 with a first URI that is a local `file://`
// URI whose decoded path is absolute, valid UTF-8 and free of CR and LF is that folder;
// response 1 is a cancel; anything else (the dialog ended otherwise, no or another URI) is
// FolderPickerFailed.
[[nodiscard]] FolderChoice folder_from_portal_response(std::uint32_t response,
                                                       std::span<const std::string> uris);
// The path of a `file://` URI under the rule above; none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);
// What zenity's exit says: status 0 and one absolute line (the newline it ends with dropped)
// of valid UTF-8 without CR or other line breaks is that folder; status 1 is a cancel;
// anything else (another status, a signal, other output) is FolderPickerFailed.
[[nodiscard]] FolderChoice folder_from_zenity(const ExitStatus& status, std::string_view output);

}  // namespace quorvel::gui
