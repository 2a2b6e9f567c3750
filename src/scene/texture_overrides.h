#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>

#include "package/resolver.h"
#include "scene/object.h"
#include "scene/render.h"
#include "scene/texture_error.h"

namespace quorvel::scene::texture_overrides {

// One step of the replacement-file search: `directory/name` when it exists (links followed)
// and is a directory exactly when `want_directory`; otherwise the first entry of the listing
// whose own type agrees (a link is no directory here) and whose UTF-8 name equals `name`
// ignoring ASCII case. Nothing for a name that is empty, "." or "..", or holds "/", "\" or
// NUL: the names come from package data and must not lead out of `directory`.
[[nodiscard]] std::optional<std::filesystem::path> find_child(
    const std::filesystem::path& directory, std::string_view name, bool want_directory);

// The replacement image of texture `object`: <game folder>/Textures/<Package>/<Group>/.../
// <Name>.dds, every part matched ignoring ASCII case, decoded with all its levels. Its logical
// size is the packaged texture's (`packaged_width` x `packaged_height`), whatever the file's
// pixel size. Nothing when there is no such file or it cannot be used; the latter is logged
// as a warning each time, and the packaged texture is shown instead.
[[nodiscard]] std::optional<TextureImage> load_texture_override(const package::PackageStore& store,
                                                                const SceneObject& object,
                                                                std::uint32_t packaged_width,
                                                                std::uint32_t packaged_height);

// The image of one replacement file. Errors: DdsUnreadable, and those of decode_dds.
[[nodiscard]] std::expected<TextureImage, TextureError> read_texture_override(
    const std::filesystem::path& path, std::uint32_t packaged_width, std::uint32_t packaged_height);

}  // namespace quorvel::scene::texture_overrides
