/*
 * Keeps the developer console's state and draws it with Dear ImGui. add_line fills a capped
 * scrollback of coloured lines. submit moves the trimmed input into a capped history and a pending
 * queue, which run_queued_commands empties via take_pending and answers through record_result.
 * browse walks the history for the Up and Down keys, stashing the half-typed line so it can be
 * restored. ui draws a bottom-docked panel whose top edge resizes it, plus a one-line input field
 * that keeps the focus across Enter.
 */
#include "game/app/console/developer_console.h"

#include <algorithm>
#include <cfloat>
#include <utility>

#include <fmt/format.h>
#include <imgui.h>

#include "base/text.h"
#include "gui/context.h"

namespace quorvel::game {

namespace {

constexpr float initial_panel_height = 280.0f;
constexpr float min_panel_height = 120.0f;
// Room below the list for the separator and the input row.
constexpr float input_row_height = 32.0f;
constexpr float min_list_height = 40.0f;
// How far into the panel its top edge can be grabbed to resize it.
constexpr float resize_edge = 6.0f;

// Fully opaque colour from 0-255 channels.
ImU32 rgb(int r, int g, int b) { return IM_COL32(r, g, b, 255); }

ImU32 line_color(ConsoleLineKind kind) {
    switch (kind) {
    case ConsoleLineKind::Input: return rgb(173, 216, 230);
    case ConsoleLineKind::Output: return rgb(220, 220, 220);
    case ConsoleLineKind::Error: return rgb(255, 128, 128);
    }
    // Reached only for a kind outside the enumerators, which is drawn as ordinary output.
    return rgb(220, 220, 220);
}

}  // namespace

// The greeting counts as an added line, so the first draw scrolls to the bottom.
DeveloperConsole::DeveloperConsole() : m_panel_height{initial_panel_height} {
    add_line("Quorvel developer console. Type `help` for commands.", ConsoleLineKind::Output);
}

void DeveloperConsole::add_line(std::string text, ConsoleLineKind kind) {
    m_lines.push_back({std::move(text), kind});
    // The oldest line goes once the cap is passed. m_lines_added keeps counting, so ui still
    // notices new lines while the scrollback stays at its cap.
    if (m_lines.size() > max_lines) m_lines.pop_front();
    ++m_lines_added;
}

// Input, history browsing and focus are reset before the empty check, so Enter on a blank line
// still clears the field and keeps the focus. Repeated commands are stored each time.
void DeveloperConsole::submit() {
    std::string command{base::trim_unicode_white_space(input)};
    input.clear();
    m_history_cursor.reset();
    m_stashed_input.clear();
    focus_requested = true;
    if (command.empty()) return;
    add_line(fmt::format("> {}", command), ConsoleLineKind::Input);
    m_history.push_back(command);
    if (m_history.size() > max_history) m_history.pop_front();
    m_pending.push_back(std::move(command));
}

// With history [a, b, c] and "x" typed: Up gives c and stashes "x", Up again gives b, and at a
// further Up it stays at a; Down from b gives c, and Down past c gives back "x" and leaves
// browsing.
std::string DeveloperConsole::browse(bool back, std::string current) {
    if (back) {
        if (m_history.empty()) return current;
        std::size_t index = m_history.size() - 1;
        if (m_history_cursor) {
            index = *m_history_cursor == 0 ? 0 : *m_history_cursor - 1;
        } else {
            m_stashed_input = std::move(current);
        }
        m_history_cursor = index;
        return m_history[index];
    }
    // Down without browsing changes nothing.
    if (!m_history_cursor) return current;
    if (*m_history_cursor + 1 < m_history.size()) {
        ++*m_history_cursor;
        return m_history[*m_history_cursor];
    }
    m_history_cursor.reset();
    return m_stashed_input;
}

// These edit `input` directly, for use outside the ImGui field callback.
void DeveloperConsole::browse_back() { input = browse(true, std::move(input)); }

void DeveloperConsole::browse_forward() { input = browse(false, std::move(input)); }

// Errors get an "error: " prefix in the error colour; an empty success adds no line.
void DeveloperConsole::record_result(const std::expected<std::string, Error>& result) {
    if (!result) {
        add_line(fmt::format("error: {}", result.error().message()), ConsoleLineKind::Error);
    } else if (!result->empty()) {
        add_line(*result, ConsoleLineKind::Output);
    }
}

// The queue is left empty, so each line is taken once.
std::vector<std::string> DeveloperConsole::take_pending() { return std::exchange(m_pending, {}); }

int DeveloperConsole::input_callback(ImGuiInputTextCallbackData* data) {
    // UserData is the console itself, passed as `this` to InputText in ui.
    auto& console = *static_cast<DeveloperConsole*>(data->UserData);
    if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
        // The field's text outgrew the string it edits: the string follows.
        console.input.resize(static_cast<std::size_t>(data->BufTextLen));
        data->Buf = console.input.data();
    } else if (data->EventFlag == ImGuiInputTextFlags_CallbackHistory) {
        // The field edits a copy of the text while it has the focus: the history entry goes
        // into that copy, which the field then writes back into `input`.
        std::string shown(data->Buf, static_cast<std::size_t>(data->BufTextLen));
        auto text = console.browse(data->EventKey == ImGuiKey_UpArrow, std::move(shown));
        data->DeleteChars(0, data->BufTextLen);
        data->InsertChars(0, text.data(), text.data() + text.size());
    }
    // ImGui expects 0 from this callback.
    return 0;
}

