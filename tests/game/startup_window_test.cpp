#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "audio/playback/player.h"
#include "game/app/app.h"
#include "game/app/graphics_settings.h"
#include "game/app/ui/level_menus.h"
#include "game_program.h"
#include "runtime/world/save/game.h"
#include "support/fake_audio_output.h"
#include "support/game_files.h"
#include "support/package_writer.h"
#include "support/sample_game.h"
#include "support/sample_game/classes.h"
#include "support/sound_writer.h"
#include "support/temp_dir.h"

// How a level starts: what a failure on the way leaves playable, what it writes and carries
// over, where its sounds are heard, and which level a start without a map plays.
namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
namespace sample = support::sample_game;

using testing::has_display;
using testing::WindowSession;

// The value of `key` in `section` of an ini text; none when missing.
std::optional<std::string> ini_value(std::string_view text, std::string_view section,
                                     std::string_view key) {
    bool inside = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with('[')) {
            inside = line.ends_with(']') && line.substr(1, line.size() - 2) == section;
        } else if (inside && line.starts_with(key) && line.substr(key.size()).starts_with('=')) {
            return std::string{line.substr(key.size() + 1)};
        }
    }
    return std::nullopt;
}

// A copy of the window tests' sample game in a folder of its own, to change.
class SampleCopy {
public:
    SampleCopy() { fs::copy(testing::window_sample_game(), root(), fs::copy_options::recursive); }

    [[nodiscard]] fs::path root() const { return m_dir.path() / "Sample"; }
    [[nodiscard]] fs::path map() const {
        return root() / "Maps" / (std::string{sample::hall_map} + ".unr");
    }
    // The game package with more scripts of the test's.
    void game_scripts(const support::sample_classes::GameScripts& more) const {
        support::write_game_file(
            root() / "System" / (std::string{sample::game_package} + ".u"),
            support::sample_classes::class_package_bytes(more).game);
    }

private:
    support::TempDir m_dir;
};

// Pumps the session until a level other than the one playing now has presented a frame, or
// the game ended; the level now playing is marked (its overlay shown), as the next one may well
// be built where it was. The next level, or none.
Graphics* next_level(WindowSession& session) {
    session.graphics().overlay_visible = true;
    session.pump_until([&] {
        const Graphics* now = session.app().graphics();
        return now && !now->overlay_visible && now->presented_frames >= 1;
    });
    Graphics* now = session.app().graphics();
    return now && !now->overlay_visible ? now : nullptr;
}

constexpr std::uint16_t play_sound_native = 264;
constexpr std::uint16_t destroy_native = 279;

