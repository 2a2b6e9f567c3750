/*
 * Routes one world action to the audio player by visiting its kind: a PlaySound becomes a
 * SoundRequest with its position moved into the player's axes, ModifySound and StopSound pass
 * straight through, and any other kind does nothing. Only play_sound can fail, so its result is
 * the only error returned.
 */
#include "audio/playback/audio_action.h"

#include <cstdint>
#include <utility>
#include <variant>

namespace quorvel::audio {

namespace {

using Action = world::ActorAction;

struct SoundActionVisitor {
    AudioPlayer& player;

    // The action is taken by non-const reference so its clip can be moved out; a world point (1,
    // 2, 3) lands at (2, 3, -1).
    std::expected<void, Error> operator()(Action::PlaySound& play) const {
        // World axes (Z up) to the player's render axes (Y up).
        const glm::vec3 position{play.location.y, play.location.z, -play.location.x};
        return player.play_sound(SoundRequest{.owner = play.actor,
                                              .clip = std::move(play.clip),
                                              .position = position,
                                              .slot = play.slot,
                                              .volume = play.volume,
                                              .radius = play.radius,
                                              .pitch = play.pitch,
                                              .no_override = play.no_override});
    }
    std::expected<void, Error> operator()(const Action::ModifySound& modify) const {
        player.modify_sound(modify.actor, modify.slot, modify.parameter, modify.value);
        return {};
    }
    std::expected<void, Error> operator()(const Action::StopSound& stop) const {
        player.stop_sound(stop.actor, stop.clip, stop.slot);
        return {};
    }
    // Catch-all for every other action kind, which has no sound to make.
    template <typename Other>
    std::expected<void, Error> operator()(const Other&) const {
        return {};
    }
};

}  // namespace

std::expected<void, Error> play_audio_action(AudioPlayer* player, world::ActorAction action) {
    if (!player) return {};
    return std::visit(SoundActionVisitor{*player}, action.kind);
}

}  // namespace quorvel::audio
