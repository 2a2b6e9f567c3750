#pragma once

#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "gui/folder_picker.h"
#include "launcher/launcher.h"
#include "support/game_folder.h"
#include "support/temp_dir.h"

namespace quorvel::launcher::testing {

// Hands out the answers a test queued, one per dialog; a cancel when the queue is empty.
// Counts the dialogs and keeps the last title.
class FakePicker final : public gui::FolderPicker {
public:
    gui::FolderChoice pick_folder(std::string_view title) override {
        ++dialogs;
        last_title = title;
        if (answers.empty()) return std::nullopt;
        auto answer = std::move(answers.front());
        answers.pop_front();
        return answer;
    }
    std::deque<gui::FolderChoice> answers;
    int dialogs = 0;
    std::string last_title;
};

// A playable game folder (languages int and fre) and a settings directory, a launcher
// executable path in a folder of its own, and the environment that points at them.
struct LauncherFixture {
    LauncherFixture();

    // Makes `folder` a played-game folder whose start map exists.
    static void make_playable(support::GameFolder& folder);
    // Puts the stand-in game program beside the launcher's executable; started, it writes
    // `marker`.
    void install_game_standin() const;
    [[nodiscard]] std::string quorvel_ini() const;
    [[nodiscard]] LauncherEnvironment environment(bool installed_at_start = true) const;

    support::GameFolder game;
    support::TempDir programs;
    std::filesystem::path settings;
    std::filesystem::path executable;
    std::filesystem::path marker;
    std::shared_ptr<FakePicker> picker = std::make_shared<FakePicker>();
};

}  // namespace quorvel::launcher::testing
