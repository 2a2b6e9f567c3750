/*
 * Runs one frame of a level for Graphics. render first returns any level the console queued,
 * measures the capped frame step, runs the world's planned steps through GraphicsWorld, and ends
 * the frame early for a travel or a console action that finishes it. Otherwise it syncs the
 * listener, HUD and scene, draws, and then takes a menu action. GraphicsWorld maps the FrameWorld
 * interface onto Graphics' runtime, scene, renderer, audio and settings, turning their errors into
 * strings, and LevelGraphics does the same for apply_graphics. draw_and_present lays out the GUI,
 * runs developer commands, renders, paints and presents; screenshot and frame readbacks are read
 * after submission.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <variant>

#include <fmt/format.h>
#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/vec4.hpp>

#include "audio/playback/audio_action.h"
#include "base/try.h"
#include "game/app/console/commands.h"
#include "game/app/frame_steps.h"
#include "game/app/graphics.h"
#include "game/app/overlay.h"
#include "game/app/screenshots.h"
#include "runtime/console/link.h"
#include "scene/loader/texture_tick.h"
#include "scene/runtime/actions.h"
#include "scene/runtime/particle_emitters.h"
#include "scene/runtime/pose.h"

namespace quorvel::game {

namespace {

using Clock = std::chrono::steady_clock;

// The narration of a story page: the player's voice slot, loud and wide.
constexpr std::uint8_t narration_slot = 3;
constexpr float narration_volume = 3.2f;
constexpr float narration_radius = 2000.0f;

// Wraps a GPU error as failure::Gpu so QUORVEL_TRY can pass it up as the game's Error.
std::expected<void, Error> gpu_done(std::expected<void, gpu::Error>&& result) {
    if (!result) return fail(failure::Gpu{std::move(result).error()});
    return {};
}

// The same for GUI and window errors, as failure::WindowSystem.
std::expected<void, Error> gui_done(std::expected<void, gui::Error>&& result) {
    if (!result) return fail(failure::WindowSystem{std::move(result).error()});
    return {};
}

// World (x, y, z) becomes render (y, z, -x): world (1, 2, 3) is render (2, 3, -1).
glm::vec3 render_point(const glm::vec3& world) { return {world.y, world.z, -world.x}; }
// The inverse of render_point: render (2, 3, -1) goes back to world (1, 2, 3).
glm::vec3 world_point(const glm::vec3& render) { return {-render.z, render.x, render.y}; }

// The listener's orientation for a camera: right, the rolled up and the backward axis.
glm::quat listener_orientation(const render::Camera& camera) {
    // Yaw 0 and pitch 0 look down -z; positive pitch raises y; the vector is unit length, since it
    // is built from sines and cosines.
    const glm::vec3 forward{std::sin(camera.yaw) * std::cos(camera.pitch),
                            std::sin(camera.pitch),
                            -std::cos(camera.yaw) * std::cos(camera.pitch)};
    // Looking straight up or down makes this cross product nearly zero, so its inverse length
    // becomes infinite and `right` falls back to zero instead of a NaN vector.
    auto right = glm::cross(forward, glm::vec3{0.0f, 1.0f, 0.0f});
    const float inverse = 1.0f / glm::length(right);
    right = std::isfinite(inverse) && inverse > 0.0f ? right * inverse : glm::vec3{0.0f};
    // A unit quaternion that turns by the roll angle around the forward axis.
    const glm::quat roll{std::cos(camera.roll / 2.0f), forward * std::sin(camera.roll / 2.0f)};
    const auto up = roll * glm::cross(right, forward);
    // glm::mat3 takes these vectors as columns, so the rotation maps x to right, y to up and z to
    // backward.
    return glm::quat_cast(glm::mat3{right, up, -forward});
}

}  // namespace

// Reads the window image of a frame back as RGBA once its commands have run.
class FrameReadback {
public:
    // Records a copy of the whole image into a new read-back buffer; nothing can be read until the
    // encoder is submitted and the frame presented.
    [[nodiscard]] std::expected<void, Error> record(gpu::Device& device,
                                                    gpu::CommandEncoder& encoder,
                                                    const gpu::Texture& image) {
        const auto size = image.size();
        m_width = size.width;
        m_height = size.height;
        m_bgra = image.format() == gpu::TextureFormat::Bgra8Unorm;
        // Four bytes per pixel, computed in 64 bits: 1920 x 1080 needs 8,294,400 bytes.
        auto buffer = device.create_buffer(
            {.label = "Quorvel frame read-back",
             .size = std::uint64_t{size.width} * size.height * 4,
             .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        if (!buffer) return fail(failure::Gpu{std::move(buffer.error())});
        // Replaces any buffer from an earlier record, so each record belongs to one read.
        m_buffer.emplace(std::move(*buffer));
        encoder.copy_texture_to_buffer(
            {.texture = &image}, {.buffer = &*m_buffer, .layout = {.bytes_per_row = size.width * 4}},
            size);
        return {};
    }

    // Blocks until the copy is readable; draw_frame calls it only after the frame is submitted.
    [[nodiscard]] std::expected<gui::RgbaImage, Error> read(gpu::Device& device) {
        bool mapped = false;
        // The callback writes a local by reference; the blocking poll below finishes before the
        // function returns, so the local is still alive when it is written.
        m_buffer->map_async(gpu::MapMode::Read, 0, gpu::whole_size,
                            [&](gpu::MapStatus status) { mapped = status == gpu::MapStatus::Success; });
        device.poll(gpu::PollType::Wait);
        // Any mapping status other than success is reported as a lost device.
        if (!mapped) return fail(failure::Gpu{gpu::Error{gpu::DeviceLost{}}});
        const auto bytes = m_buffer->mapped_range();
        gui::RgbaImage out{m_width, m_height, std::vector<std::uint8_t>(bytes.size())};
        std::memcpy(out.pixels.data(), bytes.data(), bytes.size());
        m_buffer->unmap();
        // Swapping bytes 0 and 2 of each pixel turns BGRA into RGBA; a trailing partial pixel is
        // left unchanged.
        if (m_bgra)
            for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4)
                std::swap(out.pixels[i], out.pixels[i + 2]);
        return out;
    }

private:
    std::optional<gpu::Buffer> m_buffer;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    bool m_bgra = false;
};

namespace {

// The frame's rules over the level's real world, scene, renderer, audio and files.
class GraphicsWorld final : public FrameWorld {
public:
    // Holds Graphics by reference; each caller builds one for a single frame or call, so it must
    // not outlive that Graphics.
    explicit GraphicsWorld(Graphics& graphics) : g{graphics} {}

    void advance_renderer_clock(float ticks) override { g.renderer.clock += ticks; }

    std::expected<AnimationTick, std::string> tick_animations(float dt) override {
        auto step = g.scene.tick_animations_with_completions(dt);
        if (!step) return std::unexpected(chain_of(step.error()));
        // The scene's root motions are swapped out for an empty list, so each motion is handed to
        // the world once.
        return AnimationTick{.changed = step->changed,
                             .finished = std::move(step->completed),
                             .root_motions = std::exchange(g.scene.root_motion, {})};
    }

    WorldReply apply_root_motion(std::size_t actor, glm::vec3 delta) override {
        // The scene-side delta is converted with world_vector before the runtime sees it.
        return reply(g.runtime.apply_root_motion(actor, scene::world_vector(delta)));
    }

    WorldReply animation_finished(std::size_t actor) override {
        // When the runtime reports an actor whose animation ended, that actor's entry is removed
        // from animation_commands.
        return reply(g.runtime.animation_finished(actor, g.runtime.animated_actors,
                                                  [this](world::ActorIndex ended) {
                                                      g.runtime.animation_commands.erase(ended);
                                                  }));
    }

    // Empty on success; otherwise the scene's error chain as text.
    std::optional<std::string> sync_pose() override {
        scene::WorldPoses poses{g.runtime};
        if (auto synced = scene::sync_runtime_pose(g.scene, poses); !synced)
            return chain_of(synced.error());
        return std::nullopt;
    }

    // A full rebuild reloads the renderer and reports true; otherwise the result is the renderer's
    // answer for the changed textures.
    std::expected<bool, std::string> tick_textures(float dt) override {
        auto step = scene::tick_textures(g.scene, dt);
        if (!step) {
            // What was replaced before the failure is shown, not left stale.
            (void)update_textures(step.error().changed);
            return std::unexpected(chain_of(step.error().error));
        }
        if (step->rebuild) {
            reload_renderer();
            return true;
        }
        return update_textures(step->changed);
    }

    // The name is copied so the returned string keeps no reference into the runtime.
    std::optional<std::string> player_state_name() override {
        const auto name = g.runtime.player_state_name();
        if (!name) return std::nullopt;
        return std::string{*name};
    }

    std::optional<std::string> set_player_input(const world::PlayerInputFrame& input) override {
        if (auto set = g.runtime.set_player_input(input); !set) return set.error().message();
        return std::nullopt;
    }

    WorldReply tick(float dt) override { return reply(g.runtime.tick(dt)); }
    WorldReply complete_spell_lesson() override {
        return reply(g.runtime.complete_active_spell_lesson());
    }
    WorldReply complete_wizard_card_pickup() override {
        return reply(g.runtime.complete_active_wizard_card_pickup());
    }

    // An index past the scene's actors has no placement.
    std::optional<ActorPlacement> actor_placement(std::size_t actor) override {
        if (actor >= g.scene.actors.size()) return std::nullopt;
        return ActorPlacement{g.scene.actors[actor].location, g.scene.actors[actor].rotation};
    }

    WorldReply update_player_touches(glm::vec3 location) override {
        auto touched = g.runtime.update_player_touches(scene::world_vector(location));
        // On failure no actions are passed on, only the error message.
        if (!touched) return {{}, touched.error().message()};
        return {std::move(*touched), std::nullopt};
    }

    std::expected<std::optional<world::PlayerMusic>, std::string> take_player_music() override {
        auto music = g.runtime.take_player_music();
        if (!music) return std::unexpected(music.error().message());
        return std::move(*music);
    }

    // Without audio nothing plays and no error is reported; music without a clip stops the current
    // track; a clip plays at volume 1.0.
    std::optional<std::string> play_music(const world::PlayerMusic& music) override {
        if (!g.audio) return std::nullopt;
        if (!music.clip) {
            g.audio->stop_music();
            return std::nullopt;
        }
        if (auto played = g.audio->play_music(*music.clip, 1.0f); !played)
            return played.error().message();
        return std::nullopt;
    }

    // Reads the runtime's emitters, turns them into scene emitters and returns
    // sync_particle_emitters' bool; a scene failure is worded as an unresolved runtime object.
    std::expected<bool, std::string> sync_particles() override {
        auto emitters = g.runtime.particle_emitters();
        if (!emitters) return std::unexpected(emitters.error().message());
        auto synced = g.scene.sync_particle_emitters(scene::scene_particle_emitters(*emitters));
        if (!synced) return std::unexpected(unresolved(synced.error()));
        return *synced;
    }

    bool tick_particles(float dt) override { return g.scene.tick_particles(dt); }

    // Copies the scene's per-actor counts into plain pairs for the frame steps.
    std::vector<std::pair<std::size_t, std::uint64_t>> particle_counts() override {
        std::vector<std::pair<std::size_t, std::uint64_t>> counts;
        for (const auto& [actor, count] : g.scene.particle_counts()) counts.emplace_back(actor, count);
        return counts;
    }

    std::optional<std::string> set_particle_count(std::size_t actor,
                                                  std::uint64_t count) override {
        if (auto set = g.runtime.set_particle_counts(actor, count); !set)
            return set.error().message();
        return std::nullopt;
    }

    // The same flow as sync_particles, for the runtime's weapon attachments.
    std::expected<bool, std::string> sync_weapons() override {
        auto weapons = g.runtime.weapon_attachments();
        if (!weapons) return std::unexpected(weapons.error().message());
        auto synced = g.scene.sync_weapon_attachments(std::move(*weapons));
        if (!synced) return std::unexpected(unresolved(synced.error()));
        return *synced;
    }

    std::expected<world::PlayerView, std::string> player_view(glm::vec3 location,
                                                              map::Rotator rotation) override {
        auto view = g.runtime.player_view(scene::world_vector(location),
                                          {rotation.pitch, rotation.yaw, rotation.roll});
        if (!view) return std::unexpected(view.error().message());
        return std::move(*view);
    }

    bool update_billboards(map::Rotator rotation) override {
        return g.scene.update_sprite_billboards(rotation);
    }

    std::expected<std::optional<world::ActorActions>, std::string> skip_active_cutscene()
        override {
        auto skipped = g.runtime.skip_active_cutscene();
        if (!skipped) return std::unexpected(skipped.error().message());
        return std::move(*skipped);
    }

    std::expected<bool, std::string> cutscene_camera_moving() override {
        auto moving = g.runtime.cutscene_camera_transition_active();
        if (!moving) return std::unexpected(moving.error().message());
        return *moving;
    }

    // Hands every action the scene helper does not handle to frame_host_action, which uses the
    // same fields and this world and records in out.opened_menu whether a menu page opened; on
    // failure only `error` is set.
    AppliedBatch apply_actions(world::ActorActions actions) override {
        AppliedBatch out;
        auto fields = g.frame_fields();
        auto host = [&](world::ActorAction action) -> std::expected<void, std::string> {
            return frame_host_action(fields, *this, std::move(action), out.opened_menu);
        };
        auto applied = scene::apply_runtime_actions_with(g.scene, g.runtime, std::move(actions),
                                                         host);
        if (!applied) {
            out.error = chain_of(applied.error());
        } else {
            out.deferred = applied->deferred;
            out.changed = applied->scene_changed;
        }
        return out;
    }

    std::optional<std::string> play_sound_action(world::ActorAction action) override {
        // With no audio a null pointer is passed, and play_audio_action decides what happens then.
        auto played = audio::play_audio_action(g.audio ? &*g.audio : nullptr, std::move(action));
        if (!played) return played.error().message();
        return std::nullopt;
    }

    std::expected<void, std::string> menu_action(world::ActorAction action,
                                                 bool& opened_menu) override {
        return g.menu_host_action(std::move(action), opened_menu);
    }

    void release_input() override { g.release_input(); }
    void capture_input() override { g.capture_input(); }

    WorldReply dispatch_player_event(std::string_view name,
                                     std::vector<runtime::Value> args) override {
        return reply(g.runtime.dispatch_player_event(name, std::move(args)));
    }

    std::expected<std::filesystem::path, std::string> resolve_level(
        std::string_view map_name) override {
        // A travel names its level as a developer's `load` does.
        auto path = game::resolve_level(g.scene.map_path, g.scene.map_paths, map_name);
        if (!path) return std::unexpected(path.error().chain());
        return std::move(*path);
    }

    std::expected<world::PlayerTravelState, std::string> player_travel_state() override {
        auto state = g.runtime.player_travel_state();
        if (!state) return std::unexpected(state.error().message());
        return std::move(*state);
    }

    std::optional<std::string> open_link(const std::string& url) override {
        return g.open_link(url);
    }

    std::optional<std::string> save_game(std::uint32_t slot) override {
        // The slot number is passed straight to Graphics::save_game; its error chain becomes the
        // message.
        if (auto saved = g.save_game(slot); !saved) return saved.error().chain();
        return std::nullopt;
    }

    std::expected<SavedGame, std::string> open_save(std::uint32_t slot) override {
        auto opened = game::open_save(g.saves_dir, slot);
        if (!opened) return std::unexpected(opened.error().chain());
        return std::move(*opened);
    }

    GraphicsSettings apply_graphics_settings(const GraphicsSettings& settings) override {
        return g.apply_graphics_settings(settings);
    }

    // Reloads the renderer, then derives brightness and contrast again from the stored settings
    // and tells the menus when there are any.
    void reload_display() override {
        reload_renderer();
        const auto tone = g.graphics_settings.display_tone();
        g.brightness = tone.brightness;
        g.contrast = tone.contrast;
        if (g.ui) g.ui->graphics_settings_changed(g.graphics_settings);
    }

    void set_music_volume(float volume) override {
        // Stored on Graphics whether or not audio exists; the player applies it only when present.
        g.music_volume = volume;
        if (g.audio) g.audio->set_music_volume(volume);
    }

    void set_sound_volume(float volume) override {
        g.sound_volume = volume;
        if (g.audio) g.audio->set_sound_volume(volume);
    }

    std::optional<std::string> save_graphics_settings(const GraphicsSettings& settings) override {
        if (auto saved = settings.save(g.console); !saved) return chain_of(saved.error());
        return std::nullopt;
    }

    std::optional<std::string> save_gameplay_settings(const GameplaySettings& settings) override {
        if (auto saved = settings.save(g.console); !saved) return chain_of(saved.error());
        return std::nullopt;
    }

    // Plays from the camera position in render coordinates, owned by the player actor in the
    // narration slot; no audio means nothing plays and no error.
    std::optional<std::string> play_narration(const audio::AudioClip& clip) override {
        if (!g.audio) return std::nullopt;
        auto played = g.audio->play_sound({.owner = g.player_actor,
                                           .clip = clip,
                                           .position = g.camera.position,
                                           .slot = narration_slot,
                                           .volume = narration_volume,
                                           .radius = narration_radius,
                                           .pitch = 1.0f,
                                           .no_override = false});
        if (!played) return played.error().message();
        return std::nullopt;
    }

    void console_command(std::string_view line) override {
        (void)g.console.console_command(g.player_actor, "PlayerPawn", line);
    }

private:
    // The batch's actions are passed on even when its result is an error, with that error's
    // message beside them.
    static WorldReply reply(world::Batch<> batch) {
        WorldReply out{std::move(batch.actions), std::nullopt};
        if (!batch.result) out.error = batch.result.error().message();
        return out;
    }

    // A scene failure to mirror a world list, worded as the world's unresolved object.
    template <typename E>
    static std::string unresolved(const E& error) {
        // A message "x" becomes "runtime object is unresolved: x".
        return fmt::format("runtime object is unresolved: {}", error.message());
    }

    bool update_textures(std::span<const std::size_t> changed) {
        // Nothing changed means nothing to upload, and the call counts as success.
        if (changed.empty()) return true;
        auto& device = g.surface.device();
        return g.renderer.update_textures(device, device.queue(), g.scene.render_scene.textures,
                                          changed);
    }

    // A failed reload is kept in last_error rather than returned, so the frame goes on.
    void reload_renderer() {
        if (auto reloaded = g.renderer.reload_scene(g.surface.device(), g.scene.render_scene);
            !reloaded)
            g.last_error = chain_of(reloaded.error());
    }

    Graphics& g;
};

}  // namespace

// Builds a new bundle from the current Graphics members on each call; the internal size comes from
// the presentation and the scene bounds from the renderer.
FrameFields Graphics::frame_fields() {
    return FrameFields{.camera = camera,
                       .cutscene_skip = cutscene_skip,
                       .last_error = last_error,
                       .scene_dirty = scene_dirty,
                       .camera_actor = camera_actor,
                       .view_flash = view_flash,
                       .deferred_runtime_calls = deferred_runtime_calls,
                       .pending_travel = pending_travel,
                       .current_slot = current_slot,
                       .screenshot_requests = screenshot_requests,
                       .graphics_settings = graphics_settings,
                       .gameplay_settings = gameplay_settings,
                       .map_path = scene.map_path,
                       .player_actor = player_actor,
                       .fly_mode = fly_mode,
                       .internal = presentation.size(),
                       .bounds_min = renderer.bounds_min,
                       .bounds_max = renderer.bounds_max};
}

// Each call gets its own world adapter and fields; the developer console's `here` and `play` reach
// the world through this path.
void Graphics::apply_actions(world::ActorActions actions) {
    GraphicsWorld world{*this};
    auto fields = frame_fields();
    game::apply_actions(fields, world, std::move(actions));
}

void Graphics::dispatch_player_function(std::string_view name,
                                        std::vector<runtime::Value> arguments) {
    GraphicsWorld world{*this};
    auto fields = frame_fields();
    game::dispatch_player_function(fields, world, name, std::move(arguments));
}

FrameOutcome Graphics::render() {
    // A level the developer console queued replaces this one before anything else runs.
    if (queued_level) {
        // Moved out and reset first, so the queued level is loaded once and the rest of this frame
        // is skipped.
        auto map_path = std::move(*queued_level);
        queued_level.reset();
        return FrameOutcome{FrameOutcome::LoadLevel{std::move(map_path), std::nullopt,
                                                    std::nullopt}};
    }
    // Link openers that have exited are removed before the frame's work begins.
    reap_link_openers();

    // The frame clock: the time since the last frame began, capped.
    const auto now = Clock::now();
    const auto elapsed = now - last_frame_start;
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    // The whole seconds and the fraction are converted apart so the fraction keeps its float
    // precision: 1.5 s of elapsed time gives 1 + 0.5. A fixed frame time, when set, takes the
    // place of the measured one.
    const float dt = frame_step_seconds(
        fixed_frame_seconds.value_or(static_cast<float>(seconds.count()) +
                                     static_cast<float>((elapsed - seconds).count()) /
                                         1'000'000'000.0f));
    last_frame_start = now;
    // Taken from the capped step, so 0.016 s shows as 16 ms.
    frame_time_ms = dt * 1000.0f;
    // Failures that stopped coming get their count written.
    failure_log.expire(now);

    GraphicsWorld world{*this};
    auto fields = frame_fields();
    // Adds each part's wall time to its slot in part_times; the slots add up across frames.
    const auto timed = [this](FramePart part, auto&& work) {
        const auto start = Clock::now();
        work();
        part_times[static_cast<std::size_t>(part)] += Clock::now() - start;
    };

    // Input, the cutscene skip and the simulation steps; the world stands still while the
    // menu is open over a level.
    const bool paused = ui && ui->open() && !ui->front_end();
    timed(FramePart::World, [&] {
        const auto plan = plan_steps(fields, world, input, dt);
        run_steps(fields, world, plan, dt, paused);
    });

    // A travel ends the frame before the listener, scene or drawing are touched.
    if (auto travelled = travel(fields, world)) return std::move(*travelled);

    timed(FramePart::Bridge, [&] { update_listener_and_scene(world, fields); });

    // Console actions run after the scene is updated and can end the frame themselves.
    if (auto ended = carry_out_console_actions(fields, world, console.take_actions()))
        return std::move(*ended);

    auto drawn = draw_frame();
    // A failed draw is recorded, and the frame continues with the next one.
    if (!drawn) set_last_error(drawn.error().chain());
    // A frame that was not drawn, because the window is hidden or gave no image, takes no menu
    // action.
    if (!drawn || !*drawn) return FrameOutcome{FrameOutcome::Continue{}};

    // Menu actions are taken only after a frame was drawn.
    if (auto action = take_menu_action())
        return carry_out_menu_action(fields, world, std::move(*action));
    return FrameOutcome{FrameOutcome::Continue{}};
}

void Graphics::update_listener_and_scene(FrameWorld& world, FrameFields& fields) {
    if (audio) {
        // The list is rebuilt every frame from each actor's location in render coordinates.
        listener_positions.clear();
        for (const auto& actor : scene.actors) listener_positions.push_back(render_point(actor.location));
        audio->update(camera.position, listener_orientation(camera), listener_positions);
    }
    // The HUD's actions go through apply_reply under the label "HUD update failed".
    apply_reply(fields, world, WorldReply{[&] {
                    auto hud = runtime.update_player_hud_game();
                    WorldReply out{std::move(hud.actions), std::nullopt};
                    if (!hud.result) out.error = hud.result.error().message();
                    return out;
                }()},
                "HUD update failed");
    // The HUD draws the world's state of this frame; a state that cannot be read leaves the
    // last one.
    if (ui)
        if (auto state = runtime.player_ui_state()) ui->set_player_state(std::move(*state));

    if (!scene_dirty) return;
    // The flag is cleared before uploading, so a failed upload is not retried next frame unless
    // something marks the scene dirty again.
    scene_dirty = false;
    // The changed lightmaps are taken, leaving the scene's list empty for the next change.
    const auto changed = std::exchange(scene.changed_lightmaps, {});
    auto& device = surface.device();
    // Short-circuit: the lightmaps are not updated when the scene does not fit, and either failure
    // falls back to a full reload.
    const bool fitted =
        renderer.update_scene(device.queue(), scene.render_scene) &&
        renderer.update_lightmaps(device.queue(), scene.render_scene.lightmap_images, changed);
    if (!fitted)
        if (auto reloaded = renderer.reload_scene(device, scene.render_scene); !reloaded)
            last_error = chain_of(reloaded.error());
}

// Returns false when nothing was drawn and an error when drawing failed; true only after a
// presented frame.
std::expected<bool, Error> Graphics::draw_frame() {
    // A hidden or minimised window is not drawn: its images may never come back.
    if (!window->shown()) return false;
    auto& device = surface.device();
    device.begin_frame();
    const auto drawable = window->drawable_size();
    auto acquired = surface.acquire(drawable);
    if (!acquired) return fail(failure::WindowSystem{std::move(acquired.error())});
    // The surface gave no image this time; the missed count decides what is reported.
    if (!*acquired) {
        note_missed_images(surface.missed_images());
        return false;
    }
    std::vector<ScreenshotReadback> readbacks;
    std::optional<FrameReadback> readback;
    // Every failure between taking the window's image and presenting it gives the image
    // back, or failures that repeat would use the swapchain up.
    if (auto drawn = draw_and_present(**acquired, readbacks, readback); !drawn) {
        // The image is given back before the error is returned.
        surface.give_back();
        return std::unexpected(std::move(drawn.error()));
    }
    // Counts only frames that reached present.
    ++presented_frames;

    const auto start = Clock::now();
    // Each screenshot is written separately, and one that fails leaves the others and only sets
    // last_error.
    for (auto& shot : readbacks) {
        auto written = write_screenshot(device, shot);
        if (written)
            last_screenshot = std::move(*written);
        else
            last_error = fmt::format("could not save screenshot: {}", written.error().message());
    }
    part_times[static_cast<std::size_t>(FramePart::Screenshots)] += Clock::now() - start;
    if (readback) {
        // Cleared before the read, so a failed read does not capture again next frame; its error
        // still ends draw_frame.
        capture_next_frame = false;
        captured_frame = QUORVEL_TRY(readback->read(device));
    }
    return true;
}

void Graphics::note_missed_images(std::uint32_t missed) {
    // One late image is no failure; a window that keeps none for us is. The count is shown as
    // it grows and logged when it doubles.
    if (missed < 2) return;
    auto text = fmt::format("the window did not hand out an image for {} frames", missed);
    if (std::has_single_bit(missed))
        set_last_error(std::move(text));
    else
        last_error = std::move(text);
}

std::expected<void, Error> Graphics::draw_and_present(
    const gpu::SurfaceTexture& acquired, std::vector<ScreenshotReadback>& readbacks,
    std::optional<FrameReadback>& readback) {
    auto& device = surface.device();
    const auto& image = acquired.texture();
    const auto image_size = image.size();
    const auto internal = presentation.size();

    // The GUI's layout, in this order: the menus and HUD, the overlay, the developer console.
    // The developer console's commands run after it and before the scene is drawn, so that
    // they may move the camera for this frame.
    auto start = Clock::now();
    // The GUI gets the frame step in seconds, derived back from frame_time_ms.
    gui_state.begin_frame(presentation.gui_frame(window->scale_factor(), frame_time_ms / 1000.0f));
    if (ui) ui->layout(gui_state);
    if (overlay_visible) draw_overlay(gui_state, overlay_lines(overlay_facts()));
    developer_console.ui(gui_state);
    gui_state.end_frame();
    run_developer_commands();
    part_times[static_cast<std::size_t>(FramePart::Gui)] += Clock::now() - start;

    start = Clock::now();
    auto encoder = device.create_command_encoder({.label = "Quorvel game frame"});
    const gpu::Extent3d frame_size{internal.width, internal.height, 1};

    // The scene into the internal frame, seen from the player (the camera when the player is
    // gone).
    const auto viewer = player_actor < scene.actors.size() ? scene.actors[player_actor].location
                                                           : world_point(camera.position);
    // With screen flashes turned off, view_flash is replaced by a constant instead of the world's
    // flash.
    const auto flash = graphics_settings.screen_flashes
                           ? glm::vec4{view_flash[0], view_flash[1], view_flash[2], view_flash[3]}
                           : glm::vec4{0.0f, 0.0f, 0.0f, 1.0f};
    // The stats are kept for the overlay and for console reports.
    render_stats = renderer.render(device.queue(), encoder, presentation.target_view(), camera,
                                   brightness, contrast, viewer, frame_size, flash);

    // Screenshots hold the scene alone: copied before the GUI lands on it.
    if (!screenshot_requests.empty()) {
        // The requests are emptied first, so each is tried once; a failure is recorded, not queued
        // again.
        const auto requests = std::exchange(screenshot_requests, {});
        auto prepared =
            prepare_screenshots(requests, encoder, device, presentation.target(), internal.width,
                                internal.height, surface.format(), screenshots_dir);
        if (prepared)
            readbacks = std::move(*prepared);
        else
            last_error = fmt::format("could not capture screenshot: {}",
                                     prepared.error().message());
    }
    part_times[static_cast<std::size_t>(FramePart::Renderer)] += Clock::now() - start;

    start = Clock::now();
    // The GUI is painted onto the scene in the internal frame, after the screenshot copies.
    QUORVEL_TRY(gui_done(gui_renderer.paint(device, encoder, presentation.target_view(),
                                            internal.width, internal.height, gui_state)));
    part_times[static_cast<std::size_t>(FramePart::Gui)] += Clock::now() - start;

    // The internal frame into the window.
    start = Clock::now();
    const auto& view = acquired.view();
    // The 16-bit look applies only to the Classic renderer with the Rgb565 colour depth.
    const bool rgb565 = graphics_settings.renderer.mode == render::RendererMode::Classic &&
                        graphics_settings.color_depth == ColorDepth::Rgb565;
    presentation.draw(encoder, view, {image_size.width, image_size.height},
                      rgb565 ? PresentationPipeline::Rgb565 : PresentationPipeline::TrueColor);

    // The read-back copies the window image after the presentation pass is encoded and before the
    // encoder is submitted.
    if (capture_next_frame) {
        readback.emplace();
        QUORVEL_TRY(readback->record(device, encoder, image));
    }
    // Submitted first, then presented; a failure in either is passed up so draw_frame gives the
    // image back.
    QUORVEL_TRY(gpu_done(device.queue().submit(encoder.finish())));
    QUORVEL_TRY(gui_done(surface.present()));
    part_times[static_cast<std::size_t>(FramePart::Presentation)] += Clock::now() - start;
    return {};
}

OverlayFacts Graphics::overlay_facts() const {
    const auto& indices = scene.render_scene.mesh.indices;
    return OverlayFacts{.map_path = scene.map_path,
                        .frame_time_ms = frame_time_ms,
                        .actors = scene.actors,
                        .missing_packages = scene.missing_packages.size(),
                        .player_actor = player_actor,
                        .camera_actor = camera_actor,
                        .fly_mode = fly_mode,
                        .registered_actors = runtime.actor_classes.size(),
                        .destroyed_actors = runtime.destroyed_actors.size(),
                        .triangles = indices.size() / 3,
                        .draw_calls = render_stats.draw_calls,
                        .deferred_runtime_calls = deferred_runtime_calls,
                        .fast_forward = input.fast_forward_held(),
                        .last_error = last_error};
}

std::optional<std::string> Graphics::open_link(const std::string& url) {
    // A script's text decides what the opener starts: only plain web and mail links go.
    const auto link = console::openable_link(url);
    if (!link) return "not a web or mail link";
    const std::string arguments[] = {*link};
    // xdg-open is looked up on the search path, with the checked link as its only argument.
    auto child = gui::spawn_process("xdg-open", arguments, {.search_path = true});
    if (!child) return child.error().message();
    // The child is kept so reap_link_openers can collect it once it exits.
    link_openers.push_back(std::move(*child));
    return std::nullopt;
}

void Graphics::reap_link_openers() {
    // A child stays only while try_wait succeeds with an empty result; an error or a reported exit
    // removes it.
    std::erase_if(link_openers, [](gui::ChildProcess& child) {
        const auto ended = child.try_wait();
        return !ended || ended->has_value();
    });
}

std::optional<Action> Graphics::take_menu_action() {
    if (!ui) return std::nullopt;
    return ui->take_action();
}

std::expected<void, std::string> Graphics::menu_host_action(world::ActorAction action,
                                                            bool& opened_menu) {
    // A level without menus has no page to show them on: the action is dropped.
    if (!ui) return {};
    // Only an OpenedPage result sets `opened_menu`; other results leave it as it was.
    auto taken = ui->world_action(action, gui_state);
    if (!taken) return std::unexpected(taken.error().chain());
    if (*taken == MenuWorldAction::OpenedPage) opened_menu = true;
    return {};
}

namespace {

// The level's internal frame and renderer as apply_graphics changes them.
class LevelGraphics final : public GraphicsTarget {
public:
    explicit LevelGraphics(Graphics& graphics) : g{graphics} {}

    // The device's 2D texture limit caps the resolutions apply_graphics may choose.
    std::uint32_t max_texture_side() const override {
        return g.surface.device().limits().max_texture_dimension_2d;
    }
    std::optional<std::string> resize_frame(Resolution size) override {
        auto resized =
            g.presentation.resize(g.surface.device(), g.surface.format(), {size.width, size.height});
        if (!resized) return resized.error().chain();
        return std::nullopt;
    }
    std::optional<std::string> resize_renderer(Resolution size) override {
        auto resized = g.renderer.resize(g.surface.device(), {size.width, size.height, 1});
        if (!resized) return chain_of(resized.error());
        return std::nullopt;
    }
    std::optional<std::string> rebuild_renderer(const render::RendererSettings& settings,
                                                Resolution size) override {
        auto rebuilt = render::Renderer::create(g.surface.device(), g.surface.format(),
                                                g.scene.render_scene, {size.width, size.height, 1},
                                                settings);
        if (!rebuilt) return chain_of(rebuilt.error());
        // The new renderer takes the old clock's value and replaces the old renderer only when it
        // was created without error.
        rebuilt->clock = g.renderer.clock;
        g.renderer = std::move(*rebuilt);
        return std::nullopt;
    }

private:
    Graphics& g;
};

}  // namespace

const GraphicsSettings& Graphics::apply_graphics_settings(const GraphicsSettings& settings) {
    LevelGraphics target{*this};
    auto applied = apply_graphics(graphics_settings, settings, target);
    // Each failure goes to set_last_error; the settings kept are those apply_graphics reports as
    // applied, which may differ from the request.
    for (auto& failure : applied.failures) set_last_error(std::move(failure));
    graphics_settings = applied.settings;
    // Brightness and contrast follow from the applied settings, and the menus are told about the
    // change.
    const auto tone = graphics_settings.display_tone();
    brightness = tone.brightness;
    contrast = tone.contrast;
    if (ui) ui->graphics_settings_changed(graphics_settings);
    return graphics_settings;
}

}  // namespace quorvel::game