void DeveloperConsole::ui(const gui::GuiContext& gui) {
    if (!open) return;
    const ImGuiViewport& frame = *ImGui::GetMainViewport();
    // The height is kept between the minimum and the viewport's height; a viewport shorter than
    // the minimum still gets the minimum.
    m_panel_height = std::clamp(m_panel_height, min_panel_height,
                                std::max(frame.Size.y, min_panel_height));
    // The panel is anchored to the viewport's bottom edge and spans its full width.
    ImGui::SetNextWindowPos({frame.Pos.x, frame.Pos.y + frame.Size.y - m_panel_height});
    ImGui::SetNextWindowSize({frame.Size.x, m_panel_height});
    constexpr ImGuiWindowFlags panel_flags =
        ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
        ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::Begin("developer console", nullptr, panel_flags);

    // The top edge drags the panel taller or shorter.
    const ImVec2 content = ImGui::GetCursorScreenPos();
    const ImVec2 corner = ImGui::GetWindowPos();
    // The grab strip is clipped to the panel's top few pixels, so the invisible button there draws
    // nothing outside it.
    ImGui::PushClipRect(corner, {corner.x + frame.Size.x, corner.y + resize_edge}, false);
    ImGui::SetCursorScreenPos(corner);
    ImGui::InvisibleButton("##resize", {frame.Size.x, resize_edge});
    if (ImGui::IsItemHovered() || ImGui::IsItemActive())
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
    // Dragging up gives a negative mouse delta, which makes the panel taller.
    if (ImGui::IsItemActive()) m_panel_height -= ImGui::GetIO().MouseDelta.y;
    ImGui::PopClipRect();
    // The cursor goes back to where content starts, so the list is laid out as if the grab strip
    // were not there.
    ImGui::SetCursorScreenPos(content);

    ImGui::PushStyleColor(ImGuiCol_Text, line_color(ConsoleLineKind::Output));
    ImGui::PushFont(gui.fonts().pick(gui::FontFamily::Monospace, ImGui::GetFontSize()));

    // The list takes what remains above the input row, but never less than min_list_height.
    const float list_height =
        std::max(ImGui::GetContentRegionAvail().y - input_row_height, min_list_height);
    ImGui::BeginChild("##lines", {0.0f, list_height});
    ImGui::PushTextWrapPos(0.0f);
    for (const auto& line : m_lines) {
        ImGui::PushStyleColor(ImGuiCol_Text, line_color(line.kind));
        ImGui::TextUnformatted(line.text.data(), line.text.data() + line.text.size());
        ImGui::PopStyleColor();
    }
    ImGui::PopTextWrapPos();
    // The view jumps to the bottom only when lines were added since the last draw, so a user who
    // scrolled up stays where they are otherwise.
    if (m_lines_drawn != m_lines_added) {
        ImGui::SetScrollHereY(1.0f);
        m_lines_drawn = m_lines_added;
    }
    ImGui::EndChild();

    ImGui::Separator();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(">");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-FLT_MIN);
    // The focus request applies to the next item, which is the input field.
    if (focus_requested) {
        ImGui::SetKeyboardFocusHere();
        focus_requested = false;
    }
    // A one-line field gives up the focus on Enter and answers true then.
    const bool entered = ImGui::InputText(
        "##input", input.data(), input.capacity() + 1,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_CallbackHistory |
            ImGuiInputTextFlags_CallbackResize,
        &DeveloperConsole::input_callback, this);
    if (entered) {
        submit();
        // The field dropped the focus on Enter; asking for it back now, for the field just
        // drawn, has it back in the next frame, so no key typed after Enter is lost.
        ImGui::SetKeyboardFocusHere(-1);
        focus_requested = false;
    }
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ImGui::End();
}

}  // namespace quorvel::game
