/*
 * Tests for one frame of play and the host actions around it, run against a fake world instead of
 * the real world, scene, renderer, audio and file system. RecordingWorld logs each call's name in
 * order, answers from values a test sets beforehand, and fails a call once for each error queued
 * under its key. Level holds the fields a frame reads and writes, binds FrameFields to them, and
 * runs a frame as plan_steps followed by run_steps, so a test inspects Level's members and the
 * fake's call log afterwards. Other tests call travel, frame_host_action, apply_actions,
 * dispatch_cutscene_skip and the console and menu handlers directly on the same Level.
 */
#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "game/app/frame_steps.h"

namespace quorvel::game {
namespace {

using A = world::ActorAction;
using C = console::ConsoleCommandAction;

// A batch the fake world hands out, told apart by the actor it names.
world::ActorActions batch(std::size_t marker) { return {A{A::DestroyActor{marker}}}; }

// Reads back the marker that batch() stored in the first action, so the log shows "apply <marker>"
// and the order of entries shows which call's batch was applied.
std::size_t marker_of(const world::ActorActions& actions) {
    return std::get<A::DestroyActor>(actions.front().kind).actor;
}

// A world, scene, renderer, audio and file system that record every call in order and answer
// what the test set up.
struct RecordingWorld final : FrameWorld {
    // Each entry is a call name, some with their arguments formatted in, such as "root motion 3"
    // or "graphics 640x480 brightness 0.5"; tests compare it whole or count exact entries with
    // count().
    std::vector<std::string> calls;
    // Errors by call name, answered once each (then the call succeeds).
    std::map<std::string, std::deque<std::string>> errors;
    // One entry per world step, because set_player_input is called once per step; its size is the
    // number of steps a frame ran.
    std::vector<world::PlayerInputFrame> inputs;
    // Returned for every actor asked about; a test resets it to act out the player's actor
    // disappearing from the scene.
    std::optional<ActorPlacement> player = ActorPlacement{{1.0f, 2.0f, 3.0f}, {0, 16384, 0}};
    // Its root_motions and finished lists decide which "root motion <actor>" and "finished
    // <actor>" calls a step makes.
    AnimationTick animation;
    // When false, the frame reports "animation changed the scene textures".
    bool textures_fit = true;
    // Checked against the wizard-card pickup state; the cases further down show the match ignores
    // case but must cover the whole name.
    std::optional<std::string> state_name;
    // Handed out only once, because take_player_music swaps it out for nullopt, so play_music
    // follows only the first step that finds a tune.
    std::optional<world::PlayerMusic> music;
    bool particles_changed = false;
    // Pairs of actor and count; each step makes one set_particle_count call per pair, in this
    // order.
    std::vector<std::pair<std::size_t, std::uint64_t>> counts;
    // Actor 7 ends up in camera_actor, and location (10, 20, 30) becomes camera position (20, 30,
    // -10) in ThePlayerViewSetsTheCamera.
    world::PlayerView view{.view_actor = 7,
                           .location = {10.0f, 20.0f, 30.0f},
                           .rotation = {0, 16384, 0},
                           .fov_angle = 90.0f,
                           .flash_fog = {0.1f, 0.2f, 0.3f, 0.4f},
                           .actions = {}};
    // Answers of skip_active_cutscene, in order; then nothing to skip.
    std::deque<bool> skips;
    // Answers of cutscene_camera_moving, taken front first; an empty queue answers false, meaning
    // the camera has stopped.
    std::deque<bool> camera_moving;
    // Batches the world calls return, by call name.
    std::map<std::string, std::size_t> batches;
    // Copied for every apply_actions call; deferred 2 per batch is why five applied batches add up
    // to 10 deferred calls.
    AppliedBatch applied{.deferred = 2, .changed = false, .opened_menu = false, .error = {}};
    // Map names resolve_level knows, matched exactly; any other name fails with "no such map".
    std::map<std::string, std::filesystem::path> levels;
    // Saved games by slot; a slot not here fails to open with "no save".
    std::map<std::uint32_t, SavedGame> saves;
    // Only summed, never logged; the fast-forward test expects 64 ticks per second of step time on
    // it.
    float renderer_clock = 0.0f;
    // The size the graphics end at, when not the one asked for (it could not be made).
    std::optional<Resolution> drawn_resolution;

    // Takes the front error queued under this key; an absent key and an emptied queue both mean
    // success, so a test can queue several failures for one call.
    std::optional<std::string> failure(const std::string& call) {
        auto found = errors.find(call);
        if (found == errors.end() || found->second.empty()) return std::nullopt;
        auto text = found->second.front();
        found->second.pop_front();
        return text;
    }
    // Logs the call, then attaches the batch configured for that name and any queued error
    // together; the batch is not used up, so each call with that name returns it again, and
    // AFailedCallStillAppliesWhatItGathered relies on a reply that carries both.
    WorldReply reply(const std::string& call) {
        calls.push_back(call);
        WorldReply out;
        if (auto b = batches.find(call); b != batches.end()) out.actions = batch(b->second);
        out.error = failure(call);
        return out;
    }

