// The command interpreter of the engine console. A line is split at ASCII white space; its
// first word, ASCII-lower-cased, picks the command and the other words, kept as typed, are its
// arguments (no quoting). Every command answers at once; ini writes wait for "flush" and side
// effects for the host are queued.
//
//   get <section> <key>          the value, pending writes first ("False" for udpserveruplink)
//   set input <key> [words...]   pending write to the User configuration, [Engine.Input]
//   set <section> <key> <words>  pending write to the System configuration; MusicVolume and
//                                SoundVolume of a byte value also queue the volume. Either
//                                "set" is refused when the ini files could not hold the write
//                                or it names where packages are loaded from
//   getres / getcurrentres       the available / current resolutions as "WxH"
//   setres <WxH>                 one of the available resolutions becomes current
//   getcolordepths "32 16", getcurrentcolordepth "32", getping "0", getloss "0"
//   keyname <code> / keybinding <name>
//   flush                        writes (or, persistence off, drops) the pending writes
//   savegame <slot>, shot, snap <n>, exit|quit
//   open|start <save file>       loads it; of a web or mail link, queues it for the host

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <vector>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "base/text.h"
#include "package/settings.h"
#include "runtime/console/detail/state.h"
#include "runtime/console/key_names.h"
#include "runtime/console/link.h"
#include "runtime/console/parse.h"

