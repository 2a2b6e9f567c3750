#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gui/process.h"

namespace quorvel::gui {

// Asks the user for a folder. Blocks until the dialog closes; none when the user cancels or
// no dialog can be shown. Tests put a fake in its place.
class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    [[nodiscard]] virtual std::optional<std::filesystem::path> pick_folder(
        std::string_view title) = 0;
};

// The desktop's own dialog: the desktop portal's file chooser over D-Bus (the D-Bus library
// is loaded when first needed), or, when no portal answers, the `zenity` program.
[[nodiscard]] std::unique_ptr<FolderPicker> make_system_folder_picker();

// The desktop portal alone; none from pick_folder() also when no portal can be reached, which
// `reachable` then tells.
class PortalFolderPicker final : public FolderPicker {
public:
    [[nodiscard]] std::optional<std::filesystem::path> pick_folder(
        std::string_view title) override;
    // Whether the last pick_folder() reached a portal (its answer may still be a cancel).
    [[nodiscard]] bool reachable() const { return m_reachable; }

private:
    bool m_reachable = false;
};

// `zenity --file-selection --directory --title=<title>`, started with an argument vector.
class ZenityFolderPicker final : public FolderPicker {
public:
    // `program` is looked up on PATH when it has no slash.
    explicit ZenityFolderPicker(std::filesystem::path program = "zenity")
        : m_program{std::move(program)} {}
    [[nodiscard]] std::optional<std::filesystem::path> pick_folder(
        std::string_view title) override;

private:
    std::filesystem::path m_program;
};

// The folder a portal's Response signal names: response 0 with a first URI that is a local
// `file://` URI whose decoded path is absolute, valid UTF-8 and free of CR and LF. Anything
// else (a cancel, another scheme, a host, bad escapes) is none.
[[nodiscard]] std::optional<std::filesystem::path> folder_from_portal_response(
    std::uint32_t response, std::span<const std::string> uris);
// The path of a `file://` URI under the rule above; none otherwise.
[[nodiscard]] std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri);
// The folder zenity printed: exit status 0 and one absolute line (the newline it ends with
// dropped) of valid UTF-8 without CR or other line breaks; anything else means cancel.
[[nodiscard]] std::optional<std::filesystem::path> folder_from_zenity(
    const ExitStatus& status, std::string_view output);

}  // namespace quorvel::gui