    // Not logged, so it stays out of the call order that tests compare.
    void advance_renderer_clock(float ticks) override { renderer_clock += ticks; }
    std::expected<AnimationTick, std::string> tick_animations(float) override {
        calls.push_back("animations");
        if (auto e = failure("animations")) return std::unexpected(*e);
        return animation;
    }
    // The actor is part of the call name, so batches and errors for this call are keyed "root
    // motion 3" and not just "root motion".
    WorldReply apply_root_motion(std::size_t actor, glm::vec3) override {
        return reply(fmt::format("root motion {}", actor));
    }
    WorldReply animation_finished(std::size_t actor) override {
        return reply(fmt::format("finished {}", actor));
    }
    std::optional<std::string> sync_pose() override {
        calls.push_back("pose");
        return failure("pose");
    }
    std::expected<bool, std::string> tick_textures(float) override {
        calls.push_back("textures");
        if (auto e = failure("textures")) return std::unexpected(*e);
        return textures_fit;
    }
    // Not logged; the rules ask for it every frame without it showing up in the order.
    std::optional<std::string> player_state_name() override { return state_name; }
    std::optional<std::string> set_player_input(const world::PlayerInputFrame& input) override {
        calls.push_back("input");
        inputs.push_back(input);
        return failure("input");
    }
    WorldReply tick(float) override { return reply("tick"); }
    WorldReply complete_spell_lesson() override { return reply("lesson"); }
    WorldReply complete_wizard_card_pickup() override { return reply("card"); }
    // Not logged and not specific to an actor; every actor gets the same placement.
    std::optional<ActorPlacement> actor_placement(std::size_t) override { return player; }
    WorldReply update_player_touches(glm::vec3) override { return reply("touches"); }
    // The exchange empties music, so only the first call returns a tune.
    std::expected<std::optional<world::PlayerMusic>, std::string> take_player_music() override {
        calls.push_back("music");
        if (auto e = failure("music")) return std::unexpected(*e);
        return std::exchange(music, std::nullopt);
    }
    // Its error text reaches last_error unchanged, with no prefix, in
    // SoftFailuresCarryTheirExactTexts.
    std::optional<std::string> play_music(const world::PlayerMusic&) override {
        calls.push_back("play music");
        return failure("play music");
    }
    std::expected<bool, std::string> sync_particles() override {
        calls.push_back("particles");
        if (auto e = failure("particles")) return std::unexpected(*e);
        return particles_changed;
    }
    // Always reports that nothing changed, so ticking particles never marks the scene dirty.
    bool tick_particles(float) override {
        calls.push_back("tick particles");
        return false;
    }
    // Not logged; only the set_particle_count calls that follow appear.
    std::vector<std::pair<std::size_t, std::uint64_t>> particle_counts() override {
        return counts;
    }
    // Logged with the actor, but all actors share the error key "count", so one queued error fails
    // whichever count is set first.
    std::optional<std::string> set_particle_count(std::size_t actor, std::uint64_t) override {
        calls.push_back(fmt::format("count {}", actor));
        return failure("count");
    }
    std::expected<bool, std::string> sync_weapons() override {
        calls.push_back("weapons");
        if (auto e = failure("weapons")) return std::unexpected(*e);
        return false;
    }
    // Returns a copy of view so that the configured view stays as set; a batch configured under
    // "view" travels inside the copy's actions.
    std::expected<world::PlayerView, std::string> player_view(glm::vec3, map::Rotator) override {
        calls.push_back("view");
        if (auto e = failure("view")) return std::unexpected(*e);
        auto out = view;
        if (auto b = batches.find("view"); b != batches.end()) out.actions = batch(b->second);
        return out;
    }
    bool update_billboards(map::Rotator) override {
        calls.push_back("billboards");
        return false;
    }
    // A true at the front is popped and returns batch 90; a false at the front is popped and
    // returns nothing; an empty queue returns nothing without popping. With {true, true, true},
    // three skips apply a batch and the fourth finds nothing.
    std::expected<std::optional<world::ActorActions>, std::string> skip_active_cutscene()
        override {
        calls.push_back("skip");
        if (auto e = failure("skip")) return std::unexpected(*e);
        if (skips.empty() || !skips.front()) {
            if (!skips.empty()) skips.pop_front();
            return std::nullopt;
        }
        skips.pop_front();
        return batch(90);
    }
    // Logged as "camera moving?" but its errors are keyed "camera", which is the key the skip test
    // uses.
    std::expected<bool, std::string> cutscene_camera_moving() override {
        calls.push_back("camera moving?");
        if (auto e = failure("camera")) return std::unexpected(*e);
        if (camera_moving.empty()) return false;
        const bool moving = camera_moving.front();
        camera_moving.pop_front();
        return moving;
    }
    // The error comes from the queue and not from applied, so the queue decides whether this batch
    // fails.
    AppliedBatch apply_actions(world::ActorActions actions) override {
        calls.push_back(fmt::format("apply {}", marker_of(actions)));
        auto out = applied;
        out.error = failure("apply");
        return out;
    }
    std::optional<std::string> play_sound_action(world::ActorAction) override {
        calls.push_back("sound");
        return failure("sound");
    }
    // Sets opened before it can fail, so a failing menu action still reports the page it opened.
    std::expected<void, std::string> menu_action(world::ActorAction, bool& opened) override {
        calls.push_back("menu");
        opened = true;
        if (auto e = failure("menu")) return std::unexpected(*e);
        return {};
    }
    void release_input() override { calls.push_back("release input"); }
    void capture_input() override { calls.push_back("capture input"); }
    // Logged as "player <name>" followed by each argument's debug text, for example "player
    // addcard Int(12)"; that whole text is also the key for batches and errors.
    WorldReply dispatch_player_event(std::string_view name,
                                     std::vector<runtime::Value> args) override {
        std::string text = fmt::format("player {}", name);
        for (const auto& arg : args) text += fmt::format(" {}", runtime::debug_text(arg));
        return reply(text);
    }
    // Has no error queue; only the levels map decides success.
    std::expected<std::filesystem::path, std::string> resolve_level(
        std::string_view name) override {
        calls.push_back(fmt::format("resolve {}", name));
        if (auto found = levels.find(std::string{name}); found != levels.end())
            return found->second;
        return std::unexpected(std::string{"no such map"});
    }
    std::expected<world::PlayerTravelState, std::string> player_travel_state() override {
        calls.push_back("travel state");
        if (auto e = failure("travel state")) return std::unexpected(*e);
        return world::PlayerTravelState{};
    }
    // Logged with the URL, for example "open file:/x", but the error key is just "open".
    std::optional<std::string> open_link(const std::string& url) override {
        calls.push_back("open " + url);
        return failure("open");
    }
    std::optional<std::string> save_game(std::uint32_t slot) override {
        calls.push_back(fmt::format("save {}", slot));
        return failure("save");
    }
    // Ignores the error queue; only saves decides the answer.
    std::expected<SavedGame, std::string> open_save(std::uint32_t slot) override {
        calls.push_back(fmt::format("load {}", slot));
        if (auto found = saves.find(slot); found != saves.end()) return found->second;
        return std::unexpected(std::string{"no save"});
    }
    // Logs the settings as asked, but returns drawn_resolution in their place when a test set one,
    // acting out a display that could not take the size.
    GraphicsSettings apply_graphics_settings(const GraphicsSettings& s) override {
        calls.push_back(fmt::format("graphics {}x{} brightness {}", s.resolution.width,
                                    s.resolution.height, s.classic_brightness));
        auto drawn = s;
        if (drawn_resolution) drawn.resolution = *drawn_resolution;
        return drawn;
    }
    void reload_display() override { calls.push_back("reload display"); }
    // fmt prints the shortest form of the float, so a volume of 51 out of 255 is logged as "music
    // 0.2" and 255 as "sound 1".
    void set_music_volume(float v) override { calls.push_back(fmt::format("music {}", v)); }
    void set_sound_volume(float v) override { calls.push_back(fmt::format("sound {}", v)); }
    std::optional<std::string> save_graphics_settings(const GraphicsSettings& s) override {
        calls.push_back(fmt::format("save graphics {}x{}", s.resolution.width,
                                    s.resolution.height));
        return failure("save graphics");
    }
    std::optional<std::string> save_gameplay_settings(const GameplaySettings&) override {
        calls.push_back("save gameplay");
        return failure("save gameplay");
    }
    std::optional<std::string> play_narration(const audio::AudioClip&) override {
        calls.push_back("narration");
        return failure("narration");
    }
    void console_command(std::string_view line) override {
        calls.push_back(fmt::format("console {}", line));
    }

