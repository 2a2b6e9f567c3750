/*
 * Starts the real game program as a child process, or drives the game application inside this
 * process, and gives tests the tools to read what either produced: frame traces, logs, read-back
 * frames and golden pictures. run_game_program builds the child's whole environment and argument
 * list, waits for it, then gathers its standard error and log files. WindowSession wraps GameApp
 * on an event loop, and every input helper ends by pumping frames through frames() and
 * pump_until(). The sample game and working folder are built once per process in function-local
 * statics and kept until exit.
 */
#include "game_program.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "game/app/presentation.h"
#include "game/app/ui/widgets.h"
#include "gpu_fixture.h"
#include "gui/image.h"
#include "support/sample_game.h"
#include "support/temp_dir.h"

extern char** environ;

namespace quorvel::game::testing {

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in{path, std::ios::binary};
    std::ostringstream out;
    // Streaming the whole buffer at once returns an empty string when the file does not open.
    out << in.rdbuf();
    return out.str();
}

std::vector<std::byte> read_bytes(const std::filesystem::path& path) {
    const std::string text = read_text(path);
    // The bytes are copied out of `text` before it goes out of scope.
    const auto bytes = std::as_bytes(std::span{text});
    return {bytes.begin(), bytes.end()};
}

std::vector<TraceFrame> read_frame_trace(const std::filesystem::path& path) {
    std::vector<TraceFrame> out;
    std::istringstream in{read_text(path)};
    for (std::string line; std::getline(in, line);) {
        std::istringstream words{line};
        // A frame is added for every line, blank ones too, so index i always matches line i + 1.
        TraceFrame& frame = out.emplace_back();
        for (std::string word; words >> word;) {
            const auto eq = word.find('=');
            // Words without '=' are skipped, and a later duplicate key replaces the earlier one:
            // "player=1,2,3 beans=0" gives {"beans": "0", "player": "1,2,3"}.
            if (eq == std::string::npos) continue;
            frame.insert_or_assign(word.substr(0, eq), word.substr(eq + 1));
        }
    }
    return out;
}

glm::vec3 trace_point(std::string_view text) {
    glm::vec3 v{0.0f};
    // sscanf stops at the first field it cannot read, so "5,x,7" gives (5, 0, 0).
    std::sscanf(std::string{text}.c_str(), "%f,%f,%f", &v.x, &v.y, &v.z);
    return v;
}

ProgramRun run_game_program(
    const std::vector<std::string>& arguments, const std::filesystem::path& settings_dir,
    const std::vector<std::pair<std::string, std::optional<std::string>>>& environment,
    const std::filesystem::path& working_dir) {
    std::map<std::string, std::string> variables;
    // The map holds each name only once and keeps names sorted, so the child's environment comes
    // out in name order.
    for (char** entry = environ; *entry; ++entry) {
        const std::string text{*entry};
        const auto equals = text.find('=');
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Appending keeps any ASan options the test run already had and adds the leak-check switch
    // after them.
    variables["ASAN_OPTIONS"] = std::string{asan ? asan : ""} + ":detect_leaks=0";
    variables["QUORVEL_SETTINGS_DIR"] = settings_dir.string();
    variables["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    variables["SDL_AUDIODRIVER"] = "dummy";
    // The caller's entries are applied last, so they can replace or remove even the fixed
    // variables set just above.
    for (const auto& [name, value] : environment) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> env_text;
    for (const auto& [name, value] : variables) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    // envp points into env_text's strings, so env_text must not change or be destroyed before
    // posix_spawn returns.
    for (auto& text : env_text) envp.push_back(text.data());
    envp.push_back(nullptr);

    // The program path comes from the build as a macro and becomes argv[0].
    std::string program = QUORVEL_TEST_GAME_PROGRAM;
    std::vector<std::string> argv_text{program};
    argv_text.insert(argv_text.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_text) argv.push_back(text.data());
    argv.push_back(nullptr);

    // The scratch folder holds the stderr file only until this function returns, which is after it
    // has been read.
    support::TempDir scratch;
    const auto stderr_path = scratch.path() / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_path.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!working_dir.empty()) posix_spawn_file_actions_addchdir_np(&actions, working_dir.c_str());
    pid_t pid = -1;
    ProgramRun run;
    // run.status stays -1 when spawning fails or when a signal ended the child, since only a
    // normal exit sets it.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        // waitpid is called again until it reports the child, for example after being interrupted
        // by a signal.
        while (waitpid(pid, &status, 0) < 0) {
        }
        if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    }
    posix_spawn_file_actions_destroy(&actions);
    run.stderr_text = read_text(stderr_path);
    std::error_code error;
    // Passing an error_code makes a missing Logs folder yield no entries instead of throwing; the
    // files found are joined in directory order.
    for (const auto& entry : std::filesystem::directory_iterator(settings_dir / "Logs", error))
        run.log_text += read_text(entry.path());
    return run;
}

