/*
 * Runs actors' state code each tick and manages the latent actions that pause it.
 * execute_ready_state resumes a stored frame snapshot once its latent action is over, acts on the
 * outcome and stores the new snapshot. The outcome may be a return, stop, suspension on a latent
 * action, label jump or state change. tick_latent_action advances movement and interpolation
 * waits, and begin_latent_action records a latent action a script starts. ActiveRun marks the
 * actor as running for the length of one resume.
 */
#include "runtime/world/script_runtime.h"

#include <algorithm>

#include <fmt/format.h>

#include "runtime/world/detail/physics_modes.h"

namespace quorvel::world {

namespace {

using runtime::Value;

// State code that jumps to a label without ever waiting runs at most this often per tick; the
// code then goes on from the label in the next tick.
constexpr std::size_t max_label_jumps = 64;

using detail::physics_swimming;
using detail::physics_flying;

// An actor without an entry counts as 0 changes.
std::uint64_t change_count(const ActorMap<std::uint64_t>& changes, ActorIndex actor) {
    const auto it = changes.find(actor);
    return it == changes.end() ? 0 : it->second;
}

// Puts the running actor back as it was when the state code stops, on every path.
class ActiveRun {
public:
    // Pushes the actor onto active_actors and makes it active_actor. The destructor pops it and
    // restores the previous actor, so nested runs unwind in order.
    ActiveRun(ScriptRuntime& world, ActorIndex actor)
        : m_world{&world}, m_previous{world.active_actor} {
        world.active_actor = actor;
        world.active_actors.push_back(actor);
    }
    ActiveRun(const ActiveRun&) = delete;
    ActiveRun& operator=(const ActiveRun&) = delete;
    ~ActiveRun() {
        m_world->active_actors.pop_back();
        m_world->active_actor = m_previous;
    }

private:
    ScriptRuntime* m_world;
    std::optional<ActorIndex> m_previous;
};

}  // namespace

// For the running actor the action goes into pending_latent, because its frame is out of
// state_frames while it runs; execute_ready_state copies it into the frame after a suspend.
void ScriptRuntime::begin_latent_action(ActorIndex actor, LatentAction action) {
    if (active_actor == actor) {
        pending_latent = std::move(action);
        return;
    }
    if (const auto frame = state_frames.find(actor); frame != state_frames.end())
        frame->second.latent = std::move(action);
}

// Only MoveTo and MoveToward stop the mover, by zeroing its Acceleration; other actions do
// nothing. The caller's map is used when the mover is the actor itself; otherwise the mover's map
// is extracted and put back.
std::expected<void, std::string> ScriptRuntime::finish_latent_movement(
    ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
    const LatentAction& latent) {
    if (!latent.is<LatentAction::MoveTo>() && !latent.is<LatentAction::MoveToward>()) return {};
    const ActorIndex moved = *latent.actor();
    const Value still = Value::vector(0, 0, 0);
    if (moved == actor) return set_actor_value(class_object, properties, "Acceleration", still);

    const auto class_id = actor_classes.find(moved);
    if (class_id == actor_classes.end())
        return std::unexpected(fmt::format("latent movement actor {} has no class", moved));
    const auto moved_class = resolve_object(class_id->second);
    if (!moved_class) return std::unexpected(moved_class.error().to_string());
    auto entry = actor_properties.extract(moved);
    if (entry.empty())
        return std::unexpected(fmt::format("latent movement actor {} instance is active", moved));
    auto written = set_actor_value(*moved_class, entry.mapped(), "Acceleration", still);
    actor_properties.insert(std::move(entry));
    return written;
}

std::expected<bool, DispatchError> ScriptRuntime::tick_latent_action(ActorIndex actor,
                                                                     float delta,
                                                                     ActorActions& actions) {
    // Returns false only when the mover has no class. An actor without a frame, or whose latent
    // tag sorts before FinishInterpolation's, has nothing to advance.
    const auto frame = state_frames.find(actor);
    if (frame == state_frames.end()) return true;
    const LatentAction latent = frame->second.latent;
    const std::uint8_t tag = latent.tag();
    if (tag < LatentAction{LatentAction::FinishInterpolation{}}.tag()) return true;
    const ActorIndex mover = *latent.actor();
    const auto class_id = actor_classes.find(mover);
    if (class_id == actor_classes.end()) return false;
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(class_id->second));
    auto entry = actor_properties.extract(mover);
    if (entry.empty()) return fail(dispatch::ActiveActorContext{mover});
    PropertyMap& properties = entry.mapped();

