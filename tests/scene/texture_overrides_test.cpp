/*
 * Tests find_child, which looks up one entry of a folder by name, matching ASCII letters without
 * regard to case. It returns the entry's path only when the entry's kind matches the flag: true
 * asks for a folder and false for a file. The tests build trees in a temporary folder, walk them
 * one level at a time, and check that names which could reach past the given folder are refused.
 */
#include "scene/texture_overrides.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace quorvel::scene::texture_overrides {
namespace {

namespace fs = std::filesystem;

// A lookup returns the entry's path as spelled on disk, so a query for "textures" yields the path
// ending in "Textures".
TEST(FindChild, MatchesNamesIgnoringAsciiCaseAndTellsFilesFromFolders) {
    support::TempDir dir;
    dir.write("Textures/PACKAGE/wall/brick.DDS", "x");
    dir.write("Textures/PACKAGE/wall/Window/keep", "x");
    const auto textures = find_child(dir.path(), "textures", true);
    ASSERT_TRUE(textures);
    EXPECT_EQ(*textures, dir.path() / "Textures");
    const auto package = find_child(*textures, "Package", true);
    ASSERT_TRUE(package);
    const auto wall = find_child(*package, "WALL", true);
    ASSERT_TRUE(wall);
    const auto brick = find_child(*wall, "Brick.dds", false);
    ASSERT_TRUE(brick);
    EXPECT_EQ(*brick, dir.path() / "Textures/PACKAGE/wall/brick.DDS");

    EXPECT_FALSE(find_child(*wall, "brick.dds", true)) << "a file is no folder";
    EXPECT_FALSE(find_child(*wall, "window", false)) << "a folder is no file";
    EXPECT_TRUE(find_child(*wall, "WINDOW", true));
    EXPECT_FALSE(find_child(*wall, "stone.dds", false));
    // A folder that does not exist gives no match rather than an error.
    EXPECT_FALSE(find_child(dir.path() / "missing", "x", true));
}

TEST(FindChild, ListedLinksAreNoFolders) {
    support::TempDir dir;
    dir.write("real/inside.dds", "x");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "Linked");
    // The exact name follows the link; a case-insensitive match takes the entry's own type.
    EXPECT_TRUE(find_child(dir.path(), "Linked", true));
    EXPECT_FALSE(find_child(dir.path(), "linked", true));
    // The same name asked for as a non-folder is found, so the link listed in the folder does not
    // count as a folder here.
    EXPECT_TRUE(find_child(dir.path(), "linked", false));
}

TEST(FindChild, RefusesNamesThatLeaveTheFolder) {
    support::TempDir dir;
    dir.write("a/b/c.dds", "x");
    dir.write("a/a\\b", "x");
    dir.write("a/b/.hidden", "x");
    const fs::path a = dir.path() / "a";
    // The embedded NUL needs an explicit length of 3; built from a plain literal, the string would
    // stop after 'b'.
    const std::string with_nul{"b\0c", 3};
    for (const std::string& name :
         {std::string{}, std::string{"."}, std::string{".."}, std::string{"b/c.dds"},
          std::string{"../a"}, std::string{"a\\b"}, with_nul}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(find_child(a, name, true));
        EXPECT_FALSE(find_child(a, name, false));
    }
    EXPECT_TRUE(find_child(a / "b", ".hidden", false)) << "a leading dot alone is a plain name";
}

}  // namespace
}  // namespace quorvel::scene::texture_overrides
