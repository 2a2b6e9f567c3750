/*
 * Maps every 8-bit key code to the name the played game uses for it, through one fixed 256-entry
 * table indexed directly by the code; the entries are string literals, so each returned view
 * refers to static storage and stays valid for the whole run.
 */
#include "runtime/console/key_names.h"

#include <array>

namespace quorvel::console {

namespace {

// The played game's own key names, which its scripts compare and show. The gaps keep the
// "Unknown" + hex code form, but for 0xEE and 0xEF, which the game calls "Unknown10E" and
// "Unknown10F"; 0xFF has no name.
constexpr std::array<std::string_view, 256> names{
    /* 0x00 */ "None", "LeftMouse", "RightMouse", "Cancel", "MiddleMouse", "Unknown05", "Unknown06",
               "Unknown07", "Backspace", "Tab", "Unknown0A", "Unknown0B", "Unknown0C", "Enter",
               "Unknown0E", "Unknown0F",
    /* 0x10 */ "Shift", "Ctrl", "Alt", "Pause", "CapsLock", "Unknown15", "Unknown16", "Unknown17",
               "Unknown18", "Unknown19", "Unknown1A", "Escape", "Unknown1C", "Unknown1D",
               "Unknown1E", "Unknown1F",
    /* 0x20 */ "Space", "PageUp", "PageDown", "End", "Home", "Left", "Up", "Right", "Down",
               "Select", "Print", "Execute", "PrintScrn", "Insert", "Delete", "Help",
    /* 0x30 */ "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Unknown3A", "Unknown3B",
               "Unknown3C", "Unknown3D", "Unknown3E", "Unknown3F",
    /* 0x40 */ "Unknown40", "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N",
               "O",
    /* 0x50 */ "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z", "Unknown5B", "Unknown5C",
               "Unknown5D", "Unknown5E", "Unknown5F",
    /* 0x60 */ "NumPad0", "NumPad1", "NumPad2", "NumPad3", "NumPad4", "NumPad5", "NumPad6",
               "NumPad7", "NumPad8", "NumPad9", "GreyStar", "GreyPlus", "Separator", "GreyMinus",
               "NumPadPeriod", "GreySlash",
    /* 0x70 */ "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13",
               "F14", "F15", "F16",
    /* 0x80 */ "F17", "F18", "F19", "F20", "F21", "F22", "F23", "F24", "Unknown88", "Unknown89",
               "Unknown8A", "Unknown8B", "Unknown8C", "Unknown8D", "Unknown8E", "Unknown8F",
    /* 0x90 */ "NumLock", "ScrollLock", "Unknown92", "Unknown93", "Unknown94", "Unknown95",
               "Unknown96", "Unknown97", "Unknown98", "Unknown99", "Unknown9A", "Unknown9B",
               "Unknown9C", "Unknown9D", "Unknown9E", "Unknown9F",
    /* 0xA0 */ "LShift", "RShift", "LControl", "RControl", "UnknownA4", "UnknownA5", "UnknownA6",
               "UnknownA7", "UnknownA8", "UnknownA9", "UnknownAA", "UnknownAB", "UnknownAC",
               "UnknownAD", "UnknownAE", "UnknownAF",
    /* 0xB0 */ "UnknownB0", "UnknownB1", "UnknownB2", "UnknownB3", "UnknownB4", "UnknownB5",
               "UnknownB6", "UnknownB7", "UnknownB8", "UnknownB9", "Semicolon", "Equals", "Comma",
               "Minus", "Period", "Slash",
    /* 0xC0 */ "Tilde", "UnknownC1", "UnknownC2", "UnknownC3", "UnknownC4", "UnknownC5",
               "UnknownC6", "UnknownC7", "Joy1", "Joy2", "Joy3", "Joy4", "Joy5", "Joy6", "Joy7",
               "Joy8",
    /* 0xD0 */ "Joy9", "Joy10", "Joy11", "Joy12", "Joy13", "Joy14", "Joy15", "Joy16", "UnknownD8",
               "UnknownD9", "UnknownDA", "LeftBracket", "Backslash", "RightBracket", "SingleQuote",
               "UnknownDF",
    /* 0xE0 */ "JoyX", "JoyY", "JoyZ", "JoyR", "MouseX", "MouseY", "MouseZ", "MouseW", "JoyU",
               "JoyV", "UnknownEA", "UnknownEB", "MouseWheelUp", "MouseWheelDown", "Unknown10E",
               "Unknown10F",
    /* 0xF0 */ "JoyPovUp", "JoyPovDown", "JoyPovLeft", "JoyPovRight", "UnknownF4", "UnknownF5",
               "Attn", "CrSel", "ExSel", "ErEof", "Play", "Zoom", "NoName", "PA1", "OEMClear", "",
};

}  // namespace

// A std::uint8_t only holds 0 to 255, so the index always falls inside the 256 entries and needs
// no bounds check.
std::string_view key_name(std::uint8_t code) { return names[code]; }

}  // namespace quorvel::console