namespace quorvel::console {

namespace {

using Args = std::span<const std::string_view>;
using Action = ConsoleCommandAction;

constexpr std::string_view system_config = "system";
constexpr std::string_view user_config = "user";
constexpr std::string_view input_section = "Engine.Input";
constexpr std::string_view viewport_section = "windrv.windowsclient";
constexpr float min_brightness = 0.2f;
constexpr float max_brightness = 1.0f;

ConsoleReply handled(std::string text = {}) { return {std::move(text), true}; }
ConsoleReply refused() { return {}; }

// Space, tab, line feed, form feed and carriage return; a vertical tab is part of a word.
bool is_separator(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::vector<std::string_view> split_words(std::string_view line) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && is_separator(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !is_separator(line[i])) ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

std::string join_words(Args words) {
    std::string out;
    for (const auto word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

std::string size_text(Resolution size) { return fmt::format("{}x{}", size.width, size.height); }

// The section a "get" or "set" addresses: an "ini:" prefix (in lower case only) dropped, the
// rest lower-cased, and the audio device and viewport manager sections replaced by the class
// the System configuration names for them.
std::string config_section(const package::PackageStore& store, std::string_view text) {
    if (text.starts_with("ini:")) text.remove_prefix(4);
    const std::string section = base::ascii_lower(text);
    const auto configured = [&](std::string_view key, std::string_view fallback) {
        return base::ascii_lower(store.config_value("Engine.Engine", key).value_or(
            std::string{fallback}));
    };
    if (section == "engine.engine.audiodevice")
        return configured("AudioDevice", "Galaxy.GalaxyAudioSubsystem");
    if (section == "engine.engine.viewportmanager")
        return configured("ViewportManager", "WinDrv.WindowsClient");
    return section;
}

IniTarget ini_target(std::string_view config, std::string_view section, std::string_view key) {
    return {base::ascii_lower(config), base::ascii_lower(section), base::ascii_lower(key)};
}

// A value as the console sees it: its own pending write first, then the configuration files.
std::string config_value_for(const ConsoleState& state, std::string_view config,
                             std::string_view section, std::string_view key) {
    const auto pending = state.pending.find(ini_target(config, section, key));
    if (pending != state.pending.end()) return pending->second;
    auto values = state.store.config_values(config, section, key);
    return values.empty() ? std::string{} : std::move(values.front());
}

bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7f;
}

// Whether the ini files can hold the text and give it back: UTF-8 (a file that is not cannot
// be read again) and no control characters (NUL, line breaks, characters that reading trims).
bool storable_text(std::string_view text) {
    return base::is_valid_utf8(text) && std::none_of(text.begin(), text.end(), is_control);
}

// Sections and keys also keep clear of the characters that give a line its shape: '=' ends a
// key, '[' and ']' make a header, ';' at the start makes a comment.
bool storable_name(std::string_view name) {
    return !name.empty() && storable_text(name) && name.find_first_of("=[];") == name.npos;
}

// Scripts may not change where packages are loaded from: a changed search path, or a changed
// game folder (recorded in Quorvel.ini, which is also the System configuration's user copy
// when the game folder names no executable), would let a level's scripts make the game load
// code from anywhere on the disk.
bool is_package_location(std::string_view config, std::string_view section,
                         std::string_view key) {
    if (config != system_config) return false;
    if (base::ascii_iequals(section, package::game_data_section)) return true;
    return base::ascii_iequals(section, "core.system") &&
           base::ascii_iequals(base::trim_unicode_white_space(key), "paths");
}

// Records a pending write, replacing an earlier one of the same target; false, with nothing
// recorded, when the ini files could not store it or scripts may not write it.
bool set_config_value(ConsoleState& state, std::string_view config, std::string_view section,
                      std::string_view key, std::string value) {
    if (!storable_name(section) || !storable_name(key) || !storable_text(value)) return false;
    auto target = ini_target(config, section, key);
    if (is_package_location(target.config, target.section, target.key)) return false;
    state.pending.insert_or_assign(std::move(target), std::move(value));
    return true;
}

// A decimal float with an optional sign, fraction and exponent; nothing when the text is
// anything else or the value is not a finite 32-bit float.
std::optional<float> parse_float(std::string_view text) {
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::general);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    const auto narrow = static_cast<float>(value);
    if (!std::isfinite(narrow)) return std::nullopt;
    return narrow;
}

std::optional<float> pending_brightness(const ConsoleState& state) {
    const auto found =
        state.pending.find({std::string{system_config}, std::string{viewport_section},
                            "brightness"});
    if (found == state.pending.end()) return std::nullopt;
    const auto value = parse_float(found->second);
    if (!value) return std::nullopt;
    return std::clamp(*value, min_brightness, max_brightness);
}

// Writes the pending writes, one atomic save per configuration, in configuration order. A
// failed save keeps them all (those of configurations already saved too, written again next
// time), so a write the disk refused is not lost; the reason is logged once, not per flush.
bool write_pending(ConsoleState& state) {
    auto it = state.pending.begin();
    while (it != state.pending.end()) {
        const std::string& config = it->first.config;
        std::vector<package::ConfigEntry> entries;
        for (; it != state.pending.end() && it->first.config == config; ++it)
            entries.push_back({it->first.section, it->first.key, {it->second}});
        const auto saved = state.store.save_config(config, entries);
        if (!saved) {
            const auto message = saved.error().message();
            if (state.flush_failure != message)
                base::logger("quorvel_console::commands")
                    ->warn("console ini settings kept unwritten: {}", message);
            state.flush_failure = message;
            return false;
        }
    }
    state.flush_failure.reset();
    return true;
}

ConsoleReply flush(ConsoleState& state, Args) {
    const auto brightness = pending_brightness(state);
    if (state.persist && !write_pending(state)) return refused();
    state.pending.clear();
    state.actions.push_back({Action::ApplyBrightness{brightness}});
    return handled();
}

ConsoleReply get(ConsoleState& state, Args args) {
    if (args.size() != 2) return refused();
    if (base::ascii_iequals(args[0], "udpserveruplink")) return handled("False");
    return handled(config_value_for(state, system_config, config_section(state.store, args[0]),
                                    args[1]));
}

ConsoleReply set(ConsoleState& state, Args args) {
    if (args.size() >= 2 && base::ascii_iequals(args[0], "input")) {
        const bool recorded = set_config_value(state, user_config, input_section, args[1],
                                               join_words(args.subspan(2)));
        return recorded ? handled() : refused();
    }
    if (args.size() < 3) return refused();
    const auto section = config_section(state.store, args[0]);
    const auto key = base::ascii_lower(args[1]);
    auto value = join_words(args.subspan(2));
    const auto volume = parse_u8(value);
    if (!set_config_value(state, system_config, section, key, std::move(value))) return refused();
    if (volume && key == "musicvolume") state.actions.push_back({Action::SetMusicVolume{*volume}});
    if (volume && key == "soundvolume") state.actions.push_back({Action::SetSoundVolume{*volume}});
    return handled();
}

ConsoleReply getres(ConsoleState& state, Args) {
    std::string out;
    for (const auto size : state.resolutions) {
        if (!out.empty()) out += ' ';
        out += size_text(size);
    }
    return handled(std::move(out));
}

ConsoleReply setres(ConsoleState& state, Args args) {
    if (args.size() != 1) return refused();
    const auto size = resolution(args[0]);
    if (!size || !std::binary_search(state.resolutions.begin(), state.resolutions.end(), *size))
        return refused();
    state.current = *size;
    state.actions.push_back({Action::SetResolution{*size}});
    return handled();
}

ConsoleReply getcurrentres(ConsoleState& state, Args) {
    return handled(size_text(state.current));
}

template <std::string_view const& Reply>
ConsoleReply fixed_reply(ConsoleState&, Args) {
    return handled(std::string{Reply});
}
constexpr std::string_view color_depths = "32 16";
constexpr std::string_view color_depth = "32";
constexpr std::string_view zero = "0";

ConsoleReply keyname(ConsoleState&, Args args) {
    if (args.size() != 1) return refused();
    const auto code = parse_u8(args[0]);
    return handled(code ? std::string{key_name(*code)} : std::string{});
}

ConsoleReply keybinding(ConsoleState& state, Args args) {
    if (args.size() != 1) return refused();
    return handled(config_value_for(state, user_config, input_section, args[0]));
}

ConsoleReply savegame(ConsoleState& state, Args args) {
    if (args.size() != 1) return refused();
    const auto slot = parse_u32(args[0]);
    if (!slot) return refused();
    state.actions.push_back({Action::SaveGame{*slot}});
    return handled();
}

ConsoleReply shot(ConsoleState& state, Args args) {
    if (!args.empty()) return refused();
    state.actions.push_back({Action::Screenshot{}});
    return handled();
}

ConsoleReply snap(ConsoleState& state, Args args) {
    if (args.size() != 1) return refused();
    const auto number = parse_u32(args[0]);
    if (!number) return refused();
    state.actions.push_back({Action::Screenshot{*number}});
    return handled();
}

// A save file name loads that save; a link is queued as typed for the host, which opens it
// only in the form `openable_link` gives.
ConsoleReply open(ConsoleState& state, Args args) {
    if (args.size() != 1) return refused();
    if (const auto slot = save_slot(args[0])) {
        state.actions.push_back({Action::LoadGame{*slot}});
        return handled();
    }
    if (!is_external_url(args[0])) return refused();
    state.actions.push_back({Action::OpenUrl{std::string{args[0]}}});
    return handled();
}

ConsoleReply quit(ConsoleState& state, Args args) {
    if (!args.empty()) return refused();
    state.actions.push_back({Action::Quit{}});
    return handled();
}

struct Command {
    std::string_view word;
    ConsoleReply (*run)(ConsoleState&, Args);
};

constexpr std::array commands{
    Command{"get", get},
    Command{"set", set},
    Command{"getres", getres},
    Command{"setres", setres},
    Command{"getcurrentres", getcurrentres},
    Command{"getcolordepths", fixed_reply<color_depths>},
    Command{"getcurrentcolordepth", fixed_reply<color_depth>},
    Command{"getping", fixed_reply<zero>},
    Command{"getloss", fixed_reply<zero>},
    Command{"keyname", keyname},
    Command{"keybinding", keybinding},
    Command{"flush", flush},
    Command{"savegame", savegame},
    Command{"shot", shot},
    Command{"snap", snap},
    Command{"open", open},
    Command{"start", open},
    Command{"exit", quit},
    Command{"quit", quit},
};

}  // namespace

ConsoleReply run_console_command(ConsoleState& state, std::string_view line) {
    const auto words = split_words(line);
    if (words.empty()) return refused();
    const auto word = base::ascii_lower(words.front());
    const auto command = std::find_if(commands.begin(), commands.end(),
                                      [&](const Command& c) { return c.word == word; });
    if (command == commands.end()) return refused();
    return command->run(state, Args{words}.subspan(1));
}

}  // namespace quorvel::console
