/*
 * Tests how settings_dir picks the settings folder from QUORVEL_SETTINGS_DIR, HOME,
 * XDG_CONFIG_HOME and TMPDIR, and how it makes or refuses the per-user folder under TMPDIR. It
 * also tests how Quorvel.ini is read, searched for configured game-data values and rewritten, and
 * how same_existing_path compares paths. Each settings test first clears every variable in
 * settings_variables through an EnvGuard, so the outer environment cannot leak into a result, and
 * then points TMPDIR at a fresh TempDir. The first test checks EnvGuard itself, because every
 * later test relies on it restoring the environment when its scope ends.
 */
#include "package/settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/env_guard.h"
#include "support/temp_dir.h"

namespace quorvel::package {
namespace {

namespace fs = std::filesystem;

// The variables the settings tests clear before each case, so only the ones a case sets afterwards
// are visible to settings_dir.
constexpr const char* settings_variables[] = {"QUORVEL_SETTINGS_DIR", "HOME", "XDG_CONFIG_HOME",
                                              "TMPDIR"};

// Reads in binary mode so line endings written by update_quorvel_ini are compared exactly, with no
// newline translation.
std::string read_all(const fs::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(EnvGuard, RestoresSetAndUnsetVariables) {
    ::setenv("QUORVEL_GUARD_A", "old", 1);
    ::unsetenv("QUORVEL_GUARD_B");
    {
        support::EnvGuard env;
        // A is set and then unset within one guard, and B goes from unset to empty, so restoring
        // must keep the first saved state of each name rather than the last.
        env.set("QUORVEL_GUARD_A", "new").unset("QUORVEL_GUARD_A").set("QUORVEL_GUARD_B", "");
        EXPECT_EQ(std::getenv("QUORVEL_GUARD_A"), nullptr);
        // An empty value still counts as set, which is distinct from the nullptr of an unset
        // variable.
        EXPECT_STREQ(std::getenv("QUORVEL_GUARD_B"), "");
    }
    EXPECT_STREQ(std::getenv("QUORVEL_GUARD_A"), "old");
    EXPECT_EQ(std::getenv("QUORVEL_GUARD_B"), nullptr);
    ::unsetenv("QUORVEL_GUARD_A");
}

// Every combination that picks a different rule; "{tmp}" stands for a private TMPDIR.
TEST(SettingsDir, FollowsTheEnvironment) {
    // An empty optional leaves the variable unset, while an engaged empty string sets it to "",
    // and the cases show these lead to different rules.
    struct Case {
        const char* name;
        std::optional<std::string> settings, home, xdg;
        std::string expected;
    };
    const auto unset = std::nullopt;
    const Case cases[] = {
        {"explicit directory wins over everything", "/s/dir", "/home/u", "/x", "/s/dir"},
        {"explicit directory even when empty", "", "/home/u", "/x", ""},
        {"explicit directory even without HOME", "rel/dir", unset, unset, "rel/dir"},
        {"explicit directory need not be UTF-8", "/s/\xff\xfe", "/home/u", unset, "/s/\xff\xfe"},
        {"no HOME: the temporary folder", unset, unset, unset, "{tmp}/Quorvel-{uid}"},
        {"no HOME: XDG_CONFIG_HOME is not consulted", unset, unset, "/x", "{tmp}/Quorvel-{uid}"},
        {"XDG_CONFIG_HOME", unset, "/home/u", "/x", "/x/quorvel"},
        {"XDG_CONFIG_HOME with a trailing separator", unset, "/home/u", "/x/", "/x/quorvel"},
        {"XDG_CONFIG_HOME empty gives a relative path", unset, "/home/u", "", "quorvel"},
        {"HOME", unset, "/home/u", unset, "/home/u/.config/quorvel"},
        {"HOME empty gives a relative path", unset, "", unset, ".config/quorvel"},
        {"HOME relative stays relative", unset, "me", unset, "me/.config/quorvel"},
    };
    const support::TempDir tmp;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        support::EnvGuard env;
        // Every case starts from all four variables unset, and TMPDIR always points at the private
        // TempDir, so the fallback path is known in advance.
        for (const char* name : settings_variables) env.unset(name);
        env.set("TMPDIR", tmp.path().native());
        if (c.settings) env.set("QUORVEL_SETTINGS_DIR", *c.settings);
        if (c.home) env.set("HOME", *c.home);
        if (c.xdg) env.set("XDG_CONFIG_HOME", *c.xdg);

        std::string expected = c.expected;
        // The placeholders are filled in at run time because the temp path and effective uid vary;
        // with uid 1000, "{tmp}/Quorvel-{uid}" becomes "<tmp path>/Quorvel-1000". Each replaced
        // placeholder is 5 characters long.
        if (expected.starts_with("{tmp}")) expected.replace(0, 5, tmp.path().native());
        if (expected.ends_with("{uid}"))
            expected.replace(expected.size() - 5, 5, std::to_string(::geteuid()));
        const auto dir = settings_dir();
        // Asserting success first keeps a failing case from reading the value of an error result.
        ASSERT_TRUE(dir) << dir.error().message();
        EXPECT_EQ(dir->native(), expected);
    }
}

TEST(SettingsDir, TemporaryFolderIsCreatedPrivate) {
    const support::TempDir tmp;
    support::EnvGuard env;
    for (const char* name : settings_variables) env.unset(name);
    env.set("TMPDIR", tmp.path().native());

    // The umask is zeroed only around the call, so a 0700 result cannot come from the umask
    // stripping group and other bits. It is restored before any assertion can return early.
    const mode_t old_mask = ::umask(0);
    const auto first = settings_dir();
    ::umask(old_mask);
    ASSERT_TRUE(first) << first.error().message();
    struct stat info {};
    // lstat rather than stat, so a symbolic link at that path would be seen as a link and fail
    // S_ISDIR.
    ASSERT_EQ(::lstat(first->c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // The second call finds the folder it made and must accept it and return the same path rather
    // than fail because the folder exists.
    const auto again = settings_dir();
    ASSERT_TRUE(again) << again.error().message();
    EXPECT_EQ(*again, *first);
}

// Another user's folder under the shared name "Quorvel" (or anything else there) is not ours
// and does not stand in the way.
TEST(SettingsDir, TemporaryFolderIsNamedForTheUser) {
    const support::TempDir tmp;
    support::EnvGuard env;
    for (const char* name : settings_variables) env.unset(name);
    env.set("TMPDIR", tmp.path().native());
    // A plain file named "Quorvel" sits where a shared name would go; the call still succeeds
    // because the folder name carries the effective uid.
    tmp.write("Quorvel", "someone else's");
    const auto dir = settings_dir();
    ASSERT_TRUE(dir) << dir.error().message();
    EXPECT_EQ(*dir, tmp.path() / fmt::format("Quorvel-{}", ::geteuid()));
    EXPECT_TRUE(fs::is_directory(*dir));
}

// Each block places a different kind of entry at the per-user path, expects settings_dir to refuse
// it with the matching UnsafeReason, and then removes it so the next block starts from an empty
// TMPDIR.
TEST(SettingsDir, RefusesATemporaryFolderOthersControl) {
    using resolve::UnsafeReason;
    const support::TempDir tmp;
    const auto dir = tmp.path() / fmt::format("Quorvel-{}", ::geteuid());
    support::EnvGuard env;
    for (const char* name : settings_variables) env.unset(name);
    env.set("TMPDIR", tmp.path().native());
    // The call must fail with an UnsafeSettingsDirectory error naming exactly the per-user path
    // and the given reason. A failed ASSERT here returns only from the lambda.
    const auto refused = [&](UnsafeReason reason) {
        const auto result = settings_dir();
        ASSERT_FALSE(result);
        const auto* unsafe = result.error().get_if<resolve::UnsafeSettingsDirectory>();
        ASSERT_NE(unsafe, nullptr) << result.error().debug();
        EXPECT_EQ(unsafe->path, dir);
        EXPECT_EQ(unsafe->reason, reason);
    };

    {
        SCOPED_TRACE("writable by others");
        fs::create_directory(dir);
        // perms::all is 0777, so group and others may write.
        fs::permissions(dir, fs::perms::all);
        refused(UnsafeReason::SharedWritable);
        EXPECT_EQ(settings_dir().error().message(),
                  fmt::format("settings directory `{}` is not safe to use: it is writable by "
                              "group or others",
                              dir.string()));
        // Group write alone is enough for a refusal, even when others cannot write.
        fs::permissions(dir, fs::perms::owner_all | fs::perms::group_write);
        refused(UnsafeReason::SharedWritable);
        fs::remove(dir);
    }
    {
        SCOPED_TRACE("a link to a folder of ours");
        fs::create_directory(tmp.path() / "elsewhere");
        fs::permissions(tmp.path() / "elsewhere", fs::perms::owner_all);
        // The link's target is itself owner-only, yet the link is refused as NotDirectory, so the
        // check looks at the entry itself and does not follow it.
        fs::create_directory_symlink(tmp.path() / "elsewhere", dir);
        refused(UnsafeReason::NotDirectory);
        fs::remove(dir);
    }
    {
        SCOPED_TRACE("a regular file");
        tmp.write(dir.filename().native(), "x");
        refused(UnsafeReason::NotDirectory);
        fs::remove(dir);
    }
    // Changing the owner requires root, so this case runs only when the tests run with effective
    // uid 0; the chown gives the folder a uid and gid other than 0.
    if (::geteuid() == 0) {
        SCOPED_TRACE("owned by another user");
        fs::create_directory(dir);
        fs::permissions(dir, fs::perms::owner_all);
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        refused(UnsafeReason::ForeignOwner);
    }
}

TEST(SettingsDir, TemporaryFolderThatCannotBeMadeIsAnIoError) {
    const support::TempDir tmp;
    support::EnvGuard env;
    for (const char* name : settings_variables) env.unset(name);
    // TMPDIR names a folder that was never created, so making the per-user folder inside it fails.
    // The error is Io with the full intended path, the errno from the failed call, and writing
    // set.
    env.set("TMPDIR", (tmp.path() / "missing").native());
    const auto result = settings_dir();
    ASSERT_FALSE(result);
    const auto* io = result.error().get_if<resolve::Io>();
    ASSERT_NE(io, nullptr) << result.error().debug();
    EXPECT_EQ(io->path, tmp.path() / "missing" / fmt::format("Quorvel-{}", ::geteuid()));
    EXPECT_EQ(io->source, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(io->writing) << "making the folder is a write";
}

TEST(QuorvelIni, ReadTellsAbsentFromUnreadable) {
    const support::TempDir dir;
    // An absent file is success with no value; only a file that exists but cannot be used is an
    // error.
    const auto absent = read_quorvel_ini(dir.path());
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->has_value());

    dir.write("Quorvel.ini", "[Quorvel.GameData]\nRoot=/games/x\n");
    const auto present = read_quorvel_ini(dir.path());
    ASSERT_TRUE(present);
    EXPECT_EQ(present->value_or(""), "[Quorvel.GameData]\nRoot=/games/x\n");

    dir.write("Quorvel.ini", "[Quorvel.GameData]\nRoot=/games/\xff\n");
    const auto not_utf8 = read_quorvel_ini(dir.path());
    // Bytes that are not valid UTF-8 are rejected with illegal_byte_sequence rather than read
    // lossily.
    ASSERT_FALSE(not_utf8);
    EXPECT_EQ(not_utf8.error(), std::errc::illegal_byte_sequence);

    const support::TempDir other;
    // A directory where the file should be is an error, not an absent file.
    fs::create_directory(other.path() / "Quorvel.ini");
    EXPECT_FALSE(read_quorvel_ini(other.path()));

    // An empty settings folder yields the bare relative file name.
    EXPECT_EQ(quorvel_ini_path(""), fs::path{"Quorvel.ini"});
}

TEST(QuorvelIni, ConfiguredValueIsTheFirstNonEmptyOne) {
    // Section and key names match regardless of case, and the Root under [Other] is ignored. Empty
    // values, including the quoted "", are skipped, so "/games/x" wins over the later "/games/y".
    // The only Language line is empty, so that key gives nullopt.
    const std::string text =
        "[Other]\nRoot=/wrong\n[quorvel.gamedata]\nRoot=\nroot=\"\"\nROOT=/games/x\n"
        "Root=/games/y\nLanguage=\n";
    EXPECT_EQ(configured_game_data(text, root_key), "/games/x");
    EXPECT_EQ(configured_game_data(text, language_key), std::nullopt);
    EXPECT_EQ(configured_game_data("", root_key), std::nullopt);
}

TEST(QuorvelIni, UpdateKeepsOtherSettingsAndCreatesTheFolder) {
    const support::TempDir dir;
    // The folder "new/quorvel" does not exist yet, so the update must create the parent folders
    // before writing the file.
    const auto settings = dir.path() / "new" / "quorvel";
    const std::vector<ConfigEntry> entries{{"Quorvel.GameData", "Root", {"/games/x"}},
                                           {"Quorvel.GameData", "Language", {"int"}}};
    ASSERT_TRUE(update_quorvel_ini(settings, entries));
    EXPECT_EQ(read_all(settings / "Quorvel.ini"),
              "[Quorvel.GameData]\nRoot=/games/x\nLanguage=int\n");

    // The existing file uses CRLF and holds Root twice. After the update, every line ends in "\n",
    // both old Root lines are gone, the entries follow in the given order, and [Graphics] is kept
    // ahead of the section.
    dir.write("new/quorvel/Quorvel.ini",
              "[Graphics]\r\nLook=Modern\r\n[Quorvel.GameData]\r\nRoot=/old\r\nRoot=/older\r\n");
    ASSERT_TRUE(update_quorvel_ini(settings, entries));
    EXPECT_EQ(read_all(settings / "Quorvel.ini"),
              "[Graphics]\nLook=Modern\n[Quorvel.GameData]\nRoot=/games/x\nLanguage=int\n");
}

TEST(QuorvelIni, FailedUpdateLeavesTheFileAsItWas) {
    const support::TempDir dir;
    const std::string broken = "[Quorvel.GameData]\nRoot=/g\xff\n";
    dir.write("Quorvel.ini", broken);
    const std::vector<ConfigEntry> entries{{"Quorvel.GameData", "Root", {"/games/x"}}};
    // An existing file that is not valid UTF-8 makes the update fail with an Io error on that
    // file, and the file's bytes are left unchanged.
    const auto unreadable = update_quorvel_ini(dir.path(), entries);
    ASSERT_FALSE(unreadable);
    const auto* io = unreadable.error().get_if<resolve::Io>();
    ASSERT_NE(io, nullptr) << unreadable.error().debug();
    EXPECT_EQ(io->path, dir.path() / "Quorvel.ini");
    EXPECT_EQ(read_all(dir.path() / "Quorvel.ini"), broken);

    const std::string good = "[Quorvel.GameData]\nRoot=/games/x\n";
    dir.write("Quorvel.ini", good);
    // A value containing line breaks and a section header would add lines of its own, so it is
    // refused as InvalidConfigEntry and the good file stays byte for byte as it was.
    const std::vector<ConfigEntry> injected{
        {"Quorvel.GameData", "Root", {"/games/y\n[Quorvel.GameData]\nRoot=/evil"}}};
    const auto refused = update_quorvel_ini(dir.path(), injected);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().is<resolve::InvalidConfigEntry>()) << refused.error().debug();
    EXPECT_EQ(read_all(dir.path() / "Quorvel.ini"), good);
}

TEST(SamePath, ComparesComponentsThenCanonicalForms) {
    const support::TempDir dir;
    const auto real = dir.path() / "game";
    fs::create_directories(real / "System");
    // "link" points at "game", so both paths name the same existing folder.
    fs::create_directory_symlink(real, dir.path() / "link");
    struct Case {
        const char* name;
        fs::path a, b;
        bool same;
    };
    // Lexically equal forms match even for folders that do not exist. Otherwise only existing
    // paths are resolved, so ".." and links count only when the folders are real.
    const Case cases[] = {
        {"trailing separator, missing folder", "/no/such/x/", "/no/such/x", true},
        {"repeated separators and inner dots", "/no//such/./x", "/no/such/x", true},
        {"byte for byte: case differs", "/no/such/x", "/no/such/X", false},
        {"a leading dot counts", "./no-such", "no-such", false},
        {"dot-dot of a missing folder is not resolved", "/no/such/../such", "/no/such", false},
        {"dot-dot of an existing folder", real / "System" / "..", real, true},
        {"a link and its target", dir.path() / "link", real, true},
        {"different existing folders", real, real / "System", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is checked in both argument orders, so the comparison must give the same
        // answer either way round.
        EXPECT_EQ(same_existing_path(c.a, c.b), c.same);
        EXPECT_EQ(same_existing_path(c.b, c.a), c.same);
    }
}

}  // namespace
}  // namespace quorvel::package
