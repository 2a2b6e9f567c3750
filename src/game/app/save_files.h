#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "game/error.h"
#include "runtime/world/save/format.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::game {

// Saved games live one file per slot, `save<slot>.usa` in the settings directory's `Saves`
// folder; a file holds the world's snapshot and nothing else.

// Slot 99 in a save or load request stands for the slot last saved or loaded, and for itself
// while there is none.
inline constexpr std::uint32_t current_slot_request = 99;
[[nodiscard]] std::uint32_t requested_slot(std::uint32_t slot,
                                           std::optional<std::uint32_t> current_slot);

// The largest save file opened: the world never writes a larger snapshot, so a larger file is
// refused before it is read into memory.
inline constexpr std::uint64_t max_save_file_bytes = world::max_save_bytes;

// A save file opened for loading: the map identifier stored in it, the whole file, its slot.
struct SavedGame {
    std::string map_identifier;
    std::vector<std::byte> data;
    std::uint32_t slot = 0;
};

// `<saves_dir>/save<slot>.usa`.
[[nodiscard]] std::filesystem::path save_file_path(const std::filesystem::path& saves_dir,
                                                   std::uint32_t slot);

// Whether a path is relative, made of plain names only (no root, "." or ".."), and ends in a
// file whose extension is "unr" in any ASCII case.
[[nodiscard]] bool is_relative_map_path(const std::filesystem::path& path);

// The map's path relative to the game folder ("Maps/Castle.unr"), as UTF-8 text with invalid
// bytes replaced. Errors: MapOutsideGameRoot (the map path does not start with the root,
// compared component by component), NotRelativeMap.
[[nodiscard]] std::expected<std::string, Error> map_identifier(
    const std::filesystem::path& map_path, const std::filesystem::path& game_root);

// Writes a save file so that it is either the old file or the new one whole: the bytes go to
// a hidden temporary sibling, flushed to disk, renamed over the target, and the folder is
// flushed so the new name survives a crash. Missing folders are created. Errors:
// SaveWithoutFolder, SaveWithoutName, CreateFailed (folder or temporary file), WriteFailed
// (temporary file, then removed), ReplaceFailed (target; temporary removed), FlushFailed (the
// folder, after the file was replaced).
[[nodiscard]] std::expected<void, Error> write_save_file(const std::filesystem::path& target,
                                                         std::span<const std::byte> bytes);

// Saves the world of the level at `map_path` (a map inside the game's Maps folder) into the
// slot's file. Errors: MapOutsideMapsFolder, those of map_identifier, Snapshot (the world's
// refusal), those of write_save_file.
[[nodiscard]] std::expected<void, Error> save_game(const world::ScriptRuntime& world,
                                                   const std::filesystem::path& map_path,
                                                   const std::filesystem::path& saves_dir,
                                                   std::uint32_t slot);

// Reads a slot's file and the map identifier stored in it. Errors: ReadFailed, SaveTooLarge,
// Snapshot (not a save file the world reads).
[[nodiscard]] std::expected<SavedGame, Error> open_save(const std::filesystem::path& saves_dir,
                                                        std::uint32_t slot);

// The map a saved game is loaded into: the game root joined with the stored identifier, which
// must be a relative map path. Errors: InvalidSavedMap.
[[nodiscard]] std::expected<std::filesystem::path, Error> saved_map_path(
    const std::filesystem::path& game_root, std::string_view identifier);

}  // namespace quorvel::game
