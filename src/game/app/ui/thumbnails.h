#pragma once

#include <array>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "game/app/ui/images.h"
#include "game/error.h"
#include "gui/textures.h"

namespace quorvel::game {

// The save-slot page's pictures: for each slot with a save, the played game's own picture of
// the saved level from its Save folder ("sgs <map>.bmp"), or its default picture. Any failure
// only leaves a slot without a picture.

inline constexpr std::size_t save_slot_count = 6;
using SaveSlotFlags = std::array<bool, save_slot_count>;

// Whether each slot's save file exists as a regular file (links followed); an error is false.
[[nodiscard]] SaveSlotFlags save_slot_flags(const std::filesystem::path& saves_dir);

// The picture key part of a stored map name: the part after the last '/' or '\', without a
// lower-case ".unr" ending, ASCII letters lower-cased ("Maps\Lev_Tut1.unr" -> "lev_tut1").
[[nodiscard]] std::string thumbnail_map_stem(std::string_view stored_map);

// The entries of `folder` by their names with ASCII letters lower-cased (names that are not
// UTF-8 are left out; of two names that differ only in case, the one listed later wins).
// Nothing when the folder cannot be listed.
using FolderIndex = std::unordered_map<std::string, std::filesystem::path>;
[[nodiscard]] std::optional<FolderIndex> folder_index(const std::filesystem::path& folder);

// The pixels of an uncompressed 8-bit BMP file with a palette, top row first, opaque. The
// file's sizes, and its sides against `max_side` (the GPU's largest texture), are checked
// before anything is allocated. Errors: ThumbnailNotBmp, ThumbnailDimensions,
// ThumbnailPaletteTruncated, ThumbnailPixelsTruncated, ThumbnailTooLarge,
// ThumbnailMissingColor.
[[nodiscard]] std::expected<gui::RgbaImage, Error> decode_thumbnail_bmp(
    std::span<const std::byte> bytes, std::uint32_t max_side);

// The picture of slot `slot`, uploaded as "save-thumbnail-<slot>", or nothing: no save, no
// Save folder, no picture for the level and no default picture, or a picture that cannot be
// read, decoded or uploaded. Never logs.
[[nodiscard]] std::optional<UiTexture> load_save_thumbnail(gui::TextureRegistry& registry,
                                                           const SaveSlotFlags& flags,
                                                           const std::filesystem::path& game_root,
                                                           const std::filesystem::path& saves_dir,
                                                           std::size_t slot);

}  // namespace quorvel::game
