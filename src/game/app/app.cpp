/*
 * Drives the game from a gui::EventLoop. run drains events into handle and, when none are left,
 * lets about_to_wait sleep until the next redraw deadline. Resumed builds the window and Graphics
 * from the pending scene. Other events are routed through route_event, and each redraw renders one
 * frame and hands Graphics and the frame's outcome to carry_out, which keeps the level, ends the
 * game, or replaces the level through load_saved_game, load_level and rebuild. m_graphics owns the
 * running level and is moved out for the length of a frame; m_ended and m_failure record the end.
 * Test hooks read from environment variables script input, trace frames and save a PNG of the last
 * captured frame.
 */
#include "game/app/app.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <string_view>
#include <utility>

#include <fmt/format.h>
#include <stb_image_write.h>

#include "base/log.h"

namespace quorvel::game {

namespace {

using Clock = std::chrono::steady_clock;

// Logger name used for every record this file writes.
constexpr std::string_view app_target = "quorvel_game::app";

// These keys are checked in route_event before the gui_used test, so they reach the player even
// when the GUI used the event.
bool is_fast_forward(gui::Key key) {
    return key == gui::Key::Equal || key == gui::Key::KeyF || key == gui::Key::NumpadAdd;
}

// An unset variable and one set to nothing both give nullopt, so neither turns a hook on.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::string{value};
}

}  // namespace

// A press counts by its key or by the text it types, so either report opens the console; releases
// and auto-repeats never toggle it.
bool is_console_toggle(const gui::Event& event) {
    const auto* key = std::get_if<gui::KeyInput>(&event);
    return key && key->pressed && !key->repeat &&
           (key->key == gui::Key::Backquote || key->text == "`" || key->text == "~");
}

// With the console or menu open, only resize, close and focus loss pass, plus an unrepeated Escape
// when only the menu is open. In play the order matters: captured mouse buttons, then F1, then
// fast-forward keys, and only then can an event the GUI used stop. Example: a key the GUI used
// while the mouse is free goes Nowhere unless it is F1 or a fast-forward key.
EventRoute route_event(const gui::Event& event, const InputHolders& holders) {
    const auto* key = std::get_if<gui::KeyInput>(&event);
    const bool button = std::holds_alternative<gui::MouseButtonInput>(event);
    const bool escape = key && key->key == gui::Key::Escape && key->pressed;
    const auto window_state = [&] {
        if (std::holds_alternative<gui::Resized>(event)) return EventRoute::Resize;
        if (std::holds_alternative<gui::CloseRequested>(event)) return EventRoute::Close;
        if (std::holds_alternative<gui::FocusLost>(event)) return EventRoute::FocusLost;
        return EventRoute::Nowhere;
    };

    if (holders.console_open || holders.menu_open) {
        if (const auto route = window_state(); route != EventRoute::Nowhere) return route;
        // With the console open, Escape is dropped here rather than sent to the menu.
        if (escape && !key->repeat && holders.menu_open && !holders.console_open)
            return EventRoute::MenuEscape;
        return EventRoute::Nowhere;
    }

    // Play.
    if (button && holders.mouse_captured) return EventRoute::MouseButton;
    if (key && key->key == gui::Key::F1 && key->pressed && !key->repeat)
        return EventRoute::ToggleOverlay;
    // Fast-forward keeps working while a GUI window has the keyboard.
    if (key && key->key && is_fast_forward(*key->key)) return EventRoute::FastForwardKey;
    // While the mouse is captured, gui_used is ignored, so the GUI cannot take input while the
    // player controls the view.
    if (holders.gui_used && !holders.mouse_captured) return EventRoute::Nowhere;
    if (const auto route = window_state(); route != EventRoute::Nowhere) return route;
    if (button) return EventRoute::MouseButton;
    // Non-key events that are not buttons or window state, and key events without a key code, stop
    // here.
    if (!key || !key->key) return EventRoute::Nowhere;
    // Escape during play opens the menu; every other keyed event, pressed or released, goes to the
    // player.
    if (escape) return EventRoute::OpenMenu;
    return EventRoute::PlayerKey;
}

// The next redraw is due one frame_period after the frame began, or at once when the frame took
// longer. Example: a frame starting at t that ends before t + frame_period gets t + frame_period;
// one that ends later gets now.
Clock::time_point next_redraw_deadline(Clock::time_point frame_start, Clock::time_point now) {
    return std::max(now, frame_start + frame_period);
}

