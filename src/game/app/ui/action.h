#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "audio/clip.h"
#include "game/app/gameplay_settings.h"
#include "game/app/graphics_settings.h"

namespace quorvel::game {

// The menu's current page.
enum class Page : std::uint8_t {
    Main,
    SaveSlots,
    Options,
    Graphics,
    Gameplay,
    BrellballLeague,
    ReportCard,
    Folio,
    Storybook,
};

// What a page asks the game to do; the menu keeps at most one, and the frame driver takes it
// after the menu's pass.
struct Action {
    struct Quit {};
    struct LoadSlot { std::uint32_t slot; };
    struct OpenMap { std::string map; };  // a map file beside the current one
    struct NewGame { std::uint32_t slot; };
    struct PlayNarration { audio::AudioClip clip; };
    struct AddCard { std::int32_t card; };
    struct TriggerEvent { std::string event; };
    struct Resume {};
    struct PreviewGraphics { GraphicsSettings settings; };
    struct SaveGraphics { GraphicsSettings settings; };
    struct SaveGameplay { GameplaySettings settings; };
    struct SetSensitivity { float sensitivity; };  // 0.2..10.0
    struct SetMusicVolume { std::uint8_t volume; };
    struct SetSoundVolume { std::uint8_t volume; };
    struct SetAutoJump { bool on; };
    struct SetInvertBroomPitch { bool on; };
    using Kind = std::variant<Quit, LoadSlot, OpenMap, NewGame, PlayNarration, AddCard,
                              TriggerEvent, Resume, PreviewGraphics, SaveGraphics, SaveGameplay,
                              SetSensitivity, SetMusicVolume, SetSoundVolume, SetAutoJump,
                              SetInvertBroomPitch>;
    Kind kind;
};

}  // namespace quorvel::game
