#include "game_program.h"

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "gpu_fixture.h"
#include "gui/image.h"
#include "support/sample_game.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quorvel::game::testing {

namespace {

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

ProgramRun run_game_program(
    const std::vector<std::string>& arguments, const std::filesystem::path& settings_dir,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& environment) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text{*entry};
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    variables["ASAN_OPTIONS"] = std::string{asan ? asan : ""} + ":detect_leaks=0";
    variables["QUORVEL_SETTINGS_DIR"] = settings_dir.string();
    variables["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    variables["SDL_AUDIODRIVER"] = "dummy";
    for (const auto& [name, value] : environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    std::string program = QUORVEL_TEST_GAME_PROGRAM;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    support::TempDir scratch;
    const auto stderr_path = scratch.path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = -1;
    ProgramRun run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
        }
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.stderr_text = read_file(stderr_path);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(settings_dir / "Logs", error))
        run.log_text += read_file(entry.path());
    return run;
}

const std::filesystem::path& window_sample_game() {
    static const support::TempDir dir;
    static const std::filesystem::path root = [] {
        const std::filesystem::path root = dir.path() / "Sample";
        support::write_sample_game(root);
        std::filesystem::copy_file(
            root / "Maps" / (std::string{support::sample_game::start_map} + ".unr"),
            root / "Maps" / "Startup.unr");
        return root;
    }();
    return root;
}

std::filesystem::path window_sample_map() {
    return window_sample_game() / "Maps" /
           (std::string{support::sample_game::start_map} + ".unr");
}

InProcessWindow::InProcessWindow()
    : loop{[this] {
          gpu::testing::use_software_driver();
          env.set("QUORVEL_SETTINGS_DIR", settings.path().string());
          env.set("SDL_AUDIODRIVER", "dummy");
          return gui::EventLoop::create();
      }()} {}

bool has_display() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

std::expected<gui::RgbaImage, gui::Error> read_frame_png(const std::filesystem::path& path) {
    const std::string bytes = read_file(path);
    return gui::decode_image({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

int pixel_sum(const gui::RgbaImage& frame, std::uint32_t x, std::uint32_t y) {
    const auto* p = &frame.pixels[(std::size_t{y} * frame.width + x) * 4];
    return p[0] + p[1] + p[2];
}

}  // namespace quorvel::game::testing
