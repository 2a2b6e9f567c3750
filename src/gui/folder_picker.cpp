/*
 * Asks the desktop for a local folder. The system picker tries the portal and falls back to zenity
 * only when the portal reports that no dialog could be started, joining both reasons if zenity
 * cannot start either. Each FolderChoice is a path, nullopt for a cancel, or an error. Portal
 * response codes with their URI lists and zenity's exit status with its output are turned into
 * choices by the two folder_from functions; both accept only a path that passes acceptable_path.
 */
#include "gui/folder_picker.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "base/text.h"

namespace quorvel::gui {

namespace {

constexpr std::string_view picker_log = "quorvel_gui::folder_picker";

// A path the program may take as a folder: absolute, UTF-8, one line.
bool acceptable_path(std::string_view path) {
    // The view is built with an explicit length of 3 so it includes the NUL; a NUL can come from a
    // decoded "%00".
    return !path.empty() && path.front() == '/' && base::is_valid_utf8(path) &&
           path.find_first_of(std::string_view{"\r\n\0", 3}) == std::string_view::npos;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    // -1 marks a non-hex character, which makes the URI decoder reject the URI.
    return -1;
}

constexpr std::string_view portal_name = "the desktop portal";
constexpr std::string_view zenity_name = "zenity";

std::unexpected<Error> picker_failed(std::string_view picker, std::string why) {
    return std::unexpected(Error{failure::FolderPickerFailed{std::string{picker}, std::move(why)}});
}

// Why a dialog could not be started, when that is what it answered.
const failure::NoFolderPicker* no_picker(const FolderChoice& choice) {
    // A success, a cancel or any other error kind gives null, so only a dialog that could not be
    // started leads to the fallback.
    return choice ? nullptr : choice.error().get_if<failure::NoFolderPicker>();
}

// The portal first, then zenity when no portal could be reached at all.
class SystemFolderPicker final : public FolderPicker {
public:
    FolderChoice pick_folder(std::string_view title) override {
        auto portal = m_portal.pick_folder(title);
        const auto* unreachable = no_picker(portal);
        // A portal that started is never followed by zenity, even when its dialog failed.
        if (!unreachable) return portal;
        base::logger(picker_log)->info("no desktop portal answered ({}); asking zenity",
                                       unreachable->why);
        auto zenity = m_zenity.pick_folder(title);
        // Both could not start: the reasons are joined as "portal reason; zenity reason".
        if (const auto* missing = no_picker(zenity))
            return std::unexpected(Error{failure::NoFolderPicker{
                fmt::format("{}; {}", unreachable->why, missing->why)}});
        return zenity;
    }

private:
    PortalFolderPicker m_portal;
    ZenityFolderPicker m_zenity;
};

}  // namespace

std::unique_ptr<FolderPicker> make_system_folder_picker() {
    return std::make_unique<SystemFolderPicker>();
}

std::optional<std::filesystem::path> path_from_file_uri(std::string_view uri) {
    if (!base::ascii_istarts_with(uri, "file://")) return std::nullopt;
    uri.remove_prefix(7);
    // Only this machine's files: no host, or "localhost".
    const auto slash = uri.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const auto host = uri.substr(0, slash);
    if (!host.empty() && !base::ascii_iequals(host, "localhost")) return std::nullopt;
    const auto encoded = uri.substr(slash);
    // A query or fragment has no place in a folder's URI (the characters themselves would be
    // escaped).
    if (encoded.find_first_of("?#") != std::string_view::npos) return std::nullopt;
    std::string path;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        if (encoded[i] != '%') {
            path += encoded[i];
            continue;
        }
        // Two characters must follow the '%': "/a%2" is rejected, while "/a%20" decodes to "/a ".
        if (i + 2 >= encoded.size()) return std::nullopt;
        const int high = hex_digit(encoded[i + 1]);
        const int low = hex_digit(encoded[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Decoding is per byte: "%C3%A9" gives two bytes, checked as UTF-8 only once the whole
        // path is built.
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // The decoded path is checked, so an encoded NUL, line break or invalid UTF-8 is rejected
    // here.
    if (!acceptable_path(path)) return std::nullopt;
    return std::filesystem::path{path};
}

FolderChoice folder_from_portal_response(std::uint32_t response,
                                         std::span<const std::string> uris) {
    // 0 is success; 1 the user cancelled; 2 the dialog ended some other way.
    if (response == 1) return std::nullopt;
    // Any code other than 0 or 1 is a failure carrying that number.
    if (response != 0)
        return picker_failed(portal_name,
                             fmt::format("its dialog ended without an answer (response {})",
                                         response));
    // Only the first URI counts; an empty list or a URI that is not a local file is a failure, not
    // a cancel.
    auto folder = uris.empty() ? std::nullopt : path_from_file_uri(uris.front());
    if (!folder) return picker_failed(portal_name, "it chose something that is not a local folder");
    return folder;
}

FolderChoice folder_from_zenity(const ExitStatus& status, std::string_view output) {
    // zenity exits with 0 when a folder was chosen and with 1 when the dialog was cancelled.
    if (status.code == 1) return std::nullopt;
    // Exit code 1 is read as a cancel before the signal is checked.
    if (status.signal)
        return picker_failed(zenity_name, fmt::format("it was ended by signal {}", *status.signal));
    if (!status.success())
        return picker_failed(zenity_name,
                             fmt::format("it exited with status {}", status.code.value_or(-1)));
    // Only one trailing newline is dropped; any further line break makes acceptable_path reject
    // the output.
    if (output.ends_with('\n')) output.remove_suffix(1);
    if (!acceptable_path(output))
        return picker_failed(zenity_name, "it printed no absolute folder path of one line");
    return std::filesystem::path{std::string{output}};
}

FolderChoice ZenityFolderPicker::pick_folder(std::string_view title) {
    // The title forms a single argument after "--title=".
    const std::string arguments[] = {"--file-selection", "--directory",
                                     fmt::format("--title={}", title)};
    auto child = spawn_process(m_program, arguments,
                               {.search_path = true, .capture_stdout = true});
    // Not starting zenity counts as NoFolderPicker, which the system picker joins with the
    // portal's reason.
    if (!child) return std::unexpected(Error{failure::NoFolderPicker{child.error().message()}});
    const auto output = child->wait_with_output();
    // Once zenity has started, being unable to wait for it or read its output is a failure of the
    // picker, not a missing one.
    if (!output) return picker_failed(zenity_name, output.error().message());
    return folder_from_zenity(output->status, output->stdout_text);
}

}  // namespace quorvel::gui
