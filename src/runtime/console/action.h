#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace quorvel::console {

// A window size in pixels. Ordered by width, then height.
struct Resolution {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend auto operator<=>(const Resolution&, const Resolution&) = default;
};

// One side effect of a console command that only the host (the game shell) can carry out.
// Commands queue them in order; the host drains the queue with `ConsoleCommands::take_actions`.
struct ConsoleCommandAction {
    // "exit", "quit": end the game.
    struct Quit {
        friend bool operator==(const Quit&, const Quit&) = default;
    };
    // "open", "start" of a link: the link exactly as typed. The host opens it only through
    // `openable_link`, which gives the form to hand to the desktop's link opener.
    struct OpenUrl {
        std::string url;
        friend bool operator==(const OpenUrl&, const OpenUrl&) = default;
    };
    // "savegame": slot 99 stands for the slot last saved or loaded.
    struct SaveGame {
        std::uint32_t slot = 0;
        friend bool operator==(const SaveGame&, const SaveGame&) = default;
    };
    // "open", "start" of a save file name ("save<slot>.usa"); slot 99 as for saving.
    struct LoadGame {
        std::uint32_t slot = 0;
        friend bool operator==(const LoadGame&, const LoadGame&) = default;
    };
    // "shot" (no number) and "snap" (the number goes into the file name).
    struct Screenshot {
        std::optional<std::uint32_t> number;
        friend bool operator==(const Screenshot&, const Screenshot&) = default;
    };
    // "setres" of one of the available resolutions.
    struct SetResolution {
        Resolution size;
        friend bool operator==(const SetResolution&, const SetResolution&) = default;
    };
    // "set" of the key MusicVolume or SoundVolume: volume = value / 255.
    struct SetMusicVolume {
        std::uint8_t volume = 0;
        friend bool operator==(const SetMusicVolume&, const SetMusicVolume&) = default;
    };
    struct SetSoundVolume {
        std::uint8_t volume = 0;
        friend bool operator==(const SetSoundVolume&, const SetSoundVolume&) = default;
    };
    // "flush": the pending brightness, within 0.2 to 1.0, when one was set; the renderer
    // rebuilds its scene either way.
    struct ApplyBrightness {
        std::optional<float> brightness;
        friend bool operator==(const ApplyBrightness&, const ApplyBrightness&) = default;
    };

    using Kind = std::variant<Quit, OpenUrl, SaveGame, LoadGame, Screenshot, SetResolution,
                              SetMusicVolume, SetSoundVolume, ApplyBrightness>;
    Kind kind;

    friend bool operator==(const ConsoleCommandAction&, const ConsoleCommandAction&) = default;
};

}  // namespace quorvel::console