const std::filesystem::path& window_sample_game() {
    // Both statics are set up on first call only; `dir` lives until the process exits, so every
    // later caller shares the same sample game.
    static const support::TempDir dir;
    static const std::filesystem::path root = [] {
        const std::filesystem::path root = dir.path() / "Sample";
        support::write_sample_game(root);
        return root;
    }();
    return root;
}

std::filesystem::path window_sample_map() {
    return window_sample_game() / "Maps" /
           (std::string{support::sample_game::hall_map} + ".unr");
}

const std::filesystem::path& window_res_dir() {
    static const support::TempDir dir;
    static const std::filesystem::path working = [] {
        // The symlink named `res` points at the shared sample game, so nothing is copied.
        std::filesystem::create_directory_symlink(window_sample_game(), dir.path() / "res");
        return dir.path();
    }();
    return working;
}

InProcessWindow::InProcessWindow()
    : loop{[this] {
          gpu::testing::use_software_driver();
          env.set("QUORVEL_SETTINGS_DIR", settings.path().string());
          env.set("SDL_AUDIODRIVER", "dummy");
          return gui::EventLoop::create();
      }()} {}

namespace {

scene::LoadedScene load_scene(const std::filesystem::path& map) {
    auto scene = scene::LoadedScene::load(map);
    // Throwing here, rather than returning an error, lets WindowSession build its GameApp from the
    // scene in its member initializer list.
    if (!scene) throw std::runtime_error{scene.error().message()};
    return std::move(*scene);
}

}  // namespace

WindowSession::WindowSession(gui::EventLoop& loop, const std::filesystem::path& map,
                             TestHooks hooks,
                             std::optional<render::RendererSettings> renderer_override)
    : m_loop{loop}, m_app{load_scene(map), renderer_override, std::move(hooks)} {}

void WindowSession::pump_until(const std::function<bool()>& done) {
    for (int turn = 0; turn < 4000 && !m_app.ended() && !done(); ++turn) {
        while (auto event = m_loop.poll()) {
            // Each event is handled at once, and the method returns in the middle of draining the
            // queue as soon as the game ends.
            m_app.handle(m_loop, std::move(*event));
            if (m_app.ended()) return;
        }
        m_app.about_to_wait(m_loop);
    }
}

void WindowSession::frames(std::uint64_t count) {
    const Graphics* level = m_app.graphics();
    // With 10 frames already presented and count 2, this waits until 12; when there is no level
    // yet it waits until the first level has presented `count` frames.
    const std::uint64_t until = (level ? level->presented_frames : 0) + count;
    pump_until([&] {
        const Graphics* now = m_app.graphics();
        if (!now) return false;
        // A change of Graphics object means a new level, and that ends the wait even if fewer
        // frames were presented.
        return (level && now != level) || now->presented_frames >= until;
    });
}

void WindowSession::send(gui::Event event) {
    m_app.handle(m_loop, std::move(event));
    frames(1);
}

void WindowSession::key(gui::Key key, std::string text) {
    m_app.handle(m_loop, gui::KeyInput{.key = key, .pressed = true, .text = std::move(text)});
    // The release carries no text, so a key's character is typed only once.
    m_app.handle(m_loop, gui::KeyInput{.key = key, .pressed = false});
    frames(2);
}

void WindowSession::type(std::string_view text) {
    // Every character is sent as KeyA carrying that character as text, so the GUI reads the text
    // and not the key.
    for (const char c : text) key(gui::Key::KeyA, std::string(1, c));
}

bool WindowSession::frames_until(const std::function<bool()>& done, double seconds) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        // The deadline is only checked between frames, so one frame can run past `seconds`.
        if (m_app.ended() || std::chrono::steady_clock::now() > until) return false;
        frames(1);
    }
    return true;
}

std::optional<gui::RgbaImage> WindowSession::next_frame() {
    // The capture flag is set before the frame is drawn, so the image read back is the very next
    // one presented.
    graphics().capture_next_frame = true;
    frames(1);
    return m_app.last_frame();
}

int WindowSession::pixel_after_next_frame(std::uint32_t x, std::uint32_t y) {
    const auto frame = next_frame();
    if (!frame) return -1;
    return pixel_sum(*frame, x, y);
}

gui::RgbaImage WindowSession::capture() {
    auto frame = next_frame();
    if (!frame) throw std::runtime_error{"no frame was read back"};
    return std::move(*frame);
}

ImVec2 WindowSession::drawable_point(float x, float y) {
    const Graphics& g = graphics();
    const auto drawable = g.window->drawable_size();
    const PixelSize internal{g.graphics_settings.resolution.width,
                             g.graphics_settings.resolution.height};
    const auto viewport = fit_presentation(internal, {drawable.width, drawable.height});
    const MenuFrame frame = MenuFrame::fit(
        {0, 0}, {static_cast<float>(internal.width), static_cast<float>(internal.height)});
    const ImVec2 p = frame.point(x, y);
    const auto along = [](std::uint32_t start, std::uint32_t shown, std::uint32_t size, float at) {
        // With internal 1024 x 768 shown as 1067 x 800 from x = 107, internal x = 512 maps to 107
        // + 512 * 1067 / 1024 = 640.5.
        return static_cast<float>(start) +
               at * static_cast<float>(shown) / static_cast<float>(size);
    };
    return {along(viewport.x, viewport.width, internal.width, p.x),
            along(viewport.y, viewport.height, internal.height, p.y)};
}