    std::expected<bool, std::string> step = true;
    // FinishInterpolation is done once bInterpolating is false. Movement uses the host hook when
    // one is set, else the built-in stepper.
    if (latent.is<LatentAction::FinishInterpolation>()) {
        auto interpolating = actor_bool(class_object, properties, "bInterpolating");
        step = interpolating ? std::expected<bool, std::string>{!*interpolating}
                             : std::unexpected(std::move(interpolating.error()));
    } else if (tick_hooks.latent_movement) {
        step = tick_hooks.latent_movement(*this, mover, class_object, properties, latent, delta);
    } else {
        step = tick_latent_movement(class_object, properties, latent, delta);
    }
    std::expected<void, std::string> ended;
    // A true step means the wait is over.
    if (step && *step) {
        ended = [&]() -> std::expected<void, std::string> {
            const std::uint8_t physics = QUORVEL_TRY(actor_byte(class_object, properties,
                                                                "Physics"));
            // A swimmer or flyer that cannot strafe keeps its acceleration.
            if ((physics == physics_swimming || physics == physics_flying) &&
                !QUORVEL_TRY(actor_bool(class_object, properties, "bCanStrafe")))
                return {};
            return finish_latent_movement(mover, class_object, properties, latent);
        }();
    }
    // The mover's map goes back before any error is reported.
    actor_properties.insert(std::move(entry));
    if (!ended) return fail(dispatch::UnresolvedObject{std::move(ended.error())});

    // The frame may have gone while the hook ran; only a frame still present is updated.
    const auto now = state_frames.find(actor);
    // A failed step halts the frame and emits a diagnostic. A finished step clears the latent
    // action so state code resumes, and an unfinished one stays.
    if (!step) {
        if (now != state_frames.end()) now->second.latent = LatentAction::Halted{};
        actions.push_back(ActorAction::ScriptDiagnostic{
            fmt::format("latent movement: {}", step.error()), actor});
    } else if (*step && now != state_frames.end()) {
        now->second.latent = LatentAction::None{};
    }
    return true;
}