// Each variable is read on its own; GPU validation is on only for exactly "1", and frame seconds
// must also be non-negative.
TestHooks TestHooks::from_environment() {
    TestHooks hooks;
    if (const auto frames = environment("QUORVEL_TEST_EXIT_AFTER_FRAMES")) {
        std::uint64_t count = 0;
        const auto* end = frames->data() + frames->size();
        // Comparing ptr with end rejects trailing text, so "10 " leaves the hook unset instead of
        // reading 10; "0" is accepted and makes resume end the game right after the window opens.
        if (std::from_chars(frames->data(), end, count).ptr == end) hooks.exit_after_frames = count;
    }
    if (const auto png = environment("QUORVEL_TEST_FRAME_PNG")) hooks.frame_png = *png;
    hooks.gpu_validation = environment("QUORVEL_TEST_GPU_VALIDATION") == "1";
    if (const auto seconds = environment("QUORVEL_TEST_FRAME_SECONDS")) {
        float value = 0.0f;
        const auto* end = seconds->data() + seconds->size();
        if (std::from_chars(seconds->data(), end, value).ptr == end && value >= 0.0f)
            hooks.frame_seconds = value;
    }
    if (const auto input = environment("QUORVEL_TEST_INPUT")) {
        std::ifstream in{*input, std::ios::binary};
        const std::string text{std::istreambuf_iterator<char>{in}, {}};
        hooks.input = parse_test_input(text);
    }
    if (const auto trace = environment("QUORVEL_TEST_TRACE")) hooks.trace = *trace;
    // Names are separated by commas; empty entries, as in "a,,b" or after a trailing comma, are
    // skipped.
    if (const auto names = environment("QUORVEL_TEST_TRACE_ACTORS")) {
        std::string_view rest = *names;
        while (!rest.empty()) {
            const auto comma = rest.find(',');
            if (const auto name = rest.substr(0, comma); !name.empty())
                hooks.trace_actors.emplace_back(name);
            rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        }
    }
    return hooks;
}

// Each line is "frame console text" or "frame key name down|up", with words separated by spaces.
// Lines whose first word is not wholly a number, whose kind is unknown or empty, whose key name is
// unknown, or whose state is neither down nor up are skipped. Example: "12 key KeyW down" becomes
// a pressed-key step at frame 12; for a console line, the rest of the line after the kind is kept
// as the command text.
std::vector<TestHooks::InputStep> parse_test_input(std::string_view text) {
    std::vector<TestHooks::InputStep> steps;
    while (!text.empty()) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view{} : text.substr(newline + 1);
        // Skips leading spaces, returns the text up to the next space and drops that one space
        // from line; when no space is left, the rest of the line is the word and line becomes
        // empty.
        const auto word = [&line]() {
            while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
            const auto space = line.find(' ');
            const auto out = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view{} : line.substr(space + 1);
            return out;
        };
        const auto frame_text = word();
        std::uint64_t frame = 0;
        if (std::from_chars(frame_text.data(), frame_text.data() + frame_text.size(), frame).ptr !=
            frame_text.data() + frame_text.size())
            continue;
        const auto kind = word();
        if (kind == "console" && !line.empty()) {
            steps.emplace_back(frame, std::string{line});
        } else if (kind == "key") {
            const auto key = gui::key_from_name(word());
            const auto state = word();
            if (!key || (state != "down" && state != "up")) continue;
            steps.push_back({frame, gui::KeyInput{.key = *key, .pressed = state == "down"}});
        }
    }
    // stable_sort orders steps by frame but keeps file order within a frame, so feed_test_input
    // applies same-frame steps in the order they were written.
    std::stable_sort(steps.begin(), steps.end(),
                     [](const auto& a, const auto& b) { return a.frame < b.frame; });
    return steps;
}

// The validation counter is shared through a shared_ptr, so the callback copied into m_gpu_debug,
// and from there into each Graphics, counts into the object run checks at the end.
GameApp::GameApp(scene::LoadedScene scene,
                 std::optional<render::RendererSettings> renderer_override, TestHooks hooks)
    : m_pending_scene{std::move(scene)},
      m_renderer_override{renderer_override},
      m_hooks{std::move(hooks)},
      m_validation_messages{std::make_shared<std::uint64_t>(0)} {
    if (m_hooks.gpu_validation) {
        m_gpu_debug.validation = true;
        // Each message is logged and counted; run turns a non-zero count into a ValidationMessages
        // failure even when the game otherwise ended without error.
        m_gpu_debug.on_validation_message = [count = m_validation_messages](std::string_view text) {
            ++*count;
            base::logger(app_target)->error("{}", base::log_record("GPU validation message",
                                                                   {{"message", std::string{text}}}));
        };
    }
}

