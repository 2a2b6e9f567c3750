#include "game/app/graphics.h"

#include <utility>

#include "game/app/console/commands.h"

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
        // The world's actions of `here` and `play` take the frame's own path: the scene, the
        // sounds, the menus and a travel that waits for the next frame.
        .apply_actions = [this](world::ActorActions actions) { apply_actions(std::move(actions)); },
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
