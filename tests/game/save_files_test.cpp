/*
 * Tests how save games are written to, read from and refused in a settings Saves folder, and how a
 * map path becomes the identifier a save stores. The save and open tests build a world of the
 * engine classes through SaveLevel and compare the files with snapshots taken straight from
 * world::save_game. The failure tests drive write_save_file into a read-only folder, a file size
 * limit and a folder in the target's place. They run in forked children through in_child, so that
 * dropped rights, rlimits and SIGKILL do not reach the test process. The remaining tests cover
 * open_save's refusals, map identifier checks, slot numbers and file names.
 */
#include "game/app/save_files.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "package/atomic_write.h"
#include "runtime/world/save/game.h"
#include "support/save_file_writer.h"
#include "support/temp_dir.h"
#include "support/world_kit.h"

namespace quorvel::game {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes, so results can be compared with snapshot byte vectors; a file
// that cannot be opened gives an empty vector.
std::vector<std::byte> read_bytes(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    const std::string text{std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
    const auto bytes = std::as_bytes(std::span{text});
    return {bytes.begin(), bytes.end()};
}

// Lists only the direct entries of the folder, sorted by name, so tests can compare exact listings
// and also catch a leftover temporary file.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{folder})
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Copies the characters of the text as bytes, with no terminator.
std::vector<std::byte> bytes_of(std::string_view text) {
    const auto bytes = std::as_bytes(std::span{text});
    return {bytes.begin(), bytes.end()};
}

// Runs `body` in a child process: its return value is the exit status; a signal that ends the
// child is returned negated.
template <typename Body>
int in_child(Body body) {
    // The child runs the body and leaves with _exit, so it skips the atexit handlers and static
    // destructors that belong to the parent's test run.
    const pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A signal comes back negated so that, for example, -SIGKILL cannot be mistaken for an exit
    // code the body returned.
    return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

// A world of the engine classes alone in a game folder: enough for a snapshot.
struct SaveLevel {
    // The engine classes go into the folder before the runtime is built over its package store,
    // which is why the world is an optional filled in here.
    SaveLevel() {
        folder.engine(classes);
        world.emplace(world::ScriptRuntime::with_packages(*folder.store()));
    }
    [[nodiscard]] fs::path map() const { return folder.map_path("Castle"); }
    [[nodiscard]] fs::path saves() const { return folder.folder().settings() / "Saves"; }

    support::EngineClasses classes;
    support::WorldFolder folder;
    std::optional<world::ScriptRuntime> world;
};

// world::save_game's snapshot is the reference: game::save_game must write exactly those bytes
// under the slot's file name.
TEST(SaveFiles, SaveWritesTheSnapshotAndOpenReadsItBack) {
    const SaveLevel level;
    const auto snapshot = world::save_game(*level.world, "Maps/Castle.unr");
    ASSERT_TRUE(snapshot) << snapshot.error().message();

    // The Saves folder does not exist yet: the first save makes it.
    ASSERT_TRUE(save_game(*level.world, level.map(), level.saves(), 3));
    // Slot 3 gives save3.usa; the listing also shows that no temporary file was left behind.
    EXPECT_EQ(names_in(level.saves()), std::vector<std::string>{"save3.usa"});
    EXPECT_EQ(read_bytes(level.saves() / "save3.usa"), *snapshot);

    const auto opened = open_save(level.saves(), 3);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(opened->map_identifier, "Maps/Castle.unr");
    EXPECT_EQ(opened->data, *snapshot);
    EXPECT_EQ(opened->slot, 3u);

    // Saving again replaces the file whole; an upper-case extension is a map too.
    const auto upper = level.folder.folder().root() / "Maps" / "Tower.UNR";
    // The same slot with a different map leaves one file, and the identifier keeps the extension's
    // case as given.
    ASSERT_TRUE(save_game(*level.world, upper, level.saves(), 3));
    EXPECT_EQ(names_in(level.saves()), std::vector<std::string>{"save3.usa"});
    EXPECT_EQ(open_save(level.saves(), 3)->map_identifier, "Maps/Tower.UNR");
}

TEST(SaveFiles, MapsOutsideTheGameFolderAreRefused) {
    struct Case {
        fs::path map;
        fs::path root;
        std::string message;
    };
    // The cases cover a ".." component, a missing or wrong extension, an empty name before .unr,
    // the root itself, an absolute map with no root, and roots that are not a parent. /game is
    // only a string prefix of /game2, so the path must be refused.
    const Case cases[] = {
        {"/g/Maps/../Castle.unr", "/g",
         "map path `/g/Maps/../Castle.unr` is not a relative .unr map"},
        {"/g/Maps/Castle", "/g", "map path `/g/Maps/Castle` is not a relative .unr map"},
        {"/g/Maps/Castle.un", "/g", "map path `/g/Maps/Castle.un` is not a relative .unr map"},
        {"/g/Maps/Castle.unrx", "/g", "map path `/g/Maps/Castle.unrx` is not a relative .unr map"},
        {"/g/Maps/.unr", "/g", "map path `/g/Maps/.unr` is not a relative .unr map"},
        {"/g", "/g", "map path `/g` is not a relative .unr map"},
        {"/abs/Maps/Castle.unr", "", "map path `/abs/Maps/Castle.unr` is not a relative .unr map"},
        {"/h/Maps/Castle.unr", "/g", "map path is outside the game root"},
        {"/game2/Maps/Castle.unr", "/game", "map path is outside the game root"},
        {"Maps/Castle.unr", "/g", "map path is outside the game root"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.map.native());
        const auto identifier = map_identifier(c.map, c.root);
        // Streams the identifier only when it was wrongly accepted, to show what came back.
        ASSERT_FALSE(identifier) << *identifier;
        EXPECT_EQ(identifier.error().message(), c.message);
    }
    // Accepted forms: doubled slashes, "." and a trailing slash on the root are normalized away;
    // with an empty root a relative path is taken as it is; mixed-case extensions and deeper
    // folders under Maps pass.
    EXPECT_EQ(map_identifier("/g//Maps/./Castle.unr", "/g/"), "Maps/Castle.unr");
    EXPECT_EQ(map_identifier("Maps/Castle.unr", ""), "Maps/Castle.unr");
    EXPECT_EQ(map_identifier("/g/Maps/Sub/Castle.Unr", "/g"), "Maps/Sub/Castle.Unr");
    // A byte that is not valid UTF-8 comes back as the three UTF-8 bytes of the replacement
    // character rather than failing.
    EXPECT_EQ(map_identifier("/g/Maps/Ca\xffstle.unr", "/g"), "Maps/Ca\xef\xbf\xbdstle.unr");

    const SaveLevel level;
    // These paths are inside the game root but not under Maps, so save_game refuses them.
    for (const fs::path& map : {fs::path{"Castle.unr"}, fs::path{"/Castle.unr"}}) {
        const auto saved = save_game(*level.world, map, level.saves(), 1);
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "map path must be inside the game's Maps directory");
    }
    // The refusal comes before any folder is made, so no Saves folder appears.
    EXPECT_FALSE(fs::exists(level.saves()));

    // The identifier a saved game names is checked again before its map is loaded.
    EXPECT_EQ(saved_map_path("/g", "Maps/Castle.unr"), fs::path{"/g/Maps/Castle.unr"});
    // Identifiers read back from a save are checked again: escaping upward, absolute paths, a
    // wrong or missing extension and the empty string are all refused.
    for (const char* identifier : {"../Castle.unr", "/etc/Castle.unr", "Maps/Castle.txt", "Castle",
                                   "Maps/../../Castle.unr", ""}) {
        const auto path = saved_map_path("/g", identifier);
        ASSERT_FALSE(path) << identifier;
        EXPECT_EQ(path.error().message(),
                  fmt::format("saved map identifier `{}` is invalid", identifier));
    }
}

TEST(SaveFiles, FailedWritesLeaveTheOldSaveAndNoTemporaryFile) {
    const support::TempDir dir;
    const auto saves = dir.path() / "Saves";
    const auto target = save_file_path(saves, 1);
    const auto old_bytes = bytes_of("old save");
    ASSERT_TRUE(write_save_file(target, old_bytes));
    // 64 KiB of new data, well over the 1024-byte file size limit set in the second child.
    const std::vector<std::byte> new_bytes(64 * 1024, std::byte{7});

    // A read-only folder: as root, the child gives up its rights first.
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
    // Both folders stay readable and searchable for others, so a child running as another user can
    // reach Saves. Saves loses its write bit, so a temporary file cannot be created there.
    fs::permissions(saves, fs::perms::owner_read | fs::perms::owner_exec |
                               fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
    // Child results: 0 is the expected failure, 1 an unexpected success, 2 a failed setup, 3 the
    // wrong error.
    const int read_only = in_child([&] {
        // Root would ignore the folder's permissions, so a root child switches to non-root ids
        // before writing.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 2;
        const auto written = write_save_file(target, new_bytes);
        if (written) return 1;
        const auto* create = written.error().get_if<failure::CreateFailed>();
        // The error must be CreateFailed for a path in Saves whose message names the ".save1.usa."
        // temporary prefix.
        return create && create->path.parent_path() == saves &&
                       written.error().message().starts_with("failed to create " + saves.string() +
                                                             "/.save1.usa.")
                   ? 0
                   : 3;
    });
    // Write access comes back before the checks, for the later cases and for the TempDir cleanup.
    fs::permissions(saves, fs::perms::owner_all);
    EXPECT_EQ(read_only, 0);
    EXPECT_EQ(names_in(saves), std::vector<std::string>{"save1.usa"});
    EXPECT_EQ(read_bytes(target), old_bytes);

    // A write that fails part way (the file size limit of the process): the temporary file
    // is removed again.
    const int cut_short = in_child([&] {
        // With SIGXFSZ ignored, going past the limit makes the write call fail instead of ending
        // the child.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1024, 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        const auto written = write_save_file(target, new_bytes);
        if (written) return 1;
        return written.error().is<failure::WriteFailed>() &&
                       written.error().message().starts_with("failed to write " +
                                                             saves.string() + "/.save1.usa.")
                   ? 0
                   : 3;
    });
    EXPECT_EQ(cut_short, 0);
    // The partly written temporary file is gone and the old save is unchanged.
    EXPECT_EQ(names_in(saves), std::vector<std::string>{"save1.usa"});
    EXPECT_EQ(read_bytes(target), old_bytes);

    // A folder in the target's place cannot be replaced.
    fs::create_directories(saves / "save2.usa" / "inside");
    // Renaming a file over a folder that is not empty fails, and the error names the target rather
    // than the temporary file.
    const auto over_folder = write_save_file(saves / "save2.usa", new_bytes);
    ASSERT_FALSE(over_folder);
    EXPECT_EQ(over_folder.error().message(),
              fmt::format("failed to replace {}", (saves / "save2.usa").string()));
    // The folder is still there and no temporary file is left beside it.
    EXPECT_EQ(names_in(saves), (std::vector<std::string>{"save1.usa", "save2.usa"}));
}

TEST(SaveFiles, KilledBetweenWriteAndRenameLeavesOnlyTheTemporaryFile) {
    const support::TempDir dir;
    const auto target = save_file_path(dir.path(), 2);
    ASSERT_TRUE(write_save_file(target, bytes_of("old save")));
    const auto new_bytes = bytes_of("new save, whole");

    // write_temporary_sibling writes the new bytes without renaming; the child then kills itself,
    // as a crash at that point would.
    const int status = in_child([&] {
        // The first half of write_save_file, then the end of the process.
        if (!package::write_temporary_sibling(target, new_bytes)) return 1;
        ::raise(SIGKILL);
        return 2;
    });
    EXPECT_EQ(status, -SIGKILL);
    const auto names = names_in(dir.path());
    ASSERT_EQ(names.size(), 2u);
    // '.' sorts before 's', so the hidden temporary file comes first in the sorted listing.
    EXPECT_TRUE(names[0].starts_with(".save2.usa.") && names[0].ends_with(".tmp")) << names[0];
    EXPECT_EQ(names[1], "save2.usa");
    // The target still holds the old bytes, and the temporary file holds the whole new snapshot.
    EXPECT_EQ(read_bytes(target), bytes_of("old save"));
    EXPECT_EQ(read_bytes(dir.path() / names[0]), new_bytes);
}

TEST(SaveFiles, OpenRefusesMissingForeignCutAndOversizedFiles) {
    const support::TempDir dir;
    const auto missing = open_save(dir.path(), 4);
    ASSERT_FALSE(missing);
    // chain() adds the system error text to the message naming the missing save path.
    EXPECT_EQ(missing.error().chain(),
              fmt::format("failed to read {}: No such file or directory",
                          save_file_path(dir.path(), 4).string()));

    const auto whole = support::SaveFileWriter{}.header("Maps/Castle.unr").empty_lists(6).bytes();
    // Checks first that the whole file parses, so each later refusal comes from the change made to
    // it.
    ASSERT_TRUE(world::saved_game_map(whole));
    const std::vector<std::byte> cut(whole.begin(), whole.begin() + whole.size() / 2);
    // Half the file, plain text, and a header written with other arguments are each written to
    // slot 5 in turn. open_save must wrap saved_game_map's own error in a Snapshot failure.
    for (const auto& bytes : {cut, bytes_of("not a save game at all"),
                              support::SaveFileWriter{}.header("Maps/Castle.unr", 1, false, 2)
                                  .empty_lists(6)
                                  .bytes()}) {
        ASSERT_TRUE(write_save_file(save_file_path(dir.path(), 5), bytes));
        const auto opened = open_save(dir.path(), 5);
        ASSERT_FALSE(opened);
        ASSERT_TRUE(opened.error().is<failure::Snapshot>()) << opened.error().debug();
        EXPECT_EQ(opened.error().message(), world::saved_game_map(bytes).error().message());
    }

    // Larger than any snapshot: refused from its size, without reading it.
    const auto huge = save_file_path(dir.path(), 6);
    {
        std::ofstream{huge};
    }
    // resize_file makes the file one byte over the 64 MiB limit without writing its contents, so
    // only its size can refuse it.
    fs::resize_file(huge, max_save_file_bytes + 1);
    const auto oversized = open_save(dir.path(), 6);
    ASSERT_FALSE(oversized);
    EXPECT_EQ(oversized.error().message(),
              fmt::format("save file {} is 67108865 bytes, more than the largest save game of "
                          "67108864 bytes",
                          huge.string()));
}

TEST(SaveFiles, SlotNinetyNineMeansTheCurrentSlot) {
    // Slot 99 stands for the current slot when there is one, and stays 99 when there is none;
    // other slots, 0 included, pass through unchanged.
    EXPECT_EQ(requested_slot(99, std::nullopt), 99u);
    EXPECT_EQ(requested_slot(99, 2), 2u);
    EXPECT_EQ(requested_slot(5, 2), 5u);
    EXPECT_EQ(requested_slot(0, std::nullopt), 0u);
    // The slot number is written without padding.
    EXPECT_EQ(save_file_path("/s/Saves", 12), fs::path{"/s/Saves/save12.usa"});
}

}  // namespace
}  // namespace quorvel::game