GameApp::~GameApp() = default;

// end() called from any handler stops both loops, so no event is handled after the end. The level
// and the unused scene are released before returning, then the last captured frame is written; a
// recorded failure takes precedence over validation messages.
std::expected<void, Error> GameApp::run(gui::EventLoop& loop) {
    while (!m_ended) {
        while (auto event = loop.poll()) {
            handle(loop, std::move(*event));
            if (m_ended) break;
        }
        if (m_ended) break;
        about_to_wait(loop);
    }
    // Everything the level holds goes before the loop's window system does.
    m_graphics.reset();
    m_pending_scene.reset();
    write_frame_png();
    if (m_failure) return std::unexpected(std::move(*m_failure));
    if (*m_validation_messages > 0) return fail(failure::ValidationMessages{*m_validation_messages});
    return {};
}

// Only the first failure is kept; a later end with a failure still stops the loop but does not
// replace it.
void GameApp::end(std::optional<Error> failure) {
    m_ended = true;
    if (failure && !m_failure) m_failure = std::move(failure);
}

// Resumed is the only event handled before Graphics exist; everything else is dropped until resume
// has built them. Raw mouse motion counts only while input is captured and skips the GUI and
// route_event.
void GameApp::handle(gui::EventLoop& loop, gui::Event event) {
    if (std::holds_alternative<gui::Resumed>(event)) {
        resume(loop);
        return;
    }
    if (!m_graphics) return;
    if (auto* motion = std::get_if<gui::RawMouseMotion>(&event)) {
        if (m_graphics->input.captured()) m_graphics->input.add_mouse_motion(motion->dx, motion->dy);
        return;
    }
    if (std::holds_alternative<gui::RedrawRequested>(event)) {
        redraw();
        return;
    }
    window_event(event);
}

// Runs at most once per pending scene: with Graphics already built or the scene used up, a
// repeated Resumed does nothing. The scene is taken out first, so after a window failure there is
// nothing left to retry and the game ends.
void GameApp::resume(gui::EventLoop& loop) {
    if (m_graphics || !m_pending_scene) return;
    auto scene = std::move(*m_pending_scene);
    m_pending_scene.reset();
    const auto log = base::logger(app_target);
    const auto size = window_size(scene.render_context.store);
    auto window = loop.create_window({.title = "Quorvel", .width = size.width,
                                      .height = size.height});
    if (!window) {
        Error error{failure::WindowCreate{std::move(window.error())}};
        log->error("{}", base::log_record("could not start Quorvel", {{"error", chain_of(error)}}));
        end(std::move(error));
        return;
    }
    log->info("{}", base::log_record("opened the game window",
                                     {{"title", "Quorvel"},
                                      {"width", fmt::to_string(size.width)},
                                      {"height", fmt::to_string(size.height)}}));
    // A frame limit of 0 ends the game after the window opens, before any Graphics are created.
    if (m_hooks.exit_after_frames == 0u) {
        // A test that only asks whether the program gets this far.
        end();
        return;
    }
    // exchange hands the renderer override to the first level only; levels built later by rebuild
    // get nullopt for it and reuse the old graphics_settings.
    auto made = Graphics::create(std::make_shared<gui::Window>(std::move(*window)),
                                 std::move(scene), std::nullopt, std::nullopt,
                                 std::exchange(m_renderer_override, std::nullopt), false,
                                 m_gpu_debug);
    if (!made) {
        log->error("{}", base::log_record("could not start Quorvel",
                                          {{"error", chain_of(made.error())}}));
        // Unlike a closed window, a game that could not start is a failure of the program.
        end(std::move(made.error()));
        return;
    }
    m_graphics = std::move(*made);
    // Input capture is synced and the first redraw requested; later redraws are requested by
    // about_to_wait at each deadline.
    m_graphics->sync_input_capture();
    m_graphics->window->request_redraw();
}

