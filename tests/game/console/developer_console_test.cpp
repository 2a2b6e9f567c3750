/*
 * Tests the developer console's model and its GUI drawing. The first group drives DeveloperConsole
 * directly. submit trims the input, echoes it as an Input line, appends it to the history and
 * queues it for take_pending. record_result turns replies and errors into lines, and browse_back
 * and browse_forward walk the history with a cursor and a stashed draft. The DeveloperConsoleUi
 * fixture builds a real GUI context, opens the console with the focus requested, and feeds key
 * events one frame at a time, so typing, Enter and the arrow keys reach the same methods through
 * the drawn text field.
 */
#include "game/app/console/developer_console.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <imgui.h>

#include <gtest/gtest.h>

#include "gui/context.h"

namespace quorvel::game {
namespace {

using Kind = ConsoleLineKind;

// The one line every fresh console holds; the expectations below compare whole line lists that
// start with it.
const ConsoleLine greeting{"Quorvel developer console. Type `help` for commands.", Kind::Output};

// Copies the lines into a vector so EXPECT_EQ can compare them with a vector literal and print
// both sides on failure.
std::vector<ConsoleLine> lines_of(const DeveloperConsole& console) {
    return {console.lines().begin(), console.lines().end()};
}

std::vector<std::string> history_of(const DeveloperConsole& console) {
    return {console.history().begin(), console.history().end()};
}

// Builds a console whose history holds the given commands in order; the queue they filled is
// drained, so tests start with a history but nothing pending.
DeveloperConsole with_history(std::initializer_list<const char*> commands) {
    DeveloperConsole console;
    for (const char* command : commands) {
        console.input = command;
        console.submit();
    }
    (void)console.take_pending();
    return console;
}

TEST(DeveloperConsole, StartsClosedWithTheGreeting) {
    const DeveloperConsole console;
    EXPECT_FALSE(console.open);
    EXPECT_FALSE(console.focus_requested);
    EXPECT_EQ(lines_of(console), std::vector{greeting});
    EXPECT_TRUE(console.history().empty());
    EXPECT_TRUE(console.pending().empty());
    EXPECT_EQ(console.input, "");
}

TEST(DeveloperConsole, SubmitEchoesTheTrimmedCommandAndQueuesIt) {
    DeveloperConsole console;
    console.input = "   fly  ";
    console.submit();
    EXPECT_EQ(console.input, "");
    EXPECT_TRUE(console.focus_requested) << "the field keeps the focus for the next command";
    // The echo is the trimmed text behind a "> " prefix, marked Input; the history stores the same
    // text without the prefix.
    EXPECT_EQ(lines_of(console), (std::vector<ConsoleLine>{greeting, {"> fly", Kind::Input}}));
    EXPECT_EQ(history_of(console), std::vector<std::string>{"fly"});

    // Blank input adds nothing, but still keeps the focus.
    for (const char* blank : {"", " \t ", "\xE2\x80\x83"}) {  // the last one is an em space
        console.focus_requested = false;
        console.input = blank;
        console.submit();
        EXPECT_TRUE(console.focus_requested);
        // Still two lines, the greeting and the earlier echo, so the blank input added nothing.
        EXPECT_EQ(console.lines().size(), 2u) << blank;
    }
    // Inner runs of spaces are kept; only the ends are trimmed.
    console.input = "help  fly";
    console.submit();
    // take_pending hands over the queue in submit order and leaves it empty, so a second call
    // returns nothing; the history is not touched by it.
    EXPECT_EQ(console.take_pending(), (std::vector<std::string>{"fly", "help  fly"}));
    EXPECT_TRUE(console.take_pending().empty());
    EXPECT_EQ(history_of(console), (std::vector<std::string>{"fly", "help  fly"}));
}

TEST(DeveloperConsole, ResultsBecomeOutputAndErrorLines) {
    DeveloperConsole console;
    console.record_result(std::string{"Fly camera enabled."});
    console.record_result(std::string{});  // an empty reply adds no line
    console.record_result(fail(failure::NoSavePoint{}));
    // The error's own message, without the cause behind it.
    console.record_result(fail(failure::ReportNotCreated{
        "/nowhere/Reports", std::make_error_code(std::errc::permission_denied)}));
    // Errors get an "error: " prefix and the Error kind, while a reply's text is used as is for an
    // Output line.
    EXPECT_EQ(lines_of(console),
              (std::vector<ConsoleLine>{
                  greeting,
                  {"Fly camera enabled.", Kind::Output},
                  {"error: no save point has been reached in this level", Kind::Error},
                  {"error: could not create /nowhere/Reports", Kind::Error},
              }));
}

TEST(DeveloperConsole, BrowsesTheHistoryAndGivesBackTheTextTypedBefore) {
    auto console = with_history({"fly", "here", "play"});
    console.input = "half-typed";
    struct Step {
        bool back;
        const char* input;
        // Index into history() while browsing, oldest at 0; nullopt when not browsing.
        std::optional<std::size_t> cursor;
    };
    // Traced with history fly, here, play: the first step back stashes "half-typed" and lands on
    // index 2, and each further step moves one older down to 0. Stepping forward past 2 restores
    // the stash and clears the cursor.
    const Step steps[] = {
        {true, "play", 2}, {true, "here", 1}, {true, "fly", 0},
        {true, "fly", 0},  // the oldest entry stays
        {false, "here", 1}, {false, "play", 2},
        {false, "half-typed", std::nullopt},  // past the newest: the stashed text
        {false, "half-typed", std::nullopt},  // forward without browsing does nothing
    };
    for (const auto& step : steps) {
        if (step.back) console.browse_back();
        else console.browse_forward();
        EXPECT_EQ(console.input, step.input);
        EXPECT_EQ(console.history_cursor(), step.cursor) << step.input;
    }

    // Submitting ends the browsing; the next browse stashes afresh.
    console.browse_back();
    // Browsing back put "play" in the field, so this submit runs it again and resets the cursor.
    console.submit();
    EXPECT_EQ(console.history_cursor(), std::nullopt);
    console.input = "draft";
    console.browse_back();
    EXPECT_EQ(console.input, "play");
    console.browse_forward();
    EXPECT_EQ(console.input, "draft");

    // With an empty history a step back neither stashes nor changes the typed text.
    DeveloperConsole empty;
    empty.input = "typed";
    empty.browse_back();
    EXPECT_EQ(empty.input, "typed");
    EXPECT_EQ(empty.history_cursor(), std::nullopt);
}

TEST(DeveloperConsole, KeepsOnlyTheNewestLinesAndHistory) {
    DeveloperConsole console;
    // Five more commands than fit, so the greeting and the first five echoes fall out: with
    // max_lines N the kept echoes run from c5 to c(N+4).
    const std::size_t commands = DeveloperConsole::max_lines + 5;
    for (std::size_t i = 0; i < commands; ++i) {
        console.input = fmt::format("c{}", i);
        console.submit();
    }
    ASSERT_EQ(console.lines().size(), DeveloperConsole::max_lines);
    EXPECT_EQ(console.lines().back().text, "> c" + std::to_string(commands - 1));
    EXPECT_EQ(console.lines().front().text,
              "> c" + std::to_string(commands - DeveloperConsole::max_lines));
    // The history has its own limit, max_history, and drops its oldest entries in the same way.
    ASSERT_EQ(console.history().size(), DeveloperConsole::max_history);
    EXPECT_EQ(console.history().front(),
              "c" + std::to_string(commands - DeveloperConsole::max_history));
    // Browsing still runs over what is kept.
    for (std::size_t i = 0; i < DeveloperConsole::max_history + 3; ++i) console.browse_back();
    EXPECT_EQ(console.input, console.history().front());
    EXPECT_EQ(console.take_pending().size(), commands) << "nothing queued is dropped";
}

// The console drawn by the GUI and driven by key events as the window application feeds them.
class DeveloperConsoleUi : public ::testing::Test {
protected:
    // A failed GUI context throws, so the test fails instead of running without a context.
    DeveloperConsoleUi() {
        auto made = gui::GuiContext::create({.fonts = {.monospace_sizes = {16.0f}}});
        if (!made) throw std::runtime_error{made.error().message()};
        gui.emplace(std::move(*made));
        console.open = true;
        console.focus_requested = true;
        // The focus asked for when the console opens holds from the frame after next.
        frame();
        frame();
        frame();
    }

