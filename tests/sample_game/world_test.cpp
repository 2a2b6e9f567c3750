#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "audio/clip.h"
#include "session.h"

namespace quorvel::sample_game {
namespace {

using testing::SampleSettings;
using testing::Session;
using world::ActorAction;
using world::PlayerInputFrame;
namespace game = support::sample_game;

// Steps of a 60 Hz frame, and of a 30 Hz one where a test only walks or waits.
constexpr float step = 1.0f / 60.0f;
constexpr float long_step = 1.0f / 30.0f;

// What the keyboard's forward key gives, as the shell builds the step's input.
PlayerInputFrame forward() { return PlayerInputFrame{.base_y = 6000.0f}; }

// The sound clips the host was asked to play, by their data size (each clip differs in it).
std::vector<std::size_t> played(const Session& s) {
    std::vector<std::size_t> sizes;
    for (const auto& action : s.host_actions)
        if (const auto* sound = action.get_if<ActorAction::PlaySound>())
            sizes.push_back(sound->clip.data->size());
    return sizes;
}

std::size_t clip_size(Session& s, std::string_view path) {
    auto found = s.world().store.find_object(path, "Sound");
    if (!found || !*found) throw std::runtime_error{"no sound " + std::string{path}};
    auto clip = audio::AudioClip::decode(*(*found)->package, (*found)->export_index);
    if (!clip) throw std::runtime_error{clip.error().message()};
    return clip->data->size();
}

TEST(SampleGameWorld, StartsOnTheRealStartUpPathAndRunsSixteenStepsClean) {
    SampleSettings settings;
    Session s;
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    EXPECT_EQ(s.deferred, 0u);
    EXPECT_EQ(s.scene().actors.at(s.player).name, "Wanderer0");
    ASSERT_TRUE(s.camera);
    // The pawn names itself as the view actor and looks from its eyes along +X.
    EXPECT_EQ(s.camera->actor, s.player);
    EXPECT_NEAR(s.camera->location.z, game::player_start.z + game::eye_height, 0.5f);
    EXPECT_EQ(s.camera->rotation.yaw, 0);
    EXPECT_FLOAT_EQ(s.camera->fov, 90.0f);

    // Sixteen steps of 0.1 s, as a fast-forwarded frame runs them, with the player walking
    // and looking about: the lantern sways, the embers rise, the court's light pulses.
    PlayerInputFrame input = forward();
    input.mouse_x = 40.0f;
    s.steps(16, 0.1f, input);
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    EXPECT_EQ(s.deferred, 0u);
    const auto ui = s.world().player_ui_state();
    ASSERT_TRUE(ui) << ui.error().message();
    EXPECT_EQ(ui->beans, 0);
    EXPECT_FLOAT_EQ(ui->life_potion_fraction, 1.0f);
    EXPECT_FALSE(s.scene().particle_counts().empty());
    EXPECT_GT(s.scene().particle_counts().front().second, 0u);
    EXPECT_FALSE(s.scene().changed_lightmaps.empty()) << "the court's light pulses";
    EXPECT_TRUE(s.scene().actor_animation_playing(s.actor("Lantern0")));
    EXPECT_GT(s.camera->rotation.yaw, 0) << "looking right turns the view";
    // Nothing the world asked for is beyond the scene: no actor has a diagnostic.
    for (const auto& actor : s.scene().actors)
        EXPECT_TRUE(actor.diagnostics.empty())
            << actor.name << ": " << ::testing::PrintToString(actor.diagnostics);
    // Possess started the level's song.
    ASSERT_EQ(s.music.size(), 1u);
    EXPECT_TRUE(s.music[0].clip);
}

// The front end's room behind the main page: its world starts with the player and the song,
// and steps (the front end steps under the menus) without a failure.
TEST(SampleGameWorld, TheFrontEndStartsCleanWithThePlayerAndTheSong) {
    SampleSettings settings;
    Session s{testing::SampleFolder::get().root() / "Maps" / "Startup.unr"};
    EXPECT_EQ(s.scene().actors.at(s.player).name, "Wanderer0");
    s.steps(30, step);
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    EXPECT_EQ(s.deferred, 0u);
    for (const auto& actor : s.scene().actors)
        EXPECT_TRUE(actor.diagnostics.empty())
            << actor.name << ": " << ::testing::PrintToString(actor.diagnostics);
    ASSERT_EQ(s.music.size(), 1u);
    EXPECT_TRUE(s.music[0].clip);
}

TEST(SampleGameWorld, WalksStrafesTurnsLooksAndJumps) {
    SampleSettings settings;
    Session s;
    const glm::vec3 start = s.player_location();
    EXPECT_NEAR(start.z, game::player_start.z, 1.0f);
    for (int i = 0; i < 60; ++i) {
        s.step(long_step, forward());
        ASSERT_NEAR(s.player_location().z, start.z, 1.0f) << "step " << i;
    }
    const glm::vec3 walked = s.player_location() - start;
    EXPECT_NEAR(walked.x, game::ground_speed * 2.0f, game::ground_speed * 2.0f * 0.1f);
    EXPECT_NEAR(walked.y, 0.0f, 1.0f);
    EXPECT_EQ(s.errors, std::vector<std::string>{});

    // Strafing with the right key moves along +Y, to the right of a pawn facing +X.
    s.steps(15, long_step);
    const glm::vec3 before_strafe = s.player_location();
    s.steps(15, long_step, PlayerInputFrame{.strafe = 6000.0f});
    EXPECT_GT(s.player_location().y - before_strafe.y, game::ground_speed * 0.5f * 0.7f);
    EXPECT_NEAR(s.player_location().x, before_strafe.x, 30.0f);
    // The mouse turns the view by 32 rotator units a second per unit of its rate and looks up
    // and down, no further than the pitch limit.
    ASSERT_TRUE(s.camera);
    const std::int32_t yaw = s.camera->rotation.yaw;
    s.step(long_step, PlayerInputFrame{.mouse_x = 300.0f, .mouse_y = 150.0f});
    EXPECT_EQ(s.camera->rotation.yaw - yaw, static_cast<std::int32_t>(32.0f * long_step * 300.0f));
    EXPECT_EQ(s.camera->rotation.pitch, static_cast<std::int32_t>(32.0f * long_step * 150.0f));
    EXPECT_EQ(s.scene().actors.at(s.player).rotation.yaw, s.camera->rotation.yaw);
    s.steps(30, long_step, PlayerInputFrame{.mouse_y = 3000.0f});
    EXPECT_EQ(s.camera->rotation.pitch, 12000);
    s.steps(60, long_step, PlayerInputFrame{.mouse_y = -3000.0f});
    EXPECT_EQ(s.camera->rotation.pitch, -12000);

    // Stand still, then jump: up by about JumpZ^2 / 2g and back on the floor.
    s.steps(15, long_step);
    const float floor = s.player_location().z;
    PlayerInputFrame jump;
    jump.jump = true;
    s.step(step, jump);
    float highest = floor;
    for (int i = 0; i < 90; ++i) {
        s.step(step);
        highest = std::max(highest, s.player_location().z);
    }
    const float rise = game::jump_z * game::jump_z / (2.0f * 950.0f);
    EXPECT_NEAR(highest - floor, rise, rise * 0.15f);
    EXPECT_NEAR(s.player_location().z, floor, 1.0f);
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    EXPECT_EQ(s.deferred, 0u);
}

TEST(SampleGameWorld, TheTriggerOpensTheDoorWhichClosesAgain) {
    SampleSettings settings;
    Session s;
    const std::size_t door = s.actor("Door");
    const float closed = s.location("Door").z;
    // Walk up to the trigger; stop once the door moves.
    int walked = 0;
    while (s.location("Door").z == closed && walked < 180) {
        s.step(long_step, forward());
        ++walked;
    }
    ASSERT_LT(walked, 180) << "the door never moved; the player is at x " << s.player_location().x;
    EXPECT_GT(s.player_location().x,
              game::trigger_location.x - game::trigger_radius - game::collision_radius - 8.0f);
    // Open after its glide, open for its stay, then closed after the glide back.
    float highest = closed;
    int open_steps = 0;
    for (int i = 0; i < 30 * 6; ++i) {
        s.step(long_step);
        const float z = s.scene().actors.at(door).location.z;
        highest = std::max(highest, z);
        if (z >= closed + game::door_lift - 0.5f) ++open_steps;
    }
    EXPECT_NEAR(highest, closed + game::door_lift, 0.5f);
    EXPECT_NEAR(static_cast<float>(open_steps) * long_step, game::door_stay_open, 0.3f);
    EXPECT_NEAR(s.location("Door").z, closed, 0.5f);
    const std::vector<std::size_t> sounds = played(s);
    EXPECT_EQ(sounds, (std::vector<std::size_t>{clip_size(s, "SampleSounds.DoorOpen"),
                                                clip_size(s, "SampleSounds.DoorClose")}));
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    EXPECT_EQ(s.deferred, 0u);
}

TEST(SampleGameWorld, TheGemRaisesTheCounterOnceWithItsChime) {
    SampleSettings settings;
    Session s;
    const glm::vec3 at{game::gem_location.x, game::gem_location.y, s.player_location().z};
    auto placed = s.world().place_actor(s.player, scene::world_vector(at));
    ASSERT_TRUE(placed) << placed.error().message();
    ASSERT_TRUE(placed->first);
    s.apply_actions(std::move(placed->second));
    s.steps(15, long_step);
    const auto ui = s.world().player_ui_state();
    ASSERT_TRUE(ui) << ui.error().message();
    EXPECT_EQ(ui->beans, 1);
    // The HUD the player's HUDType made counts it too.
    const auto hud = std::find_if(s.scene().actors.begin(), s.scene().actors.end(),
                                  [](const auto& a) { return a.class_name == "WandererHud"; });
    ASSERT_NE(hud, s.scene().actors.end());
    const auto handle = static_cast<std::size_t>(hud - s.scene().actors.begin());
    auto& world = s.world();
    const auto hud_class = world.resolve_object(world.actor_classes.at(handle));
    ASSERT_TRUE(hud_class) << hud_class.error().message();
    const auto shown =
        world.numeric_property(*hud_class, world.actor_properties.at(handle), "GemCount");
    ASSERT_TRUE(shown) << shown.error().message();
    EXPECT_EQ(*shown, 1.0f);
    EXPECT_EQ(played(s), std::vector<std::size_t>{clip_size(s, "SampleSounds.Chime")});
    EXPECT_TRUE(s.world().destroyed_actors.contains(s.actor("Gem0")));
    EXPECT_EQ(s.errors, std::vector<std::string>{});
    EXPECT_EQ(s.deferred, 0u);
}

}  // namespace
}  // namespace quorvel::sample_game