// Each redraw counts a frame, even when nothing is drawn, and first feeds the test input due by
// that frame. Graphics are moved out for the frame, so carry_out decides whether they come back;
// clearing the deadline here means about_to_wait sleeps until the next event unless carry_out sets
// a new one.
void GameApp::redraw() {
    m_redraw_deadline.reset();
    const auto frame = ++m_frames;
    feed_test_input(frame);
    if (m_ended || !m_graphics) return;
    auto graphics = std::move(m_graphics);
    graphics->fixed_frame_seconds = m_hooks.frame_seconds;
    const auto presented = graphics->presented_frames;
    // Without a frame limit every frame is captured; with one, capture starts at the frame that
    // reaches it. Example: limit 3 and presented_frames 2 give 2 + 1 >= 3, so this frame is
    // captured.
    if (m_hooks.frame_png &&
        (!m_hooks.exit_after_frames || presented + 1 >= *m_hooks.exit_after_frames))
        graphics->capture_next_frame = true;
    auto outcome = graphics->render();
    trace_frame(frame, *graphics);
    // Only a frame that was actually captured replaces m_last_frame, so the PNG holds the latest
    // captured frame.
    if (graphics->captured_frame) m_last_frame = std::move(graphics->captured_frame);
    graphics->captured_frame.reset();
    // Example: limit 3 and presented_frames reaching 3 turn Continue into Exit; an outcome that
    // loads a level is left as it is, so the load still happens.
    if (m_hooks.exit_after_frames && graphics->presented_frames >= *m_hooks.exit_after_frames &&
        std::holds_alternative<FrameOutcome::Continue>(outcome.kind))
        outcome.kind = FrameOutcome::Exit{};
    carry_out(std::move(graphics), std::move(outcome));
}

// No deadline means waiting for the next event; a deadline already passed means requesting a
// redraw and returning at once so the loop polls again; otherwise the loop sleeps until the
// deadline.
void GameApp::about_to_wait(gui::EventLoop& loop) {
    if (!m_redraw_deadline) {
        loop.wait_until(std::nullopt);
        return;
    }
    if (Clock::now() >= *m_redraw_deadline) {
        m_redraw_deadline.reset();
        if (m_graphics) m_graphics->window->request_redraw();
        return;
    }
    loop.wait_until(*m_redraw_deadline);
}

// Needs m_graphics; handle and feed_test_input check it first. The console toggle is handled
// before the GUI sees the event, and opening or closing the console releases input capture.
void GameApp::window_event(gui::Event& event) {
    Graphics& graphics = *m_graphics;

    if (is_console_toggle(event)) {
        graphics.developer_console.open = !graphics.developer_console.open;
        graphics.developer_console.focus_requested = graphics.developer_console.open;
        graphics.release_input();
        return;
    }

    // The GUI sees the event first, with pointer positions in the internal frame's points.
    const auto drawable = graphics.window->drawable_size();
    // Pointer positions are rewritten in place, so both the GUI and route_event see the
    // transformed event.
    graphics.presentation.transform_input(event, {drawable.width, drawable.height},
                                          graphics.window->scale_factor());
    const bool gui_used = graphics.gui_state.handle_event(event);

    const auto route = route_event(event, {.console_open = graphics.developer_console.open,
                                           .menu_open = graphics.ui && graphics.ui->open(),
                                           .mouse_captured = graphics.input.captured(),
                                           .gui_used = gui_used});
    const auto* key = std::get_if<gui::KeyInput>(&event);
    switch (route) {
    case EventRoute::Nowhere: break;
    case EventRoute::Resize: {
        const auto& resized = std::get<gui::Resized>(event);
        graphics.resized(resized.width, resized.height);
        break;
    }
    case EventRoute::Close: end(); break;
    case EventRoute::FocusLost: graphics.release_input(); break;
    case EventRoute::MenuEscape:
        // Input is captured again only when escape() returns true.
        if (graphics.ui->escape()) graphics.capture_input();
        break;
    case EventRoute::MouseButton: {
        const auto& button = std::get<gui::MouseButtonInput>(event);
        // mouse_button and set_key take a released flag, hence the negated pressed.
        graphics.mouse_button(button.button, !button.pressed);
        break;
    }
    case EventRoute::ToggleOverlay:
        graphics.overlay_visible = !graphics.overlay_visible;
        graphics.release_input();
        break;
    case EventRoute::OpenMenu:
        graphics.release_input();
        // Escape opens the report card only when a UI exists and is not in the front end; input is
        // released either way.
        if (graphics.ui && !graphics.ui->front_end()) graphics.ui->open_report_card();
        break;
    case EventRoute::FastForwardKey:
    // Both routes end in set_key; they differ only in whether a GUI that used the event can stop
    // them. route_event returns them only for keys with a key code.
    case EventRoute::PlayerKey: graphics.input.set_key(*key->key, !key->pressed); break;
    }
}