    // One whole GUI frame at 800 by 600; the console reads its input and draws only between
    // begin_frame and end_frame.
    void frame() {
        gui->begin_frame({.width = 800, .height = 600});
        console.ui(*gui);
        gui->end_frame();
    }

    // Key down and key up each get their own frame, so the widget sees the press and the release
    // in separate frames; text is sent only with the press.
    void press(gui::Key key, std::string text = {}) {
        gui->handle_event(gui::KeyInput{.key = key, .pressed = true, .text = std::move(text)});
        frame();
        gui->handle_event(gui::KeyInput{.key = key, .pressed = false});
        frame();
    }

    // Each character goes as a press of KeyA carrying that character as text; the test below shows
    // that the text, not the key, is what the field inserts.
    void type(std::string_view text) {
        for (const char c : text) press(gui::Key::KeyA, std::string(1, c));
    }

    // Optional because the context can only be made in the constructor body, from a create call
    // that may fail.
    std::optional<gui::GuiContext> gui;
    DeveloperConsole console;
};

TEST_F(DeveloperConsoleUi, EnterSubmitsWhatWasTypedAndKeepsTheFocus) {
    EXPECT_TRUE(gui->wants_keyboard()) << "the opened console takes the keyboard";
    type("  help fly ");
    // The field holds the raw text; trimming happens only on submit.
    EXPECT_EQ(console.input, "  help fly ");
    press(gui::Key::Enter);
    EXPECT_EQ(console.input, "");
    EXPECT_EQ(console.lines().back(), (ConsoleLine{"> help fly", Kind::Input}));
    EXPECT_EQ(console.take_pending(), std::vector<std::string>{"help fly"});
    // The next command goes into the same field without clicking it.
    type("a longer command than the field had room for at first");
    press(gui::Key::Enter);
    EXPECT_EQ(console.take_pending(),
              std::vector<std::string>{"a longer command than the field had room for at first"});
}

TEST_F(DeveloperConsoleUi, ArrowKeysBrowseTheHistoryInTheField) {
    for (const char* command : {"fly", "play"}) {
        type(command);
        press(gui::Key::Enter);
    }
    type("dr");
    // "dr" becomes the stash when browsing starts, and two steps down bring it back.
    press(gui::Key::ArrowUp);
    EXPECT_EQ(console.input, "play");
    press(gui::Key::ArrowUp);
    EXPECT_EQ(console.input, "fly");
    press(gui::Key::ArrowDown);
    press(gui::Key::ArrowDown);
    EXPECT_EQ(console.input, "dr");
    // Typing goes on from the restored text.
    type("aft");
    press(gui::Key::Enter);
    // The restored draft plus the typed suffix is what gets submitted.
    EXPECT_EQ(console.history().back(), "draft");
}

TEST_F(DeveloperConsoleUi, AClosedConsoleDrawsNothingAndTakesNoKeys) {
    console.open = false;
    frame();
    frame();
    EXPECT_FALSE(gui->wants_keyboard());
    // A key event sent while closed must not reach the input field.
    gui->handle_event(gui::KeyInput{.key = gui::Key::KeyA, .pressed = true, .text = "a"});
    frame();
    EXPECT_EQ(console.input, "");
    // No command lists means nothing was drawn in that frame.
    EXPECT_EQ(gui->draw_data().CmdListsCount, 0);
}

}  // namespace
}  // namespace quorvel::game