    // Counts exact entries only, so "count 8" and "count" are different calls.
    std::size_t count(const std::string& call) const {
        return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
    }
};

// The Graphics' fields the rules work on, with a fresh level's values.
struct Level {
    // The members from here down to map are the frame's fields; fields binds to them, so whatever
    // a frame writes through it can be read from these members afterwards.
    render::Camera camera;
    CutsceneSkip skip = CutsceneSkip::Idle;
    std::optional<std::string> last_error;
    bool dirty = false;
    std::size_t camera_actor = 0;
    std::array<float, 4> flash{0.0f, 0.0f, 0.0f, 1.0f};
    std::uint64_t deferred = 0;
    std::optional<std::string> travel;
    // The current save slot; a save or load of slot 99 from the console goes to this slot when one
    // is set.
    std::optional<std::uint32_t> slot;
    std::vector<std::optional<std::uint32_t>> shots;
    // The tests' logged calls show a default classic brightness of 0.5.
    GraphicsSettings graphics;
    GameplaySettings gameplay;
    // A travel of "?RESTART" reloads this path.
    std::filesystem::path map = "/game/Maps/Lev_A.unr";
    FrameFields fields{.camera = camera,
                       .cutscene_skip = skip,
                       .last_error = last_error,
                       .scene_dirty = dirty,
                       .camera_actor = camera_actor,
                       .view_flash = flash,
                       .deferred_runtime_calls = deferred,
                       .pending_travel = travel,
                       .current_slot = slot,
                       .screenshot_requests = shots,
                       .graphics_settings = graphics,
                       .gameplay_settings = gameplay,
                       .map_path = map,
                       .player_actor = 0,
                       .fly_mode = false,
                       .internal = {640, 480},
                       .bounds_min = glm::vec3{0.0f},
                       .bounds_max = glm::vec3{1.0f}};
    // Passed to the rules apart from fields, so a test can replace it with a fresh fake
    // (level.world = {}) while keeping the level's state.
    RecordingWorld world;
    InputState input;

