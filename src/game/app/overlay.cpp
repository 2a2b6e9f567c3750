/*
 * Builds the diagnostics overlay in two steps. overlay_lines turns one frame's OverlayFacts into
 * an ordered list of lines, each with a kind, and makes no GUI calls. draw_overlay then renders
 * such a list into an ImGui window, picking font and colour from each line's kind. The lines are
 * rebuilt from the facts on each call, and neither step keeps state between frames.
 */
#include "game/app/overlay.h"

#include <algorithm>

#include <fmt/format.h>
#include <imgui.h>

#include "base/text.h"
#include "game/app/input.h"
#include "gui/fonts.h"

namespace quorvel::game {

namespace {

// Colours are RGBA with channels from 0 to 1.
const ImVec4 fast_forward_color{1.0f, 1.0f, 0.0f, 1.0f};
const ImVec4 last_error_color{1.0f, 128.0f / 255.0f, 128.0f / 255.0f, 1.0f};

}  // namespace

std::vector<OverlayLine> overlay_lines(const OverlayFacts& facts) {
    using Kind = OverlayLine::Kind;
    // An out-of-range player index gives a null actor, so the lines show "<missing>", a zero
    // location and a default rotation.
    const auto* player =
        facts.player_actor < facts.actors.size() ? &facts.actors[facts.player_actor] : nullptr;
    const glm::vec3 location = player ? player->location : glm::vec3{0.0f};
    const map::Rotator rotation = player ? player->rotation : map::Rotator{};
    // The camera index gets the same range check, and falls back to the origin.
    const glm::vec3 camera = facts.camera_actor < facts.actors.size()
                                 ? facts.actors[facts.camera_actor].location
                                 : glm::vec3{0.0f};
    std::size_t diagnostics = 0;
    // Adds up the diagnostic entries of every actor in the scene.
    for (const auto& actor : facts.actors) diagnostics += actor.diagnostics.size();
    // Guards against unsigned wrap-around: if destroyed reaches registered the count shows 0. For
    // example, 10 registered and 3 destroyed shows 7.
    const std::size_t actors = facts.registered_actors > facts.destroyed_actors
                                   ? facts.registered_actors - facts.destroyed_actors
                                   : 0;

    std::vector<OverlayLine> lines;
    // Appends to the local list; every line goes through this helper in display order.
    const auto text = [&](Kind kind, std::string value) {
        lines.push_back({kind, std::move(value)});
    };
    // The frame time is clamped to 0.001 ms, so a zero reading shows 1000000 fps instead of
    // dividing by zero. A 20 ms frame shows 50 fps.
    text(Kind::Text, fmt::format("{}  {:.1f} ms ({:.0f} fps)",
                                 base::utf8_lossy(facts.map_path.filename().native()),
                                 facts.frame_time_ms,
                                 1000.0f / std::max(facts.frame_time_ms, 0.001f)));
    text(Kind::Separator, {});
    text(Kind::Text, fmt::format("player: {} #{}", player ? player->name : "<missing>",
                                 facts.player_actor));
    text(Kind::Text,
         fmt::format("location: {:.1f}, {:.1f}, {:.1f}", location.x, location.y, location.z));
    text(Kind::Text,
         fmt::format("rotation: {}, {}, {}", rotation.pitch, rotation.yaw, rotation.roll));
    text(Kind::Text, fmt::format("camera actor: #{}", facts.camera_actor));
    text(Kind::Text, facts.fly_mode ? "camera mode: fly" : "camera mode: play");
    text(Kind::Text,
         fmt::format("camera location: {:.1f}, {:.1f}, {:.1f}", camera.x, camera.y, camera.z));
    text(Kind::Separator, {});
    text(Kind::Text, fmt::format("{} actors  {} triangles  {} draw calls", actors,
                                 facts.triangles, facts.draw_calls));
    text(Kind::Text, fmt::format("{} deferred runtime calls", facts.deferred_runtime_calls));
    text(Kind::Text, fmt::format("{} capability diagnostics (see log)", diagnostics));
    // Zero missing packages adds no line; one uses the singular wording.
    if (facts.missing_packages == 1) text(Kind::Text, "1 missing package (see log)");
    if (facts.missing_packages > 1)
        text(Kind::Text, fmt::format("{} missing packages (see log)", facts.missing_packages));
    if (facts.fast_forward)
        text(Kind::FastForward, fmt::format("{}x debug fast-forward", fast_forward_steps));
    // The last error's text is shown as given, coloured by its kind when drawn.
    if (facts.last_error) text(Kind::LastError, *facts.last_error);
    text(Kind::Separator, {});
    // The key guide always comes last, after the final separator.
    text(Kind::Label, "W/S or ↑/↓ move · A/D or ←/→ turn");
    text(Kind::Label, "Right click/Ctrl/Space jump · Left click/Alt cast");
    text(Kind::Label, "Mouse aims · Esc releases mouse · F1 toggles diagnostics");
    text(Kind::Label, "Hold + or F to fast-forward normal game ticks at 16x");
    return lines;
}

void draw_overlay(gui::GuiContext& gui, std::span<const OverlayLine> lines) {
    // FirstUseEver sets the position only on the window's first appearance, so a window the user
    // moves stays where they put it.
    ImGui::SetNextWindowPos({12.0f, 12.0f}, ImGuiCond_FirstUseEver);
    // ImGui::End is called whatever Begin returns, as ImGui requires for every Begin.
    if (ImGui::Begin(overlay_title, nullptr, ImGuiWindowFlags_NoResize)) {
        // The monospaced font is looked up once per window rather than once per line.
        ImFont* mono = gui.fonts().pick(gui::FontFamily::Monospace, overlay_text_points);
        for (const auto& line : lines) {
            // Passing begin and end lets TextUnformatted print the text as is, with no format
            // parsing and no need for a terminator.
            const char* begin = line.text.data();
            const char* end = begin + line.text.size();
            switch (line.kind) {
            case OverlayLine::Kind::Text:
                // Only Text lines switch to the monospaced font; the other kinds keep the window's
                // normal font.
                ImGui::PushFont(mono);
                ImGui::TextUnformatted(begin, end);
                ImGui::PopFont();
                break;
            case OverlayLine::Kind::Separator: ImGui::Separator(); break;
            case OverlayLine::Kind::Label: ImGui::TextUnformatted(begin, end); break;
            case OverlayLine::Kind::FastForward:
                ImGui::PushStyleColor(ImGuiCol_Text, fast_forward_color);
                ImGui::TextUnformatted(begin, end);
                ImGui::PopStyleColor();
                break;
            case OverlayLine::Kind::LastError:
                ImGui::PushStyleColor(ImGuiCol_Text, last_error_color);
                ImGui::TextUnformatted(begin, end);
                ImGui::PopStyleColor();
                break;
            }
        }
    }
    ImGui::End();
}

}  // namespace quorvel::game
