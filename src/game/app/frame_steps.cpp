#include "game/app/frame_steps.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>
#include <variant>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "base/ascii.h"

namespace quorvel::game {

namespace {

constexpr float fly_look_radians_per_count = 0.004f;
constexpr float fly_max_pitch = 1.55f;
constexpr float fly_min_speed = 200.0f;
constexpr float fly_shift_factor = 4.0f;
constexpr float rotator_to_radians = 2.0f * std::numbers::pi_v<float> / 65536.0f;
constexpr float max_view_aspect = 4.0f / 3.0f;
// Renderer clock ticks per second of world time.
constexpr float renderer_ticks_per_second = 64.0f;
// The slot a save or load request names when it means "the slot last saved or loaded".
constexpr std::uint32_t current_slot_request = 99;
constexpr std::string_view wizard_card_state = "PickingUpWizardCard";
constexpr std::string_view new_game_map = "Lev_Tut1.unr";

void fail_with(FrameFields& fields, std::string text) { fields.last_error = std::move(text); }

// `v` scaled to length 1, or zero when that has no finite positive scale.
glm::vec3 normalized_or_zero(const glm::vec3& v) {
    const float inverse = 1.0f / std::sqrt(glm::dot(v, v));
    if (!std::isfinite(inverse) || inverse <= 0.0f) return glm::vec3{0.0f};
    return v * inverse;
}

// A world point as the renderer's (Y up).
glm::vec3 render_point(float x, float y, float z) { return {y, z, -x}; }

// The camera of the player's view: eyes at the view, the field of view fitted to the internal
// frame (never wider than 4:3 vertically).
void view_camera(render::Camera& camera, const world::PlayerView& view, PixelSize internal) {
    camera.position = render_point(view.location.x, view.location.y, view.location.z);
    camera.yaw = static_cast<float>(view.rotation.yaw) * rotator_to_radians;
    camera.pitch = static_cast<float>(view.rotation.pitch) * rotator_to_radians;
    camera.roll = -static_cast<float>(view.rotation.roll) * rotator_to_radians;
    const float aspect = std::min(static_cast<float>(std::max(internal.width, 1u)) /
                                      static_cast<float>(std::max(internal.height, 1u)),
                                  max_view_aspect);
    camera.fov_y = 2.0f * std::atan(std::tan(view.fov_angle * 0.017453292f * 0.5f) / aspect);
    camera.near = 1.0f;
}

std::uint32_t requested_slot(const FrameFields& fields, std::uint32_t slot) {
    if (slot == current_slot_request && fields.current_slot) return *fields.current_slot;
    return slot;
}

// One simulation step.
void step(FrameFields& fields, FrameWorld& world, const world::PlayerInputFrame& input,
          float dt) {
    world.advance_renderer_clock(renderer_ticks_per_second * dt);

    if (auto animated = world.tick_animations(dt)) {
        for (const auto& [actor, delta] : animated->root_motions)
            apply_reply(fields, world, world.apply_root_motion(actor, delta),
                        "root motion failed");
        if (animated->changed) fields.scene_dirty = true;
        for (const auto actor : animated->finished)
            apply_reply(fields, world, world.animation_finished(actor),
                        "animation callback failed");
    } else {
        fail_with(fields, fmt::format("animation failed: {}", animated.error()));
    }
    if (auto error = world.sync_pose())
        fail_with(fields, fmt::format("animation pose sync failed: {}", *error));
    if (auto fitted = world.tick_textures(dt); !fitted)
        fail_with(fields, fmt::format("texture animation failed: {}", fitted.error()));
    else if (!*fitted)
        fail_with(fields, "animation changed the scene textures");

    // Asked before the tick: the tick may leave the pickup state.
    const auto state = world.player_state_name();
    const bool finish_card = fields.gameplay_settings.instant_pickup_wizard_cards && state &&
                             state->size() == wizard_card_state.size() &&
                             base::ascii_iequals(*state, wizard_card_state);

    if (auto error = world.set_player_input(input))
        fail_with(fields, fmt::format("runtime tick failed: {}", *error));
    else
        apply_reply(fields, world, world.tick(dt), "runtime tick failed");
    if (fields.gameplay_settings.auto_learn_spells)
        apply_reply(fields, world, world.complete_spell_lesson(),
                    "could not auto-complete spell lesson");
    if (finish_card)
        apply_reply(fields, world, world.complete_wizard_card_pickup(),
                    "could not finish wizard card pickup");

    const auto player = world.actor_placement(fields.player_actor);
    if (!player) {
        fail_with(fields, "the player disappeared from the scene");
        return;
    }
    apply_reply(fields, world, world.update_player_touches(player->location),
                "trigger update failed");

    if (auto music = world.take_player_music(); !music)
        fail_with(fields, fmt::format("music update failed: {}", music.error()));
    else if (*music)
        if (auto error = world.play_music(**music)) fail_with(fields, std::move(*error));

    if (auto synced = world.sync_particles(); !synced) {
        fail_with(fields, fmt::format("particle update failed: {}", synced.error()));
    } else {
        // New or changed systems start from their new description in the next step.
        if (*synced || world.tick_particles(dt)) fields.scene_dirty = true;
        for (const auto& [actor, count] : world.particle_counts())
            if (auto error = world.set_particle_count(actor, count)) {
                fail_with(fields, fmt::format("particle count update failed: {}", *error));
                break;
            }
    }

    if (auto attached = world.sync_weapons(); !attached)
        fail_with(fields, fmt::format("weapon attachment failed: {}", attached.error()));
    else if (*attached)
        fields.scene_dirty = true;

    auto view = world.player_view(player->location, player->rotation);
    if (!view) {
        fail_with(fields, fmt::format("player camera failed: {}", view.error()));
        return;
    }
    apply_actions(fields, world, std::move(view->actions));
    fields.camera_actor = view->view_actor;
    fields.view_flash = view->flash_fog;
    // The fly camera stays where the developer flies it.
    if (fields.fly_mode) return;
    view_camera(fields.camera, *view, fields.internal);
    const map::Rotator rotation{view->rotation.pitch, view->rotation.yaw, view->rotation.roll};
    if (world.update_billboards(rotation)) fields.scene_dirty = true;
}

}  // namespace

float frame_step_seconds(float elapsed) {
    return std::clamp(elapsed, 0.0f, max_frame_seconds);
}

void fly_camera(render::Camera& camera, const InputState& input, double mouse_dx,
                double mouse_dy, float dt, const glm::vec3& bounds_min,
                const glm::vec3& bounds_max) {
    camera.yaw += static_cast<float>(mouse_dx) * fly_look_radians_per_count;
    camera.pitch = std::clamp(camera.pitch - static_cast<float>(mouse_dy) * fly_look_radians_per_count,
                              -fly_max_pitch, fly_max_pitch);
    const auto axis = [&](gui::Key plus, gui::Key minus) {
        return (input.held(plus) ? 1.0f : 0.0f) - (input.held(minus) ? 1.0f : 0.0f);
    };
    const auto move = normalized_or_zero({axis(gui::Key::KeyD, gui::Key::KeyA),
                                          axis(gui::Key::KeyE, gui::Key::KeyQ),
                                          axis(gui::Key::KeyW, gui::Key::KeyS)});
    float speed = std::max(0.35f * 0.5f * glm::length(bounds_max - bounds_min), fly_min_speed);
    if (input.held(gui::Key::ShiftLeft) || input.held(gui::Key::ShiftRight))
        speed *= fly_shift_factor;
    const glm::vec3 forward{std::sin(camera.yaw) * std::cos(camera.pitch), std::sin(camera.pitch),
                            -std::cos(camera.yaw) * std::cos(camera.pitch)};
    const glm::vec3 up{0.0f, 1.0f, 0.0f};
    const auto right = normalized_or_zero(glm::cross(forward, up));
    camera.position += (move.z * forward + move.x * right + move.y * up) * speed * dt;
}

StepPlan plan_steps(FrameFields& fields, FrameWorld& world, InputState& input, float dt) {
    StepPlan plan;
    plan.fast_forward = input.fast_forward_held();
    if (fields.fly_mode) {
        const auto [dx, dy] = input.mouse_motion();
        fly_camera(fields.camera, input, dx, dy, dt, fields.bounds_min, fields.bounds_max);
        // The motion and the edges are consumed; the world sees no input while flying.
        (void)input.player_input(dt);
    } else {
        plan.input = input.player_input(dt);
    }

    auto& skip = fields.cutscene_skip;
    if (!fields.gameplay_settings.jump_skips_cutscenes) {
        skip = CutsceneSkip::Idle;
    } else if (skip == CutsceneSkip::Idle) {
        if (plan.input.jump && dispatch_cutscene_skip(fields, world)) skip = CutsceneSkip::Skipping;
    } else if (skip == CutsceneSkip::Skipping) {
        if (!dispatch_cutscene_skip(fields, world)) skip = CutsceneSkip::AwaitingCamera;
    }
    if (skip != CutsceneSkip::Idle) plan.input = {};
    plan.steps = plan.fast_forward || skip != CutsceneSkip::Idle ? fast_forward_steps : 1;
    return plan;
}

void run_steps(FrameFields& fields, FrameWorld& world, StepPlan plan, float dt,
               bool world_paused) {
    if (world_paused) return;
    int done = 0;
    int steps = plan.steps;
    while (done < steps) {
        step(fields, world, plan.input, dt);
        ++done;
        // Later steps of the frame see only what is held.
        clear_one_shot(plan.input);
        auto& skip = fields.cutscene_skip;
        if (skip == CutsceneSkip::Skipping) {
            if (!dispatch_cutscene_skip(fields, world)) skip = CutsceneSkip::AwaitingCamera;
        } else if (skip == CutsceneSkip::AwaitingCamera) {
            auto moving = world.cutscene_camera_moving();
            if (!moving)
                fail_with(fields,
                          fmt::format("could not finish cutscene camera: {}", moving.error()));
            if (!moving || !*moving) {
                skip = CutsceneSkip::Idle;
                // The skip's own extra steps end with it.
                if (!plan.fast_forward) steps = done;
            }
        }
    }
}

std::string runtime_action_failure(std::string_view error) {
    return fmt::format("runtime action failed: {}", error);
}

void apply_actions(FrameFields& fields, FrameWorld& world, world::ActorActions actions) {
    if (actions.empty()) return;
    const auto applied = world.apply_actions(std::move(actions));
    if (applied.error) {
        fail_with(fields, runtime_action_failure(*applied.error));
    } else {
        fields.deferred_runtime_calls += applied.deferred;
        if (applied.changed) fields.scene_dirty = true;
    }
    if (applied.opened_menu) world.release_input();
}

void apply_reply(FrameFields& fields, FrameWorld& world, WorldReply reply,
                 std::string_view prefix) {
    // What the call did before it failed happened in the world: the scene follows it.
    apply_actions(fields, world, std::move(reply.actions));
    if (reply.error) fail_with(fields, fmt::format("{}: {}", prefix, *reply.error));
}

std::expected<void, std::string> frame_host_action(FrameFields& fields, FrameWorld& world,
                                                  world::ActorAction action, bool& opened_menu) {
    using A = world::ActorAction;
    if (auto* travel = std::get_if<A::ClientTravel>(&action.kind)) {
        fields.pending_travel = std::move(travel->url);
        return {};
    }
    if (std::holds_alternative<A::StartStorybookInterlude>(action.kind) ||
        std::holds_alternative<A::UnlockBrellball>(action.kind) ||
        std::holds_alternative<A::FinishBrellballMatch>(action.kind))
        return world.menu_action(std::move(action), opened_menu);
    // A sound that cannot be played is no reason to drop the rest of what the world did.
    if (auto error = world.play_sound_action(std::move(action)))
        fail_with(fields, runtime_action_failure(*error));
    return {};
}

bool dispatch_cutscene_skip(FrameFields& fields, FrameWorld& world) {
    auto skipped = world.skip_active_cutscene();
    if (!skipped) {
        fail_with(fields, fmt::format("could not skip cutscene: {}", skipped.error()));
        return false;
    }
    if (!*skipped) return false;
    apply_actions(fields, world, std::move(**skipped));
    return true;
}

void dispatch_player_function(FrameFields& fields, FrameWorld& world, std::string_view name,
                              std::vector<runtime::Value> args) {
    apply_reply(fields, world, world.dispatch_player_event(name, std::move(args)),
                fmt::format("could not apply {}", name));
}

std::optional<FrameOutcome> travel(FrameFields& fields, FrameWorld& world) {
    if (!fields.pending_travel) return std::nullopt;
    const auto url = std::move(*fields.pending_travel);
    fields.pending_travel.reset();
    if (url.size() == 8 && base::ascii_iequals(url, "?restart"))
        return FrameOutcome{
            FrameOutcome::LoadLevel{fields.map_path, std::nullopt, fields.current_slot}};
    const auto map_name = std::string_view{url}.substr(0, url.find('?'));
    auto path = world.resolve_level(map_name);
    if (!path) {
        fail_with(fields, fmt::format("could not travel to {}: {}", map_name, path.error()));
        return std::nullopt;
    }
    auto state = world.player_travel_state();
    if (!state) {
        fail_with(fields, fmt::format("could not preserve player state while travelling: {}",
                                      state.error()));
        return std::nullopt;
    }
    return FrameOutcome{
        FrameOutcome::LoadLevel{std::move(*path), std::move(*state), fields.current_slot}};
}

std::optional<FrameOutcome> carry_out_console_actions(
    FrameFields& fields, FrameWorld& world, std::vector<console::ConsoleCommandAction> actions) {
    using A = console::ConsoleCommandAction;
    bool quit = false;
    std::optional<SavedGame> opened;
    for (auto& action : actions) {
        std::visit(
            [&](auto& a) {
                using T = std::decay_t<decltype(a)>;
                if constexpr (std::is_same_v<T, A::Quit>) {
                    quit = true;
                } else if constexpr (std::is_same_v<T, A::OpenUrl>) {
                    if (auto error = world.open_link(a.url))
                        fail_with(fields, fmt::format("could not open {}: {}", a.url, *error));
                } else if constexpr (std::is_same_v<T, A::SaveGame>) {
                    const auto slot = requested_slot(fields, a.slot);
                    if (auto error = world.save_game(slot))
                        fail_with(fields, fmt::format("could not save game: {}", *error));
                    else
                        fields.current_slot = slot;
                } else if constexpr (std::is_same_v<T, A::LoadGame>) {
                    auto save = world.open_save(requested_slot(fields, a.slot));
                    if (!save)
                        fail_with(fields, fmt::format("could not open saved game: {}", save.error()));
                    else
                        opened = std::move(*save);
                } else if constexpr (std::is_same_v<T, A::Screenshot>) {
                    fields.screenshot_requests.push_back(a.number);
                } else if constexpr (std::is_same_v<T, A::SetResolution>) {
                    auto settings = fields.graphics_settings;
                    settings.resolution = a.size;
                    (void)world.apply_graphics_settings(settings);
                } else if constexpr (std::is_same_v<T, A::SetMusicVolume>) {
                    world.set_music_volume(static_cast<float>(a.volume) / 255.0f);
                } else if constexpr (std::is_same_v<T, A::SetSoundVolume>) {
                    world.set_sound_volume(static_cast<float>(a.volume) / 255.0f);
                } else {
                    static_assert(std::is_same_v<T, A::ApplyBrightness>);
                    if (a.brightness) fields.graphics_settings.classic_brightness = *a.brightness;
                    world.reload_display();
                }
            },
            action.kind);
    }
    // Quitting wins over a load asked for in the same breath.
    if (quit) return FrameOutcome{FrameOutcome::Exit{}};
    if (opened) return FrameOutcome{FrameOutcome::LoadSavedGame{std::move(*opened)}};
    return std::nullopt;
}

FrameOutcome carry_out_menu_action(FrameFields& fields, FrameWorld& world, Action action) {
    const FrameOutcome keep_playing{FrameOutcome::Continue{}};
    const auto volume_command = [&](std::string_view key, std::uint8_t volume) {
        world.console_command(fmt::format("set ini:Engine.Engine.AudioDevice {} {}", key, volume));
        world.console_command("FLUSH");
    };
    return std::visit(
        [&](auto& a) -> FrameOutcome {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Action::Quit>) {
                return FrameOutcome{FrameOutcome::Exit{}};
            } else if constexpr (std::is_same_v<T, Action::LoadSlot>) {
                auto save = world.open_save(a.slot);
                if (save) return FrameOutcome{FrameOutcome::LoadSavedGame{std::move(*save)}};
                fail_with(fields, fmt::format("could not open saved game: {}", save.error()));
            } else if constexpr (std::is_same_v<T, Action::OpenMap> ||
                                 std::is_same_v<T, Action::NewGame>) {
                // The menus name maps as the played game spells them ("startup.unr"); the
                // Maps folder may spell them otherwise, so they are found as a travel's are.
                std::string_view map = new_game_map;
                std::optional<std::uint32_t> slot;
                if constexpr (std::is_same_v<T, Action::OpenMap>) map = a.map;
                else slot = a.slot;
                auto path = world.resolve_level(map);
                if (path)
                    return FrameOutcome{
                        FrameOutcome::LoadLevel{std::move(*path), std::nullopt, slot}};
                fail_with(fields, fmt::format("could not open {}: {}", map, path.error()));
            } else if constexpr (std::is_same_v<T, Action::PlayNarration>) {
                if (auto error = world.play_narration(a.clip))
                    fail_with(fields, fmt::format("could not play story narration: {}", *error));
            } else if constexpr (std::is_same_v<T, Action::AddCard>) {
                dispatch_player_function(fields, world, "addcard", {runtime::Value::integer(a.card)});
            } else if constexpr (std::is_same_v<T, Action::TriggerEvent>) {
                dispatch_player_function(fields, world, "TriggerEvent",
                                         {runtime::Value::name_text(a.event),
                                          runtime::Value::object(0), runtime::Value::object(0)});
                world.capture_input();
            } else if constexpr (std::is_same_v<T, Action::Resume>) {
                world.capture_input();
            } else if constexpr (std::is_same_v<T, Action::PreviewGraphics>) {
                (void)world.apply_graphics_settings(a.settings);
            } else if constexpr (std::is_same_v<T, Action::SaveGraphics>) {
                // What is saved is what is drawn, not what could not be made.
                const auto drawn = world.apply_graphics_settings(a.settings);
                if (auto error = world.save_graphics_settings(drawn))
                    fail_with(fields, fmt::format("could not save graphics settings: {}", *error));
            } else if constexpr (std::is_same_v<T, Action::SaveGameplay>) {
                fields.gameplay_settings = a.settings;
                if (auto error = world.save_gameplay_settings(a.settings))
                    fail_with(fields, fmt::format("could not save gameplay settings: {}", *error));
            } else if constexpr (std::is_same_v<T, Action::SetSensitivity>) {
                dispatch_player_function(fields, world, "SetSensitivity",
                                         {runtime::Value::floating(a.sensitivity)});
            } else if constexpr (std::is_same_v<T, Action::SetMusicVolume>) {
                volume_command("MusicVolume", a.volume);
            } else if constexpr (std::is_same_v<T, Action::SetSoundVolume>) {
                volume_command("SoundVolume", a.volume);
            } else if constexpr (std::is_same_v<T, Action::SetAutoJump>) {
                dispatch_player_function(fields, world, "AutoJump", {runtime::Value::boolean(a.on)});
            } else {
                static_assert(std::is_same_v<T, Action::SetInvertBroomPitch>);
                dispatch_player_function(fields, world, "InvertBroomPitch",
                                         {runtime::Value::boolean(a.on)});
            }
            return keep_playing;
        },
        action.kind);
}

}  // namespace quorvel::game
