#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "runtime/world/action.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

// Which scene actions bring the host's copy of an actor's display state in line with one
// property value. Names compare ASCII case-insensitively; the value's kind must match exactly.

// The action for a displayed property whose changes the scene follows (Style, DrawScale,
// Mesh, ...); none for any other name or kind.
[[nodiscard]] std::optional<ActorAction> scene_property_action(std::size_t actor,
                                                               std::string_view name,
                                                               const StoredValue& value);

// Whether the property is displayed by the game but not shown by our scene (LightRadius, ...).
[[nodiscard]] bool is_unsupported_scene_property(std::string_view name);

// Everything that projects one property onto the scene after a restore: the direct position,
// visibility and draw-type actions, then scene_property_action, then UnprojectedProperty.
// At most one action, since the three name sets are disjoint.
[[nodiscard]] std::vector<ActorAction> scene_projection_actions(std::size_t actor,
                                                                std::string_view name,
                                                                const StoredValue& value);

// Whether writing `new_value` changes what an actor shows, judged against the earlier value
// (its own value, else the class default, else the declared default), and the scene action
// for the change. No earlier value counts as a change.
struct EffectiveAssignment {
    bool changed = false;
    std::optional<ActorAction> action;
};
[[nodiscard]] EffectiveAssignment effective_assignment(std::size_t actor, std::string_view name,
                                                       const std::optional<StoredValue>& own,
                                                       const std::optional<StoredValue>& class_default,
                                                       const std::optional<StoredValue>& declared,
                                                       const StoredValue& new_value);

}  // namespace quorvel::world
