#pragma once

#include <expected>

#include "audio/error.h"
#include "audio/playback/player.h"
#include "runtime/world/action.h"

namespace quorvel::audio {

// The game shell's handler for the world's sound actions: PlaySound, ModifySound and
// StopSound go to `player`; every other action, and every action when there is no player
// (the game runs silent), is dropped. Errors: those of AudioPlayer::play_sound.
[[nodiscard]] std::expected<void, Error> play_audio_action(AudioPlayer* player,
                                                           world::ActorAction action);

}  // namespace quorvel::audio
