/*
 * Checks that overlay_lines turns a frame's facts into the diagnostics overlay's lines, each a
 * text with a kind, and that draw_overlay puts those lines into a GUI window. The line builder is
 * tested as a plain function of OverlayFacts, once with every field set and then over edge cases.
 * The drawing test runs two GUI frames and reads the window's state through ImGui's internal
 * lookup.
 */
#include "game/app/overlay.h"

#include <string>
#include <vector>

#include <imgui.h>
#include <imgui_internal.h>

#include <gtest/gtest.h>

namespace quorvel::game {
namespace {

using Kind = OverlayLine::Kind;

std::vector<scene::SceneActor> two_actors() {
    std::vector<scene::SceneActor> actors(2);
    actors[0].name = "Harold0";
    actors[0].location = {1.25f, -2.0f, 300.04f};
    actors[0].rotation = {-10, 16384, 3};
    actors[0].diagnostics = {"a", "b"};
    actors[1].name = "Cam1";
    actors[1].location = {5.0f, 6.0f, 7.0f};
    actors[1].diagnostics = {"c"};
    return actors;
}

// Only the texts are kept, so a whole overlay compares in one assertion; kinds are checked by
// index.
std::vector<std::string> texts(const std::vector<OverlayLine>& lines) {
    std::vector<std::string> out;
    for (const auto& line : lines) out.push_back(line.text);
    return out;
}

TEST(DiagnosticsOverlay, LinesHoldTheFramesFacts) {
    const auto actors = two_actors();
    OverlayFacts facts{.map_path = "/game/Maps/Lev_Tut1.unr",
                       .frame_time_ms = 16.666f,
                       .actors = actors,
                       .player_actor = 0,
                       .camera_actor = 1,
                       .fly_mode = true,
                       .registered_actors = 40,
                       .destroyed_actors = 3,
                       .triangles = 1234,
                       .draw_calls = 56,
                       .deferred_runtime_calls = 7,
                       .fast_forward = true,
                       .last_error = "runtime tick failed: boom"};
    // 16.666 ms gives 1000 / 16.666 ≈ 60 fps, and 40 registered less 3 destroyed gives 37 actors;
    // fast_forward and last_error each add one line.
    const auto lines = overlay_lines(facts);
    const std::vector<std::string> expected{
        "Lev_Tut1.unr  16.7 ms (60 fps)",
        "",
        "player: Harold0 #0",
        "location: 1.2, -2.0, 300.0",
        "rotation: -10, 16384, 3",
        "camera actor: #1",
        "camera mode: fly",
        "camera location: 5.0, 6.0, 7.0",
        "",
        "37 actors  1234 triangles  56 draw calls",
        "7 deferred runtime calls",
        "3 capability diagnostics (see log)",
        "16x debug fast-forward",
        "runtime tick failed: boom",
        "",
        "W/S or ↑/↓ move · A/D or ←/→ turn",
        "Right click/Ctrl/Space jump · Left click/Alt cast",
        "Mouse aims · Esc releases mouse · F1 toggles diagnostics",
        "Hold + or F to fast-forward normal game ticks at 16x",
    };
    EXPECT_EQ(texts(lines), expected);
    // Blank lines are separators, fact lines plain text, and the fixed control help from index 15
    // on is labels.
    EXPECT_EQ(lines[1].kind, Kind::Separator);
    EXPECT_EQ(lines[2].kind, Kind::Text);
    EXPECT_EQ(lines[12].kind, Kind::FastForward);
    EXPECT_EQ(lines[13].kind, Kind::LastError);
    EXPECT_EQ(lines[15].kind, Kind::Label);
}

// Each case names only the lines it cares about; count pins the total: 17 with no optional line,
// 18 with the missing-package line after the diagnostics line.
TEST(DiagnosticsOverlay, EdgeValues) {
    struct Case {
        const char* name;
        OverlayFacts facts;
        std::vector<std::pair<std::size_t, std::string>> lines;  // index, text
        std::size_t count;
    };
    // A path of "/" has an empty file name, so the first line starts with two spaces; more
    // destroyed than registered shows 0 actors; an out-of-range player index shows <missing>; the
    // 0xff byte becomes U+FFFD.
    const Case cases[] = {
        {"zero frame time, nothing else",
         {.map_path = "/", .frame_time_ms = 0.0f},
         {{0, "  0.0 ms (1000000 fps)"},
          {2, "player: <missing> #0"},
          {3, "location: 0.0, 0.0, 0.0"},
          {4, "rotation: 0, 0, 0"},
          {6, "camera mode: play"},
          {7, "camera location: 0.0, 0.0, 0.0"},
          {9, "0 actors  0 triangles  0 draw calls"},
          {11, "0 capability diagnostics (see log)"}},
         17},
        {"the cap, more destroyed than registered",
         {.map_path = "/m/A.unr", .frame_time_ms = 100.0f, .player_actor = 9,
          .registered_actors = 2, .destroyed_actors = 5},
         {{0, "A.unr  100.0 ms (10 fps)"},
          {2, "player: <missing> #9"},
          {9, "0 actors  0 triangles  0 draw calls"}},
         17},
        {"a file name that is not UTF-8",
         {.map_path = "/m/L\xff.unr", .frame_time_ms = 10.0f},
         {{0, "L\xef\xbf\xbd.unr  10.0 ms (100 fps)"}},
         17},
        {"one missing package",
         {.map_path = "/", .missing_packages = 1},
         {{11, "0 capability diagnostics (see log)"}, {12, "1 missing package (see log)"}},
         18},
        {"two missing packages",
         {.map_path = "/", .missing_packages = 2},
         {{12, "2 missing packages (see log)"}, {13, ""}},
         18},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto lines = overlay_lines(c.facts);
        ASSERT_EQ(lines.size(), c.count);
        for (const auto& [at, text] : c.lines) EXPECT_EQ(lines[at].text, text) << at;
    }
}

// Drawn into GUI frames, the window carries its title and draws (its first frame only sizes
// itself, as every new window of the GUI does).
TEST(DiagnosticsOverlay, DrawsItsWindowAtTheTopLeft) {
    // Two frames are needed because the first one only sizes the new window.
    auto gui = gui::GuiContext::create({});
    ASSERT_TRUE(gui) << gui.error().message();
    const auto actors = two_actors();
    const auto lines = overlay_lines({.map_path = "/m/A.unr", .actors = actors});
    gui->begin_frame({.width = 1024, .height = 768});
    draw_overlay(*gui, lines);
    gui->end_frame();
    gui->begin_frame({.width = 1024, .height = 768});
    draw_overlay(*gui, lines);
    const ImGuiWindow* window = ImGui::FindWindowByName(overlay_title);
    ASSERT_NE(window, nullptr);
    // The window sits 12 points from the top-left corner.
    EXPECT_EQ(window->Pos.x, 12.0f);
    EXPECT_EQ(window->Pos.y, 12.0f);
    EXPECT_TRUE(window->Flags & ImGuiWindowFlags_NoResize);
    const auto& draw = gui->end_frame();
    // Vertices in the finished frame show the lines were actually drawn.
    EXPECT_GT(draw.TotalVtxCount, 0);
}

}  // namespace
}  // namespace quorvel::game
