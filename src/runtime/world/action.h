#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio/clip.h"
#include "package/error.h"
#include "runtime/value.h"
#include "runtime/world/error.h"
#include "runtime/world/object_id.h"

namespace quorvel::world {

// The argument values of a queued event. Events are queued with at most one argument, which
// lives inside the action, so that queuing one (a move's Bump, an UnTouch) allocates nothing;
// longer lists go to the heap. Contiguous either way.
class EventArguments {
public:
    EventArguments() = default;
    EventArguments(std::initializer_list<runtime::Value> values) {  // NOLINT: implicit
        if (values.size() == 1)
            m_one = *values.begin();
        else
            m_more.assign(values.begin(), values.end());
        m_size = values.size();
    }
    EventArguments(std::vector<runtime::Value> values) {  // NOLINT: implicit
        m_size = values.size();
        if (m_size == 1)
            m_one = std::move(values[0]);
        else
            m_more = std::move(values);
    }

    [[nodiscard]] std::span<const runtime::Value> values() const {
        if (m_size == 1) return {&m_one, 1};
        return m_more;
    }
    [[nodiscard]] std::size_t size() const { return m_size; }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    [[nodiscard]] const runtime::Value& operator[](std::size_t i) const { return values()[i]; }
    [[nodiscard]] auto begin() const { return values().begin(); }
    [[nodiscard]] auto end() const { return values().end(); }
    [[nodiscard]] std::vector<runtime::Value> to_vector() const {
        return {begin(), end()};
    }
    friend bool operator==(const EventArguments& a, const EventArguments& b) {
        return std::ranges::equal(a.values(), b.values());
    }

private:
    runtime::Value m_one;
    std::vector<runtime::Value> m_more;
    std::size_t m_size = 0;
};

// One side effect a world operation hands to its host: the world never calls the scene, the
// renderer, the audio player or the menus, it returns these in order instead. Each names the
// actor it concerns by actor index. Sound, travel and menu actions (PlaySound to UpdateUrl)
// go on to the game shell; the others change the scene.
struct ActorAction {
    using Actor = std::size_t;

    struct PlayAnimation {
        std::string sequence;
        Actor actor = 0;
        float rate = 0;  // 0 for a tween
        float tween_time = 0;
        bool root_motion = false;
    };
    struct LoopAnimation {
        std::string sequence;
        Actor actor = 0;
        float rate = 0;
        float tween_time = 0;
        bool root_motion = false;
    };
    // A saved animation put back as it was; it counts as playing unless `finished` is set
    // and the tween time is not above 0.
    struct RestoreAnimation {
        std::string sequence;
        Actor actor = 0;
        float rate = 0;
        float tween_time = 0;
        float phase = 0;
        bool looping = false;
        bool finished = false;
        bool root_motion = false;
    };
    struct SetAnimationFrame {
        Actor actor = 0;
        float frame = 0;
    };
    // When the animation is then no longer playing, the host reports its end to the world.
    struct FinishAnimation {
        Actor actor = 0;
    };
    struct PlaySound {
        Actor actor = 0;
        audio::AudioClip clip;
        runtime::Vector location;
        float volume = 0;
        float radius = 0;
        float pitch = 0;
        std::uint8_t slot = 0;
        bool no_override = false;
    };
    struct ModifySound {
        Actor actor = 0;
        float value = 0;  // finite
        std::uint8_t slot = 0;
        std::uint8_t parameter = 0;
    };
    // No clip: any sound; no slot: every slot.
    struct StopSound {
        std::optional<audio::AudioClip> clip;
        Actor actor = 0;
        std::optional<std::uint8_t> slot;
    };
    struct ClientTravel {
        std::string url;
        Actor actor = 0;
        bool items = false;
        std::uint8_t travel_type = 0;
    };
    struct StartStorybookInterlude {
        std::string page = {};
        Actor actor = 0;
        std::int32_t value = 0;
    };
    struct UnlockBrellball {
        Actor actor = 0;
        std::uint8_t level = 0;  // 1 the broom, 2 the league
    };
    struct FinishBrellballMatch {
        Actor actor = 0;
        std::int32_t score = 0;
        std::int32_t other_score = 0;
    };
    struct UpdateUrl {
        std::string option;
        std::string value;
        Actor actor = 0;
        bool save_as_default = false;
    };
    // The scene actor for a newly spawned world actor; `actor_name` is the class name followed
    // by the actor index in decimal ("Projectile120").
    struct SpawnActor {
        std::string actor_name;
        std::string class_name;
        package::SharedText class_package;
        Actor actor = 0;
        std::uint64_t class_export_index = 0;
        runtime::Vector location;
        runtime::Rotator rotation;
    };
    struct SetLocation {
        Actor actor = 0;
        runtime::Vector location;
    };
    struct SetRotation {
        Actor actor = 0;
        runtime::Rotator rotation;
    };
    struct SetPrePivot {
        Actor actor = 0;
        runtime::Vector pre_pivot;
    };
    struct SetHidden {
        Actor actor = 0;
        bool hidden = false;
    };
    struct SetDrawType {
        Actor actor = 0;
        std::uint8_t draw_type = 0;
    };
    struct SetMesh {
        Actor actor = 0;
        std::optional<ObjectId> mesh;
    };
    struct SetPhysics {
        Actor actor = 0;
        std::uint8_t physics = 0;
    };
    struct SetDrawScale {
        Actor actor = 0;
        float draw_scale = 0;
    };
    struct SetStyle {
        Actor actor = 0;
        std::uint8_t style = 0;
    };
    struct SetScaleGlow {
        Actor actor = 0;
        float scale_glow = 0;
    };
    struct SetSkin {
        Actor actor = 0;
        std::optional<ObjectId> skin;
    };
    struct SetSkelAnim {
        Actor actor = 0;
        std::optional<ObjectId> skel_anim;
    };
    struct SetAmbientGlow {
        Actor actor = 0;
        std::uint8_t ambient_glow = 0;
    };
    struct SetLightBrightness {
        Actor actor = 0;
        std::uint8_t light_brightness = 0;
    };
    struct SetOpacity {
        Actor actor = 0;
        float opacity = 0;
    };
    struct SetWarpDestination {
        Actor actor = 0;
        std::optional<ObjectId> destination;
    };
    // A script wrote a display property the scene does not show.
    struct UnprojectedProperty {
        std::string property;
        Actor actor = 0;
    };
    struct DestroyActor {
        Actor actor = 0;
    };
    struct Log {
        std::string text;
        std::optional<std::string> tag;
        Actor actor = 0;
    };
    // A soft script failure, kept for diagnostics.
    struct ScriptDiagnostic {
        std::string message;
        Actor actor = 0;
    };
    // An event the host raises on the actor when it reaches this action.
    struct QueueEvent {
        EventArguments arguments;
        std::string event;
        Actor actor = 0;
    };

