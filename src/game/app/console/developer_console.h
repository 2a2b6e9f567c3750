#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "game/error.h"

struct ImGuiInputTextCallbackData;

namespace quorvel::gui {
class GuiContext;
}

namespace quorvel::game {

// Which kind of line the console shows, and so its colour.
enum class ConsoleLineKind : std::uint8_t { Input, Output, Error };

struct ConsoleLine {
    std::string text;
    ConsoleLineKind kind = ConsoleLineKind::Output;
    friend bool operator==(const ConsoleLine&, const ConsoleLine&) = default;
};

// The in-game command line for developers: a panel along the bottom of the frame with the
// coloured lines of earlier commands and their results above a one-line input. A submitted
// command is echoed, remembered in the history and queued; the frame runs the queue after the
// GUI pass and hands each result back to record_result. One console lives for the whole run:
// each new level's Graphics takes over the old one's, lines, history and all. Main thread only.
class DeveloperConsole {
public:
    // The oldest lines and history entries go beyond these, so a long session (or a command
    // repeated by a script of keystrokes) cannot grow the console without end.
    static constexpr std::size_t max_lines = 1000;
    static constexpr std::size_t max_history = 200;

    // Closed, empty, with the greeting as its one line.
    DeveloperConsole();

    // Draws the panel when `open`, inside the GUI's frame (between begin_frame and end_frame);
    // Enter in the input submits, ArrowUp and ArrowDown browse the history.
    void ui(const gui::GuiContext& gui);

    // Enter: the trimmed input is echoed, remembered and queued (nothing for a blank one); the
    // input is emptied and keeps the focus.
    void submit();
    // ArrowUp and ArrowDown in the input: older and newer history entries; past the newest,
    // the text typed before browsing began comes back.
    void browse_back();
    void browse_forward();

    // A command's result: its reply as an output line (none for an empty reply), or its
    // error's message as an error line.
    void record_result(const std::expected<std::string, Error>& result);
    // The queued commands in submission order; the queue is empty afterwards.
    [[nodiscard]] std::vector<std::string> take_pending();

    [[nodiscard]] const std::deque<ConsoleLine>& lines() const { return m_lines; }
    [[nodiscard]] const std::deque<std::string>& history() const { return m_history; }
    [[nodiscard]] const std::vector<std::string>& pending() const { return m_pending; }
    [[nodiscard]] std::optional<std::size_t> history_cursor() const { return m_history_cursor; }
    [[nodiscard]] float panel_height() const { return m_panel_height; }

    // The text of the input field.
    std::string input;
    // Whether the panel shows; the window application flips it with the console key.
    bool open = false;
    // Gives the input the keyboard focus at the next drawn frame (set when the console opens
    // and after each submit).
    bool focus_requested = false;

private:
    // One step through the history from the text `current` shows; returns the text to show.
    [[nodiscard]] std::string browse(bool back, std::string current);
    void add_line(std::string text, ConsoleLineKind kind);
    // The input field's growth and its history keys.
    static int input_callback(ImGuiInputTextCallbackData* data);

    std::deque<ConsoleLine> m_lines;
    std::deque<std::string> m_history;
    std::vector<std::string> m_pending;
    std::optional<std::size_t> m_history_cursor;
    // The input as it was when history browsing began.
    std::string m_stashed_input;
    // Points, as the user dragged the panel's top edge; kept within the frame when drawn.
    float m_panel_height = 0.0f;
    // Lines added so far, and as many as were drawn last time: new ones scroll the list to
    // its end.
    std::uint64_t m_lines_added = 0;
    std::uint64_t m_lines_drawn = 0;
};

}  // namespace quorvel::game
