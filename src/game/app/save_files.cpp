/*
 * Maps save slots to `save<slot>.usa` files, turns a map path into an identifier relative to the
 * game folder, and writes and reads save files. save_game takes the game root as two folders above
 * the map, builds the identifier with map_identifier, asks the world for a snapshot and passes the
 * bytes to write_save_file, which writes a temporary sibling and renames it over the target.
 * open_save reads a slot's file under a size bound and asks the world which map it names, and
 * saved_map_path checks that stored name again before joining it to a game root. Every path test
 * compares the parts returned by components().
 */
#include "game/app/save_files.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/text.h"
#include "base/try.h"
#include "package/atomic_write.h"
#include "runtime/world/save/game.h"

namespace quorvel::game {

namespace {

namespace fs = std::filesystem;

// Reads errno, so it must be called right after the failing call, before anything else can change
// errno.
std::error_code os_error() { return std::error_code{errno, std::generic_category()}; }

// A path's components as compared for a prefix: repeated and trailing separators and "."
// components other than a leading one do not count.
std::vector<fs::path> components(const fs::path& path) {
    std::vector<fs::path> out;
    for (const auto& part : path) {
        // Example: "Maps/./Castle.unr/" gives {Maps, Castle.unr}, while "./Maps" keeps its leading
        // "." so it can still match a game root given as ".".
        if (part.empty() || (part == "." && !out.empty())) continue;
        out.push_back(part);
    }
    return out;
}

bool plain_name(const fs::path& component) {
    // The "/" test rejects the root directory part that iterating an absolute path yields.
    return !component.empty() && component != "." && component != ".." &&
           component.native().find('/') == std::string::npos;
}

// Reads the whole file, refusing one larger than `limit` without reading it all.
std::expected<std::vector<std::byte>, Error> read_bounded(const fs::path& path,
                                                          std::uint64_t limit) {
    // O_CLOEXEC keeps the descriptor out of child processes, and O_NOCTTY stops a terminal device
    // from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return fail(failure::ReadFailed{path, os_error()});
    // Closes the descriptor on every return below, the failures included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0) return fail(failure::ReadFailed{path, os_error()});
    const auto size = static_cast<std::uint64_t>(info.st_size);
    // Refuses an oversized file before any memory is allocated for it.
    if (size > limit) return fail(failure::SaveTooLarge{path, size, limit});

    // The size is a hint only: the file may grow while it is read, so the limit is kept as
    // bytes arrive. One byte more than the size leaves room for the read that finds the end.
    std::vector<std::byte> bytes(static_cast<std::size_t>(size) + 1);
    std::size_t filled = 0;
    while (true) {
        // The buffer is full, so the file grew past its reported size. Example: with limit 1000
        // and size 10, the buffer starts at 11 bytes, then grows to min(1001, 22) = 22. Once 1001
        // bytes arrive, the buffer is full again and the check fails, so at most limit + 1 bytes
        // are ever read.
        if (filled == bytes.size()) {
            if (filled > limit) return fail(failure::SaveTooLarge{path, filled, limit});
            bytes.resize(static_cast<std::size_t>(
                std::min<std::uint64_t>(limit + 1, std::uint64_t{filled} * 2)));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(failure::ReadFailed{path, os_error()});
        }
        // A read of zero bytes is the end of the file.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    if (filled > limit) return fail(failure::SaveTooLarge{path, filled, limit});
    bytes.resize(filled);
    return bytes;
}

}  // namespace

std::uint32_t requested_slot(std::uint32_t slot, std::optional<std::uint32_t> current_slot) {
    // Example: slot 99 with current slot 3 gives 3, and with no current slot gives 99. Any other
    // slot is returned unchanged.
    return slot == current_slot_request ? current_slot.value_or(current_slot_request) : slot;
}

fs::path save_file_path(const fs::path& saves_dir, std::uint32_t slot) {
    return saves_dir / fmt::format("save{}.usa", slot);
}

bool is_relative_map_path(const fs::path& path) {
    const auto parts = components(path);
    // has_root_path rejects "/Maps/Castle.unr". A path that is empty or made only of separators
    // has no parts and is refused as well.
    if (parts.empty() || path.has_root_path()) return false;
    for (const auto& part : parts)
        if (!plain_name(part)) return false;
    // extension() keeps the dot, so a size of 4 means a dot and three characters, and substr(1)
    // drops the dot. "Castle.UNR" passes, while "Castle.unrx" and "Castle" fail.
    const auto extension = parts.back().extension().native();
    return extension.size() == 4 && base::ascii_iequals(std::string_view{extension}.substr(1),
                                                        "unr");
}

std::expected<std::string, Error> map_identifier(const fs::path& map_path,
                                                 const fs::path& game_root) {
    const auto map_parts = components(map_path);
    const auto root_parts = components(game_root);
    // Example: root "/game" and map "/game/Maps/Castle.unr" give root parts {/, game} and map
    // parts {/, game, Maps, Castle.unr}. The relative path is then "Maps/Castle.unr". A map equal
    // to the root leaves an empty relative path, which is refused below.
    if (root_parts.size() > map_parts.size() ||
        !std::equal(root_parts.begin(), root_parts.end(), map_parts.begin()))
        return fail(failure::MapOutsideGameRoot{map_path, game_root});

    fs::path relative;
    for (auto part = map_parts.begin() + static_cast<std::ptrdiff_t>(root_parts.size());
         part != map_parts.end(); ++part)
        relative /= *part;
    if (!is_relative_map_path(relative)) return fail(failure::NotRelativeMap{map_path});
    return base::utf8_lossy(relative.native());
}

std::expected<void, Error> write_save_file(const fs::path& target,
                                           std::span<const std::byte> bytes) {
    if (target.empty() || !target.has_relative_path())
        return fail(failure::SaveWithoutFolder{target});
    const auto name = target.filename();
    if (!plain_name(name) || !base::is_valid_utf8(name.native()))
        return fail(failure::SaveWithoutName{target});

    using Step = package::ReplaceFailure::Step;
    // Folder creation and temporary-file creation both count as CreateFailed. The return after the
    // switch covers a step value outside the enumerators.
    const auto failed = [](package::ReplaceFailure f) -> std::unexpected<Error> {
        switch (f.step) {
        case Step::CreateFolder:
        case Step::CreateTemporary: return fail(failure::CreateFailed{f.path, f.error});
        case Step::WriteTemporary: return fail(failure::WriteFailed{f.path, f.error});
        case Step::Rename: return fail(failure::ReplaceFailed{f.path, f.error});
        case Step::FlushFolder: return fail(failure::FlushFailed{f.path, f.error});
        }
        return fail(failure::WriteFailed{f.path, f.error});
    };
    auto temporary = package::write_temporary_sibling(target, bytes);
    if (!temporary) return failed(std::move(temporary.error()));
    // Runs only once the temporary file holds all the bytes, so the target never receives a
    // partial file.
    auto replaced = package::replace_with_temporary(*temporary, target);
    if (!replaced) return failed(std::move(replaced.error()));
    return {};
}

std::expected<void, Error> save_game(const world::ScriptRuntime& world, const fs::path& map_path,
                                     const fs::path& saves_dir, std::uint32_t slot) {
    // The game folder is the one above the map's folder (normally Maps).
    const auto map_parts = components(map_path);
    // A map needs a folder above it. A relative "Maps/Castle.unr" passes with an empty game root,
    // but "/Castle.unr" is refused because its only folder is the root.
    if (map_parts.size() < 2 || (map_parts.size() == 2 && map_path.has_root_directory()))
        return fail(failure::MapOutsideMapsFolder{map_path});
    // Example: "/game/Maps/Castle.unr" gives "/game".
    const auto game_root = map_path.parent_path().parent_path();
    const auto identifier = QUORVEL_TRY(map_identifier(map_path, game_root));
    auto snapshot = world::save_game(world, identifier);
    if (!snapshot) return fail(failure::Snapshot{std::move(snapshot.error())});
    return write_save_file(save_file_path(saves_dir, slot), *snapshot);
}

std::expected<SavedGame, Error> open_save(const fs::path& saves_dir, std::uint32_t slot) {
    const auto path = save_file_path(saves_dir, slot);
    // The bound equals the world's largest snapshot, so a longer file cannot be a save the world
    // wrote.
    auto bytes = QUORVEL_TRY(read_bounded(path, max_save_file_bytes));
    auto identifier = world::saved_game_map(bytes);
    if (!identifier) return fail(failure::Snapshot{std::move(identifier.error())});
    return SavedGame{std::move(*identifier), std::move(bytes), slot};
}

std::expected<fs::path, Error> saved_map_path(const fs::path& game_root,
                                              std::string_view identifier) {
    // The identifier comes from a file, so it is checked again: "../x.unr" or "/x.unr" fail. This
    // lets the joined path name a place below game_root only, by text.
    const fs::path relative{std::string{identifier}};
    if (!is_relative_map_path(relative))
        return fail(failure::InvalidSavedMap{std::string{identifier}});
    return game_root / relative;
}

}  // namespace quorvel::game