// Continue puts Graphics back with the next deadline, Exit ends the game and destroys them, and
// the two load kinds hand ownership to a loader, which puts back either the old level or the new
// one; the remaining kind goes to load_level.
void GameApp::carry_out(std::unique_ptr<Graphics> graphics, FrameOutcome outcome) {
    std::visit(
        [&]<typename Kind>(Kind& kind) {
            if constexpr (std::is_same_v<Kind, FrameOutcome::Continue>) {
                const auto next = next_redraw_deadline(graphics->last_frame_start, Clock::now());
                m_redraw_deadline = next;
                m_graphics = std::move(graphics);
            } else if constexpr (std::is_same_v<Kind, FrameOutcome::Exit>) {
                end();
                graphics.reset();
            } else if constexpr (std::is_same_v<Kind, FrameOutcome::LoadSavedGame>) {
                load_saved_game(std::move(graphics), std::move(kind.saved));
            } else {
                load_level(std::move(graphics), std::move(kind));
            }
        },
        outcome.kind);
}

// The game root is two folders above the map file. Example: "game/maps/level.map" gives "game";
// "maps/level.map" gives an empty root, and "/level.map" gives "/" equal to the map's folder, so
// both keep the MapOutsideMapsFolder error.
void GameApp::load_saved_game(std::unique_ptr<Graphics> graphics, SavedGame saved) {
    // The saved map is found in the folder of the level being played; any failure before the
    // old level is dropped leaves it running.
    const auto game_root = graphics->scene.map_path.parent_path().parent_path();
    std::expected<scene::LoadedScene, Error> scene =
        std::unexpected(Error{failure::MapOutsideMapsFolder{graphics->scene.map_path}});
    if (!game_root.empty() && game_root != graphics->scene.map_path.parent_path()) {
        if (auto path = saved_map_path(game_root, saved.map_identifier); !path) {
            scene = std::unexpected(std::move(path.error()));
        } else if (auto loaded = scene::LoadedScene::load(*path); !loaded) {
            scene = fail(failure::Scene{std::move(loaded.error())});
        } else {
            scene = std::move(*loaded);
        }
    }
    // A failed load keeps the old level running and shows the error on screen through
    // set_last_error and a redraw.
    if (!scene) {
        graphics->set_last_error(fmt::format("could not load saved game {}: {}",
                                             saved.map_identifier, scene.error().chain()));
        graphics->window->request_redraw();
        m_graphics = std::move(graphics);
        return;
    }
    // rebuild has already destroyed the old level, so a failure here can only end the program.
    auto made = rebuild(std::move(graphics), std::move(*scene), std::move(saved.data), true, false);
    if (!made) {
        base::logger(app_target)
            ->error("{}", base::log_record("could not load saved game",
                                           {{"save", saved.map_identifier},
                                            {"error", made.error().message()}}));
        end(std::move(made.error()));
        return;
    }
    (*made)->current_slot = saved.slot;
    (*made)->sync_input_capture();
    (*made)->window->request_redraw();
    m_graphics = std::move(*made);
}

// A map that fails to load leaves the old level running; after rebuild any failure ends the game.
// Hub flow and a save follow only when a slot is given, menus are carried over, and travel state
// is restored into the new runtime. A failed save is only shown on screen.
void GameApp::load_level(std::unique_ptr<Graphics> graphics, FrameOutcome::LoadLevel level) {
    auto scene = scene::LoadedScene::load(level.map_path);
    if (!scene) {
        const Error error{failure::Scene{std::move(scene.error())}};
        graphics->set_last_error(
            fmt::format("could not load {}: {}", level.map_path.string(), error.chain()));
        graphics->window->request_redraw();
        m_graphics = std::move(graphics);
        return;
    }
    const auto failed = [&](Error error) {
        base::logger(app_target)
            ->error("{}", base::log_record("could not initialize level",
                                           {{"level", level.map_path.string()},
                                            {"error", error.message()}}));
        end(std::move(error));
    };
    auto made = rebuild(std::move(graphics), std::move(*scene), std::nullopt,
                        level.slot.has_value(), true);
    if (!made) return failed(std::move(made.error()));
    auto& next = **made;
    if (level.travel)
        if (auto restored = next.runtime.restore_player_travel_state(*level.travel); !restored)
            return failed(Error{failure::TravelRestore{std::move(restored.error())}});
    next.current_slot = level.slot;
    if (level.slot)
        if (auto saved = next.save_game(*level.slot); !saved)
            next.set_last_error(fmt::format("could not save new level: {}", saved.error().chain()));
    next.sync_input_capture();
    next.window->request_redraw();
    m_graphics = std::move(*made);
}