    // One frame's phases 3 and 4.
    StepPlan frame(float dt = 0.05f, bool paused = false) {
        // plan_steps consumes the input's one-shot presses and mouse motion even when the frame is
        // paused.
        auto plan = plan_steps(fields, world, input, dt);
        run_steps(fields, world, plan, dt, paused);
        return plan;
    }
};

// The step is clamped to between 0 and 0.1 seconds; a negative time becomes 0.
TEST(FrameSteps, TheFrameTimeIsCappedAtATenthOfASecond) {
    EXPECT_FLOAT_EQ(frame_step_seconds(0.016f), 0.016f);
    EXPECT_FLOAT_EQ(frame_step_seconds(5.0f), 0.1f);
    EXPECT_FLOAT_EQ(frame_step_seconds(-1.0f), 0.0f);
}

// Each of the three keys counts as fast-forward on its own: the first frame runs one tick, the
// held key runs 16 more, 17 in all. The clock sum is 64 × (0.05 + 16 × 0.1) = 105.6.
TEST(FrameSteps, OneStepAFrameAndSixteenWhileFastForwardIsHeld) {
    for (const auto key : {gui::Key::Equal, gui::Key::KeyF, gui::Key::NumpadAdd}) {
        Level level;
        level.frame();
        EXPECT_EQ(level.world.count("tick"), 1u);
        level.input.set_key(key, false);
        const auto plan = level.frame(0.1f);
        EXPECT_TRUE(plan.fast_forward);
        EXPECT_EQ(level.world.count("tick"), 17u);
        // Each step advances the renderer's clock by the whole frame time.
        EXPECT_FLOAT_EQ(level.world.renderer_clock, 64.0f * (0.05f + 16 * 0.1f));
    }
}

TEST(FrameSteps, AStepCallsTheWorldInOrder) {
    Level level;
    // Root motion for actor 3 and the finished callback for actor 4 each return a batch, which is
    // applied right after its own call.
    level.world.animation = {.changed = true, .finished = {4}, .root_motions = {{3, glm::vec3{1.0f}}}};
    level.world.batches = {{"root motion 3", 1}, {"finished 4", 2}, {"tick", 3}, {"touches", 4},
                           {"view", 5}};
    level.world.music = world::PlayerMusic{};
    level.world.counts = {{8, 12}};
    level.frame();
    const std::vector<std::string> expected{
        "animations", "root motion 3", "apply 1", "finished 4", "apply 2", "pose", "textures",
        "input", "tick", "apply 3", "touches", "apply 4", "music", "play music", "particles",
        "tick particles", "count 8", "weapons", "view", "apply 5", "billboards"};
    EXPECT_EQ(level.world.calls, expected);
    EXPECT_TRUE(level.dirty);
    EXPECT_EQ(level.deferred, 10u);  // five batches of two deferred calls
    EXPECT_FALSE(level.last_error);
}

// F makes 16 steps; jump, the skip press and mouse look are one-shot and reach only step 0, while
// held W keeps base_y at 6000 on every step.
TEST(FrameSteps, OneShotLookAndEdgesReachOnlyTheFirstStep) {
    Level level;
    level.input.set_key(gui::Key::KeyF, false);
    level.input.set_key(gui::Key::KeyW, false);
    level.input.set_key(gui::Key::Space, false);
    level.input.add_mouse_motion(5.0, 0.0);
    level.frame();
    ASSERT_EQ(level.world.inputs.size(), 16u);
    EXPECT_TRUE(level.world.inputs[0].jump);
    EXPECT_TRUE(level.world.inputs[0].skip_pressed);
    EXPECT_NE(level.world.inputs[0].mouse_x, 0.0f);
    for (std::size_t i = 1; i < 16; ++i) {
        EXPECT_FALSE(level.world.inputs[i].jump);
        EXPECT_FALSE(level.world.inputs[i].skip_pressed);
        EXPECT_EQ(level.world.inputs[i].mouse_x, 0.0f);
        EXPECT_EQ(level.world.inputs[i].base_y, 6000.0f);  // W stays held
    }
}

// A paused frame makes no world call at all, not even the input.
TEST(FrameSteps, TheWorldStandsStillWhileTheMenuIsOpen) {
    Level level;
    level.input.set_key(gui::Key::Space, false);
    level.frame(0.05f, true);
    EXPECT_TRUE(level.world.calls.empty());
    // The frame consumed the press all the same.
    level.frame();
    ASSERT_EQ(level.world.inputs.size(), 1u);
    EXPECT_FALSE(level.world.inputs[0].jump);
}

TEST(FrameSteps, CutsceneSkipMovesThroughItsStates) {
    Level level;
    level.gameplay.jump_skips_cutscenes = true;

    // A jump without a cutscene: still Idle, one step with the jump in it.
    level.input.set_key(gui::Key::Space, false);
    // With no cutscene to skip (the skips queue is empty) the jump passes through as ordinary
    // input.
    level.frame();
    EXPECT_EQ(level.skip, CutsceneSkip::Idle);
    ASSERT_EQ(level.world.inputs.size(), 1u);
    EXPECT_TRUE(level.world.inputs[0].jump);
    level.input.set_key(gui::Key::Space, true);

    // A jump that skips: Skipping, 16 steps on zero input even with W held; the skip is
    // asked again after every step and finds nothing after the third, so AwaitingCamera.
    level.world = {};
    // Three skips succeed and the fourth finds nothing; 32 "moving" answers are more than the 13
    // the frame asks.
    level.world.skips = {true, true, true};
    level.world.camera_moving = std::deque<bool>(32, true);
    level.input.set_key(gui::Key::KeyW, false);
    level.input.set_key(gui::Key::Space, false);
    level.frame();
    EXPECT_EQ(level.skip, CutsceneSkip::AwaitingCamera);
    EXPECT_EQ(level.world.inputs.size(), 16u);
    for (const auto& in : level.world.inputs) EXPECT_EQ(in.base_y, 0.0f);
    // Frame start, then once after each of steps 1 to 3 (the third finds nothing).
    EXPECT_EQ(level.world.count("skip"), 4u);
    // The camera is asked after each of steps 4 to 16, and it still moves.
    EXPECT_EQ(level.world.count("camera moving?"), 13u);
    level.world.calls.clear();
    level.world.inputs.clear();
    // Already AwaitingCamera at frame start, so the skip is not asked again and all 16 steps wait
    // on the camera.
    level.frame();
    EXPECT_EQ(level.skip, CutsceneSkip::AwaitingCamera);
    EXPECT_EQ(level.world.inputs.size(), 16u);
    EXPECT_EQ(level.world.count("skip"), 0u);

    // The camera stops after the second step: Idle, and the frame ends there.
    level.world.inputs.clear();
    // Step 1 answers moving and step 2 answers stopped, so the state returns to Idle and the frame
    // stops at 2 steps.
    level.world.camera_moving = {true, false};
    level.frame();
    EXPECT_EQ(level.skip, CutsceneSkip::Idle);
    EXPECT_EQ(level.world.inputs.size(), 2u);

    // With fast-forward held the frame runs its 16 steps on.
    level.skip = CutsceneSkip::AwaitingCamera;
    level.world.inputs.clear();
    // The camera stops after step 1, yet fast-forward keeps the frame going to 16 steps.
    level.world.camera_moving = {false};
    level.input.set_key(gui::Key::KeyF, false);
    level.frame();
    EXPECT_EQ(level.skip, CutsceneSkip::Idle);
    EXPECT_EQ(level.world.inputs.size(), 16u);

    // A failing camera question ends the skip with its message.
    level.input.set_key(gui::Key::KeyF, true);
    level.skip = CutsceneSkip::AwaitingCamera;
    level.world.errors["camera"] = {"gone"};
    level.frame();
    EXPECT_EQ(level.skip, CutsceneSkip::Idle);
    EXPECT_EQ(level.last_error, "could not finish cutscene camera: gone");

    // The setting switched off drops any state at frame start.
    level.skip = CutsceneSkip::Skipping;
    level.gameplay.jump_skips_cutscenes = false;
    level.world.inputs.clear();
    level.frame();
    EXPECT_EQ(level.skip, CutsceneSkip::Idle);
    // With the skip state dropped and no key held, the frame is a single ordinary step.
    EXPECT_EQ(level.world.inputs.size(), 1u);
}

TEST(FrameSteps, FlyCameraSpeedShiftAndDiagonals) {
    struct Case {
        const char* name;
        std::vector<gui::Key> held;
        glm::vec3 expected;  // after one second with yaw and pitch 0
    };
    // Forward is -z, right is +x; the minimum speed is 200 units a second.
    const float d = 200.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"W", {gui::Key::KeyW}, {0, 0, -200}},
        {"W and Shift", {gui::Key::KeyW, gui::Key::ShiftLeft}, {0, 0, -800}},
        {"A and D cancel", {gui::Key::KeyA, gui::Key::KeyD}, {0, 0, 0}},
        {"W and D", {gui::Key::KeyW, gui::Key::KeyD}, {d, 0, -d}},
        {"E", {gui::Key::KeyE}, {0, 200, 0}},
        {"nothing", {}, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InputState input;
        for (const auto key : c.held) input.set_key(key, false);
        render::Camera camera;
        fly_camera(camera, input, 0.0, 0.0, 1.0f, glm::vec3{0.0f}, glm::vec3{1.0f});
        EXPECT_NEAR(camera.position.x, c.expected.x, 1e-3);
        EXPECT_NEAR(camera.position.y, c.expected.y, 1e-3);
        EXPECT_NEAR(camera.position.z, c.expected.z, 1e-3);
    }
    // A big scene flies faster: 0.35 of half its diagonal.
    InputState input;
    input.set_key(gui::Key::KeyW, false);
    render::Camera camera;
    // Half the diagonal of a 4000-unit box is 2000, and 0.35 × 2000 = 700, which is more than the
    // 200 minimum.
    fly_camera(camera, input, 0.0, 0.0, 1.0f, glm::vec3{0.0f}, glm::vec3{0.0f, 0.0f, 4000.0f});
    EXPECT_NEAR(camera.position.z, -700.0f, 1e-2);
    // Mouse look: yaw follows x, pitch follows -y and stops short of straight up.
    fly_camera(camera, input, 100.0, -1000.0, 0.0f, glm::vec3{0.0f}, glm::vec3{1.0f});
    EXPECT_FLOAT_EQ(camera.yaw, 0.4f);
    EXPECT_FLOAT_EQ(camera.pitch, 1.55f);
}

TEST(FrameSteps, FlyModeKeepsTheWorldInputZeroAndTheCameraUnderFlyControl) {
    Level level;
    level.fields.fly_mode = true;
    level.input.set_key(gui::Key::KeyW, false);
    level.input.set_key(gui::Key::Space, false);
    // Without F this is one step of 0.1 s, so the camera flies 200 × 0.1 = 20 units along -z.
    level.frame(0.1f);
    ASSERT_EQ(level.world.inputs.size(), 1u);
    EXPECT_EQ(level.world.inputs[0].base_y, 0.0f);
    EXPECT_FALSE(level.world.inputs[0].jump);
    EXPECT_NEAR(level.camera.position.z, -20.0f, 1e-3);
    // The view is still asked and its batch applied, but the camera and sprites stay.
    EXPECT_EQ(level.world.count("view"), 1u);
    EXPECT_EQ(level.world.count("billboards"), 0u);
    EXPECT_EQ(level.camera_actor, 7u);
}

TEST(FrameSteps, ThePlayerViewSetsTheCamera) {
    Level level;
    // 1920/1080 is about 1.78, so the aspect used is 4/3, and the 90° field of view turns into a
    // vertical one of 2·atan(0.75).
    level.fields.internal = {1920, 1080};  // wider than 4:3: the aspect stops at 4/3
    level.frame();
    EXPECT_EQ(level.camera_actor, 7u);
    EXPECT_EQ(level.flash, (std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(level.camera.position, glm::vec3(20.0f, 30.0f, -10.0f));
    // A yaw of 16384 on the rotator becomes π/2, so 65536 units make a full turn.
    EXPECT_FLOAT_EQ(level.camera.yaw, std::numbers::pi_v<float> / 2.0f);
    EXPECT_FLOAT_EQ(level.camera.fov_y, 2.0f * std::atan(1.0f / (4.0f / 3.0f)));
    EXPECT_EQ(level.camera.near, 1.0f);
}

TEST(FrameSteps, SoftFailuresCarryTheirExactTexts) {
    struct Case {
        std::string call;
        std::string expected;
    };
    // Every case runs the same setup, which reaches each failing call: both settings on, the card
    // state, a root motion, a finished actor, music, two counts and a tick batch so that apply is
    // called; "input" and "tick" share one message.
    const Case cases[] = {
        {"animations", "animation failed: e"},
        {"pose", "animation pose sync failed: e"},
        {"textures", "texture animation failed: e"},
        {"input", "runtime tick failed: e"},
        {"tick", "runtime tick failed: e"},
        {"touches", "trigger update failed: e"},
        {"music", "music update failed: e"},
        {"play music", "e"},
        {"particles", "particle update failed: e"},
        {"count", "particle count update failed: e"},
        {"weapons", "weapon attachment failed: e"},
        {"view", "player camera failed: e"},
        {"apply", "runtime action failed: e"},
        {"root motion 3", "root motion failed: e"},
        {"finished 4", "animation callback failed: e"},
        {"lesson", "could not auto-complete spell lesson: e"},
        {"card", "could not finish wizard card pickup: e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        Level level;
        level.gameplay.auto_learn_spells = true;
        level.gameplay.instant_pickup_wizard_cards = true;
        level.world.state_name = "pickingupwizardcard";
        level.world.animation = {.changed = false, .finished = {4}, .root_motions = {{3, {}}}};
        level.world.music = world::PlayerMusic{};
        level.world.counts = {{8, 1}, {9, 1}};
        level.world.batches = {{"tick", 1}};
        level.world.errors[c.call] = {"e"};
        level.frame();
        EXPECT_EQ(level.last_error, c.expected);
    }
    Level level;
    level.world.textures_fit = false;
    level.frame();
    EXPECT_EQ(level.last_error, "animation changed the scene textures");
}

TEST(FrameSteps, FailuresSkipWhatDependsOnThem) {
    {
        // A failed set_player_input skips the tick.
        Level level;
        level.world.errors["input"] = {"bad"};
        level.frame();
        EXPECT_EQ(level.world.count("tick"), 0u);
    }
    {
        // The player's actor gone: the world ticks, nothing after the touches runs.
        Level level;
        level.world.player.reset();
        level.frame();
        EXPECT_EQ(level.last_error, "the player disappeared from the scene");
        EXPECT_EQ(level.world.count("tick"), 1u);
        for (const auto* call : {"touches", "music", "particles", "weapons", "view", "billboards"})
            EXPECT_EQ(level.world.count(call), 0u) << call;
    }
    {
        // The first failing particle count stops the others of the step.
        Level level;
        level.world.counts = {{8, 1}, {9, 1}};
        level.world.errors["count"] = {"no"};
        level.frame();
        EXPECT_EQ(level.world.count("count 8"), 1u);
        EXPECT_EQ(level.world.count("count 9"), 0u);
    }
    {
        // Changed particle systems are not advanced in the same step.
        Level level;
        level.world.particles_changed = true;
        level.frame();
        EXPECT_EQ(level.world.count("tick particles"), 0u);
        EXPECT_TRUE(level.dirty);
    }
    {
        // A failed view leaves the camera and the sprites alone.
        Level level;
        level.world.errors["view"] = {"no"};
        const auto before = level.camera.position;
        level.frame();
        EXPECT_EQ(level.camera.position, before);
        EXPECT_EQ(level.world.count("billboards"), 0u);
    }
}

// The state must equal the card pickup state, ignoring case (a trailing "s" fails); lessons are
// completed whenever auto-learn is on, whatever the state.
TEST(FrameSteps, WizardCardsAndSpellLessonsFollowTheSettings) {
    struct Case {
        const char* state;
        bool instant, learn;
        std::size_t cards, lessons;
    };
    const Case cases[] = {
        {"PickingUpWizardCard", true, false, 1, 0},
        {"PICKINGUPWIZARDCARD", true, true, 1, 1},
        {"PickingUpWizardCard", false, false, 0, 0},
        {"PickingUpWizardCards", true, false, 0, 0},
        {"Walking", true, true, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        Level level;
        level.world.state_name = c.state;
        level.gameplay.instant_pickup_wizard_cards = c.instant;
        level.gameplay.auto_learn_spells = c.learn;
        level.frame();
        EXPECT_EQ(level.world.count("card"), c.cards);
        EXPECT_EQ(level.world.count("lesson"), c.lessons);
    }
}

// The tick's error does not discard its batch: "apply 3" comes right after "tick", and the error
// is still recorded.
TEST(FrameActions, AFailedCallStillAppliesWhatItGathered) {
    Level level;
    level.world.batches = {{"tick", 3}};
    level.world.errors["tick"] = {"boom"};
    level.frame();
    const auto& calls = level.world.calls;
    const auto tick = std::find(calls.begin(), calls.end(), "tick");
    ASSERT_NE(tick, calls.end());
    EXPECT_EQ(*(tick + 1), "apply 3");
    EXPECT_EQ(level.last_error, "runtime tick failed: boom");
}

// The failing batch still releases input because it opened a menu, and it adds none of its 2
// deferred calls.
TEST(FrameActions, AMenuOpenedByABatchFreesTheMouseEvenWhenItFails) {
    Level level;
    level.world.applied.opened_menu = true;
    level.world.errors["apply"] = {"late"};
    apply_actions(level.fields, level.world, batch(1));
    EXPECT_EQ(level.world.calls, (std::vector<std::string>{"apply 1", "release input"}));
    EXPECT_EQ(level.last_error, "runtime action failed: late");
    EXPECT_EQ(level.deferred, 0u);
}

// A client travel is only stored as pending travel; nothing reaches the world until travel() runs.
TEST(FrameActions, TheHostTakesTravelMenusAndSounds) {
    Level level;
    bool opened = false;
    EXPECT_TRUE(frame_host_action(level.fields, level.world, A{A::ClientTravel{.url = "Map?x"}},
                                  opened));
    EXPECT_EQ(level.travel, "Map?x");
    EXPECT_TRUE(level.world.calls.empty());

    // A sound that fails is the last error; the batch goes on.
    level.world.errors["sound"] = {"no voice left"};
    EXPECT_TRUE(frame_host_action(level.fields, level.world, A{A::PlaySound{}}, opened));
    EXPECT_EQ(level.last_error, "runtime action failed: no voice left");
    EXPECT_FALSE(opened);

    // The menus' failure ends the batch, and a page they opened still counts.
    level.world.errors["menu"] = {"no such page"};
    const auto menu =
        frame_host_action(level.fields, level.world, A{A::StartStorybookInterlude{}}, opened);
    // The menu error comes back without the "runtime action failed" prefix, because it ends the
    // batch and is not recorded as a soft error.
    ASSERT_FALSE(menu);
    EXPECT_EQ(menu.error(), "no such page");
    EXPECT_TRUE(opened);
    EXPECT_EQ(level.world.calls, (std::vector<std::string>{"sound", "menu"}));
}

// Only the storybook and brellball actions go to menu_action and open a page; the others listed
// here go to play_sound_action.
TEST(FrameActions, TheStorybookAndLeagueActionsGoToTheMenusAndNothingElseDoes) {
    const std::pair<A, const char*> cases[] = {
        {A{A::StartStorybookInterlude{.value = 9}}, "menu"},
        {A{A::UnlockBrellball{.level = 2}}, "menu"},
        {A{A::FinishBrellballMatch{.score = 3, .other_score = 1}}, "menu"},
        {A{A::PlaySound{}}, "sound"},
        {A{A::StopSound{}}, "sound"},
        {A{A::UpdateUrl{}}, "sound"},
    };
    for (const auto& [action, call] : cases) {
        SCOPED_TRACE(call);
        Level level;
        bool opened = false;
        EXPECT_TRUE(frame_host_action(level.fields, level.world, action, opened));
        EXPECT_EQ(level.world.calls, std::vector<std::string>{call});
        EXPECT_EQ(opened, std::string_view{call} == "menu");
        EXPECT_FALSE(level.travel);
    }
}

// False when there is nothing to skip; true once batch 90 has been applied; false again when the
// skip fails, and then the message is recorded.
TEST(FrameActions, CutsceneSkipDispatch) {
    Level level;
    EXPECT_FALSE(dispatch_cutscene_skip(level.fields, level.world));
    level.world.skips = {true};
    EXPECT_TRUE(dispatch_cutscene_skip(level.fields, level.world));
    EXPECT_EQ(level.world.calls.back(), "apply 90");
    level.world.errors["skip"] = {"nope"};
    EXPECT_FALSE(dispatch_cutscene_skip(level.fields, level.world));
    EXPECT_EQ(level.last_error, "could not skip cutscene: nope");
}

TEST(FrameTravel, UrlsBecomeLevelsToLoad) {
    Level level;
    level.slot = 4;
    level.world.levels = {{"Map", "/game/Maps/Map.unr"}};

    // A restart reloads the current map, is not a travel, keeps slot 4 and clears the pending
    // travel.
    level.travel = "?RESTART";
    auto outcome = travel(level.fields, level.world);
    ASSERT_TRUE(outcome);
    auto* load = std::get_if<FrameOutcome::LoadLevel>(&outcome->kind);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->map_path, level.map);
    EXPECT_FALSE(load->travel);
    EXPECT_EQ(load->slot, 4u);
    EXPECT_FALSE(level.travel);

    // Only the part before '?' is resolved as the map name, and the load is marked as travel.
    level.travel = "Map?x";
    outcome = travel(level.fields, level.world);
    ASSERT_TRUE(outcome);
    load = std::get_if<FrameOutcome::LoadLevel>(&outcome->kind);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->map_path, "/game/Maps/Map.unr");
    EXPECT_TRUE(load->travel);
    EXPECT_EQ(load->slot, 4u);

    // Anything after the restart word makes it a map name, here an empty one.
    level.travel = "?restartx";
    EXPECT_FALSE(travel(level.fields, level.world));
    EXPECT_EQ(level.last_error, "could not travel to : no such map");

    level.travel = "Map";
    level.world.errors["travel state"] = {"lost"};
    EXPECT_FALSE(travel(level.fields, level.world));
    EXPECT_EQ(level.last_error, "could not preserve player state while travelling: lost");

    // Both failed travels above still cleared the pending travel, so this call finds nothing.
    EXPECT_FALSE(travel(level.fields, level.world));  // nothing pending
}

TEST(FrameConsoleActions, EachActionIsCarriedOut) {
    struct Case {
        const char* name;
        std::vector<C> actions;
        std::vector<std::string> calls;
        std::optional<std::string> error;  // the failing call
        std::optional<std::string> last_error;
    };
    const Case cases[] = {
        {"link", {C{C::OpenUrl{"http://x.test"}}}, {"open http://x.test"}, {}, {}},
        {"refused link", {C{C::OpenUrl{"file:/x"}}}, {"open file:/x"}, "open",
         "could not open file:/x: e"},
        {"save", {C{C::SaveGame{2}}}, {"save 2"}, {}, {}},
        {"failed save", {C{C::SaveGame{2}}}, {"save 2"}, "save", "could not save game: e"},
        {"load", {C{C::LoadGame{5}}}, {"load 5"}, {}, "could not open saved game: no save"},
        {"resolution", {C{C::SetResolution{{800, 600}}}}, {"graphics 800x600 brightness 0.5"},
         {}, {}},
        {"music", {C{C::SetMusicVolume{51}}}, {"music 0.2"}, {}, {}},
        {"sound", {C{C::SetSoundVolume{255}}}, {"sound 1"}, {}, {}},
        {"brightness", {C{C::ApplyBrightness{0.75f}}}, {"reload display"}, {}, {}},
        {"flush", {C{C::ApplyBrightness{}}}, {"reload display"}, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Level level;
        if (c.error) level.world.errors[*c.error] = {"e"};
        // Every list here returns no outcome, meaning the level goes on.
        EXPECT_FALSE(carry_out_console_actions(level.fields, level.world, c.actions));
        EXPECT_EQ(level.world.calls, c.calls);
        EXPECT_EQ(level.last_error, c.last_error);
    }
    Level level;
    EXPECT_FALSE(carry_out_console_actions(
        level.fields, level.world,
        {C{C::Screenshot{}}, C{C::Screenshot{7u}}, C{C::ApplyBrightness{0.75f}}}));
    // Screenshots queue their optional slot in order, and brightness is written into the graphics
    // settings as well as reloading the display.
    EXPECT_EQ(level.shots, (std::vector<std::optional<std::uint32_t>>{std::nullopt, 7u}));
    EXPECT_FLOAT_EQ(level.graphics.classic_brightness, 0.75f);
}

TEST(FrameConsoleActions, SlotNinetyNineMeansTheCurrentSlot) {
    Level level;
    // With no current slot, slot 99 is saved as 99 and becomes the current slot; once the slot is
    // 3, both saving and loading slot 99 use slot 3.
    EXPECT_FALSE(carry_out_console_actions(level.fields, level.world, {C{C::SaveGame{99}}}));
    EXPECT_EQ(level.slot, 99u);
    level.slot = 3;
    EXPECT_FALSE(carry_out_console_actions(level.fields, level.world, {C{C::SaveGame{99}}}));
    EXPECT_EQ(level.slot, 3u);
    level.world.saves[3] = SavedGame{};
    const auto outcome =
        carry_out_console_actions(level.fields, level.world, {C{C::LoadGame{99}}});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<FrameOutcome::LoadSavedGame>(outcome->kind));
    EXPECT_EQ(level.world.calls,
              (std::vector<std::string>{"save 99", "save 3", "load 3"}));
}

TEST(FrameConsoleActions, QuitWinsOverALoadInTheSameList) {
    Level level;
    level.world.saves[1] = SavedGame{};
    // Quit sets the outcome to Exit, and the load after it does not replace it, although both
    // later actions still run.
    const auto outcome = carry_out_console_actions(
        level.fields, level.world, {C{C::Quit{}}, C{C::LoadGame{1}}, C{C::SaveGame{2}}});
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(std::holds_alternative<FrameOutcome::Exit>(outcome->kind));
    // The actions after the quit still ran.
    EXPECT_EQ(level.world.calls, (std::vector<std::string>{"load 1", "save 2"}));
}

TEST(FrameMenuActions, EachActionIsCarriedOut) {
    GraphicsSettings graphics;
    graphics.resolution = {640, 480};
    GameplaySettings gameplay;
    gameplay.skip_intro = true;
    struct Case {
        const char* name;
        // Every case below must leave the level in place with a Continue outcome.
        Action action;
        std::vector<std::string> calls;
        std::optional<std::string> error;
        std::optional<std::string> last_error;
    };
    const Case cases[] = {
        {"play narration", {Action::PlayNarration{}}, {"narration"}, {}, {}},
        {"failed narration", {Action::PlayNarration{}}, {"narration"}, "narration",
         "could not play story narration: e"},
        {"add card", {Action::AddCard{12}}, {"player addcard Int(12)"}, {}, {}},
        {"trigger event", {Action::TriggerEvent{"Go"}},
         {"player TriggerEvent NameText(\"Go\") Object(0) Object(0)", "capture input"}, {}, {}},
        {"resume", {Action::Resume{}}, {"capture input"}, {}, {}},
        {"preview", {Action::PreviewGraphics{graphics}}, {"graphics 640x480 brightness 0.5"},
         {}, {}},
        {"save graphics", {Action::SaveGraphics{graphics}},
         {"graphics 640x480 brightness 0.5", "save graphics 640x480"}, "save graphics",
         "could not save graphics settings: e"},
        {"save gameplay", {Action::SaveGameplay{gameplay}}, {"save gameplay"}, "save gameplay",
         "could not save gameplay settings: e"},
        {"sensitivity", {Action::SetSensitivity{2.5f}}, {"player SetSensitivity Float(2.5)"}, {}, {}},
        {"music", {Action::SetMusicVolume{128}},
         {"console set ini:Engine.Engine.AudioDevice MusicVolume 128", "console FLUSH"}, {},
         {}},
        {"sound", {Action::SetSoundVolume{7}},
         {"console set ini:Engine.Engine.AudioDevice SoundVolume 7", "console FLUSH"}, {}, {}},
        {"auto jump", {Action::SetAutoJump{true}}, {"player AutoJump Bool(true)"}, {}, {}},
        {"invert", {Action::SetInvertBroomPitch{false}}, {"player InvertBroomPitch Bool(false)"}, {},
         {}},
        {"failed function", {Action::AddCard{1}}, {"player addcard Int(1)"}, "player addcard Int(1)",
         "could not apply addcard: e"},
        {"failed load", {Action::LoadSlot{4}}, {"load 4"}, {}, "could not open saved game: no save"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Level level;
        if (c.error) level.world.errors[*c.error] = {"e"};
        const auto outcome = carry_out_menu_action(level.fields, level.world, c.action);
        EXPECT_TRUE(std::holds_alternative<FrameOutcome::Continue>(outcome.kind));
        EXPECT_EQ(level.world.calls, c.calls);
        EXPECT_EQ(level.last_error, c.last_error);
        // Saving gameplay settings also stores them in the level, even though the save itself
        // failed in this case.
        if (std::holds_alternative<Action::SaveGameplay>(c.action.kind)) {
            EXPECT_TRUE(level.gameplay.skip_intro);
        }
    }
}

// Apply-and-save writes what is on screen: a size that could not be made is not saved.
TEST(FrameMenuActions, SavingGraphicsSavesWhatIsDrawn) {
    Level level;
    level.world.drawn_resolution = Resolution{1024, 768};
    GraphicsSettings asked;
    asked.resolution = {640, 480};
    (void)carry_out_menu_action(level.fields, level.world, {Action::SaveGraphics{asked}});
    EXPECT_EQ(level.world.calls, (std::vector<std::string>{"graphics 640x480 brightness 0.5",
                                                           "save graphics 1024x768"}));
}

TEST(FrameMenuActions, ActionsThatEndTheLevel) {
    Level level;
    EXPECT_TRUE(std::holds_alternative<FrameOutcome::Exit>(
        carry_out_menu_action(level.fields, level.world, {Action::Quit{}}).kind));

    level.world.saves[99] = SavedGame{};
    // The menu's slot 99 is used as is and not swapped for the current slot, unlike the console's.
    level.slot = 2;  // slot 99 of the menu is slot 99 itself
    auto outcome = carry_out_menu_action(level.fields, level.world, {Action::LoadSlot{99}});
    EXPECT_TRUE(std::holds_alternative<FrameOutcome::LoadSavedGame>(outcome.kind));

    // The menus' maps are found as a travel's are: the Maps folder's own spelling is loaded.
    level.world.levels = {{"Lev_Tut1.unr", "/game/Maps/LEV_TUT1.unr"},
                          {"startup.unr", "/game/Maps/Startup.unr"}};
    // New game 2 opens the tutorial map, found through resolve_level under the Maps folder's own
    // spelling, with save slot 2 and no travel.
    outcome = carry_out_menu_action(level.fields, level.world, {Action::NewGame{2}});
    auto* load = std::get_if<FrameOutcome::LoadLevel>(&outcome.kind);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->map_path, "/game/Maps/LEV_TUT1.unr");
    EXPECT_EQ(load->slot, 2u);
    EXPECT_FALSE(load->travel);

    outcome = carry_out_menu_action(level.fields, level.world, {Action::OpenMap{"startup.unr"}});
    load = std::get_if<FrameOutcome::LoadLevel>(&outcome.kind);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->map_path, "/game/Maps/Startup.unr");
    EXPECT_FALSE(load->slot);

    // A map the folder lacks keeps the level, with the reason.
    outcome = carry_out_menu_action(level.fields, level.world, {Action::OpenMap{"Lev_Tut2.unr"}});
    EXPECT_TRUE(std::holds_alternative<FrameOutcome::Continue>(outcome.kind));
    EXPECT_EQ(level.last_error, "could not open Lev_Tut2.unr: no such map");
}

}  // namespace
}  // namespace quorvel::game