// Sleep counts down by delta, clamped at 0, and ends at 0: Sleep 0.5 with delta 0.2 leaves 0.3,
// and with delta 0.6 it ends. Any other non-None latent action keeps the code waiting.
std::expected<void, DispatchError> ScriptRuntime::execute_ready_state(ActorIndex actor,
                                                                      float delta,
                                                                      ActorActions& actions) {
    const auto waiting = state_frames.find(actor);
    if (waiting == state_frames.end()) return {};
    LatentAction& latent = waiting->second.latent;
    if (const auto* sleep = latent.get_if<LatentAction::Sleep>()) {
        const float left = std::max(sleep->remaining - delta, 0.0f);
        latent = left == 0 ? LatentAction{} : LatentAction{LatentAction::Sleep{left}};
    }
    if (!latent.is<LatentAction::None>()) return {};

    const auto class_id = actor_classes.find(actor);
    if (class_id == actor_classes.end()) return {};
    const ResolvedObject class_object = QUORVEL_TRY(resolve_object(class_id->second));
    // The actor's map stays out for the whole loop and is reinserted after it.
    auto entry = actor_properties.extract(actor);
    if (entry.empty()) return fail(dispatch::ActiveActorContext{actor});
    PropertyMap& properties = entry.mapped();

    std::optional<DispatchError> failure;
    // Each pass resumes the frame once, and only a label jump loops again. The max_label_jumps-th
    // jump in one tick leaves the frame at its label but reports a CallDepth diagnostic.
    for (std::size_t jumps = 0;;) {
        // Taken out while it runs, so a latent action begun for this actor goes to pending_latent.
        auto held = state_frames.extract(actor);
        if (held.empty()) break;
        StateFrame& state = held.mapped();
        // A Sleep already at zero or less counts as finished.
        if (const auto* sleep = state.latent.get_if<LatentAction::Sleep>();
            sleep && sleep->remaining <= 0)
            state.latent = LatentAction{};
        if (!state.latent.is<LatentAction::None>()) {
            state_frames.insert(std::move(held));
            break;
        }

        // Rebuild the frame; a failure drops the code until the next state change.
        const auto owner = resolve_object(state.code_owner);
        if (!owner) {
            failure = owner.error();
            break;
        }
        const auto decoded = script(*owner);
        if (!decoded) {
            failure = decoded.error();
            break;
        }
        // The snapshot moves into the frame. Struct members, class defaults and zero values are
        // bound in turn, and the first failure stops.
        auto frame = runtime::Frame::from_snapshot((*decoded)->bytecode, std::move(state.snapshot));
        auto bound = bind_struct_members(*owner, (*decoded)->bytecode, frame);
        if (bound) bound = bind_frame_defaults(class_object, *owner, (*decoded)->bytecode, frame);
        if (bound) bound = bind_frame_zero_values(*owner, (*decoded)->bytecode, frame);
        if (!bound) {
            failure = std::move(bound.error());
            break;
        }

        // Recorded to tell, after the run, whether the script changed state.
        const std::uint64_t changes = change_count(state_changes, actor);
        // Cleared so only a latent action begun during this run is picked up.
        pending_latent.reset();
        std::optional<std::expected<runtime::FrameRun, runtime::Error>> resumed;
        {
            ActiveRun active{*this, actor};
            const ScriptContext context{actor, class_object, *owner, properties, actions, 0};
            WorldFrameHost host{*this, context, WorldFrameHost::Mode::StateCode};
            // If run_script_work reports failure, any partial result is dropped and the run counts
            // as not started.
            if (!run_script_work([&] { resumed = frame.resume_hosted(host); })) resumed.reset();
        }
        if (!resumed) {
            failure = DispatchError{
                dispatch::UnresolvedObject{"the script thread could not be started"}};
            break;
        }
        auto& run = *resumed;
        // The frame's position is saved back even when the run failed.
        state.snapshot = std::move(frame).into_snapshot();

        // A state change ends the run; the new state's frame stays for the next tick.
        if (change_count(state_changes, actor) != changes) {
            pending_latent.reset();
            if (!run) failure = DispatchError{std::move(run.error())};
            break;
        }
        if (!run) {
            failure = DispatchError{std::move(run.error())};
            break;
        }
        // Returning or stopping leaves the frame in place but Halted.
        if (std::holds_alternative<runtime::FrameRun::Returned>(run->outcome) ||
            std::holds_alternative<runtime::FrameRun::Stopped>(run->outcome)) {
            state.latent = LatentAction::Halted{};
            state_frames.insert(std::move(held));
            break;
        }
        // Stores the latent action the script began, or None if it began none, in which case the
        // next tick resumes it at once.
        if (std::holds_alternative<runtime::FrameRun::Suspended>(run->outcome)) {
            state.latent = pending_latent.value_or(LatentAction{});
            pending_latent.reset();
            state_frames.insert(std::move(held));
            break;
        }

        // A jump to a label of the state (or of a parent's state of that name).
        const auto& label_value = std::get<runtime::FrameRun::GotoLabel>(run->outcome).label;
        auto label = runtime_name(*owner->package, label_value);
        if (!label) {
            failure = DispatchError{dispatch::UnresolvedObject{std::move(label.error())}};
            break;
        }
        std::string state_name;
        if (const auto it = actor_states.find(actor); it != actor_states.end() && it->second)
            state_name = *it->second;
        // The label is looked up in the actor's current state name, empty when it has none; a
        // missing label halts the code.
        const auto found = find_state_label(class_object, state_name, *label);
        if (!found) {
            failure = found.error();
            break;
        }
        if (!*found) {
            state.latent = LatentAction::Halted{};
            state_frames.insert(std::move(held));
            break;
        }
        // The frame is replaced by one at the label's offset in the state that holds it, with no
        // latent action, and the loop resumes it straight away.
        state_frames.insert_or_assign(
            actor, StateFrame{object_id((*found)->state),
                              runtime::FrameSnapshot::at((*found)->offset), LatentAction{}});
        if (++jumps == max_label_jumps) {
            failure = DispatchError{dispatch::CallDepth{}};
            break;
        }
    }

    actor_properties.insert(std::move(entry));
    if (failure)
        actions.push_back(
            ActorAction::ScriptDiagnostic{fmt::format("State: {}", failure->to_string()), actor});
    return {};
}

}  // namespace quorvel::world