    using Kind = std::variant<
        PlayAnimation, LoopAnimation, RestoreAnimation, SetAnimationFrame, FinishAnimation,
        PlaySound, ModifySound, StopSound, ClientTravel, StartStorybookInterlude,
        UnlockBrellball, FinishBrellballMatch, UpdateUrl, SpawnActor, SetLocation, SetRotation,
        SetPrePivot, SetHidden, SetDrawType, SetMesh, SetPhysics, SetDrawScale, SetStyle,
        SetScaleGlow, SetSkin, SetSkelAnim, SetAmbientGlow, SetLightBrightness, SetOpacity,
        SetWarpDestination, UnprojectedProperty, DestroyActor, Log, ScriptDiagnostic,
        QueueEvent>;

    template <typename V>
        requires std::is_constructible_v<Kind, V&&>
    ActorAction(V variant) : kind{std::move(variant)} {}  // NOLINT: implicit

    template <typename V>
    [[nodiscard]] const V* get_if() const {
        return std::get_if<V>(&kind);
    }
    // The actor the action concerns.
    [[nodiscard]] Actor actor() const {
        return std::visit([](const auto& a) { return a.actor; }, kind);
    }

    Kind kind;
};

using ActorActions = std::vector<ActorAction>;

// What a world operation that can run script code returns: the actions it produced, in order,
// and its result. On failure `actions` still holds what was produced before the failure: the
// world has already changed accordingly, so the host applies them before it handles the error,
// and world and scene stay in step.
template <typename T = void>
struct Batch {
    ActorActions actions;
    std::expected<T, DispatchError> result;

    [[nodiscard]] bool ok() const { return result.has_value(); }
};

// The batch of `actions` ending in `result`, for operations written against an action list:
//     ActorActions actions;
//     auto done = dispatch_event(actor, "Touch", actions);
//     return batch(std::move(actions), std::move(done));
template <typename T>
[[nodiscard]] Batch<T> batch(ActorActions actions, std::expected<T, DispatchError> result) {
    return Batch<T>{std::move(actions), std::move(result)};
}

}  // namespace quorvel::world
