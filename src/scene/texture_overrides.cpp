#include "scene/texture_overrides.h"

#include <system_error>

#include "base/ascii.h"
#include "base/text.h"

namespace quorvel::scene::texture_overrides {

namespace fs = std::filesystem;

namespace {

// Whether a name from package data can stand for one entry of a folder and no more.
bool is_plain_path_part(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view{"/\\\0", 3}) == std::string_view::npos;
}

}  // namespace

std::optional<fs::path> find_child(const fs::path& directory, std::string_view name,
                                   bool want_directory) {
    if (!is_plain_path_part(name)) return std::nullopt;
    std::error_code ec;
    fs::path exact = directory / fs::path{name};
    const auto status = fs::status(exact, ec);
    if (!ec && fs::exists(status) && fs::is_directory(status) == want_directory) return exact;

    fs::directory_iterator it{directory, ec};
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const auto type = it->symlink_status(ec).type();
        if (ec) {
            ec.clear();
            continue;
        }
        const std::string entry = it->path().filename().native();
        if (!base::is_valid_utf8(entry)) continue;
        if ((type == fs::file_type::directory) == want_directory && base::ascii_iequals(entry, name))
            return directory / entry;
    }
    return std::nullopt;
}

}  // namespace quorvel::scene::texture_overrides
