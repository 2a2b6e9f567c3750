/*
 * Checks write_derived_file_atomically inside a temporary folder. A write creates any missing
 * parent folders and replaces the target whole. Paths with no parent or no file name are refused
 * before anything is created. A failure comes back as an Io error that names the path of the step
 * that failed and leaves no temporary file beside the target. read_all and names_in look at the
 * result on disk, and names_in sorts so that listings compare the same whatever order the
 * directory returns.
 */
#include "package/atomic_write.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/temp_dir.h"

namespace quorvel::package {
namespace {

namespace fs = std::filesystem;

std::string read_all(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator{dir}) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(AtomicWrite, CreatesFoldersAndReplacesTheFileWhole) {
    const support::TempDir dir;
    const auto target = dir.path() / "a" / "b" / "Quorvel.ini";

    ASSERT_TRUE(write_derived_file_atomically(target, "[S]\nk=1\n"));
    EXPECT_EQ(read_all(target), "[S]\nk=1\n");

    // The umask is set to 022 only for the replacing write and is restored before any assertion
    // can return early. The 0644 check below shows that the new file's mode follows that umask.
    const mode_t old_mask = ::umask(022);
    const auto replaced = write_derived_file_atomically(target, "[S]\nk=2\n");
    ::umask(old_mask);
    ASSERT_TRUE(replaced);
    EXPECT_EQ(read_all(target), "[S]\nk=2\n");
    // Only the target remains in its folder, so the temporary file used for the replacement is
    // gone.
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{"Quorvel.ini"});
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0644u);

    ASSERT_TRUE(write_derived_file_atomically(target, ""));
    EXPECT_EQ(fs::file_size(target), 0u);
}

TEST(AtomicWrite, RefusesPathsWithoutParentOrName) {
    const support::TempDir dir;
    for (const fs::path& path : {fs::path{}, fs::path{"/"}, dir.path() / "..",
                                dir.path() / "sub/", dir.path() / "bad\xff.ini"}) {
        SCOPED_TRACE(path.native());
        const auto result = write_derived_file_atomically(path, "x");
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().is<resolve::InvalidConfigPath>()) << result.error().debug();
    }
    EXPECT_TRUE(names_in(dir.path()).empty());
    EXPECT_EQ(write_derived_file_atomically("/", "x").error().message(),
              "`/` is not a valid configuration path");
}

TEST(AtomicWrite, FailuresNameTheStepAndLeaveNoTemporaryFile) {
    const support::TempDir dir;
    const auto file = dir.write("plain", "keep");

    // The parent folder cannot be created below a regular file.
    const auto under_file = write_derived_file_atomically(file / "x" / "Quorvel.ini", "new");
    ASSERT_FALSE(under_file);
    const auto* io = under_file.error().get_if<resolve::Io>();
    ASSERT_NE(io, nullptr) << under_file.error().debug();
    // The path reported is the folder that could not be created, not the target file.
    EXPECT_EQ(io->path, file / "x");
    EXPECT_TRUE(io->writing);
    EXPECT_EQ(under_file.error().message(),
              fmt::format("failed to write `{}`", (file / "x").string()));
    EXPECT_EQ(read_all(file), "keep");

    // Renaming over a folder that holds files fails; the temporary file is removed again.
    const auto folder = dir.path() / "Quorvel.ini";
    dir.write("Quorvel.ini/inside", "keep");
    const auto over_folder = write_derived_file_atomically(folder, "new");
    ASSERT_FALSE(over_folder);
    io = over_folder.error().get_if<resolve::Io>();
    ASSERT_NE(io, nullptr) << over_folder.error().debug();
    EXPECT_EQ(io->path, folder);
    EXPECT_EQ(over_folder.error().message(), fmt::format("failed to write `{}`", folder.string()));
    // source carries the underlying failure of the rename, and the listing below shows that no
    // temporary file is left.
    EXPECT_TRUE(io->source);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"Quorvel.ini", "plain"}));
    EXPECT_EQ(read_all(folder / "inside"), "keep");
}

}  // namespace
}  // namespace quorvel::package
