#pragma once

namespace quorvel::game {

// The developer console's window state. It outlives a level: a new level's Graphics takes the
// old one's console, so its lines and history stay. The console's lines, history, commands and
// drawing are added with the console itself; the window application already opens and closes
// it with the console key.
struct DeveloperConsole {
    bool open = false;
    // Give the input line the keyboard focus at the next frame (set when the console opens).
    bool focus_requested = false;
};

}  // namespace quorvel::game
