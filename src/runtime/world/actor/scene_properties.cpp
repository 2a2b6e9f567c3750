/*
 * Maps actor property values onto scene actions for the host. scene_property_action picks an
 * action from the property name and the value's exact kind. scene_projection_actions adds the
 * direct position, visibility and draw-type actions and the marker for unsupported names.
 * effective_assignment decides whether a write changes anything before asking for its action.
 */
#include "runtime/world/actor/scene_properties.h"

#include <array>
#include <cmath>
#include <string>

#include "base/ascii.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// Compares ASCII case-insensitively, so the lower-case spellings below also match names such as
// DrawScale.
bool is(std::string_view name, std::string_view lower) { return base::ascii_iequals(name, lower); }

}  // namespace

std::optional<ActorAction> scene_property_action(std::size_t actor, std::string_view name,
                                                 const StoredValue& value) {
    // Object values drive only the four object-valued properties; an object under any other name
    // gives no action.
    if (const auto* object = value.get_if<StoredValue::Object>()) {
        if (is(name, "mesh")) return ActorAction::SetMesh{actor, object->id};
        if (is(name, "skin")) return ActorAction::SetSkin{actor, object->id};
        if (is(name, "skelanim")) return ActorAction::SetSkelAnim{actor, object->id};
        if (is(name, "othersideactor")) return ActorAction::SetWarpDestination{actor, object->id};
        return std::nullopt;
    }
    const auto* script_value = value.get_if<Value>();
    // A value that is neither an object nor a script value produces nothing.
    if (!script_value) return std::nullopt;
    if (const auto* byte = script_value->get_if<ValueKind::Byte>()) {
        if (is(name, "style")) return ActorAction::SetStyle{actor, *byte};
        if (is(name, "physics")) return ActorAction::SetPhysics{actor, *byte};
        if (is(name, "ambientglow")) return ActorAction::SetAmbientGlow{actor, *byte};
        if (is(name, "lightbrightness")) return ActorAction::SetLightBrightness{actor, *byte};
    } else if (const auto* number = script_value->get_if<ValueKind::Float>()) {
        const float f = *number;
        // Opacity, ScaleGlow and DrawScale pass through unchecked; only the animation frame is
        // range-checked.
        if (is(name, "opacity")) return ActorAction::SetOpacity{actor, f};
        // The scene's animation frame is a position in the sequence: never negative or endless.
        if (is(name, "animframe")) {
            // NaN and infinities fail isfinite and negatives fail the comparison, while -0.0
            // passes because it is not less than zero.
            if (std::isfinite(f) && !(f < 0)) return ActorAction::SetAnimationFrame{actor, f};
            return std::nullopt;
        }
        if (is(name, "scaleglow")) return ActorAction::SetScaleGlow{actor, f};
        if (is(name, "drawscale")) return ActorAction::SetDrawScale{actor, f};
    }
    return std::nullopt;
}

bool is_unsupported_scene_property(std::string_view name) {
    static constexpr std::array<std::string_view, 17> names{
        "bCorona",    "bLensFlare",      "bMeshEnviroMap", "bNoSmooth",  "bUnlit",
        "Fatness",    "LightEffect",     "LightHue",       "LightPeriod", "LightPhase",
        "LightRadius", "LightSaturation", "LightType",     "LODBias",    "MultiSkins",
        "Texture",    "VolumeBrightness"};
    // Linear scan over the 17 names, each compared case-insensitively.
    for (const auto candidate : names)
        if (is(name, candidate)) return true;
    return false;
}

std::vector<ActorAction> scene_projection_actions(std::size_t actor, std::string_view name,
                                                  const StoredValue& value) {
    std::vector<ActorAction> out;
    if (const auto* v = value.get_if<Value>()) {
        // The else-if chain yields at most one direct action. The vector pointer declared in the
        // location test stays in scope, so the PrePivot branch reuses it.
        if (const auto* hidden = v->get_if<ValueKind::Bool>(); hidden && is(name, "bhidden"))
            out.push_back(ActorAction::SetHidden{actor, *hidden});
        else if (const auto* vector = v->get_if<ValueKind::Vector>(); vector && is(name, "location"))
            out.push_back(ActorAction::SetLocation{actor, *vector});
        else if (const auto* byte = v->get_if<ValueKind::Byte>(); byte && is(name, "drawtype"))
            out.push_back(ActorAction::SetDrawType{actor, *byte});
        else if (vector && is(name, "prepivot"))
            out.push_back(ActorAction::SetPrePivot{actor, *vector});
        else if (const auto* rotator = v->get_if<ValueKind::Rotator>();
                 rotator && is(name, "rotation"))
            out.push_back(ActorAction::SetRotation{actor, *rotator});
    }
    // These two steps run independently of the chain above and append their own actions.
    if (auto action = scene_property_action(actor, name, value)) out.push_back(std::move(*action));
    if (is_unsupported_scene_property(name))
        out.push_back(ActorAction::UnprojectedProperty{std::string{name}, actor});
    return out;
}

EffectiveAssignment effective_assignment(std::size_t actor, std::string_view name,
                                         const std::optional<StoredValue>& own,
                                         const std::optional<StoredValue>& class_default,
                                         const std::optional<StoredValue>& declared,
                                         const StoredValue& new_value) {
    // The earlier value is the actor's own value, else the class default, else the declared
    // default.
    const StoredValue* earlier = own ? &*own : class_default ? &*class_default
                                                             : declared ? &*declared : nullptr;
    // An equal earlier value means no change and no action, as when writing DrawScale 1.0 over a
    // class default of 1.0. Otherwise the write counts as a change, with an action only for a name
    // the scene follows.
    if (earlier && *earlier == new_value) return {};
    return {true, scene_property_action(actor, name, new_value)};
}

}  // namespace quorvel::world