// A sound of the level's start-up that cannot be played (its clip does not decode) is a soft
// failure, as it is during play: the level is built, the failure is the last error, and the
// rest of the start-up batch is applied. The same holds for a level loaded later.
TEST(GameWindow, ASoundThatCannotPlayAtStartUpLeavesTheLevelPlaying) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    if (!in_process.loop) GTEST_SKIP() << "no display: " << in_process.loop.error().message();
    SampleCopy game;
    // A WAV file whose length the world can tell but whose samples are in a format no
    // decoder knows.
    auto hiss = support::wave_bytes({.samples = support::sine_samples(2205, 1, 22050, 440)});
    hiss[20] = std::byte{0x77};  // the format tag of the "fmt " chunk
    hiss[21] = std::byte{0x77};
    support::PackageWriter sounds;
    support::SoundWriter{sounds, "Sound"}.data(std::move(hiss)).add("Hiss");
    support::write_game_file(game.root() / "Sounds" / "Hiss.uax", sounds.bytes());
    // The gem hisses as the level begins play, and vanishes.
    game.game_scripts([](support::ScriptPackage& scripts) {
        auto& writer = scripts.writer();
        const auto package = writer.import_object(
            {.class_package = "Core", .class_name = "Package", .object_name = "Hiss"});
        const auto hiss = writer.import_object({.class_package = "Engine",
                                                .class_name = "Sound",
                                                .package = package,
                                                .object_name = "Hiss"});
        auto code = scripts.assembler();
        code.native(play_sound_native).object_const(hiss).end_parms();
        code.native(destroy_native).end_parms();
        scripts.scope("Gem").function("BeginPlay", {.code = code.finish()});
    });

    WindowSession session{*in_process.loop, game.map()};
    session.frames(1);
    ASSERT_NE(session.app().graphics(), nullptr) << "the level is built";
    const auto expect_soft_failure = [&] {
        const Graphics& graphics = session.graphics();
        ASSERT_TRUE(graphics.audio) << "the dummy audio driver gives an output";
        ASSERT_TRUE(graphics.last_error);
        EXPECT_TRUE(graphics.last_error->starts_with("runtime action failed: audio playback "
                                                     "failed: "))
            << *graphics.last_error;
        EXPECT_TRUE(graphics.audio->sounds().empty());
        // The rest of the gem's batch was applied: it is gone from the drawn scene.
        const auto& actors = graphics.scene.actors;
        const auto gem = std::ranges::find(actors, "Gem0", &scene::SceneActor::name);
        ASSERT_NE(gem, actors.end());
        const auto index = static_cast<std::size_t>(gem - actors.begin());
        EXPECT_TRUE(std::ranges::none_of(graphics.scene.render_scene.actor_submissions,
                                         [&](const auto& s) { return s.actor == index; }));
    };
    expect_soft_failure();

    session.graphics().queued_level = game.map();
    ASSERT_NE(next_level(session), nullptr) << "a level loaded later is built too";
    expect_soft_failure();
    session.close();
}

// The player's first "Possess" failing on a fresh start leaves a playable level with the
// deferred-initialisation text; the same failure while a saved game is restored ends the load
// (and with it the program, as the old level is already gone).
TEST(GameWindow, AFailedPossessDefersAFreshStartAndAbortsASavedGame) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    if (!in_process.loop) GTEST_SKIP() << "no display: " << in_process.loop.error().message();
    SampleCopy game;
    game.game_scripts([](support::ScriptPackage& scripts) {
        auto code = scripts.assembler();
        code.native(3999).end_parms();  // no such native
        scripts.scope("Wanderer").function("Possess", {.code = code.finish()});
    });

    WindowSession session{*in_process.loop, game.map()};
    session.frames(1);
    ASSERT_NE(session.app().graphics(), nullptr) << "a fresh start plays";
    const auto& error = session.graphics().last_error;
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->starts_with("player initialization deferred: ")) << *error;

    ASSERT_TRUE(session.graphics().save_game(1)) << "the level can be saved";
    dynamic_cast<LevelMenus&>(*session.graphics().ui).state().pending_action =
        Action{Action::LoadSlot{1}};
    EXPECT_EQ(next_level(session), nullptr);
    EXPECT_TRUE(session.app().ended()) << "the saved game could not be restored";
}

