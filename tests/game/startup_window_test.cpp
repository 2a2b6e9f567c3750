#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/app.h"
#include "game_program.h"
#include "support/game_files.h"
#include "support/package_writer.h"
#include "support/sample_game.h"
#include "support/sample_game/classes.h"
#include "support/sound_writer.h"
#include "support/temp_dir.h"

// How a level starts: what a failure on the way leaves playable.
namespace quorvel::game {
namespace {

namespace fs = std::filesystem;
namespace sample = support::sample_game;

using testing::has_display;
using testing::WindowSession;

// A copy of the window tests' sample game in a folder of its own, to change.
class SampleCopy {
public:
    SampleCopy() { fs::copy(testing::window_sample_game(), root(), fs::copy_options::recursive); }

    [[nodiscard]] fs::path root() const { return m_dir.path() / "Sample"; }
    [[nodiscard]] fs::path map() const {
        return root() / "Maps" / (std::string{sample::start_map} + ".unr");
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

}  // namespace
}  // namespace quorvel::game
