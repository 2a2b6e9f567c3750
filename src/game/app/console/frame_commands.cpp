#include "game/app/graphics.h"

#include <utility>

#include <fmt/format.h>

#include "audio/playback/audio_action.h"
#include "game/app/console/commands.h"
#include "scene/runtime/actions.h"

namespace quorvel::game {

void Graphics::run_developer_commands() {
    if (developer_console.pending().empty()) return;
    const auto drawable = window->drawable_size();
    CommandTarget target{
        .scene = scene,
        .runtime = runtime,
        .console = console,
        .camera = camera,
        .camera_actor = camera_actor,
        .fly_mode = fly_mode,
        .scene_dirty = scene_dirty,
        .queued_level = queued_level,
        .current_slot = current_slot,
        .player_actor = player_actor,
        .window_size = {drawable.width, drawable.height},
        .apply_actions =
            [this](world::ActorActions actions) {
                // The sounds of the batch play, a travel waits for the frame.
                const auto host = [this](world::ActorAction action)
                    -> std::expected<void, std::string> {
                    if (auto* travel = action.get_if<world::ActorAction::ClientTravel>()) {
                        pending_travel = travel->url;
                        return {};
                    }
                    auto played = audio::play_audio_action(audio ? &*audio : nullptr,
                                                           std::move(action));
                    if (!played) return std::unexpected(played.error().message());
                    return {};
                };
                auto applied = scene::apply_runtime_actions_with(scene, runtime,
                                                                 std::move(actions), host);
                if (!applied) {
                    set_last_error(fmt::format("runtime action failed: {}",
                                               applied.error().message()));
                    return;
                }
                deferred_runtime_calls += applied->deferred;
                if (applied->scene_changed) scene_dirty = true;
            },
        .facts = {.renderer = renderer.settings(),
                  .internal_resolution = {graphics_settings.resolution.width,
                                          graphics_settings.resolution.height},
                  .color_depth = graphics_settings.color_depth,
                  .brightness = brightness,
                  .contrast = contrast,
                  .render_stats = render_stats,
                  .frame_time_ms = frame_time_ms,
                  .deferred_runtime_calls = deferred_runtime_calls,
                  .last_error = last_error},
    };
    run_queued_commands(developer_console, target);
}

}  // namespace quorvel::game