// Keeps the window, graphics settings, developer console and, when carry_menus is set, the menu
// state; the saved bytes, if any, go to Graphics::create for the new level.
std::expected<std::unique_ptr<Graphics>, Error> GameApp::rebuild(
    std::unique_ptr<Graphics> old, scene::LoadedScene scene,
    std::optional<std::vector<std::byte>> saved, bool in_hub_flow, bool carry_menus) {
    auto window = old->window;
    const auto settings = old->graphics_settings;
    auto developer_console = std::exchange(old->developer_console, DeveloperConsole{});
    std::unique_ptr<CarriedMenuState> menu_state;
    if (carry_menus && old->ui) menu_state = old->ui->take_carried_state();
    // The two levels never coexist: the old one's device, world and audio go first.
    old.reset();
    auto made = Graphics::create(std::move(window), std::move(scene), std::move(saved), settings,
                                 std::nullopt, in_hub_flow, m_gpu_debug);
    if (!made) return std::unexpected(std::move(made.error()));
    (*made)->developer_console = std::move(developer_console);
    if (menu_state && (*made)->ui) (*made)->ui->restore_carried_state(std::move(menu_state));
    return made;
}

// Every step whose frame is at or before the current one runs, so steps for frames already passed
// run at the next redraw. Without Graphics it returns without advancing, so those steps wait. Key
// steps go through window_event like real events; a console command's result is discarded.
void GameApp::feed_test_input(std::uint64_t frame) {
    for (; m_next_input < m_hooks.input.size() && m_hooks.input[m_next_input].frame <= frame;
         ++m_next_input) {
        if (!m_graphics) return;
        auto& step = m_hooks.input[m_next_input];
        if (auto* key = std::get_if<gui::KeyInput>(&step.what)) {
            gui::Event event{*key};
            window_event(event);
        } else {
            (void)m_graphics->console.console_command(m_graphics->player_actor, "PlayerPawn",
                                                      std::get<std::string>(step.what));
        }
    }
}

// Appends one line per frame, reopening the file in append mode each time. An actor index out of
// range prints "none", and a trace name shared by several actors prints one entry per match.
// Example: "frame=3 map=a.map player=1.0,2.0,3.0 beans=none".
void GameApp::trace_frame(std::uint64_t frame, Graphics& g) {
    if (!m_hooks.trace) return;
    const auto location = [&](std::size_t actor) {
        if (actor >= g.scene.actors.size()) return std::string{"none"};
        const auto& at = g.scene.actors[actor].location;
        return fmt::format("{:.1f},{:.1f},{:.1f}", at.x, at.y, at.z);
    };
    const auto ui = g.runtime.player_ui_state();
    std::string line = fmt::format("frame={} map={} player={} beans={}", frame,
                                   g.scene.map_path.filename().string(), location(g.player_actor),
                                   ui ? fmt::to_string(ui->beans) : std::string{"none"});
    for (const auto& name : m_hooks.trace_actors)
        for (std::size_t i = 0; i < g.scene.actors.size(); ++i)
            if (g.scene.actors[i].name == name) line += fmt::format(" {}={}", name, location(i));
    std::ofstream{*m_hooks.trace, std::ios::app} << line << '\n';
}

// Pixels are written as four channels per pixel with a row stride of width * 4 bytes; a write
// failure is only logged and does not change what run returns.
void GameApp::write_frame_png() {
    if (!m_hooks.frame_png || !m_last_frame) return;
    const auto& frame = *m_last_frame;
    if (!stbi_write_png(m_hooks.frame_png->c_str(), static_cast<int>(frame.width),
                        static_cast<int>(frame.height), 4, frame.pixels.data(),
                        static_cast<int>(frame.width * 4)))
        base::logger(app_target)
            ->error("{}", base::log_record("could not write the test frame",
                                           {{"path", m_hooks.frame_png->string()}}));
}

}  // namespace quorvel::game