// The audio listener is the frame's camera: a sound on the camera's right is louder in the
// right channel, and after the camera turns a quarter to the right the same sound is on its
// left. (The gem lies ahead and to the right of the player's start, which faces +X.)
TEST(GameWindow, TheListenerHearsWithTheCamerasEars) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    if (!in_process.loop) GTEST_SKIP() << "no display: " << in_process.loop.error().message();
    WindowSession session{*in_process.loop};
    session.frames(2);
    ASSERT_NE(session.app().graphics(), nullptr);
    Graphics& g = session.graphics();
    const auto& actors = g.scene.actors;
    const auto gem = std::ranges::find(actors, "Gem0", &scene::SceneActor::name);
    ASSERT_NE(gem, actors.end());

    // The developer's fly camera holds still where the player stands, facing +X.
    g.fly_mode = true;
    const glm::vec3 eye = sample::player_start + glm::vec3{0.0f, 0.0f, sample::eye_height};
    g.camera.position = {eye.y, eye.z, -eye.x};
    g.camera.yaw = g.camera.pitch = g.camera.roll = 0.0f;
    // The level's audio on an output whose mix the test reads.
    auto output = std::make_unique<support::FakeAudioOutput>(48000);
    auto* mix = output.get();
    g.audio.emplace(audio::AudioPlayer::with_output(
        std::move(output),
        {.latency = std::chrono::milliseconds{0}, .music_volume = 0.0f, .sound_volume = 1.0f}));
    const auto tone = support::wave_bytes({.channels = 1,
                                           .sample_rate = 48000,
                                           .samples = support::sine_samples(48000, 1, 48000, 440)});
    const glm::vec3 at = gem->location;
    ASSERT_TRUE(g.audio->play_sound(
        {.owner = static_cast<std::uint64_t>(gem - actors.begin()),
         .clip = {.format = package::make_shared_text("WAV"),
                  .data = std::make_shared<const std::vector<std::byte>>(tone),
                  .trailing_flag = true},
         .position = {at.y, at.z, -at.x},
         .radius = 4000.0f}));

    // The energy of each channel once the frame's listener has been heard.
    const auto channels = [&] {
        session.frames(1);
        (void)mix->pull(2400);  // the pan's ramp
        const auto frames = mix->pull(2400);
        double left = 0.0, right = 0.0;
        for (std::size_t i = 0; i + 1 < frames.size(); i += 2) {
            left += frames[i] * frames[i];
            right += frames[i + 1] * frames[i + 1];
        }
        return std::pair{left, right};
    };
    const auto [left, right] = channels();
    EXPECT_GT(right, 2.0 * left) << "ahead on the right";
    g.camera.yaw = std::numbers::pi_v<float> / 2.0f;
    const auto [turned_left, turned_right] = channels();
    EXPECT_GT(turned_left, 2.0 * turned_right) << "turned right, the gem is on the left";
    session.close();
}

// The first level of a run reads the graphics settings (an older section too), puts the
// command line's renderer settings over them and writes them straight back in the current
// layout, with the gameplay switches. A level loaded later carries the graphics settings over
// without reading the file again, but reads the four gameplay switches anew; it writes nothing.
TEST(GameWindow, TheFirstLevelWritesTheSettingsBackAndLaterLevelsCarryThem) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    if (!in_process.loop) GTEST_SKIP() << "no display: " << in_process.loop.error().message();
    const auto ini_path = in_process.settings.path() / "Quorvel.ini";
    std::ofstream{ini_path} << "[Quorvel.Graphics]\nResolutionX=800\nResolutionY=600\n"
                               "[Quorvel.Renderer]\nRenderer=Modern\n"
                               "[Quorvel.Gameplay]\nAutoLearnSpells=on\n";
    auto command_line = default_renderer_settings;  // as --tone-mapper=aces gives it
    command_line.tone_mapper = render::ToneMapper::Aces;

    WindowSession session{*in_process.loop, testing::window_sample_map(), {}, command_line};
    session.frames(1);
    ASSERT_NE(session.app().graphics(), nullptr);
    const GraphicsSettings first = session.graphics().graphics_settings;
    EXPECT_EQ(first.renderer, command_line);
    EXPECT_EQ(first.resolution.width, 800u);
    EXPECT_EQ(first.resolution.height, 600u);
    EXPECT_TRUE(session.graphics().gameplay_settings.auto_learn_spells);
    const auto written = read_text(ini_path);
    const auto value = [&](std::string_view section, std::string_view key) {
        return ini_value(written, section, key);
    };
    EXPECT_EQ(value("Quorvel.Renderer", "Renderer"), "Classic");
    EXPECT_EQ(value("Quorvel.Renderer", "ResolutionX"), "800");
    EXPECT_EQ(value("Quorvel.Renderer", "WindowSizeY"), "800");
    EXPECT_EQ(value("Quorvel.Renderer.Modern", "ToneMapper"), "ACES");
    EXPECT_EQ(value("Quorvel.Renderer.Modern", "AntiAliasing"), "SMAA");
    EXPECT_EQ(value("Quorvel.Graphics", "ResolutionX"), std::nullopt) << "the old section goes";
    EXPECT_EQ(value("Quorvel.Gameplay", "SkipIntro"), "false");
    EXPECT_EQ(value("Quorvel.Gameplay", "AutoLearnSpells"), "true");

    const std::string edited = "[Quorvel.Renderer]\nResolutionX=640\nResolutionY=480\n"
                               "Renderer=Modern\n[Quorvel.Gameplay]\nSkipIntro=true\n";
    std::ofstream{ini_path, std::ios::trunc} << edited;
    session.graphics().queued_level = testing::window_sample_map();
    ASSERT_NE(next_level(session), nullptr);
    EXPECT_EQ(session.graphics().graphics_settings, first);
    EXPECT_TRUE(session.graphics().gameplay_settings.skip_intro);
    EXPECT_FALSE(session.graphics().gameplay_settings.auto_learn_spells);
    EXPECT_EQ(read_text(ini_path), edited);
    session.close();
}

