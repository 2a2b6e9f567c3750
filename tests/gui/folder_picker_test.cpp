#include "gui/folder_picker.h"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quorvel::gui {
namespace {

TEST(FolderPicker, FileUrisGiveAbsoluteUtf8PathsOrNothing) {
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
        if (path) EXPECT_EQ(got, std::filesystem::path{std::string{*path}}) << uri;
        else EXPECT_EQ(got, std::nullopt) << uri;
    }
}

TEST(FolderPicker, OnlyASuccessfulPortalAnswerGivesAFolder) {
    const std::vector<std::string> uris{"file:///games/pm"};
    EXPECT_EQ(folder_from_portal_response(0, uris), std::filesystem::path{"/games/pm"});
    EXPECT_EQ(folder_from_portal_response(1, uris), std::nullopt) << "cancelled";
    EXPECT_EQ(folder_from_portal_response(2, uris), std::nullopt) << "ended otherwise";
    EXPECT_EQ(folder_from_portal_response(0, {}), std::nullopt);
    EXPECT_EQ(folder_from_portal_response(0, std::vector<std::string>{"sftp://h/x"}),
              std::nullopt);
}

TEST(FolderPicker, ZenityOutputIsOneAbsoluteLineAfterSuccess) {
    const ExitStatus ok{.code = 0}, cancelled{.code = 1}, killed{.signal = 9};
    EXPECT_EQ(folder_from_zenity(ok, "/games/pm\n"), std::filesystem::path{"/games/pm"});
    EXPECT_EQ(folder_from_zenity(ok, "/games/pm"), std::filesystem::path{"/games/pm"});
    EXPECT_EQ(folder_from_zenity(cancelled, "/games/pm\n"), std::nullopt);
    EXPECT_EQ(folder_from_zenity(killed, "/games/pm\n"), std::nullopt);
    EXPECT_EQ(folder_from_zenity(ok, ""), std::nullopt) << "printed nothing";
    EXPECT_EQ(folder_from_zenity(ok, "\n"), std::nullopt);
    EXPECT_EQ(folder_from_zenity(ok, "games/pm\n"), std::nullopt) << "relative";
    EXPECT_EQ(folder_from_zenity(ok, "/a\n/b\n"), std::nullopt) << "two lines";
    EXPECT_EQ(folder_from_zenity(ok, "/a\r\n"), std::nullopt);
    EXPECT_EQ(folder_from_zenity(ok, "/\xff\n"), std::nullopt);
}

// A stand-in zenity: records its arguments one per line, prints what the test asks and
// exits with the code it asks.
std::filesystem::path fake_zenity(const support::TempDir& dir, std::string_view output,
                                  int code) {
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
    return {std::istreambuf_iterator<char>{in}, std::istreambuf_iterator<char>{}};
}

TEST(FolderPicker, ZenityIsStartedWithAnArgumentVector) {
    support::TempDir dir;
    const std::string title = "Choose the \"game\" folder; $(touch pwned) `id` *";
    ZenityFolderPicker picker{fake_zenity(dir, "/games/pm", 0)};
    EXPECT_EQ(picker.pick_folder(title), std::filesystem::path{"/games/pm"});
    EXPECT_EQ(read(dir.path() / "zenity.args"),
              "--file-selection\n--directory\n--title=" + title + "\n");
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));

    EXPECT_EQ(ZenityFolderPicker{fake_zenity(dir, "/games/pm", 1)}.pick_folder("t"),
              std::nullopt) << "cancel";
    EXPECT_EQ(ZenityFolderPicker{fake_zenity(dir, "", 0)}.pick_folder("t"), std::nullopt)
        << "printed nothing";
    EXPECT_EQ(ZenityFolderPicker{dir.path() / "missing-zenity"}.pick_folder("t"), std::nullopt);
}

}  // namespace
}  // namespace quorvel::gui
