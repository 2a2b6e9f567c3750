#include "game/app/graphics.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include <fmt/format.h>
#include <glm/geometric.hpp>

#include "audio/playback/audio_action.h"
#include "audio/playback/settings.h"
#include "base/log.h"
#include "base/text.h"
#include "game/app/frame_steps.h"
#include "game/app/overlay.h"
#include "game/app/ui/level_menus.h"
#include "runtime/world/save/game.h"
#include "scene/runtime/actions.h"
#include "scene/runtime/particle_emitters.h"
#include "scene/runtime/world_creation.h"

namespace quorvel::game {

namespace {

constexpr float rotator_to_radians = 2.0f * std::numbers::pi_v<float> / 65536.0f;
constexpr float default_half_fov = std::numbers::pi_v<float> / 4.0f;
constexpr float max_camera_aspect = 4.0f / 3.0f;
constexpr float startup_particle_step = 1.0f / 60.0f;

// The shell's host for the world's start-up batches: sounds go to the audio player (when
// there is one); menu actions wait for the menus. A saved game's start-up takes none at all.
// As during play, a sound that cannot be played (a clip that does not decode, every voice
// taken) is a soft failure handed to `soft`, and the rest of the batch goes on.
class StartupHost final : public scene::ActionHost {
public:
    StartupHost(scene::HostKind kind, std::optional<audio::AudioPlayer>& audio,
                std::function<void(std::string)> soft)
        : m_kind{kind}, m_audio{&audio}, m_soft{std::move(soft)} {}
    [[nodiscard]] std::expected<void, std::string> host_action(
        world::ActorAction action) override {
        if (!scene::host_kind_takes(m_kind, action)) return {};
        auto played =
            audio::play_audio_action(*m_audio ? &**m_audio : nullptr, std::move(action));
        if (!played) m_soft(runtime_action_failure(played.error().message()));
        return {};
    }

private:
    scene::HostKind m_kind;
    std::optional<audio::AudioPlayer>* m_audio;
    std::function<void(std::string)> m_soft;
};

// Applies one batch of the world with `host`; the deferred runtime calls it met are added up.
std::expected<void, Error> apply_batch(scene::LoadedScene& scene, world::ScriptRuntime& runtime,
                                       world::ActorActions actions, scene::ActionHost& host,
                                       std::uint64_t& deferred) {
    if (actions.empty()) return {};
    auto applied = scene::apply_runtime_actions(scene, runtime, std::move(actions), host);
    if (!applied) return fail(failure::Scene{std::move(applied.error())});
    deferred += applied->deferred;
    return {};
}

// A batch whose call failed still carries the actions gathered before the failure: they are
// applied first, then the failure reported.
std::expected<void, Error> apply_call(scene::LoadedScene& scene, world::ScriptRuntime& runtime,
                                      world::Batch<> batch, scene::ActionHost& host,
                                      std::uint64_t& deferred) {
    if (auto applied = apply_batch(scene, runtime, std::move(batch.actions), host, deferred);
        !applied)
        return applied;
    if (!batch.result) return fail(failure::World{std::move(batch.result.error())});
    return {};
}

// The name the level goes by in messages: its map file's stem.
std::string level_name(const scene::LoadedScene& scene) {
    return base::utf8_lossy(scene.map_path.stem().native());
}

// The level's LevelInfo actor when the scene could not load it (its class missing, above
// all), as the failure that says so; none when it loaded or the level names none.
std::optional<failure::LevelInfoNotLoaded> level_info_not_loaded(const scene::LoadedScene& scene) {
    if (!scene.level_info_actor || *scene.level_info_actor >= scene.actors.size())
        return std::nullopt;
    const scene::SceneActor& info = scene.actors[*scene.level_info_actor];
    if (info.klass) return std::nullopt;
    return failure::LevelInfoNotLoaded{
        level_name(scene), info.name, info.class_name,
        info.diagnostics.empty() ? std::string{"its class could not be resolved"}
                                 : info.diagnostics.front()};
}

failure::NoPlayerPawn no_player_pawn(const scene::LoadedScene& scene) {
    failure::NoPlayerPawn out{level_name(scene), {}};
    for (const auto& missing : scene.missing_packages)
        if (missing.classes > 0) out.missing_class_packages.push_back(missing.name);
    return out;
}

Error surface_error(gui::WindowSurfaceFailure failure) {
    switch (failure.step) {
    case gui::WindowSurfaceStep::Instance:
    case gui::WindowSurfaceStep::Surface:
        return Error{failure::RenderSurface{std::move(failure.error)}};
    case gui::WindowSurfaceStep::Adapter: return Error{failure::NoAdapter{std::move(failure.error)}};
    case gui::WindowSurfaceStep::Device: return Error{failure::NoDevice{std::move(failure.error)}};
    case gui::WindowSurfaceStep::Configure:
        return Error{failure::SurfaceUnsupported{std::move(failure.error)}};
    }
    return Error{failure::RenderSurface{std::move(failure.error)}};
}

}  // namespace

void aim_camera(render::Camera& camera, const glm::vec3& location, const map::Rotator& rotation,
                float half_fov, PixelSize frame) {
    camera.position = {location.y, location.z, -location.x};
    camera.yaw = static_cast<float>(rotation.yaw) * rotator_to_radians;
    camera.pitch = static_cast<float>(rotation.pitch) * rotator_to_radians;
    camera.roll = -static_cast<float>(rotation.roll) * rotator_to_radians;
    // A wide frame shows more to the sides, not less above and below.
    const float aspect = std::min(static_cast<float>(std::max(frame.width, 1u)) /
                                      static_cast<float>(std::max(frame.height, 1u)),
                                  max_camera_aspect);
    camera.fov_y = 2.0f * std::atan(std::tan(half_fov) / aspect);
    camera.near = 1.0f;
}

render::Camera player_camera(const glm::vec3& location, const map::Rotator& rotation,
                             float half_fov, PixelSize internal, const glm::vec3& bounds_min,
                             const glm::vec3& bounds_max) {
    render::Camera camera;
    aim_camera(camera, location, rotation, half_fov, internal);
    const float radius = std::max(0.5f * glm::length(bounds_max - bounds_min), 100.0f);
    camera.far = std::max(10.0f * radius, 10000.0f);
    return camera;
}

// What create() built, in the order it built it, moved into the Graphics whole.
struct Graphics::Parts {
    std::shared_ptr<gui::Window> window;
    scene::LoadedScene scene;
    console::ConsoleCommands console;
    std::optional<audio::AudioPlayer> audio;
    world::ScriptRuntime runtime;
    gui::WindowSurface surface;
    Presentation presentation;
    render::Renderer renderer;
    gui::GuiContext gui;
    gui::Painter painter;
};

Graphics::Graphics(Parts parts)
    : window{std::move(parts.window)},
      scene{std::move(parts.scene)},
      console{std::move(parts.console)},
      audio{std::move(parts.audio)},
      runtime{std::move(parts.runtime)},
      surface{std::move(parts.surface)},
      presentation{std::move(parts.presentation)},
      renderer{std::move(parts.renderer)},
      gui_state{std::move(parts.gui)},
      gui_renderer{std::move(parts.painter)},
      pointer{*window} {}

Graphics::~Graphics() {
    // Nothing the GPU still reads may go before it is done.
    surface.device().poll(gpu::PollType::Wait);
}

std::expected<std::unique_ptr<Graphics>, Error> Graphics::create(
    std::shared_ptr<gui::Window> window, scene::LoadedScene scene,
    std::optional<std::vector<std::byte>> saved, std::optional<GraphicsSettings> carried_settings,
    std::optional<render::RendererSettings> renderer_override, bool in_hub_flow,
    const GpuDebugOptions& debug) {
    std::optional<std::string> last_error;
    const auto soft = [&](std::string text) {
        base::logger("quorvel_game::app")->warn("{}", text);
        last_error = std::move(text);
    };

    // 1. The game folder: the one that holds the map's Maps folder.
    const auto game_root = scene.map_path.parent_path().parent_path();
    if (scene.map_path.parent_path() == scene.map_path.parent_path().root_path() ||
        game_root.empty())
        return fail(failure::MapOutsideMapsFolder{scene.map_path});

    // 2. The engine console, over the installation, knowing the window's size.
    const auto drawable = window->drawable_size();
    auto console = console::ConsoleCommands::from_game_root(
        game_root, drawable.width, drawable.height,
        {std::begin(resolution_presets), std::end(resolution_presets)}, true);
    if (!console) return fail(failure::ConsoleSetup{std::move(console.error())});

    // 3. Settings: the first level of a run reads them and writes them straight back.
    const bool first = !carried_settings;
    GraphicsSettings graphics_settings;
    if (first) {
        graphics_settings = GraphicsSettings::load(*console, renderer_override);
        if (auto saved_settings = graphics_settings.save(*console); !saved_settings)
            soft(fmt::format("could not initialize graphics settings: {}",
                             chain_of(saved_settings.error())));
    } else {
        graphics_settings = *carried_settings;
    }
    const auto gameplay_settings = GameplaySettings::load(*console);
    if (first)
        if (auto saved_settings = gameplay_settings.save(*console); !saved_settings)
            soft(fmt::format("could not initialize gameplay settings: {}",
                             chain_of(saved_settings.error())));

    // 4. The brightness and contrast of the look in use.
    const auto tone = graphics_settings.display_tone();

    // 5. Folders under the settings directory; made when first written to.
    const auto settings_dir = console->settings_dir();

    // 6. Audio: the played game's audio device settings; no sound when there is no device.
    const auto audio_settings = audio::read_audio_settings(
        [&](std::string_view section, std::string_view key) {
            return scene.config_value(section, key);
        });
    std::optional<audio::AudioPlayer> audio;
    if (auto opened = audio::AudioPlayer::open(audio_settings))
        audio.emplace(std::move(*opened));
    else
        soft(opened.error().message());

    // 7. The world: a fresh one with the sounds of its start-up, or a saved game's, silent
    // until the restore.
    std::uint64_t deferred = 0;
    StartupHost sound_host{scene::HostKind::SoundOnly, audio, soft};
    StartupHost silent_host{scene::HostKind::Silent, audio, soft};
    scene::ActionHost& startup_host = saved ? static_cast<scene::ActionHost&>(silent_host)
                                            : static_cast<scene::ActionHost&>(sound_host);
    auto created = scene::initialize_runtime_with_console(scene, *console, in_hub_flow,
                                                          startup_host);
    if (!created) {
        // A level whose LevelInfo did not load has no world to speak of: say which.
        if (auto unloaded = level_info_not_loaded(scene)) return fail(std::move(*unloaded));
        return fail(failure::Scene{std::move(created.error())});
    }
    world::ScriptRuntime runtime = std::move(*created);
    if (!runtime.player_pawn) return fail(no_player_pawn(scene));
    const std::size_t player = *runtime.player_pawn;
    if (!saved) {
        // The player's first events may fail in a level that still plays: a soft failure.
        auto possessed = apply_call(scene, runtime, runtime.dispatch_player_event("Possess", {}),
                                    sound_host, deferred);
        if (possessed)
            possessed = apply_call(scene, runtime, runtime.initialize_player_hud(), sound_host,
                                   deferred);
        if (!possessed)
            soft(fmt::format("player initialization deferred: {}", possessed.error().message()));
    } else {
        QUORVEL_TRY(apply_call(scene, runtime, runtime.dispatch_player_event("Possess", {}),
                               silent_host, deferred));
        QUORVEL_TRY(
            apply_call(scene, runtime, runtime.initialize_player_hud(), silent_host, deferred));
        const auto identifier = QUORVEL_TRY(map_identifier(scene.map_path, game_root));
        auto restored = world::restore_game(runtime, identifier, *saved);
        if (!restored) return fail(failure::World{std::move(restored.error())});
        QUORVEL_TRY(apply_batch(scene, runtime, std::move(*restored), sound_host, deferred));
    }

    // 8. The player's actor in the scene.
    if (player >= scene.actors.size())
        return fail(failure::PlayerMissing{player, scene.actors.size()});
    glm::vec3 view_location = scene.actors[player].location;
    map::Rotator view_rotation = scene.actors[player].rotation;

    // 9. The player's view, or the player's own eyes when the view cannot be had yet.
    std::size_t camera_actor = player;
    std::array<float, 4> view_flash{0.0f, 0.0f, 0.0f, 1.0f};
    float half_fov = default_half_fov;
    auto view = runtime.player_view(scene::world_vector(view_location),
                                    {view_rotation.pitch, view_rotation.yaw, view_rotation.roll});
    if (view) {
        view_location = {view->location.x, view->location.y, view->location.z};
        view_rotation = {view->rotation.pitch, view->rotation.yaw, view->rotation.roll};
        camera_actor = view->view_actor;
        view_flash = view->flash_fog;
        QUORVEL_TRY(apply_batch(scene, runtime, std::move(view->actions), sound_host, deferred));
        half_fov = view->fov_angle * std::numbers::pi_v<float> / 180.0f * 0.5f;
    } else {
        soft(fmt::format("player camera deferred: {}", view.error().message()));
    }

    // 10. Particles as the world has them, stepped once so the first frame shows them.
    auto emitters = runtime.particle_emitters();
    if (!emitters) return fail(failure::World{std::move(emitters.error())});
    auto synced = scene.sync_particle_emitters(scene::scene_particle_emitters(*emitters));
    if (!synced) return fail(failure::Scene{std::move(synced.error())});
    scene.tick_particles(startup_particle_step);
    for (const auto& [actor, count] : scene.particle_counts())
        if (auto set = runtime.set_particle_counts(actor, count); !set)
            return fail(failure::World{std::move(set.error())});

    // 11. Weapon attachments.
    auto weapons = runtime.weapon_attachments();
    if (!weapons) return fail(failure::World{std::move(weapons.error())});
    if (auto attached = scene.sync_weapon_attachments(std::move(*weapons)); !attached)
        return fail(failure::Scene{std::move(attached.error())});

    // 12. The GPU: a hardware adapter that can present to the window (the software driver
    // only when there is none), its device, and the window's surface without vertical sync.
    // The window's images are also copied from (frame read-backs).
    auto surface = gui::WindowSurface::create_by_steps(
        *window, {.device_label = "Quorvel game device",
                  .software = gpu::SoftwareAdapter::Allow,
                  .validation = debug.validation,
                  .on_validation_message = debug.on_validation_message,
                  .vsync = false,
                  .extra_usage = gpu::TextureUsage::CopySrc,
                  // A window that gets no image in this time is skipped for a frame rather
                  // than holding the loop.
                  .acquire_timeout = std::chrono::milliseconds{250}});
    if (!surface) return std::unexpected(surface_error(std::move(surface.error())));
    auto& device = surface->device();
    const auto format = surface->format();

    // 13. The presentation pass at the internal resolution.
    const PixelSize internal{graphics_settings.resolution.width,
                             graphics_settings.resolution.height};
    auto presentation = QUORVEL_TRY(Presentation::create(device, format, internal));

    // 14. The renderer of the scene, at the internal frame's size.
    const auto size = presentation.size();
    auto renderer = render::Renderer::create(device, format, scene.render_scene,
                                             {size.width, size.height, 1},
                                             graphics_settings.renderer);
    if (!renderer) return fail(failure::Renderer{std::move(renderer.error())});

    // 15. The camera, from the view chosen above.
    const auto camera = player_camera(view_location, view_rotation, half_fov, size,
                                      renderer->bounds_min, renderer->bounds_max);

    // 16. The GUI and its painter, for the surface's format.
    // The menus' faces, the diagnostics overlay's monospaced numbers and the developer
    // console's monospace face at the GUI's own size.
    auto fonts = menu_font_options();
    fonts.monospace_sizes = {overlay_text_points, 16.0f};
    auto gui = gui::GuiContext::create({.fonts = std::move(fonts)});
    if (!gui) return fail(failure::WindowSystem{std::move(gui.error())});
    gui->textures().set_max_texture_size(device.limits().max_texture_dimension_2d);
    auto painter = gui::Painter::create(device, format);
    if (!painter) return fail(failure::WindowSystem{std::move(painter.error())});

    // 17. The menus, with their own package store.
    auto menus = QUORVEL_TRY(GameUi::load(
        *gui, {game_root, scene.map_path, settings_dir, settings_dir / "Saves"},
        {graphics_settings, gameplay_settings, audio_settings.music_volume,
         audio_settings.sound_volume}));

    // 18. Bookkeeping.
    auto graphics = std::make_unique<Graphics>(Parts{
        .window = std::move(window),
        .scene = std::move(scene),
        .console = std::move(*console),
        .audio = std::move(audio),
        .runtime = std::move(runtime),
        .surface = std::move(*surface),
        .presentation = std::move(presentation),
        .renderer = std::move(*renderer),
        .gui = std::move(*gui),
        .painter = std::move(*painter),
    });
    graphics->ui = std::make_unique<LevelMenus>(std::move(menus));
    graphics->graphics_settings = graphics_settings;
    graphics->gameplay_settings = gameplay_settings;
    graphics->music_volume = audio_settings.music_volume;
    graphics->sound_volume = audio_settings.sound_volume;
    graphics->brightness = tone.brightness;
    graphics->contrast = tone.contrast;
    graphics->settings_dir = settings_dir;
    graphics->screenshots_dir = settings_dir / "Screenshots";
    graphics->saves_dir = settings_dir / "Saves";
    graphics->player_actor = player;
    graphics->camera_actor = camera_actor;
    graphics->camera = camera;
    graphics->view_flash = view_flash;
    graphics->deferred_runtime_calls = deferred;
    graphics->last_error = std::move(last_error);
    graphics->last_frame_start = std::chrono::steady_clock::now();
    return graphics;
}

void Graphics::set_last_error(std::string text) {
    failure_log.record(text, std::chrono::steady_clock::now());
    last_error = std::move(text);
}

void Graphics::capture_input() {
    if (auto error = input.capture(pointer)) set_last_error(std::move(*error));
}

void Graphics::release_input() {
    if (auto error = input.release(pointer)) set_last_error(std::move(*error));
}

bool Graphics::menu_or_console_open() const {
    return developer_console.open || (ui && ui->open());
}

void Graphics::sync_input_capture() {
    if (menu_or_console_open())
        release_input();
    else
        capture_input();
}

void Graphics::mouse_button(gui::MouseButton button, bool released) {
    if (auto error = game::mouse_button(input, pointer, button, released))
        set_last_error(std::move(*error));
}

void Graphics::resized(std::uint32_t width, std::uint32_t height) {
    // The surface is made anew for the window's drawable size when the next frame acquires
    // an image; a zero side (minimised) leaves it as it is.
    if (width == 0 || height == 0) return;
    window->request_redraw();
}

std::expected<void, Error> Graphics::save_game(std::uint32_t slot) {
    QUORVEL_TRY(game::save_game(runtime, scene.map_path, saves_dir, slot));
    current_slot = slot;
    return {};
}

}  // namespace quorvel::game
