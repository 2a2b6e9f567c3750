#pragma once

#include <filesystem>

namespace quorvel::support {

// Moves the process's working directory for one test and back; a program the test starts
// meanwhile starts there. Not for tests that run threads.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const std::filesystem::path& to)
        : m_old{std::filesystem::current_path()} {
        std::filesystem::current_path(to);
    }
    ~WorkingDirectory() { std::filesystem::current_path(m_old); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    std::filesystem::path m_old;
};

}  // namespace quorvel::support
