#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

#include "audio/clip.h"
#include "game/app/gameplay_settings.h"
#include "game/app/graphics.h"
#include "game/app/graphics_settings.h"
#include "game/app/input.h"
#include "game/app/save_files.h"
#include "game/app/ui/game_ui.h"
#include "map/decode.h"
#include "render/camera.h"
#include "runtime/console/action.h"
#include "runtime/value.h"
#include "runtime/world/action.h"
#include "runtime/world/player_bridge.h"
#include "runtime/world/player_input.h"

// The rules of one frame that do not draw: the simulation steps, the actions of the world,
// travel, the engine console's actions and the menu's action. They reach the world, the scene,
// the renderer, the audio and the files only through FrameWorld, so that a test can stand a
// recording fake in for all of them.
namespace quorvel::game {

// A world call's reply: the actions it gathered (also those gathered before a failure) and the
// failure's text.
struct WorldReply {
    world::ActorActions actions;
    std::optional<std::string> error;
};

// One animation step of the scene: whether anything drawn changed, the actors whose animation
// finished and the root motions taken out of the scene, in order.
struct AnimationTick {
    bool changed = false;
    std::vector<std::size_t> finished;
    std::vector<std::pair<std::size_t, glm::vec3>> root_motions;
};

// What applying one action batch did.
struct AppliedBatch {
    std::uint64_t deferred = 0;
    bool changed = false;
    bool opened_menu = false;  // a host action opened a menu page, even when the batch failed
    std::optional<std::string> error;  // with causes
};

// Where a scene actor stands, for the player's touches and view.
struct ActorPlacement {
    glm::vec3 location{0.0f};
    map::Rotator rotation;
};

// Everything the frame's rules ask of the world, the scene, the renderer, the audio, the
// menus and the files. Error texts carry their causes where the messages want them; the rules
// add the message around them.
class FrameWorld {
public:
    virtual ~FrameWorld() = default;

    // ---- one simulation step ----
    virtual void advance_renderer_clock(float ticks) = 0;
    [[nodiscard]] virtual std::expected<AnimationTick, std::string> tick_animations(float dt) = 0;
    [[nodiscard]] virtual WorldReply apply_root_motion(std::size_t actor, glm::vec3 delta) = 0;
    [[nodiscard]] virtual WorldReply animation_finished(std::size_t actor) = 0;
    [[nodiscard]] virtual std::optional<std::string> sync_pose() = 0;
    // Steps the textures and hands them to the renderer (rebuilt when the step asks for it);
    // false when the changed textures did not fit the renderer.
    [[nodiscard]] virtual std::expected<bool, std::string> tick_textures(float dt) = 0;
    [[nodiscard]] virtual std::optional<std::string> player_state_name() = 0;
    [[nodiscard]] virtual std::optional<std::string> set_player_input(
        const world::PlayerInputFrame& input) = 0;
    [[nodiscard]] virtual WorldReply tick(float dt) = 0;
    [[nodiscard]] virtual WorldReply complete_spell_lesson() = 0;
    [[nodiscard]] virtual WorldReply complete_wizard_card_pickup() = 0;
    // None when the index is outside the scene.
    [[nodiscard]] virtual std::optional<ActorPlacement> actor_placement(std::size_t actor) = 0;
    [[nodiscard]] virtual WorldReply update_player_touches(glm::vec3 location) = 0;
    [[nodiscard]] virtual std::expected<std::optional<world::PlayerMusic>, std::string>
    take_player_music() = 0;
    // Plays or stops the music; the audio error's text. Nothing without an audio player.
    [[nodiscard]] virtual std::optional<std::string> play_music(
        const world::PlayerMusic& music) = 0;
    // The world's emitters mirrored into the scene: true when the scene's systems changed.
    // A failure of the scene's side is already worded as the world's unresolved object.
    [[nodiscard]] virtual std::expected<bool, std::string> sync_particles() = 0;
    [[nodiscard]] virtual bool tick_particles(float dt) = 0;
    [[nodiscard]] virtual std::vector<std::pair<std::size_t, std::uint64_t>>
    particle_counts() = 0;
    [[nodiscard]] virtual std::optional<std::string> set_particle_count(
        std::size_t actor, std::uint64_t count) = 0;
    // As sync_particles, for the weapons in the pawns' hands.
    [[nodiscard]] virtual std::expected<bool, std::string> sync_weapons() = 0;
    [[nodiscard]] virtual std::expected<world::PlayerView, std::string> player_view(
        glm::vec3 location, map::Rotator rotation) = 0;
    [[nodiscard]] virtual bool update_billboards(map::Rotator rotation) = 0;
    // None when there is no cutscene to skip.
    [[nodiscard]] virtual std::expected<std::optional<world::ActorActions>, std::string>
    skip_active_cutscene() = 0;
    [[nodiscard]] virtual std::expected<bool, std::string> cutscene_camera_moving() = 0;
    // Applies a batch; the host-facing actions go to frame_host_action in order.
    [[nodiscard]] virtual AppliedBatch apply_actions(world::ActorActions actions) = 0;
    // A sound action (the others are dropped); the audio error's text. Nothing without audio.
    [[nodiscard]] virtual std::optional<std::string> play_sound_action(
        world::ActorAction action) = 0;
    // An action for the menus (a storybook interlude, the league's); sets `opened_menu` when
    // it opened a page.
    [[nodiscard]] virtual std::expected<void, std::string> menu_action(world::ActorAction action,
                                                                      bool& opened_menu) = 0;
    virtual void release_input() = 0;
    virtual void capture_input() = 0;
    [[nodiscard]] virtual WorldReply dispatch_player_event(std::string_view name,
                                                           std::vector<runtime::Value> args) = 0;