// The menu's new game into an empty slot loads the first level and saves it into that slot at
// once: the slot is the new level's current one, and its save names the new map.
TEST(GameWindow, ANewGameIsSavedIntoItsSlotOnceLoaded) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    testing::InProcessWindow in_process;
    if (!in_process.loop) GTEST_SKIP() << "no display: " << in_process.loop.error().message();
    SampleCopy game;
    WindowSession session{*in_process.loop, game.map()};
    session.frames(1);
    ASSERT_NE(session.app().graphics(), nullptr);
    dynamic_cast<LevelMenus&>(*session.graphics().ui).state().pending_action =
        Action{Action::NewGame{2}};
    ASSERT_NE(next_level(session), nullptr);
    EXPECT_EQ(session.graphics().scene.map_path.filename(), "Lev_Tut1.unr");
    EXPECT_EQ(session.graphics().current_slot, 2u);
    const auto save = in_process.settings.path() / "Saves" / "save2.usa";
    ASSERT_TRUE(fs::exists(save));
    const auto bytes = read_text(save);
    const auto map = world::saved_game_map(std::as_bytes(std::span{bytes}));
    ASSERT_TRUE(map) << map.error().to_string();
    EXPECT_EQ(*map, "Maps/Lev_Tut1.unr");
    session.close();
}

// Without a map on the command line the program plays the start map of the installation it
// finds as the launcher does: with no folder configured, the `res` folder beside the working
// folder, which it then records in Quorvel.ini.
TEST(GameWindow, WithoutALevelTheInstallationBesideTheWorkingFolderPlays) {
    if (!has_display()) GTEST_SKIP() << "no display: the window tests run under xvfb-run";
    support::TempDir work;
    const auto res = work.path() / "res";
    fs::copy(testing::window_sample_game(), res, fs::copy_options::recursive);
    const auto start_map = ini_value(read_text(res / "System" / "Default.ini"), "URL", "LocalMap");
    ASSERT_TRUE(start_map);
    support::TempDir settings;
    const auto trace = work.path() / "trace.txt";
    const auto run = testing::run_game_program(
        {}, settings.path(),
        {{"QUORVEL_TEST_EXIT_AFTER_FRAMES", "1"}, {"QUORVEL_TEST_TRACE", trace.string()}},
        work.path());
    ASSERT_EQ(run.status, 0) << run.stderr_text << run.log_text;
    EXPECT_TRUE(read_text(trace).starts_with("frame=1 map=" + *start_map + " "))
        << read_text(trace);
    EXPECT_EQ(ini_value(read_text(settings.path() / "Quorvel.ini"), "Quorvel.GameData", "Root"),
              res.string());
}

}  // namespace
}  // namespace quorvel::game
