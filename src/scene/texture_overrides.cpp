/*
 * Finds and loads replacement DDS images for packaged textures. load_texture_override names the
 * texture, walks Textures/Package/Group/... one folder at a time through find_child, then reads
 * and decodes the file through read_texture_override. Any failure along the way gives nothing, so
 * the packaged texture stays in use. find_child accepts only single folder entries, so names taken
 * from package data cannot climb out of the Textures tree.
 */
#include "scene/texture_overrides.h"

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

#include "base/ascii.h"
#include "base/log.h"
#include "base/text.h"
#include "scene/dds.h"

namespace quorvel::scene::texture_overrides {

namespace fs = std::filesystem;

namespace {

// Whether a name from package data can stand for one entry of a folder and no more.
bool is_plain_path_part(std::string_view name) {
    // "." and ".." would name the folder itself or its parent. The three-byte view keeps the NUL,
    // which a plain string literal would end on.
    if (name.empty() || name == "." || name == "..") return false;
    return name.find_first_of(std::string_view{"/\\\0", 3}) == std::string_view::npos;
}

spdlog::logger& override_log() {
    static const auto logger = base::logger("quorvel_scene::texture_overrides");
    return *logger;
}

std::unexpected<TextureError> unreadable(const fs::path& path, std::error_code source) {
    return std::unexpected(TextureError{texture_failure::DdsUnreadable{path, source}});
}

// The whole file. Only a regular file is read: a pipe or a device under the Textures folder
// could block or never end.
std::expected<std::vector<std::byte>, TextureError> read_file(const fs::path& path) {
    std::error_code ec;
    // is_regular_file returns false without setting `ec` for a path that exists but is not a
    // regular file, so invalid_argument gives that case an error code.
    if (!fs::is_regular_file(path, ec))
        return unreadable(path, ec ? ec : std::make_error_code(std::errc::invalid_argument));
    const auto size = fs::file_size(path, ec);
    if (ec) return unreadable(path, ec);
    std::ifstream in{path, std::ios::binary};
    if (!in) return unreadable(path, std::make_error_code(std::errc::io_error));
    // The buffer is sized from file_size; a file that shrinks before the read comes up short, and
    // the gcount check reports it as io_error.
    std::vector<std::byte> bytes(static_cast<std::size_t>(size));
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.gcount() != static_cast<std::streamsize>(bytes.size()))
        return unreadable(path, std::make_error_code(std::errc::io_error));
    return bytes;
}

// "Package.Group.Name" split at its dots.
std::vector<std::string_view> name_parts(std::string_view name) {
    std::vector<std::string_view> parts;
    for (;;) {
        // For "A.B.C" this yields A, B and C; a name without dots yields one part, and "A..B"
        // yields an empty middle part that find_child then refuses.
        const auto dot = name.find('.');
        parts.push_back(name.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        name.remove_prefix(dot + 1);
    }
}

}  // namespace

std::optional<fs::path> find_child(const fs::path& directory, std::string_view name,
                                   bool want_directory) {
    if (!is_plain_path_part(name)) return std::nullopt;
    std::error_code ec;
    fs::path exact = directory / fs::path{name};
    const auto status = fs::status(exact, ec);
    // The exact spelling is tried first, so the folder listing is only scanned when the case on
    // disk differs.
    if (!ec && fs::exists(status) && fs::is_directory(status) == want_directory) return exact;

    fs::directory_iterator it{directory, ec};
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return std::nullopt;
        const auto type = it->symlink_status(ec).type();
        // An entry whose type cannot be read is skipped rather than ending the search.
        if (ec) {
            ec.clear();
            continue;
        }
        const std::string entry = it->path().filename().native();
        // Only names that are valid UTF-8 are compared; others are passed over.
        if (!base::is_valid_utf8(entry)) continue;
        if ((type == fs::file_type::directory) == want_directory &&
            base::ascii_iequals(entry, name))
            return directory / entry;
    }
    return std::nullopt;
}

std::expected<TextureImage, TextureError> read_texture_override(const fs::path& path,
                                                                std::uint32_t packaged_width,
                                                                std::uint32_t packaged_height) {
    const auto bytes = read_file(path);
    if (!bytes) return std::unexpected(bytes.error());
    auto levels = decode_dds(*bytes);
    if (!levels) return std::unexpected(std::move(levels.error()));
    TextureImage image;
    // The first decoded level becomes the base image and each later level is appended to mips in
    // order, so mips[0] is the file's second level.
    image.rgba = std::move(levels->front().rgba);
    image.width = levels->front().width;
    image.height = levels->front().height;
    image.logical_width = packaged_width;
    image.logical_height = packaged_height;
    for (std::size_t i = 1; i < levels->size(); ++i) {
        auto& level = (*levels)[i];
        image.mips.push_back({std::move(level.rgba), level.width, level.height});
    }
    return image;
}

std::optional<TextureImage> load_texture_override(const package::PackageStore& store,
                                                  const SceneObject& object,
                                                  std::uint32_t packaged_width,
                                                  std::uint32_t packaged_height) {
    const auto name = store.qualified_object_name({object.package, object.export_index});
    if (!name) {
        override_log().warn("could not name texture for DDS override lookup error={:?}",
                            name.error().message());
        return std::nullopt;
    }
    const auto parts = name_parts(*name);
    // Every part but the last is a folder; the last gets ".dds" and must be a file. For
    // "Pkg.Grp.Tex" the search goes Textures, Pkg, Grp, then Tex.dds, and stops at the first step
    // that finds nothing.
    auto at = find_child(store.game_root(), "Textures", true);
    for (std::size_t i = 0; at && i + 1 < parts.size(); ++i) at = find_child(*at, parts[i], true);
    if (at) at = find_child(*at, std::string{parts.back()} + ".dds", false);
    if (!at) return std::nullopt;

    auto image = read_texture_override(*at, packaged_width, packaged_height);
    if (!image) {
        // The cause is the error's source when it has one and empty otherwise.
        override_log().warn(
            "could not decode DDS texture override; using packaged texture texture={:?} "
            "path={:?} error={:?} cause={:?}",
            *name, base::utf8_lossy(std::string_view{at->native()}), image.error().message(),
            image.error().source().value_or(""));
        return std::nullopt;
    }
    return std::move(*image);
}

}  // namespace quorvel::scene::texture_overrides
