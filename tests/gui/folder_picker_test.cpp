/*
 * Tests how a chosen folder is read from a file URI, from a desktop portal response code with its
 * URIs, and from zenity's exit status and output. The last test runs ZenityFolderPicker against a
 * generated shell script in a temporary folder that records the arguments it got, to check that
 * the title arrives as one literal argument and how a picker that cannot start is reported.
 */
#include "gui/folder_picker.h"

#include <sys/stat.h>

#include <fstream>
#include <tuple>

#include <gtest/gtest.h>

#include "folder_choice.h"
#include "support/temp_dir.h"

namespace quorvel::gui {
namespace {

using testing::outcome;

TEST(FolderPicker, FileUrisGiveAbsoluteUtf8PathsOrNothing) {
    // Accepted: any case of the scheme, an empty or localhost host, and percent escapes that
    // decode to UTF-8. Refused: other schemes or hosts, the relative form, incomplete or non-hex
    // escapes, invalid UTF-8, LF, CR and NUL, a query or a fragment.
    const std::pair<std::string_view, std::optional<std::string_view>> cases[] = {
        {"file:///home/user/Game", "/home/user/Game"},
        {"FILE:///home/user/Game", "/home/user/Game"},
        {"file://localhost/srv/game", "/srv/game"},
        {"file:///a%20b/%E2%86%91", "/a b/↑"},
        {"file:///%D0%98%D0%B3%D1%80%D0%B0", "/Игра"},
        {"file://", std::nullopt},
        {"file:relative/folder", std::nullopt},
        {"http://host/folder", std::nullopt},
        {"file://otherhost/folder", std::nullopt},
        {"file:///a%2", std::nullopt},
        {"file:///a%zz", std::nullopt},
        {"file:///%FF%FE", std::nullopt},         // not UTF-8
        {"file:///one%0Atwo", std::nullopt},      // LF
        {"file:///one%0Dtwo", std::nullopt},      // CR
        {"file:///one%00two", std::nullopt},      // NUL
        {"file:///folder?query", std::nullopt},
        {"file:///folder#part", std::nullopt},
    };
    for (const auto& [uri, path] : cases) {
        const auto got = path_from_file_uri(uri);
        // The expected string is turned into a std::filesystem::path before comparing.
        if (path) EXPECT_EQ(got, std::filesystem::path{std::string{*path}}) << uri;
        else EXPECT_EQ(got, std::nullopt) << uri;
    }
}

TEST(FolderPicker, APortalAnswerIsAFolderACancelOrAFailure) {
    // Code 0 with a usable file URI is a folder, 1 a cancel; any other code, or 0 without a usable
    // URI, is a failure.
    const std::vector<std::string> uris{"file:///games/pm"};
    EXPECT_EQ(outcome(folder_from_portal_response(0, uris)), "/games/pm");
    EXPECT_EQ(outcome(folder_from_portal_response(1, uris)), "cancel");
    EXPECT_EQ(outcome(folder_from_portal_response(2, uris)), "failed") << "ended otherwise";
    EXPECT_EQ(outcome(folder_from_portal_response(0, {})), "failed") << "no folder";
    EXPECT_EQ(outcome(folder_from_portal_response(0, std::vector<std::string>{"sftp://h/x"})),
              "failed");
}

TEST(FolderPicker, ZenityGivesOneAbsoluteLineAfterSuccessAndOneIsACancel) {
    const ExitStatus ok{.code = 0}, cancelled{.code = 1}, broken{.code = 255},
        killed{.signal = 9};
    // Exit 0 needs exactly one absolute UTF-8 line, trailing newline optional; exit 1 is a cancel
    // whatever was printed; other codes and a signal fail.
    const std::tuple<ExitStatus, std::string_view, std::string_view> cases[] = {
        {ok, "/games/pm\n", "/games/pm"},
        {ok, "/games/pm", "/games/pm"},
        {cancelled, "/games/pm\n", "cancel"},
        {cancelled, "", "cancel"},
        {broken, "", "failed"},
        {killed, "/games/pm\n", "failed"},
        {ok, "", "failed"},  // printed nothing
        {ok, "\n", "failed"},
        {ok, "games/pm\n", "failed"},  // relative
        {ok, "/a\n/b\n", "failed"},   // two lines
        {ok, "/a\r\n", "failed"},
        {ok, "/\xff\n", "failed"},
    };
    for (const auto& [status, output, expected] : cases)
        EXPECT_EQ(outcome(folder_from_zenity(status, output)), expected)
            << status.code.value_or(-1) << " " << output;
}

// A stand-in zenity: records its arguments one per line, prints what the test asks and
// exits with the code it asks.
std::filesystem::path fake_zenity(const support::TempDir& dir, std::string_view output,
                                  int code) {
    // The script writes each argument on its own line to "$0.args", that is zenity.args beside it;
    // the output is placed inside a single-quoted printf format, so it must hold no single quote
    // or percent sign.
    const auto script = dir.write("zenity",
                                  "#!/bin/sh\n"
                                  "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.args\"\n"
                                  "printf '" + std::string{output} + "'\n"
                                  "exit " + std::to_string(code) + "\n");
    ::chmod(script.c_str(), 0755);
    return script;
}

std::string read(const std::filesystem::path& path) {
    std::ifstream in{path};
    // Reads the whole file; a file that cannot be opened gives an empty string.
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

TEST(FolderPicker, ZenityIsStartedWithAnArgumentVector) {
    support::TempDir dir;
    // Quotes, a command substitution, backticks and a glob: run through a shell, the touch would
    // create a file named pwned.
    const std::string title = "Choose the \"game\" folder; $(touch pwned) `id` *";
    ZenityFolderPicker picker{fake_zenity(dir, "/games/pm", 0)};
    EXPECT_EQ(outcome(picker.pick_folder(title)), "/games/pm");
    // Three arguments arrive, the title unchanged in the last.
    EXPECT_EQ(read(dir.path() / "zenity.args"),
              "--file-selection\n--directory\n--title=" + title + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    // Each fake_zenity call rewrites the same script, so every picker runs the latest one.
    EXPECT_EQ(outcome(ZenityFolderPicker{fake_zenity(dir, "/games/pm", 1)}.pick_folder("t")),
              "cancel");
    EXPECT_EQ(outcome(ZenityFolderPicker{fake_zenity(dir, "", 0)}.pick_folder("t")), "failed")
        << "printed nothing";
    // A zenity that is missing, or there but not a program, could not be started at all.
    const auto missing = ZenityFolderPicker{dir.path() / "missing-zenity"}.pick_folder("t");
    EXPECT_EQ(outcome(missing), "no picker");
    EXPECT_NE(missing.error().source().value_or("").find("missing-zenity"), std::string::npos)
        << missing.error().source().value_or("");
    // Written without chmod, so the file is not executable.
    const auto not_a_program = dir.write("not-a-program", "text");
    EXPECT_EQ(outcome(ZenityFolderPicker{not_a_program}.pick_folder("t")), "no picker");
}

}  // namespace
}  // namespace quorvel::gui