    // ---- travel ----
    [[nodiscard]] virtual std::expected<std::filesystem::path, std::string> resolve_level(
        std::string_view map_name) = 0;
    [[nodiscard]] virtual std::expected<world::PlayerTravelState, std::string>
    player_travel_state() = 0;

    // ---- the engine console's actions and the menu's ----
    // Starts the desktop's link opener when the link is one it may open; the reason otherwise.
    [[nodiscard]] virtual std::optional<std::string> open_link(const std::string& url) = 0;
    [[nodiscard]] virtual std::optional<std::string> save_game(std::uint32_t slot) = 0;
    [[nodiscard]] virtual std::expected<SavedGame, std::string> open_save(
        std::uint32_t slot) = 0;
    // Makes the record current; what is drawn now, which keeps the values that could not be
    // made (their failures are the last error).
    [[nodiscard]] virtual GraphicsSettings apply_graphics_settings(
        const GraphicsSettings& settings) = 0;
    // The renderer rebuilt from the scene and the display tone recomputed, after the classic
    // brightness changed or a flush asked for it.
    virtual void reload_display() = 0;
    virtual void set_music_volume(float volume) = 0;
    virtual void set_sound_volume(float volume) = 0;
    [[nodiscard]] virtual std::optional<std::string> save_graphics_settings(
        const GraphicsSettings& settings) = 0;
    [[nodiscard]] virtual std::optional<std::string> save_gameplay_settings(
        const GameplaySettings& settings) = 0;
    [[nodiscard]] virtual std::optional<std::string> play_narration(
        const audio::AudioClip& clip) = 0;
    // An engine-console command from the player's pawn; its reply is dropped.
    virtual void console_command(std::string_view line) = 0;
};

// The level's bookkeeping the frame's rules read and write (the Graphics' fields).
struct FrameFields {
    render::Camera& camera;
    CutsceneSkip& cutscene_skip;
    std::optional<std::string>& last_error;
    bool& scene_dirty;
    std::size_t& camera_actor;
    std::array<float, 4>& view_flash;
    std::uint64_t& deferred_runtime_calls;
    std::optional<std::string>& pending_travel;
    std::optional<std::uint32_t>& current_slot;
    std::vector<std::optional<std::uint32_t>>& screenshot_requests;
    GraphicsSettings& graphics_settings;
    GameplaySettings& gameplay_settings;
    const std::filesystem::path& map_path;
    std::size_t player_actor = 0;
    bool fly_mode = false;
    PixelSize internal{1, 1};
    // The renderer's scene box (render axes), for the fly camera's speed.
    glm::vec3 bounds_min{0.0f};
    glm::vec3 bounds_max{1.0f};
};

// What phase 3 decided for the frame's steps.
struct StepPlan {
    world::PlayerInputFrame input;
    int steps = 1;
    bool fast_forward = false;
};

// The most simulated time one frame takes, in seconds.
inline constexpr float max_frame_seconds = 0.1f;

// The frame's time step for `elapsed` seconds since the last frame began: capped at 0.1 s.
[[nodiscard]] float frame_step_seconds(float elapsed);

// The fly camera: mouse look and the WASD/QE movement of `input`'s held keys over `dt`.
void fly_camera(render::Camera& camera, const InputState& input, double mouse_dx,
                double mouse_dy, float dt, const glm::vec3& bounds_min,
                const glm::vec3& bounds_max);

// Phase 3: fast-forward, the fly camera or the player's input (consumed either way), the
// cutscene skip and the number of steps.
[[nodiscard]] StepPlan plan_steps(FrameFields& fields, FrameWorld& world, InputState& input,
                                  float dt);

// Phase 4: the steps of the plan (none while `world_paused`).
void run_steps(FrameFields& fields, FrameWorld& world, StepPlan plan, float dt,
               bool world_paused);

// The last-error text of a failure while a batch of the world is applied (with its causes).
[[nodiscard]] std::string runtime_action_failure(std::string_view error);

// One batch through the world's host; its failure becomes the last error, its deferred calls
// and changes are counted, and a menu it opened frees the mouse.
void apply_actions(FrameFields& fields, FrameWorld& world, world::ActorActions actions);
// A world call's actions applied, then its failure stored as "<prefix>: <error>".
void apply_reply(FrameFields& fields, FrameWorld& world, WorldReply reply,
                 std::string_view prefix);
// The host of the frame's batches: a travel request waits in the fields, the menus' actions
// go to the menus (their error ends the batch), and a sound that cannot be played is the last
// error while the batch goes on.
[[nodiscard]] std::expected<void, std::string> frame_host_action(FrameFields& fields,
                                                                 FrameWorld& world,
                                                                 world::ActorAction action,
                                                                 bool& opened_menu);
// Asks the world to skip its cutscene; true when a skip was dispatched.
[[nodiscard]] bool dispatch_cutscene_skip(FrameFields& fields, FrameWorld& world);
// Calls a script function of the player.
void dispatch_player_function(FrameFields& fields, FrameWorld& world, std::string_view name,
                              std::vector<runtime::Value> args);

// Phase 5: the world's travel request, when there is one: the outcome of a travel, or none
// when there was none or it failed.
[[nodiscard]] std::optional<FrameOutcome> travel(FrameFields& fields, FrameWorld& world);

// Phase 7: the engine console's actions, in order; an Exit or a saved game to load ends the
// frame.
[[nodiscard]] std::optional<FrameOutcome> carry_out_console_actions(
    FrameFields& fields, FrameWorld& world,
    std::vector<console::ConsoleCommandAction> actions);

// Phase 9: the menu's action.
[[nodiscard]] FrameOutcome carry_out_menu_action(FrameFields& fields, FrameWorld& world,
                                                 Action action);

}  // namespace quorvel::game
