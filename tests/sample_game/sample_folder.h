#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "support/env_guard.h"
#include "support/sample_game.h"
#include "support/temp_dir.h"

namespace quorvel::sample_game::testing {

// The sample game written once per test program (its tests share it and change nothing in
// it), with a settings directory of its own beside it that each test may write into.
class SampleFolder {
public:
    static const SampleFolder& get() {
        static const std::unique_ptr<SampleFolder> folder{new SampleFolder};
        return *folder;
    }

    [[nodiscard]] std::filesystem::path root() const { return m_dir.path() / "Sample"; }
    [[nodiscard]] std::filesystem::path hall_map() const {
        return root() / "Maps" / (std::string{support::sample_game::hall_map} + ".unr");
    }
    [[nodiscard]] std::filesystem::path settings() const { return m_dir.path() / "settings"; }

private:
    SampleFolder() { support::write_sample_game(root()); }

    support::TempDir m_dir;
};

// Points the settings directory at the sample folder's own for one test.
class SampleSettings {
public:
    SampleSettings() {
        std::filesystem::create_directories(SampleFolder::get().settings());
        m_env.set("QUORVEL_SETTINGS_DIR", SampleFolder::get().settings().string());
    }

private:
    support::EnvGuard m_env;
};

}  // namespace quorvel::sample_game::testing