void WindowSession::click(float x, float y) {
    const ImVec2 p = drawable_point(x, y);
    // Drawable pixels are divided by the window's scale factor to get window coordinates, and the
    // 0.01 floor keeps a zero scale from dividing by zero; at scale 2, drawable x 640 becomes 320.
    const float ppp = std::max(graphics().window->scale_factor(), 0.01f);
    const float wx = p.x / ppp;
    const float wy = p.y / ppp;
    // The pointer is moved first, and each event gets its own frame, so the press lands on the
    // point the GUI already saw hovered.
    send(gui::PointerMoved{wx, wy});
    send(gui::MouseButtonInput{.pressed = true, .x = wx, .y = wy});
    send(gui::MouseButtonInput{.pressed = false, .x = wx, .y = wy});
}

void WindowSession::close() {
    m_loop.inject(gui::CloseRequested{});
    // The predicate never holds, so this pumps until the game ends or 4000 turns have passed.
    pump_until([] { return false; });
}

bool has_display() { return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"); }

std::expected<gui::RgbaImage, gui::Error> read_frame_png(const std::filesystem::path& path) {
    const std::string bytes = read_text(path);
    return gui::decode_image({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

void expect_golden(const gui::RgbaImage& image, const std::string& name) {
    constexpr std::uint32_t scale = 4;
    constexpr double mean_tolerance = 2.0;
    constexpr int block_tolerance = 24;
    constexpr double outlier_share = 0.01;
    // Integer division drops any last partial block, so a 1023-pixel-wide image gives 255 columns.
    const std::uint32_t w = image.width / scale, h = image.height / scale;
    std::vector<std::uint8_t> small;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            for (std::uint32_t c = 0; c < 3; ++c) {
                unsigned sum = 0;
                for (std::uint32_t dy = 0; dy < scale; ++dy)
                    for (std::uint32_t dx = 0; dx < scale; ++dx)
                        sum += image.pixels[((std::size_t{y} * scale + dy) * image.width +
                                             x * scale + dx) * 4 + c];
                // Adding 8 before dividing by 16 rounds to nearest: a block sum of 200 gives 13.
                small.push_back(static_cast<std::uint8_t>((sum + 8) / 16));
            }
    const auto golden = std::filesystem::path{QUORVEL_GAME_GOLDEN_DIR} / (name + ".png");
    if (std::getenv("QUORVEL_UPDATE_GOLDEN")) {
        // The golden picture is written with three channels; alpha is not part of it.
        stbi_write_png(golden.c_str(), static_cast<int>(w), static_cast<int>(h), 3, small.data(),
                       static_cast<int>(w * 3));
        std::fprintf(stderr, "wrote %s\n", golden.c_str());
        return;
    }
    auto expected = read_frame_png(golden);
    ASSERT_TRUE(expected) << "no golden picture " << golden;
    ASSERT_EQ(expected->width, w);
    ASSERT_EQ(expected->height, h);
    double total = 0;
    std::size_t outliers = 0;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) {
        int worst = 0;
        for (std::size_t c = 0; c < 3; ++c) {
            // The decoded golden picture has four channels per pixel, so it is indexed with a
            // stride of 4 while `small` uses 3.
            const int d = std::abs(int{small[i * 3 + c]} - int{expected->pixels[i * 4 + c]});
            total += d;
            worst = std::max(worst, d);
        }
        if (worst > block_tolerance) ++outliers;
    }
    EXPECT_LE(total / static_cast<double>(small.size()), mean_tolerance) << name;
    // The outlier share is counted in blocks: 1024 x 768 gives 256 x 192 = 49152 blocks, so about
    // 491 may be off by more than 24.
    EXPECT_LE(static_cast<double>(outliers) / (double{1} * w * h), outlier_share) << name;
}

void keep_picture(const gui::RgbaImage& frame, const std::string& name) {
    const char* dir = std::getenv("QUORVEL_PICTURE_DIR");
    if (!dir) return;
    const auto path = std::filesystem::path{dir} / (name + ".png");
    stbi_write_png(path.c_str(), static_cast<int>(frame.width), static_cast<int>(frame.height), 4,
                   frame.pixels.data(), static_cast<int>(frame.width * 4));
}

int pixel_sum(const gui::RgbaImage& frame, std::uint32_t x, std::uint32_t y) {
    const auto* p = &frame.pixels[(std::size_t{y} * frame.width + x) * 4];
    // The result ranges from 0 to 765, and alpha is left out.
    return p[0] + p[1] + p[2];
}

}  // namespace quorvel::game::testing
