#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/world/execution/call.h"

namespace quorvel::world {

// Registers the actor natives: animation commands (PlayAnim, LoopAnim, TweenAnim), animation
// queries (IsAnimating, GetAnimGroup), bones (BonePos, BoneNumber), sounds (PlaySound,
// ModifySound, StopSound), ownership (SetOwner) and the pawn list (AddPawn, RemovePawn).
void install_actor_natives(NativeTable& natives);

namespace support {

// The first index of `name` (any letter case) among the actor's bone names; none without
// bone names or a match.
[[nodiscard]] std::optional<std::size_t> bone_index(const ScriptRuntime& world,
                                                    std::size_t actor, std::string_view name);

// The object reference an argument of SetOwner or SetBase names: empty for handle 0. Errors:
// "{native} object is {}" (the stored value's debug form) for none, the self marker and
// values of other kinds, and the handle's own text.
[[nodiscard]] std::expected<std::optional<ObjectId>, std::string> object_reference_argument(
    const ScriptRuntime& world, const NativeContext& context, std::string_view native,
    const runtime::Value& argument);

// The rate (1 by default) and tween time (0 by default, never negative) of PlayAnim and
// LoopAnim, from the arguments after the sequence. Errors: "{native} rate is ...",
// "{native} tween time is ...".
[[nodiscard]] std::expected<std::pair<float, float>, std::string> animation_parameters(
    std::string_view native, std::span<const runtime::Value> optional);

// Whether argument `index` of the arguments after the sequence names "move" (any case): the
// root-motion flag. Errors: "{native} expects at most {} optional arguments, found {}" and
// the name reader's texts.
[[nodiscard]] std::expected<bool, std::string> animation_root_motion(
    std::string_view native, const package::Package& names,
    std::span<const runtime::Value> optional, std::size_t index);

}  // namespace support

}  // namespace quorvel::world
