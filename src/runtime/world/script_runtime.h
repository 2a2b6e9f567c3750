#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/try.h"
#include "package/object.h"
#include "package/resolver.h"
#include "physics/bsp.h"
#include "runtime/frame/frame.h"
#include "runtime/frame/operations.h"
#include "runtime/value.h"
#include "runtime/world/action.h"
#include "runtime/world/animation/animation.h"
#include "runtime/world/console_host.h"
#include "runtime/world/decal.h"
#include "runtime/world/error.h"
#include "runtime/world/execution/call.h"
#include "runtime/world/execution/frame_host.h"
#include "runtime/world/lookup.h"
#include "runtime/world/movement/collision.h"
#include "runtime/world/object_id.h"
#include "runtime/world/physics/zone_physics.h"
#include "runtime/world/particles.h"
#include "runtime/world/player_bridge.h"
#include "runtime/world/player_input.h"
#include "runtime/world/state_frame.h"
#include "runtime/world/stored_value.h"
#include "runtime/world/tick_hooks.h"
#include "script/metadata.h"

namespace quorvel::world {

using package::ResolvedObject;

// An actor of the world, named by its position in the world's actor list: a map actor's
// scene actor index, or an index above every registered one for a spawned actor. Not its
// script object handle.
using ActorIndex = std::size_t;

// Every class, property, structure and function chain read from package data is walked at
// most this far: a longer chain is as broken as a cyclic one.
inline constexpr std::size_t max_chain_depth = 64;

// The handle by which a script value stands for the object that owns the property or runs
// the frame.
inline constexpr std::int32_t self_object_handle = -1;

// Fixed arrays longer than this are refused: the dimension comes from package data, and every
// element of an array is made when its zero value or its stored value is built.
inline constexpr std::int32_t max_fixed_array_dimension = 65536;

// One untagged value read from package data makes at most this many values, however its
// structures nest; members that take no bytes could otherwise multiply without end.
inline constexpr std::size_t max_inline_values = std::size_t{1} << 20;

// The object table holds at most this many identities (handles 1 to 0x7fffffff).
inline constexpr std::size_t max_object_handles = 0x7fffffff;

// The mover trace log keeps this many of the latest lines.
inline constexpr std::size_t max_mover_trace_lines = 8192;

// The identity of a loaded export: its package's name and its index.
[[nodiscard]] inline ObjectId object_id(const ResolvedObject& object) {
    return ObjectId{object.package->name(), object.export_index};
}

// A non-actor script object made on first use, with its class and its property values.
struct ObjectInstance {
    ObjectId class_id;
    PropertyMap properties;
};

// One property of a class chain, as listings by flag give it.
struct ClassProperty {
    std::string name;  // as the package spells it
    ObjectId owner;    // the class that declares it
    ObjectId property;
    script::PropertyMetadata metadata;
};

// One path link of the level between two navigation points.
struct NavigationReachSpec {
    std::size_t index = 0;  // position in the level's list, skipped links counted
    ObjectId start;
    ObjectId end;
    std::int32_t distance = 0;
    std::int32_t collision_radius = 0;
    std::int32_t collision_height = 0;
    std::int32_t reach_flags = 0;
    std::uint8_t pruned = 0;
};

// A navigation point as the path search lists it: the actor, its identity and its Location.
struct NavigationPointEntry {
    std::size_t actor = 0;
    ObjectId id;
    runtime::Vector location;
};

// A script timer of an actor: seconds left, the period, and whether it repeats.
struct ActorTimer {
    float remaining = 0;
    float rate = 0;
    bool loop = false;
};

// The pending alt-fire latch and the skip-held latch of player input, kept between ticks.
struct InputLatches {
    bool alt_fire = false;
    bool skip_held = false;
};

// The box the scene gives an actor's mesh, in world units.
struct VisualBounds {
    runtime::Vector min;
    runtime::Vector max;
};

// One actor hit of a trace through the actors: the actor, the hit time as a fraction of the
// segment and the hit normal.
struct ActorTraceHit {
    std::size_t actor = 0;
    float time = 0;
    runtime::Vector normal;
};

// Hash of a pair, for keys such as (actor, actor), (actor, state) and (class, class).
struct PairHash {
    template <typename A, typename B>
    [[nodiscard]] std::size_t operator()(const std::pair<A, B>& pair) const {
        return hash_combine(one(pair.first), one(pair.second));
    }

private:
    template <typename T>
    static std::size_t one(const T& value) {
        if constexpr (std::is_same_v<T, ObjectId>)
            return ObjectIdHash{}(value);
        else
            return std::hash<T>{}(value);
    }
};

// A label of state code: the state that holds it (perhaps a parent class's state of the same
// name) and its offset in that state's code.
struct StateLabel {
    ResolvedObject state;
    std::uint32_t offset = 0;
};

// Events scripts disabled, by actor and lower-cased state name (empty without a state).
using DisabledEvents = std::unordered_map<std::pair<std::size_t, std::string>,
                                          std::unordered_set<std::string>, PairHash>;

// Whether the event is disabled for the actor in that state (names in any case).
[[nodiscard]] bool event_disabled(const DisabledEvents& events, std::size_t actor,
                                  std::optional<std::string_view> state, std::string_view event);
// Disables or enables the event for the actor in that state.
void set_event_disabled(DisabledEvents& events, std::size_t actor,
                        std::optional<std::string_view> state, std::string_view event,
                        bool disabled);
// Forgets what was disabled in the state an actor enters, unless it stays in its state.
void clear_state_events_on_entry(DisabledEvents& events, std::size_t actor,
                                 std::optional<std::string_view> old_state,
                                 std::optional<std::string_view> new_state);

// The latent action of a map actor's saved state code, by the latent number stored with it;
// the waiting forms wait on `actor` itself. Unknown numbers halt the code.
[[nodiscard]] LatentAction decode_latent_action(std::uint32_t latent, std::size_t actor);

// The 64 engine events a state's ignore mask can drop, by bit number.
[[nodiscard]] std::optional<std::size_t> probe_event_bit(std::string_view event);
[[nodiscard]] std::string_view probe_event_name(std::size_t bit);

template <typename V>
using ObjectMap = std::unordered_map<ObjectId, V, ObjectIdHash>;
template <typename V>
using ActorMap = std::unordered_map<ActorIndex, V>;
using ActorSet = std::unordered_set<ActorIndex>;

// The script world: one record that owns its package store, every registered actor with its
// properties and script state, the caches of decoded scripts and lookups, the level's
// collision model and path links, and the console host. Object model, actors, tick,
// movement, natives and saves are all operations on it, spread over the files of this
// library by role. Used from the main thread only. Its fields are public because those
// operations share them; nothing outside the world library should write them.
class ScriptRuntime {
public:
    // A world over `store`: every map, set and list empty, every option absent. Cannot fail.
    [[nodiscard]] static ScriptRuntime with_packages(package::PackageStore store);

    ScriptRuntime(ScriptRuntime&&) = default;
    ScriptRuntime& operator=(ScriptRuntime&&) = default;

    // ---- Set-up by the host, before any actor is registered ----

    // Installs the console host, replacing any earlier one.
    void set_console_command_host(std::unique_ptr<ConsoleCommandHost> host);
    // Scripts read this as the global "bInHubFlow".
    void set_in_hub_flow(bool in_hub_flow);
    // Loads the map package, decodes its Level export and takes its path links and the
    // level's collision model. On failure the world keeps the links and model it had.
    // Errors: Resolve (the map or a link's package), UnresolvedObject (no Level export, or the
    // level does not decode).
    [[nodiscard]] std::expected<void, DispatchError> set_collision(
        const std::filesystem::path& map_path, std::shared_ptr<const physics::BspCollision> collision);
    // Marks the start (true) or the end (false) of game start-up on the LevelInfo actor.
    // Errors: MissingLevelInfo, UnregisteredActor, Resolve, ActiveActorContext,
    // UnresolvedObject (a write the class chain does not declare).
    [[nodiscard]] std::expected<void, DispatchError> set_level_startup(bool startup);

    // ---- Object handles ----

    // The handle of `id`, made on first use. Errors: ObjectLimit.
    [[nodiscard]] std::expected<std::int32_t, DispatchError> object_handle(ObjectId id);
    // The identity of a handle. Errors: InvalidObjectHandle (0, negative, past the table).
    [[nodiscard]] std::expected<ObjectId, DispatchError> object_for_handle(
        std::int32_t handle) const;
    // The registered actor a handle names. Errors: InvalidObjectHandle, InvalidActorHandle.
    [[nodiscard]] std::expected<ActorIndex, DispatchError> actor_for_handle(
        std::int32_t handle) const;

    // The loaded package and export an identity names. Errors: Resolve (no such package).
    [[nodiscard]] std::expected<ResolvedObject, DispatchError> resolve_object(const ObjectId& id);

    // ---- Decoded scripts ----

    // The decoded class, state, structure or function export, decoded once per world;
    // a failure is not kept. Errors: Script.
    [[nodiscard]] std::expected<std::shared_ptr<const script::ScriptExport>, DispatchError>
    script(const ResolvedObject& export_object);
    // The parent class; none for a root class. Errors: Script, InvalidClass, Resolve.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, DispatchError> base_class(
        const ResolvedObject& class_object);

    // ---- Properties ----

    // The property called `name` (any letter case) that the class chain declares first,
    // nearest class first; misses are cached too. Errors: Script, Resolve, CallDepth.
    [[nodiscard]] std::expected<std::optional<ObjectId>, DispatchError> find_property(
        const ResolvedObject& class_object, std::string_view name, std::size_t depth = 0);
    // The instance's value of a declared property, else the property's zero value; none for
    // a name the chain does not declare.
    [[nodiscard]] std::expected<std::optional<StoredValue>, DispatchError> instance_property(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    // The zero value of a property in stored form.
    [[nodiscard]] std::expected<std::optional<StoredValue>, DispatchError> default_field_value(
        const ObjectId& property);
    // The zero value of a property's type (an array for a fixed array); none for types
    // without one. Errors: Script, Resolve, InvalidArrayDimension.
    [[nodiscard]] std::expected<std::optional<runtime::Value>, DispatchError> zero_field_value(
        const ResolvedObject& property);
    // Stored form to script form; may make handles. Errors: UnresolvedObject, ObjectLimit.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> frame_value(
        const StoredValue& value);
    // Script form to stored form; name indexes are read in `context`'s package.
    // Errors: MissingName, InvalidObjectHandle.
    [[nodiscard]] std::expected<StoredValue, DispatchError> stored_value(
        const ResolvedObject& context, const runtime::Value& value) const;
    // The export a raw object reference of `context`'s package names, across packages.
    [[nodiscard]] std::expected<std::optional<ObjectId>, DispatchError> resolve_reference(
        const ResolvedObject& context, std::int32_t reference);
    // The value names of a byte property's enumeration; none without one.
    [[nodiscard]] std::expected<std::optional<std::vector<std::string>>, DispatchError>
    enum_names(const ResolvedObject& property);
    // The properties of the class chain whose flags share a bit with `mask`, most derived
    // class first; a name declared nearer the start (any case) hides the farther ones.
    [[nodiscard]] std::expected<std::vector<ClassProperty>, DispatchError>
    class_properties_with_flags(const ResolvedObject& class_object, std::uint32_t mask);

    // ---- Class defaults and property streams ----

    // A copy of the class's complete defaults: the parent's, then its own stream, then its
    // config values; built once and cached. Errors: CallDepth and those of apply_properties.
    [[nodiscard]] std::expected<PropertyMap, DispatchError> load_class_defaults(
        const ResolvedObject& class_object, std::size_t depth = 0);
    // A non-actor object export's class and its properties (class defaults, then its own
    // stream); read afresh every time.
    [[nodiscard]] std::expected<std::pair<ResolvedObject, PropertyMap>, DispatchError>
    load_object_instance(const ResolvedObject& object);
    // Applies a tagged property stream to `properties`: names are looked up in `class_object`'s
    // chain, references and names read in `context`'s package. On failure the tags before the
    // failing one stay applied.
    [[nodiscard]] std::expected<void, DispatchError> apply_properties(
        const ResolvedObject& class_object, const ResolvedObject& context,
        package::ObjectReader& reader, PropertyMap& properties);
    // An untagged structure value. Errors: CallDepth at depth 64, Script, Resolve, Package,
    // InvalidArrayDimension and those of read_inline_property.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> read_struct_value(
        const ResolvedObject& context, const ResolvedObject& structure,
        package::ObjectReader& reader, std::size_t depth);
    // One untagged value of `property`'s type. Errors: UnsupportedStructField,
    // MissingStructType, Resolve, Package, ObjectLimit.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> read_inline_property(
        const ResolvedObject& context, const ResolvedObject& property,
        std::optional<package::ObjectReference> struct_type, package::ObjectReader& reader,
        std::size_t depth);
    // ---- Config properties ----

    // Where the class's config values live: the configuration the chain names ("System"
    // when none does) and the section "<package stem>.<class>".
    [[nodiscard]] std::expected<std::pair<std::string, std::string>, DispatchError>
    config_target(const ResolvedObject& class_object);
    // Overlays the class's config properties from the ini files onto its defaults.
    [[nodiscard]] std::expected<void, DispatchError> apply_config_defaults(
        const ResolvedObject& class_object, PropertyMap& properties);
    // Writes the object's config values to the ini files (only for classes flagged 0x4),
    // then refreshes the cached class defaults. Nothing is written when a value cannot be.
    [[nodiscard]] std::expected<void, DispatchError> save_config(
        const ResolvedObject& class_object, const PropertyMap& properties);
    // Lays the ini values now on disk over every cached class's defaults. Script-made changes
    // to defaults of other properties stay.
    [[nodiscard]] std::expected<void, DispatchError> refresh_config_defaults();
    // One ini value as a property's stored value; none for property classes and structures
    // that have no text form.
    [[nodiscard]] std::expected<std::optional<StoredValue>, DispatchError> config_value_from_text(
        const ResolvedObject& property, std::string_view name, std::string_view text);
    // One stored value as ini text.
    [[nodiscard]] std::expected<std::string, DispatchError> config_field_value(
        const ResolvedObject& property, std::string_view name, const StoredValue& value);

    // ---- Function and state lookup ----
    // Every walk visits at most 64 classes counting from the start depth (CallDepth beyond);
    // function and state answers, misses included, are cached by name, state and class.

    // The first function called `name` in the class chain.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, DispatchError> find_function(
        const ResolvedObject& class_object, std::string_view name, std::size_t depth = 0);
    // The function an actor runs for `name`: one declared in its current state anywhere in
    // the chain wins over plain functions.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, DispatchError> find_actor_function(
        ActorIndex actor, const ResolvedObject& class_object, std::string_view name,
        std::size_t depth = 0);
    // The state called `name` in the chain; "auto" (any case) first means the auto state.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, DispatchError> find_state(
        const ResolvedObject& class_object, std::string_view name);
    // The state of that name, or without a name the nearest state flagged as auto. Uncached.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, DispatchError> find_matching_state(
        const ResolvedObject& class_object, std::optional<std::string_view> name);
    // Where `label` starts in the state's code, looked up in the state of that name nearest to
    // the class that has it. Errors: InvalidClass, MissingName, InvalidStateLabelTable,
    // InvalidStateLabel, CallDepth.
    [[nodiscard]] std::expected<std::optional<StateLabel>, DispatchError> find_state_label(
        const ResolvedObject& class_object, std::string_view state, std::string_view label);
    // Whether the actor's current state ignores a probe event; other events are never ignored.
    [[nodiscard]] std::expected<bool, DispatchError> state_ignores_event(
        ActorIndex actor, const ResolvedObject& class_object, std::string_view event);
    // Brings the actor's entry of `tick_functions` in line with its current Tick function.
    [[nodiscard]] std::expected<void, DispatchError> refresh_tick_actor(
        ActorIndex actor, const ResolvedObject& class_object);

    // ---- Script states ----

    // Puts the actor in `state` (none: no state) with its code at `label` ("Begin" when empty
    // or "None"), or waiting for the next state change when no class has the label. Counts
    // the change, drops a pending latent request and gives Tick another chance. Fails before
    // changing anything when the label table is damaged; a failure to refresh Tick comes after
    // the change.
    [[nodiscard]] std::expected<void, DispatchError> set_actor_state(
        ActorIndex actor, const ResolvedObject& class_object,
        const std::optional<ResolvedObject>& state, std::string_view label);

    // Runs `work` on the interpreter's large-stack thread, or in place when this thread is
    // already on it; every entry of the world into script code goes through here. False when
    // the system refuses the thread (`work` has not run).
    [[nodiscard]] static bool run_script_work(const std::function<void()>& work);

    // ---- Frame binding ----
    // Fill a frame's maps before it runs; what depends only on the code is built once per
    // function and shared. The first failure stops the binding: the frame is then not run.

    // The member selectors of the structure members the code names.
    [[nodiscard]] std::expected<void, DispatchError> bind_struct_members(
        const ResolvedObject& function, const script::Bytecode& bytecode, runtime::Frame& frame);
    // The class defaults the code reads through default variables, as `class_object` has them.
    [[nodiscard]] std::expected<void, DispatchError> bind_frame_defaults(
        const ResolvedObject& class_object, const ResolvedObject& function,
        const script::Bytecode& bytecode, runtime::Frame& frame);
    // The arguments into the parameters the code names, then the zero values; returns the
    // parameter list, which out-parameters are copied back through.
    [[nodiscard]] std::expected<std::shared_ptr<const ParameterList>, DispatchError>
    bind_frame_arguments(const ResolvedObject& function, const script::ScriptExport& script,
                         std::span<const runtime::Value> arguments, runtime::Frame& frame);
    // The zero values of locals without a value yet, and of new dynamic-array elements.
    [[nodiscard]] std::expected<void, DispatchError> bind_frame_zero_values(
        const ResolvedObject& function, const script::Bytecode& bytecode, runtime::Frame& frame);

    // ---- Function execution and call dispatch ----

    // Runs `function` for `actor` on `properties` (the map of the object the code runs on,
    // held by the caller) and appends its actions. `class_object` is the class whose defaults
    // the code reads; `depth` is 0 from outside script code and the caller's depth plus one
    // within. With `outputs`, it receives the arguments with the out-parameters' final values,
    // also when the frame fails. A singular function already running for the actor returns
    // None at once. Errors: CallDepth at depth 64, Script, UnimplementedNamedNative, Vm and
    // those of binding and of the natives.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> execute_function_with_outputs(
        ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
        std::span<const runtime::Value> arguments, PropertyMap& properties,
        ActorActions& actions, std::size_t depth, std::vector<runtime::Value>* outputs);
    // Runs a function or event on a registered actor at rest: its map is lent to the call and
    // put back on every path; the return value is dropped. Errors: ActiveActorContext when
    // the actor's map is already lent out, and those of execute_function_with_outputs.
    [[nodiscard]] Batch<> execute_actor_function(ActorIndex actor,
                                                 const ResolvedObject& class_object,
                                                 const ResolvedObject& function,
                                                 std::vector<runtime::Value> arguments);
    [[nodiscard]] Batch<> execute_actor_function_inner(ActorIndex actor,
                                                       const ResolvedObject& class_object,
                                                       const ResolvedObject& function,
                                                       std::vector<runtime::Value> arguments,
                                                       std::vector<runtime::Value>* outputs);

    // One call of running code: a native by number, or a virtual, global or final script
    // function, with self handles made concrete when the code runs on the actor itself and
    // arguments made portable across packages. A function nobody defines gives None.
    [[nodiscard]] std::expected<CallOutput, DispatchError> dispatch_call(
        const ScriptContext& context, const std::shared_ptr<const package::Package>& package,
        const runtime::FunctionCall& call, std::span<const runtime::Value> arguments);
    // A native by number: the engine-side natives that need the level and the actor registry,
    // else the native table. Failures are Vm errors naming the native.
    [[nodiscard]] std::expected<CallOutput, DispatchError> dispatch_native_call(
        const ScriptContext& context, const std::shared_ptr<const package::Package>& package,
        std::uint16_t native, std::span<const runtime::Value> arguments);
    // A native of the table. Errors: the native's text, or "native 0x... is not implemented".
    [[nodiscard]] std::expected<runtime::Value, std::string> native(
        const NativeContext& context, std::span<const runtime::Value> arguments);
    // A call of running code on the object `context_handle` names: the running object itself
    // (self handle, or the actor itself), another registered actor (whose map is lent to the
    // call), an object instance, a class (through its defaults) or a host pseudo object.
    // Errors: InvalidObjectHandle, InvalidActorHandle, ActiveActorContext, UnregisteredActor,
    // Resolve, UnresolvedObject and those of the call.
    [[nodiscard]] std::expected<CallOutput, DispatchError> dispatch_context_call(
        const ScriptContext& context, std::uint32_t context_handle,
        const runtime::FunctionCall& call, std::span<const runtime::Value> arguments);

    // The frame handlers: one request of a running function body, or of running state code.
    [[nodiscard]] runtime::FrameReply execute_function_body(const ScriptContext& context,
                                                            runtime::FrameRequest request);
    [[nodiscard]] runtime::FrameReply execute_ready_state(const ScriptContext& context,
                                                          runtime::FrameRequest request);

    // ---- Context calls and iterators ----

    // A call on a class through its defaults: the class's cached defaults serve as the
    // call's property map and keep what the call changed, on success and failure alike.
    // `context.class_object` is the context class. Errors: "invalid function name",
    // UnresolvedObject (arguments), and those of the lookup and the call.
    [[nodiscard]] std::expected<CallOutput, DispatchError> dispatch_class_context_call(
        const ScriptContext& context, const std::shared_ptr<const package::Package>& package,
        const runtime::FunctionCall& call, std::span<const runtime::Value> arguments);
    // The complete result list of a ForEach over AllActors, TraceActors, RadiusActors,
    // VisibleActors or VisibleCollidingActors, computed before the loop body first runs.
    // `context` names the iterating actor (the self handle: the calling actor).
    [[nodiscard]] std::expected<std::vector<runtime::IteratorValue>, DispatchError>
    dispatch_iterator_call(ActorIndex actor, std::uint32_t context,
                           const std::shared_ptr<const package::Package>& package,
                           const runtime::FunctionCall& call,
                           std::span<const runtime::Value> arguments,
                           const PropertyMap& properties);

    // ---- Casts and object text ----

    // The class a class value names: the object-table entry of the handle, else the handle
    // read as a reference of `package`'s code. None for the none object and for the world's
    // own identities (native-class tokens, spawned actors, host objects). Errors:
    // UnresolvedObject ("Spawn object {class} `{name}` is not a class"), InvalidObjectHandle,
    // Resolve.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, DispatchError> resolve_class_value(
        const std::shared_ptr<const package::Package>& package, std::int32_t handle);

    // Whether `class_object` is `target` or derives from it; answers are cached per pair.
    // Errors: CallDepth past 64 classes, and those of base_class (nothing cached then).
    [[nodiscard]] std::expected<bool, DispatchError> class_is_a(
        const ResolvedObject& class_object, const ResolvedObject& target);
    // The class of an object export; none when the export is a class itself.
    // Errors: UnresolvedObject (no such export), Resolve.
    [[nodiscard]] std::expected<std::optional<ResolvedObject>, DispatchError> export_class_of(
        const ResolvedObject& object);
    // An object cast to the class `class_reference` of the script's package names: the value
    // when the object is of that class, else the none object.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> dynamic_cast_object(
        const ResolvedObject& running_class, const ResolvedObject& script,
        std::int32_t class_reference, runtime::Value value);
    // A class value cast to a metaclass: the value when the class derives from it.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> meta_cast(
        const ResolvedObject& script, std::int32_t class_reference, runtime::Value value);
    // "None", "Pawn12" for a spawned actor, "Level1.Door3" for an export of Level1.unr.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> object_to_string(
        ActorIndex actor, runtime::Value value);
    // The object a reference of the script's package names, as a value; a class the package
    // lacks becomes a native-class token.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> object_reference_value(
        const ResolvedObject& script, std::int32_t reference);
    // DynamicLoadObject(name, class, optional MayFail): the object of that dotted name and
    // class among the scanned packages, or the none object.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> dynamic_load_object(
        std::span<const runtime::Value> arguments);

    // ---- Context fields ----

    // A variable of the object `context` names (-1: the running actor, read from `running`).
    [[nodiscard]] std::expected<runtime::Value, DispatchError> context_field_value(
        ActorIndex actor, std::int32_t context, const ResolvedObject& script,
        std::int32_t property_reference, const PropertyMap& running);
    // Writes a variable of the object `context` names, keeping collision data, base and scene
    // in step for actors (scene actions go to `actions`).
    [[nodiscard]] std::expected<void, DispatchError> set_context_field(
        ActorIndex actor, std::int32_t context, const ResolvedObject& script,
        std::int32_t property_reference, runtime::Value value, PropertyMap& running,
        ActorActions& actions);
    // The class whose defaults a context means: an actor's or object's class, or a class itself.
    [[nodiscard]] std::expected<ResolvedObject, DispatchError> context_default_class(
        ActorIndex actor, std::int32_t context);
    [[nodiscard]] std::expected<runtime::Value, DispatchError> context_default_field_value(
        ActorIndex actor, std::int32_t context, const ResolvedObject& script,
        std::int32_t property_reference);
    [[nodiscard]] std::expected<void, DispatchError> set_context_default_field(
        ActorIndex actor, std::int32_t context, const ResolvedObject& script,
        std::int32_t property_reference, runtime::Value value);
    // The object instance of a non-class export, built on first use and kept.
    [[nodiscard]] std::expected<ObjectInstance*, DispatchError> object_instance(
        const ObjectId& identity, const ResolvedObject& object);
    // A value written through a context, with the self handle made the running actor's own.
    // Errors: UnregisteredActor, ObjectLimit and those of stored_value.
    [[nodiscard]] std::expected<StoredValue, DispatchError> context_stored_value(
        ActorIndex actor, const ResolvedObject& script, const runtime::Value& value);
    // ---- Natives known by name, decals ----

    // A native the scripts declare by name (number 0): the function's outer class or state
    // and its own name choose it. Errors: UnimplementedNamedNative for any other pair or
    // arguments the entry does not take, and those of the entry.
    [[nodiscard]] std::expected<runtime::Value, DispatchError> call_named_native(
        ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
        std::span<const runtime::Value> arguments, PropertyMap& properties,
        ActorActions& actions);
    // GetSoundDuration: seconds of a sound object's WAV or MP2 data; 0 for none.
    [[nodiscard]] std::expected<float, DispatchError> sound_duration(
        std::span<const runtime::Value> arguments);
    // AttachDecal(trace distance, direction) for the decal actor: places the decal texture on
    // the level surface it faces (and its neighbours); the hit surface's texture, or none.
    [[nodiscard]] std::expected<runtime::Value, std::string> attach_decal_native(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        std::span<const runtime::Value> arguments, ActorActions& actions);
    // DetachDecal: removes every piece the actor placed. Cannot fail.
    void detach_decal_native(ActorIndex actor);
    // Records one piece on the surface; `corners` are in world space.
    void attach_decal_to_surface(ActorIndex actor, const ObjectId& texture,
                                 const physics::BspCollision& level,
                                 const physics::SurfaceGeometry& surface,
                                 const std::array<runtime::Vector, 4>& corners);
    // The level texture a surface names, as an object value; none without a level package.
    [[nodiscard]] std::expected<runtime::Value, std::string> surface_texture_value(
        package::ObjectReference texture);
    // A texture's USize property. Errors: the store's text, "texture export {} is missing",
    // "decal texture has no USize".
    [[nodiscard]] std::expected<float, std::string> texture_u_size(const ObjectId& texture);

    // ---- Mover trace log ----

    // Appends a line when the log is on, dropping the oldest beyond max_mover_trace_lines.
    void record_mover_trace(std::string line);
    // On: a new, empty log; off: no log.
    void set_mover_trace_enabled(bool enabled);

    // ---- Traces and sight queries (movement/traces.cpp) ----
    // Failures are texts (reader texts pass through); nothing in the world changes on failure.
    // Without a level model every line is open.

    // The FastTrace native: true when the level leaves the line from the second argument (or
    // the actor's Location) to the first open; actors are not traced.
    [[nodiscard]] std::expected<runtime::Value, std::string> fast_trace_native(
        const ResolvedObject& class_object, std::span<const runtime::Value> arguments,
        const PropertyMap& properties);
    // Whether a line from `eye` reaches the target's location, or half its height above or
    // below it, through the level.
    [[nodiscard]] static bool actor_is_visible(const physics::BspCollision* level,
                                               runtime::Vector eye,
                                               const physics::CollisionActor& target);
    // LineOfSightTo: within SightRadius of Location, and visible from the eye.
    [[nodiscard]] std::expected<bool, std::string> line_of_sight_to(
        ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
        ActorIndex other);
    // CanSee: within SightRadius and PeripheralVision of the eye, and visible from it.
    [[nodiscard]] std::expected<bool, std::string> can_see(ActorIndex actor,
                                                           const ResolvedObject& class_object,
                                                           const PropertyMap& properties,
                                                           ActorIndex other);
    // PlayerCanSeeMe: whether a pawn of the level's PawnList looks at the actor from within
    // 500 units with a clear line. Errors: the list's own texts (unregistered pawn, cycle).
    [[nodiscard]] std::expected<bool, std::string> player_can_see_me(
        ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties);
    // The height of the floor under `point` within `reach` up and down, probed with a box of
    // `radius` through the actors and the level; none without a floor.
    [[nodiscard]] std::expected<std::optional<float>, std::string> floor_height_at(
        ActorIndex actor, const PropertyMap& properties, runtime::Vector point, float reach,
        float radius);
    // The actor's own shape swept by `delta` as a query: nothing moves, no script runs and the
    // map is left as it was.
    [[nodiscard]] std::expected<MovementHit, std::string> single_line_check_actor(
        ActorIndex actor, const ResolvedObject& class_object, runtime::Vector delta,
        PropertyMap& properties);
    // The actor's unturned box swept from `start` to `end` through the level and the movers.
    [[nodiscard]] std::expected<MovementHit, std::string> single_line_check_between(
        ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
        runtime::Vector start, runtime::Vector end);
    // Whether the surface a hit met, probed from `point` `distance` into it, has poly flag
    // 0x1000. Errors: "surface lookup requires a configured BSP collision model".
    [[nodiscard]] std::expected<bool, std::string> movement_hit_has_poly_flag(
        ActorIndex actor, const PropertyMap& properties, const MovementHit& hit,
        runtime::Vector point, float distance);
    // The actor's world box (min, max): its visual bounds turned into the world when asked
    // and known, else its collision bounds. Errors: "actor {} has no collision bounds".
    [[nodiscard]] std::expected<std::pair<runtime::Vector, runtime::Vector>, std::string>
    world_collision_box(ActorIndex actor, const ResolvedObject& class_object,
                        const PropertyMap& properties, bool use_visual_bounds);

    // ---- Set-physics, physics events and zone physics (physics/set_physics.cpp,
    //      physics/zone_physics.cpp) ----

    // Writes Physics, tells the scene, and puts an actor that starts walking on the floor
    // under it (10 units down) as its base.
    [[nodiscard]] std::expected<void, std::string> set_actor_physics(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        std::uint8_t mode, ActorActions& actions);
    // Landed, then (while still falling) walking for pawns or none for others, the hit actor
    // as base, and a non-pawn stops. A failing Landed call becomes a diagnostic.
    [[nodiscard]] std::expected<void, std::string> phys_landed(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        runtime::Vector normal, std::optional<ActorIndex> hit_actor, ActorActions& actions);
    // HitWall with the normal and the wall: the hit actor, or the actor's Level.
    [[nodiscard]] std::expected<void, std::string> call_hit_wall(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        runtime::Vector normal, std::optional<ActorIndex> hit_actor, ActorActions& actions);
    // KillPelloran(true) after Physics none for a basePelloran, else FellOutOfWorld.
    [[nodiscard]] std::expected<void, std::string> fell_out_of_world(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions);
    // The physics values of the zone at `point`; none outside every zone, in a kill zone, or
    // without a zone actor or LevelInfo. `actor` and `properties` are the caller's actor.
    // Errors: "physics requires a configured BSP collision model", reader texts.
    [[nodiscard]] std::expected<std::optional<ZonePhysics>, std::string> zone_physics(
        runtime::Vector point, ActorIndex actor, const PropertyMap& properties);

    // ---- Walking and falling (physics/walking.cpp, physics/falling.cpp) ----

    // One slice of the walking mode (Physics 1): only pawns walk.
    [[nodiscard]] std::expected<void, std::string> walking_step(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions, float dt);
    // Keeps a walking actor 1.9 to 2.4 units above the floor `probe` reaches; false (and
    // Physics falling, no base) when there is no walkable floor.
    [[nodiscard]] std::expected<bool, std::string> walk_to_floor(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        runtime::Vector probe, ActorActions& actions);
    // One slice of the falling mode (Physics 2), entered by any mode that leaves the floor.
    [[nodiscard]] std::expected<void, std::string> falling_step(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions, float dt);

    // ---- Actor registration and host-supplied actor data ----

    // Registers a map actor under `actor`: identity, handle, class, defaults with its authored
    // properties, saved state, probe-disabled events, Tick function and base. All or nothing:
    // a failure leaves no trace in any map. Errors: Resolve, Package, ObjectLimit, Script,
    // InvalidStateLabel, UnresolvedObject and those of class defaults and lookups.
    [[nodiscard]] std::expected<void, DispatchError> register_actor(
        ActorIndex actor, const std::filesystem::path& actor_package, std::size_t export_index,
        const std::filesystem::path& class_package, std::size_t class_export_index);
    // Keeps the handles below `count` for the host's own actors, registered or not (a map
    // actor whose class is missing holds its slot all the same): spawns start at `count` or
    // later, and so does the next spawn after a restore. Never lowers either bound.
    void reserve_actor_handles(ActorIndex count);
    // Files the actor under the particle, wind and pawn sets its class chain asks for.
    [[nodiscard]] std::expected<void, DispatchError> track_actor_class(
        ActorIndex actor, const ResolvedObject& class_object);
    // Replaces the actor's sequence table (names in any case); an empty list keeps a table
    // that another actor's animation channel still uses.
    [[nodiscard]] std::expected<void, DispatchError> set_actor_animation_sequences(
        ActorIndex actor, std::vector<NamedAnimationSequence> sequences);
    void set_actor_bone_names(ActorIndex actor, std::vector<std::string> names);
    void set_actor_bone_positions(ActorIndex actor, std::vector<runtime::Vector> positions);
    // Errors: UnregisteredActor; UnresolvedObject for a non-finite or inverted box.
    [[nodiscard]] std::expected<void, DispatchError> set_actor_visual_bounds(
        ActorIndex actor, runtime::Vector min, runtime::Vector max);
    void clear_actor_visual_bounds(ActorIndex actor);

    // ---- Events ----

    // Raises an event on a registered actor at rest: not delivered (no actions, no error) to
    // a destroyed actor unless it is "Destroyed", nor when disabled in its state, ignored by
    // its state or not defined. Errors: those of lookups and of the call.
    [[nodiscard]] Batch<> dispatch_event_with_arguments(ActorIndex actor, const ObjectId& class_id,
                                                        std::string_view event,
                                                        std::vector<runtime::Value> arguments);
    // Raises an event on the actor whose map the caller holds: the map is lent back to the
    // world for the call and returned to the caller on every path. Script failures become one
    // ScriptDiagnostic "{event}: {error}". Errors: "actor {} instance is already active".
    [[nodiscard]] std::expected<void, std::string> call_actor_event(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        std::string_view event, std::vector<runtime::Value> arguments, ActorActions& actions);
    // Raises an event on another registered actor at rest, with its registered class.
    // Errors: "runtime actor {} is not registered".
    [[nodiscard]] std::expected<void, std::string> call_other_actor_event(
        ActorIndex actor, std::string_view event, std::vector<runtime::Value> arguments,
        ActorActions& actions);
    // Whether the registered actor's class chain has the name; false for an unknown actor.
    [[nodiscard]] std::expected<bool, DispatchError> actor_has_class(ActorIndex actor,
                                                                     std::string_view name);

    // ---- World tick ----

    // Destroys an actor whose map the caller holds: bDeleteMe, its base, Tick and state code,
    // its collision slot, the Destroyed event, the actors based on it, then its timer,
    // animation and sound channels go and DestroyActor is appended. False for a bStatic or
    // bNoDelete actor, which stays; true at once for an actor destroyed already or being
    // destroyed. Errors: reader texts, "runtime actor {} has no object identity", hand-over
    // and base texts; a later Destroy finishes what a failed one left.
    [[nodiscard]] std::expected<bool, std::string> destroy_actor(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions);

    // Advances the world by one step of `delta` seconds: sound channels, the level clock, the
    // animation pass, then every actor in ascending order (player events or Tick, latent step
    // and state code, timer, life span, physics, pain timer), the leftover physics pass and
    // ViewFlash. Script failures become ScriptDiagnostic actions; a failure of the world's
    // own bookkeeping ends the tick with its error and the actions gathered until then.
    // Errors: InvalidDeltaTime, MissingLevelInfo, UnregisteredActor, ActiveActorContext,
    // UnresolvedObject, and those of package loads, lookups, player events and physics.
    [[nodiscard]] Batch<> tick(float delta);
    // Ages every sound channel by `delta` at its pitch and drops those that ran out.
    void tick_sound_channels(float delta);
    // Adds TimeDilation × delta to the LevelInfo's TimeSeconds.
    [[nodiscard]] std::expected<void, DispatchError> tick_level_time(float delta);
    // The physics step of one actor in a tick's passes: destroyed and unregistered actors are
    // passed over; `tick_hooks.physics`, when set, stands in for tick_actor_physics_by_id.
    [[nodiscard]] std::expected<void, DispatchError> tick_physics_pass(ActorIndex actor,
                                                                      float delta,
                                                                      ActorActions& actions);
    // Counts the pawn's PainTime down (firing PainTimer below 0.001 s) after refreshing its
    // regions. Errors end the tick.
    [[nodiscard]] std::expected<void, DispatchError> tick_pawn_pain(ActorIndex actor, float delta,
                                                                    ActorActions& actions);

    // ---- State code and latent actions ----

    // Advances the actor's pending latent move, turn or interpolation wait by one step; false
    // when the actor it waits for is gone, so the state code is passed over in this visit.
    [[nodiscard]] std::expected<bool, DispatchError> tick_latent_action(ActorIndex actor,
                                                                        float delta,
                                                                        ActorActions& actions);
    // Counts a Sleep down and runs the actor's state code while it is ready, following label
    // jumps (at most 64 per tick). Script failures become one "State: ..." diagnostic and
    // drop the code until the next state change. Errors: a class package that does not load,
    // a map not at rest (ActiveActorContext).
    [[nodiscard]] std::expected<void, DispatchError> execute_ready_state(ActorIndex actor,
                                                                         float delta,
                                                                         ActorActions& actions);
    // Stops the acceleration of the actor a finished MoveTo or MoveToward moved: `moved` when
    // it is `actor` itself (whose map the caller holds), else another actor at rest. Other
    // latent actions change nothing.
    [[nodiscard]] std::expected<void, std::string> finish_latent_movement(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        const LatentAction& latent);
    // Where a latent native records its wait: pending while `actor`'s own state code runs,
    // else into the actor's suspended frame, if it has one.
    void begin_latent_action(ActorIndex actor, LatentAction action);

    // ---- Zones, regions and touching ----

    // Refreshes the pawn's Region, FootRegion and HeadRegion from its location, raising the
    // zone events of every change. Errors: reader, writer and event texts.
    [[nodiscard]] std::expected<void, std::string> update_pawn_regions(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions);
    // Points the PointRegion `region` at the zone holding `point`; true when its zone changed
    // (after ActorLeaving, `zone_event` and ActorEntered as they apply).
    [[nodiscard]] std::expected<bool, std::string> update_point_region(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        std::string_view region, std::string_view zone_event, runtime::Vector point,
        ActorActions& actions);
    // Raises `event` on the zone actor with `actor` (whose map the caller holds) as argument.
    [[nodiscard]] std::expected<void, std::string> call_zone_event(
        ActorIndex zone, ActorIndex actor, PropertyMap& properties, std::string_view event,
        ActorActions& actions);
    // Keeps the actor's Touching array in step with a Touch or UnTouch event about to be
    // delivered; other events change nothing. Errors: InvalidArrayProperty,
    // ActiveActorContext and those of lookups.
    [[nodiscard]] std::expected<void, DispatchError> update_touching(
        ActorIndex actor, const ResolvedObject& class_object, std::string_view event,
        std::span<const runtime::Value> arguments);

    // ---- Player input ----

    // Writes the step's input into the player pawn's input properties, the input latches and
    // the globals bSpacePressed and bSpaceReleased. Errors: InvalidPlayerInput (non-finite
    // axes: nothing changes; a failed write: earlier writes stay), MissingPlayer,
    // UnregisteredActor, ActiveActorContext and those of lookups.
    [[nodiscard]] std::expected<void, DispatchError> set_player_input(
        const PlayerInputFrame& input);
    // The player's events of one tick: AltFire when owed, PlayerInput, AltFire for a held skip
    // key while carrying, PlayerTick; then aForward, aTurn and aLookUp are zeroed.
    [[nodiscard]] std::expected<void, DispatchError> tick_player_events(float delta,
                                                                        ActorActions& actions);
    // Raises an event on the player pawn. Errors: MissingPlayer, UnregisteredActor and those
    // of the dispatch.
    [[nodiscard]] Batch<> dispatch_player_event(std::string_view event,
                                                std::vector<runtime::Value> arguments);
    // Whether the player's CarryingActor names an object.
    [[nodiscard]] std::expected<bool, DispatchError> player_is_carrying_actor();

    // ---- Typed actor property readers ----
    // The instance's value, else the zero value; failures are texts ("actor property {} is
    // missing", "actor property {} is {}") that callers may wrap as UnresolvedObject.

    [[nodiscard]] std::expected<StoredValue, std::string> required_actor_property(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    [[nodiscard]] std::expected<bool, std::string> actor_bool(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    [[nodiscard]] std::expected<std::uint8_t, std::string> actor_byte(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    // Finite and not negative; -0.0 passes.
    [[nodiscard]] std::expected<float, std::string> actor_float(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    [[nodiscard]] std::expected<std::optional<ObjectId>, std::string> actor_object(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    // All three components finite.
    [[nodiscard]] std::expected<runtime::Vector, std::string> actor_vector(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    [[nodiscard]] std::expected<runtime::Rotator, std::string> actor_rotator(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    // Writes `value` as the instance's value of the property the class chain declares under
    // `name`. Errors: "actor property {} is missing", or a lookup failure's text.
    [[nodiscard]] std::expected<void, std::string> set_actor_value(
        const ResolvedObject& class_object, PropertyMap& properties, std::string_view name,
        const runtime::Value& value);
    // Writes any stored value under the property the class chain declares under `name`.
    [[nodiscard]] std::expected<void, std::string> set_actor_stored(
        const ResolvedObject& class_object, PropertyMap& properties, std::string_view name,
        StoredValue value);
    // Finite, either sign.
    [[nodiscard]] std::expected<float, std::string> actor_float_any(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    // None when neither the instance nor the class chain has a value.
    [[nodiscard]] std::expected<std::optional<bool>, std::string> optional_actor_bool(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    [[nodiscard]] std::expected<std::optional<float>, std::string> optional_actor_float(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    [[nodiscard]] std::expected<std::optional<std::string>, std::string> optional_actor_name(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    // Element `index` of KeyPos and KeyRot.
    [[nodiscard]] std::expected<runtime::Vector, std::string> actor_array_vector(
        const ResolvedObject& class_object, const PropertyMap& properties, std::size_t index);
    [[nodiscard]] std::expected<runtime::Rotator, std::string> actor_array_rotator(
        const ResolvedObject& class_object, const PropertyMap& properties, std::size_t index);
    // Reads of another registered actor at rest. Errors: "runtime actor {} is not
    // registered", "actor {} instance is active" and the typed readers' texts.
    [[nodiscard]] std::expected<StoredValue, std::string> other_actor_property(
        ActorIndex actor, std::string_view name);
    [[nodiscard]] std::expected<bool, std::string> other_actor_bool(ActorIndex actor,
                                                                    std::string_view name);
    [[nodiscard]] std::expected<float, std::string> other_actor_float(ActorIndex actor,
                                                                      std::string_view name);
    [[nodiscard]] std::expected<std::optional<ObjectId>, std::string> other_actor_object(
        ActorIndex actor, std::string_view name);
    [[nodiscard]] std::expected<runtime::Vector, std::string> other_actor_vector(
        ActorIndex actor, std::string_view name);
    [[nodiscard]] std::expected<runtime::Rotator, std::string> other_actor_rotator(
        ActorIndex actor);
    // Whether the class or one of its parents is called `name` (any letter case).
    // Errors: CallDepth for a chain longer than 64 classes, and those of base_class.
    [[nodiscard]] std::expected<bool, DispatchError> class_has_name(
        const ResolvedObject& class_object, std::string_view name);

    // ---- Collision actors (movement/collision_fields.cpp, movement/collision_cache.cpp) ----
    // Failures are texts; the movement code passes them on as its own.

    // The class's collision property identities, looked up once and kept in
    // collision_field_cache. Errors: "actor property {} is missing", lookup failures.
    [[nodiscard]] std::expected<CollisionFields, std::string> collision_fields(
        const ResolvedObject& class_object);
    // The actor's collision shape from its values: the brush model (decoded once per model
    // and shared; a failure is tried again next time) and the host's visual bounds.
    [[nodiscard]] std::expected<physics::CollisionActor, std::string> collision_actor_from_fields(
        ActorIndex actor, const PropertyMap& properties, const CollisionFields& fields);
    // Whether `actor` stands, through its chain of bases, on `other`; CallDepth after 64 links.
    [[nodiscard]] std::expected<bool, DispatchError> actor_is_based_on(ActorIndex actor,
                                                                       ActorIndex other);
    // Whether either actor is based on the other.
    [[nodiscard]] std::expected<bool, DispatchError> actors_share_base_chain(ActorIndex a,
                                                                             ActorIndex b);
    // Builds the cache once per world, from every registered actor; `active` lends the map
    // its caller holds. Errors: "actor {} instance is active" and the build's texts.
    [[nodiscard]] std::expected<void, std::string> ensure_collision_actors(
        ActorIndex active, const PropertyMap& active_properties);
    // Rebuilds one actor's slot from its values (nothing before the first build).
    [[nodiscard]] std::expected<void, std::string> refresh_cached_collision_actor(
        ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties);
    // Moves the actor to its place in collision_index after its shape changed.
    void reindex_cached_collision_actor(ActorIndex actor);
    // Rebuilds the slot when `property` is one its shape is read from; `properties` is the
    // actor's map when the caller holds it, else the map at rest is read.
    [[nodiscard]] std::expected<void, std::string> update_cached_collision_property(
        ActorIndex actor, const ObjectId& property, const PropertyMap* properties);
    // The actor's shape built afresh, not cached.
    [[nodiscard]] std::expected<physics::CollisionActor, std::string> collision_actor(
        ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties);
    // The actors whose shapes a sphere overlaps, ascending; the asking actor included.
    [[nodiscard]] std::expected<std::vector<ActorIndex>, std::string> colliding_actors(
        runtime::Vector centre, ActorIndex actor, const PropertyMap& properties, float radius);
    // The actors an upright cylinder (radius extent.x, half height extent.z) meets moving
    // from start to end, by time then actor; never the tracing actor nor destroyed actors.
    // Without `trace_actors` only brush actors take part.
    [[nodiscard]] std::expected<std::vector<physics::ActorSweep>, std::string>
    trace_collision_actors(runtime::Vector start, runtime::Vector end, runtime::Vector extent,
                           ActorIndex actor, const PropertyMap& properties, bool trace_actors);
    // How many leading entries of collision_index have a minimum X not above `x`.
    [[nodiscard]] std::size_t collision_partition(float x) const;

    // ---- Location, rotation and bases (movement/setters.cpp, movement/bases.cpp) ----

    // Write Location or Rotation into the map and the cached shape, and tell the scene.
    // Errors: "actor property Location is missing" (Rotation), lookup failures.
    [[nodiscard]] std::expected<void, std::string> set_actor_location(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        runtime::Vector location, ActorActions& actions);
    [[nodiscard]] std::expected<void, std::string> set_actor_rotation(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        runtime::Rotator rotation, ActorActions& actions);
    // The SetBase operation: Detach on the old base, Attach on the new, BaseChange on the
    // actor, StandingCount on both bases. Refuses cycles silently.
    [[nodiscard]] std::expected<void, std::string> set_actor_base(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        std::optional<ObjectId> base, ActorActions& actions);
    // Brings the base records in line with a Base value stored by other means; no events.
    [[nodiscard]] std::expected<void, DispatchError> update_actor_base(
        ActorIndex actor, std::optional<ObjectId> base, std::optional<ObjectId> level);
    [[nodiscard]] std::expected<void, DispatchError> link_actor_base(
        ActorIndex actor, const std::optional<ObjectId>& base,
        const std::optional<ObjectId>& level);
    [[nodiscard]] std::expected<void, DispatchError> unlink_actor_base(
        ActorIndex actor, const std::optional<ObjectId>& base,
        const std::optional<ObjectId>& level);
    // Writes the number of linked riders (at most 255) into a base at rest.
    [[nodiscard]] std::expected<void, DispatchError> update_standing_count(const ObjectId& base);
    // The living actors based on the actor, ascending.
    [[nodiscard]] std::expected<std::vector<ActorIndex>, std::string> based_actors(
        ActorIndex actor);
    // Turns the riders of a base that turned by `change` about the base's location.
    [[nodiscard]] std::expected<void, std::string> turn_based_actors(
        ActorIndex base, runtime::Vector base_location, runtime::Rotator change,
        ActorActions& actions);

    // ---- Moving actors (movement/move.cpp) ----

    // The actor move: sweeps the actor by `delta` through the level and the other actors,
    // stops short of the first blocking contact, turns it, carries its riders, and raises the
    // bump and touch events met. Without `actions` a query: nothing changes, no script runs.
    [[nodiscard]] std::expected<MovementHit, std::string> try_move_actor_inner(
        ActorIndex actor, const ResolvedObject& class_object, runtime::Vector delta,
        std::optional<runtime::Rotator> rotation, bool carried, PropertyMap& properties,
        ActorActions* actions);
    // The sweep of a shape from where it stands through the level (with `collide_world`) and
    // the cached actors. Errors: "Move requires a configured BSP collision model", mover texts.
    [[nodiscard]] std::expected<MovementSweep, std::string> movement_hit(
        const physics::CollisionActor& shape, runtime::Vector delta, bool collide_world,
        ActorIndex actor, PropertyMap& properties, MoveOptions options);
    // The Move native: true when the whole delta was travelled.
    [[nodiscard]] std::expected<runtime::Value, std::string> move_actor(
        ActorIndex actor, const ResolvedObject& class_object, runtime::Vector delta,
        PropertyMap& properties, ActorActions& actions);
    // The MoveSmooth native: the move, then up to two slides along what it hit.
    [[nodiscard]] std::expected<runtime::Value, std::string> move_actor_smooth(
        ActorIndex actor, const ResolvedObject& class_object, runtime::Vector delta,
        PropertyMap& properties, ActorActions& actions);
    // The move as a query on a copy of the map.
    [[nodiscard]] std::expected<MovementHit, std::string> test_move_actor(
        ActorIndex actor, const ResolvedObject& class_object, runtime::Vector delta,
        const PropertyMap& properties);
    // Whether a registered actor's class chain has "Mover".
    [[nodiscard]] std::expected<bool, std::string> actor_is_mover(ActorIndex actor);

    // ---- Touch, bump and encroachment (movement/contacts.cpp) ----

    [[nodiscard]] std::expected<void, std::string> queue_pair_event(
        ActorActions& actions, ActorIndex receiver, ActorIndex other, std::string_view event);
    // Touch on the moving actor now, then on the other unless the first handler ended it.
    [[nodiscard]] std::expected<void, std::string> call_movement_touch(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorIndex other, ActorActions& actions);
    // Ends the touches of an actor whose shape at `location` no longer overlaps its partner.
    [[nodiscard]] std::expected<void, std::string> queue_ended_touches(
        ActorIndex actor, const physics::CollisionActor& shape, runtime::Vector location,
        const PropertyMap& properties, ActorActions& actions);
    // Records and queues the touches of an actor placed where `shape` stands.
    [[nodiscard]] std::expected<void, std::string> queue_location_touches(
        ActorIndex actor, const physics::CollisionActor& shape, const PropertyMap& properties,
        ActorActions& actions);
    // Bump on a mover the moving actor touched on its way, with the actor at the contact.
    [[nodiscard]] std::expected<void, std::string> dispatch_contact_bump(
        ActorIndex mover, ActorIndex actor, const ResolvedObject& class_object,
        PropertyMap& properties, runtime::Vector contact, ActorActions& actions);
    // Whether a mover brush placed as `shape` is refused by its EncroachingOn; raises
    // EncroachedBy and records touches when it is not.
    [[nodiscard]] std::expected<bool, std::string> moving_brush_encroached(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        const physics::CollisionActor& shape, ActorActions& actions);
    // Refreshes the player pawn's touches at the location of its scene actor.
    [[nodiscard]] std::expected<ActorActions, DispatchError> update_player_touches(
        runtime::Vector location);

    // ---- Physics step (physics/step.cpp) ----

    // One physics step of a registered actor at rest, once per tick: its errors become one
    // "Physics: {}" diagnostic per actor and mode. Errors: UnregisteredActor, Resolve,
    // ActiveActorContext, UnresolvedObject (Physics unreadable).
    [[nodiscard]] std::expected<void, DispatchError> tick_actor_physics_by_id(
        ActorIndex actor, ActorActions& actions, float delta);
    // The physics step of an active actor: its mode in 0.02 s slices (Pawns: one slice), each
    // followed by the rotation update.
    [[nodiscard]] std::expected<void, std::string> tick_actor_physics(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions, float delta);

    // ---- Animation commands (animation/commands.cpp) ----
    // Failures are texts; the natives pass them on as their own.

    // Stores `command` as the actor's command (replacing the last), then configures it. An
    // error keeps the command; a command the known sequence table lacks is dropped again.
    // True when the command could be configured.
    [[nodiscard]] std::expected<bool, std::string> start_animation(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        const AnimationCommand& command);
    // Writes the animation properties of `command` from the actor's sequence table and keeps
    // the animated set in step. False (nothing written) without a table or without the
    // sequence. Errors: "actor property AnimSequence is {}", reader and writer texts.
    [[nodiscard]] std::expected<bool, std::string> configure_animation_instance(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        const AnimationCommand& command);
    // Applies the actor's stored command again (its table has just become known), or without
    // one joins the animated set when its properties say it animates. The actor's map is
    // taken out and always put back. Errors: "animation actor {} is not registered",
    // "animation actor {} is active", package, reader and writer texts.
    [[nodiscard]] std::expected<void, std::string> synchronize_animation_command(
        ActorIndex actor);

    // ---- Sound natives (native/sound.cpp) ----

    // PlaySound and PlayOwnedSound (`native` names it in messages): decodes the sound, keeps
    // the slot record and appends PlaySound. Errors: argument, handle, package, audio and
    // reader texts.
    [[nodiscard]] std::expected<void, std::string> play_sound(
        ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
        std::string_view native, std::span<const runtime::Value> arguments,
        ActorActions& actions);
    // The slot rules: slot 0 is played untracked; a no-override request on a busy slot is
    // not played; otherwise the record is made or replaced. True when the sound is to play.
    [[nodiscard]] bool start_sound(ActorIndex actor, std::uint8_t slot, const ObjectId& sound,
                                   bool no_override, float remaining, float pitch);
    // ModifySound: true when a recorded slot took the change (ModifySound appended).
    [[nodiscard]] std::expected<bool, std::string> modify_sound(
        ActorIndex actor, std::span<const runtime::Value> arguments, ActorActions& actions);
    // StopSound: drops the matching records and always appends StopSound.
    [[nodiscard]] std::expected<void, std::string> stop_sound(
        ActorIndex actor, std::span<const runtime::Value> arguments, ActorActions& actions);

    // ---- Navigation network and path search (navigation/network.cpp, navigation/search.cpp,
    //      native/navigation.cpp) ----
    // Failures are texts that end the operation at once: properties written before (bEndPoint,
    // cost, RouteCache, SpecialGoal) stay written, and a map taken out of actor_properties
    // always goes back.

    // Writes `value` under the property the class chain declares as `name`; nothing when the
    // chain declares none. Errors: the lookup's text.
    [[nodiscard]] std::expected<void, std::string> set_optional_actor_value(
        const ResolvedObject& class_object, PropertyMap& properties, std::string_view name,
        const runtime::Value& value);
    // The live navigation points, ascending by actor; player-only points only when allowed.
    // Actors without an identity or with their map out are passed over.
    [[nodiscard]] std::expected<std::vector<NavigationPointEntry>, std::string> navigation_points(
        bool allow_player_only);
    // Whether a pawn may use the point an identity names; false for no registered actor or
    // one that is no navigation point. Errors: "navigation point {} has no class", "... instance
    // is active", package and reader texts.
    [[nodiscard]] std::expected<bool, std::string> navigation_point_allowed(
        const ObjectId& point, bool allow_player_only);
    // Writes the point's bEndPoint. Errors: as navigation_point_allowed.
    [[nodiscard]] std::expected<void, std::string> set_navigation_endpoint(ActorIndex point,
                                                                           bool value);
    // Clears every point's bEndPoint, then marks and returns up to 8 allowed points within
    // 1000 units that the pawn (whose map the caller holds) can reach, lowest actors first.
    [[nodiscard]] std::expected<std::vector<ObjectId>, std::string>
    mark_reachable_navigation_endpoints(ActorIndex pawn, const ResolvedObject& pawn_class,
                                        PropertyMap& pawn_properties,
                                        runtime::Vector location, bool allow_player_only);
    // Clears bEndPoint and writes cost on every point: SpecialCost(pawn) for points with
    // bSpecialCost, else ExtraCost. Errors: "FindPathTo pawn {} has no object identity",
    // "SpecialCost returned {}", "ExtraCost is {}", the point texts and event failures.
    [[nodiscard]] std::expected<void, std::string> clear_navigation_paths(ActorIndex pawn,
                                                                          ActorActions& actions,
                                                                          std::size_t depth);
    // Writes the route into every element of the pawn's RouteCache array, empty references
    // past its end; nothing for a class without RouteCache or a value that is no array.
    [[nodiscard]] std::expected<void, std::string> set_route_cache(
        const ResolvedObject& pawn_class, PropertyMap& pawn_properties,
        std::span<const ObjectId> route);
    // Runs an event on a navigation point whose map the caller holds, one level deeper: its
    // return value, or none when the point's state disables or ignores it or no function
    // answers it. Errors: lookup texts and the event's failure.
    [[nodiscard]] std::expected<std::optional<runtime::Value>, std::string>
    call_navigation_event(ActorIndex point, const ResolvedObject& point_class,
                          PropertyMap& point_properties, std::string_view event,
                          std::span<const runtime::Value> arguments, ActorActions& actions,
                          std::size_t depth);
    // The least-cost route from the nearest endpoint to `goal` over the reach specs a pawn of
    // that radius and height fits (searched backwards, at most 1000 expansions), trimmed after
    // the last point the pawn at `location` already stands on; none when there is none.
    [[nodiscard]] std::expected<std::optional<std::vector<ObjectId>>, std::string>
    find_path_to_endpoint(std::span<const ObjectId> endpoints, const ObjectId& goal,
                          std::int32_t radius, std::int32_t height, bool allow_player_only,
                          runtime::Vector location);
    // Stores the route in the pawn's RouteCache, then lets its first point redirect the pawn
    // through SpecialHandling: the point the pawn goes to next, or none.
    [[nodiscard]] std::expected<std::optional<ObjectId>, std::string> path_special_handling(
        ActorIndex pawn, const ResolvedObject& pawn_class, PropertyMap& pawn_properties,
        std::span<const ObjectId> route, ActorActions& actions, std::size_t depth);
    // FindStairRotation: the view pitch tilted toward the slope of stairs ahead; the pitch
    // is normalised into Rotation first. Errors: "FindStairRotation delta time is not finite",
    // reader and floor-probe texts.
    [[nodiscard]] std::expected<std::int32_t, std::string> find_stair_rotation(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        float delta);
    // Whether the pawn could get to the target actor on its own. The path search asks it of
    // every endpoint; `navigation_reachability`, when set, answers in its place.
    [[nodiscard]] std::expected<bool, std::string> navigation_reachable(
        ActorIndex pawn, const ResolvedObject& pawn_class, PropertyMap& pawn_properties,
        ActorIndex target);
    using NavigationReachability = std::function<std::expected<bool, std::string>(
        ScriptRuntime& world, ActorIndex pawn, const ResolvedObject& pawn_class,
        PropertyMap& pawn_properties, ActorIndex target)>;
    NavigationReachability navigation_reachability;
    // How many times navigation_point_allowed ran, for measuring the searches.
    std::uint64_t navigation_point_checks = 0;

    // ---- Noise and hearing (native/noise.cpp) ----

    // MakeNoise: charges the noise to the actor's Instigator (a Pawn), which remembers it, and
    // raises HearNoise(loudness, actor) on every other pawn of the pawn list that hears it.
    // Quiet without an Instigator, for a non-pawn one, on NetMode 3 and for a noise just
    // made. Errors: "MakeNoise ..." texts for broken links, a looping pawn list, readers.
    [[nodiscard]] std::expected<void, std::string> make_noise(ActorIndex actor,
                                                              const ResolvedObject& class_object,
                                                              PropertyMap& properties,
                                                              float loudness,
                                                              ActorActions& actions);
    // The Instigator's two-slot noise memory: false when a like noise is remembered from the
    // last 0.2 s; otherwise the noise may take a slot, and true.
    [[nodiscard]] std::expected<bool, std::string> record_noise(
        const ResolvedObject& instigator_class, PropertyMap& instigator,
        runtime::Vector location, float time, float loudness);
    // Writes "<prefix>time", "<prefix>spot" and "<prefix>loudness".
    [[nodiscard]] std::expected<void, std::string> set_noise_slot(
        const ResolvedObject& instigator_class, PropertyMap& instigator, std::string_view prefix,
        runtime::Vector location, float time, float loudness);
    // The hearing test of one listener (whose Stimulus it may write) for a noise `maker` made
    // and `instigator` is charged with; the caller holds the maker's and the listener's maps.
    // Errors: "CanHearNoise Enemy ..." texts, readers.
    [[nodiscard]] std::expected<bool, std::string> can_hear_noise(
        ActorIndex maker, const ResolvedObject& maker_class, const PropertyMap& maker_properties,
        const ResolvedObject& instigator_class, const PropertyMap& instigator, float loudness,
        ActorIndex listener, const ResolvedObject& listener_class,
        PropertyMap& listener_properties);

    // ---- Gestures (native/gesture.cpp) ----

    // The vectors of the object's Points array, others skipped; empty without the property or
    // when it is no array. Errors: the lookup's text.
    [[nodiscard]] std::expected<std::vector<runtime::Vector>, std::string> gesture_points(
        const ResolvedObject& class_object, const PropertyMap& properties);

    // ---- Ownership, pawn list and teams (native/ownership.cpp) ----
    // Each works on the actor whose map the caller holds; other actors' maps are taken out
    // of the registry and always put back.

    // Writes Owner, raising LostChild on the old owner and GainedChild on the new one (with
    // the actor's object handle). Nothing happens when the owner does not change.
    [[nodiscard]] std::expected<void, std::string> set_actor_owner(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        std::optional<ObjectId> owner, ActorActions& actions);
    // Makes the pawn the head of its Level's pawn list.
    [[nodiscard]] std::expected<void, std::string> add_pawn(ActorIndex pawn,
                                                          const ResolvedObject& class_object,
                                                          PropertyMap& properties);
    // Unlinks the pawn from its Level's pawn list and clears its nextPawn.
    [[nodiscard]] std::expected<void, std::string> remove_pawn(ActorIndex pawn,
                                                             const ResolvedObject& class_object,
                                                             PropertyMap& properties);
    // Whether two pawns play on one team of a team game (Level, Game, bTeamGame, then each
    // PlayerReplicationInfo's Team); false where a link of that chain is missing.
    [[nodiscard]] std::expected<bool, std::string> same_team(
        const ResolvedObject& first_class, const PropertyMap& first,
        const ResolvedObject& second_class, const PropertyMap& second);

    // ---- Spawning and destroying actors (actor/spawning.cpp, actor/destruction.cpp) ----

    // Whether an export is a class: its class is "Class" (any case), or it has no class and
    // its script is class metadata. Unreadable script counts as no class.
    [[nodiscard]] bool is_spawn_class(const ResolvedObject& export_object);
    // The owner argument of a spawn as a stored reference: none (or an omitted argument) and
    // handle 0 give no owner, the self handle the caller. Errors: UnregisteredActor (a caller
    // without identity), InvalidObjectHandle, UnresolvedObject (another kind).
    [[nodiscard]] std::expected<StoredValue, DispatchError> spawn_object_value(
        ActorIndex caller, const runtime::Value* owner);
    // Spawns an actor of the class argument for `caller` (whose map `properties` the caller
    // holds; it goes back to the world while the new actor's start-up events run): class, then
    // optional owner, tag, location and rotation. The new actor's object handle, or none when no
    // actor was made (no class, an abstract class, no free spot, destroyed during start-up).
    // A failure once the actor began to register leaves no trace of it: its records, its handle
    // and the actions that name it are taken back. Errors: the native's texts.
    [[nodiscard]] std::expected<runtime::Value, std::string> spawn_actor(
        ActorIndex caller, const ResolvedObject& calling_class,
        const std::shared_ptr<const package::Package>& package,
        std::span<const runtime::Value> arguments, PropertyMap& properties,
        ActorActions& actions);
    // Actors whose Destroy failed after marking them bDeleteMe, with whether their Destroyed
    // event ran: the next Destroy finishes the work instead of taking them for destroyed.
    ActorMap<bool> unfinished_destroys;
    // Actors inside a Destroy right now; a Destroy of one from its own events answers true.
    ActorSet destroys_in_progress;

    // ---- Animation state ----

    ActorMap<AnimationCommand> animation_commands;
    // The actors whose animation properties the tick advances itself.
    ActorSet animated_actors;
    // Each actor's animation channels, in creation order.
    ActorMap<std::vector<AnimationChannel>> animation_channel_lists;

    // ---- Player bridge: view, HUD, travel, music, particles, weapons, lessons ----
    // Reads for the host are lenient: missing or mistyped script data gives a neutral value or
    // an absent panel; only broken bookkeeping (MissingPlayer, UnregisteredActor,
    // ActiveActorContext), package errors and the texts named below are errors.

    // The player's camera from its PlayerCalcView, FovAngle and FlashFog. Errors:
    // InvalidPlayerView ("PlayerCalcView returned {}", "FovAngle is {}") and those of the call.
    [[nodiscard]] std::expected<PlayerView, DispatchError> player_view(runtime::Vector location,
                                                                       runtime::Rotator rotation);
    // The name of the player pawn's current state; none without a pawn or a state.
    [[nodiscard]] std::optional<std::string_view> player_state_name() const;
    // Raises CutSkip on the HUD's current cutscene; none when there is no cutscene to skip.
    [[nodiscard]] std::expected<std::optional<ActorActions>, DispatchError> skip_active_cutscene();
    // Whether the player's view target is a BaseCam that is still travelling.
    [[nodiscard]] std::expected<bool, DispatchError> cutscene_camera_transition_active();
    // A float property of a registered actor at rest; none when absent or not a float.
    [[nodiscard]] std::expected<std::optional<float>, DispatchError> actor_float_property(
        ActorIndex actor, std::string_view name);
    // The actor's FlashFog when it is a structure of four finite floats X, Y, Z, W.
    [[nodiscard]] std::expected<std::optional<std::array<float, 4>>, DispatchError>
    actor_plane_property(ActorIndex actor);

    // One frame's HUD snapshot. Runs no script and changes nothing. Errors: MissingPlayer,
    // UnregisteredActor, ActiveActorContext, package errors, UnresolvedObject.
    [[nodiscard]] std::expected<PlayerUiState, DispatchError> player_ui_state();
    // A float, integer or byte property as a float; none when absent or of another kind.
    [[nodiscard]] std::expected<std::optional<float>, DispatchError> numeric_property(
        const ResolvedObject& class_object, const PropertyMap& properties, std::string_view name);
    // The panels of the snapshot, from the pawn's class and a copy of its map.
    [[nodiscard]] std::expected<std::optional<float>, DispatchError> player_countdown(
        const ResolvedObject& pawn_class, const PropertyMap& pawn);
    [[nodiscard]] std::expected<std::optional<BossHealthUiState>, DispatchError>
    player_boss_health(const ResolvedObject& pawn_class, const PropertyMap& pawn);
    [[nodiscard]] std::expected<std::optional<WarningUiState>, DispatchError> player_warning(
        const ResolvedObject& pawn_class, const PropertyMap& pawn);
    [[nodiscard]] std::expected<std::optional<std::string>, DispatchError> player_letter(
        const ResolvedObject& pawn_class, const PropertyMap& pawn);
    [[nodiscard]] std::expected<std::optional<std::array<GorrakHeadUiState, 3>>, DispatchError>
    gorrak_health(const ResolvedObject& boss_class, const PropertyMap& boss);
    [[nodiscard]] std::expected<std::optional<HudGameUiState>, DispatchError> player_hud_game(
        const ResolvedObject& pawn_class, const PropertyMap& pawn);
    // Spawns the pawn's HUDType as its HUD once per world, unless myHUD is already set.
    [[nodiscard]] Batch<> initialize_player_hud();
    // Starts or stops the HUD mini-game actor so that it follows the HUD's bPlayBrellHUDGame.
    [[nodiscard]] Batch<> update_player_hud_game();

    // The pawn's portable travel properties, and their restore onto a new world's pawn.
    [[nodiscard]] std::expected<PlayerTravelState, DispatchError> player_travel_state();
    [[nodiscard]] std::expected<void, DispatchError> restore_player_travel_state(
        const PlayerTravelState& state);
    // The pending music request, cleared as it is taken; none when Transition is 0.
    [[nodiscard]] std::expected<std::optional<PlayerMusic>, DispatchError> take_player_music();

    // Every live Wind actor, ordered by handle so that sums over the list never depend on
    // the registry's hash order.
    [[nodiscard]] std::expected<std::vector<ParticleWind>, DispatchError> particle_winds();
    // One record per live ParticleFX actor, ascending by handle; no partial list on failure.
    [[nodiscard]] std::expected<std::vector<ParticleEmitter>, DispatchError> particle_emitters();
    // Stores the scene's live particle count in ParticlesEmitted (at most 2^31 - 1); an
    // unregistered actor is passed over.
    [[nodiscard]] std::expected<void, DispatchError> set_particle_counts(ActorIndex actor,
                                                                         std::uint64_t count);

    // The weapon meshes the pawns show, and the pose the scene gave a weapon.
    [[nodiscard]] std::expected<std::vector<WeaponAttachment>, DispatchError>
    weapon_attachments();
    [[nodiscard]] std::expected<void, DispatchError> set_actor_weapon_pose(
        ActorIndex actor, runtime::Vector location, runtime::Rotator rotation);

    // Finish the player's spell lesson or wizard-card pickup at once. Writes made before a
    // failure stay, and the actions gathered until then come back with the error.
    [[nodiscard]] Batch<> complete_active_spell_lesson();
    [[nodiscard]] Batch<> complete_spell_lesson(ActorIndex trigger,
                                                const ResolvedObject& trigger_class,
                                                PropertyMap trigger_properties);
    [[nodiscard]] Batch<> complete_active_wizard_card_pickup();

    // The gravity of the zone at `point` for particle gravity, the caller holding `active`'s
    // map: none outside every zone, or the query's failure text. Absent, no zone pull is added.
    using ZoneGravity = std::function<std::expected<std::optional<runtime::Vector>, std::string>(
        ScriptRuntime& world, runtime::Vector point, ActorIndex active,
        const PropertyMap& active_properties)>;
    ZoneGravity zone_gravity;

    // ---- Animation pass (actor/animation_pass.cpp) ----

    // Advances the animation properties of every actor in `animated` (at most 10 steps each):
    // tween-in, playback, looping, notifies and AnimEnd, which releases FinishAnim. An actor
    // whose animation ends leaves `animated` and `on_end` drops its command. Failures are
    // "Animation: ..." diagnostics.
    void tick_animation_properties(float delta, ActorSet& animated,
                                   const std::function<void(ActorIndex)>& on_end,
                                   ActorActions& actions);
    // The scene's report that an animation it plays ended; nothing while `animated` holds the
    // actor. Errors: ActiveActorContext, UnresolvedObject, package errors, those of AnimEnd.
    [[nodiscard]] Batch<> animation_finished(ActorIndex actor, const ActorSet& animated,
                                             const std::function<void(ActorIndex)>& on_end);
    // Moves the actor by the animation's root motion, sliding along walls.
    [[nodiscard]] Batch<> apply_root_motion(ActorIndex actor, runtime::Vector delta);
    // Makes every state frame waiting in FinishAnim for the actor ready.
    void release_finish_anim(ActorIndex actor);

    // ---- Latent movement, flying, interpolation, movers, placement ----
    // (physics/latent_movement.cpp, physics/flying.cpp, physics/interpolation.cpp,
    // physics/projectile.cpp, physics/mover.cpp, movement/placement.cpp)
    // Failures are texts; properties written before a failure stay written.

    // One step of a latent MoveTo or MoveToward: counts MoveTimer down, faces and accelerates
    // the actor toward Destination (MoveTarget's location); true when it has arrived or timed
    // out, or when MoveToward's target is gone.
    [[nodiscard]] std::expected<bool, std::string> tick_move_to(
        const ResolvedObject& class_object, PropertyMap& properties, float delta);
    [[nodiscard]] std::expected<bool, std::string> tick_move_toward(
        const ResolvedObject& class_object, PropertyMap& properties, float delta);
    // One step of a latent TurnTo or TurnToward: DesiredRotation toward Focus (FaceTarget's
    // location); true once the yaw is within 1,999 units of it.
    [[nodiscard]] std::expected<bool, std::string> tick_turn_to(
        const ResolvedObject& class_object, PropertyMap& properties);
    [[nodiscard]] std::expected<bool, std::string> tick_turn_toward(
        const ResolvedObject& class_object, PropertyMap& properties);
    // The step of whichever latent move or turn `latent` is (true for any other action).
    [[nodiscard]] std::expected<bool, std::string> tick_latent_movement(
        const ResolvedObject& class_object, PropertyMap& properties, const LatentAction& latent,
        float delta);
    // The flying (or, with `swimming`, swimming) step of a pawn for one slice.
    [[nodiscard]] std::expected<void, std::string> tick_flying(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions, float delta, bool swimming);
    // The gliding step of a mover between its keyframes for one slice, with its gravity drop.
    // Errors: "actor property KeyPos is {}", "actor property KeyPos[{}] is missing or invalid".
    [[nodiscard]] std::expected<void, std::string> tick_moving_brush(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        ActorActions& actions, float delta);
    // InterpolateEnd(manager, forward) on the manager's Dest point, with the manager's map lent
    // back for the call. Errors: "interpolation manager {} has no object identity", "... is
    // active".
    [[nodiscard]] std::expected<void, std::string> finish_interpolation_manager_segment(
        ActorIndex manager, const ResolvedObject& class_object, PropertyMap& properties,
        bool forward, ActorActions& actions);
    // Where an actor being spawned may appear: its Location, or for an actor that collides with
    // the world a nearby spot the level leaves free; none when there is no room. Changes
    // nothing. Errors: "Spawn requires a configured BSP collision model", readers, shapes.
    [[nodiscard]] std::expected<std::optional<runtime::Vector>, std::string> find_spawn_location(
        const ResolvedObject& class_object, const PropertyMap& properties);
    // The placing SetLocation: puts the actor at `location` or a nearby free spot (left in
    // `location`), then queues the touches begun and ended; false, changing nothing, when the
    // level leaves no room. Errors: "SetLocation requires a configured BSP collision model",
    // readers, shapes, and those of the setter and touch queues.
    [[nodiscard]] std::expected<bool, std::string> set_actor_location_placing(
        ActorIndex actor, const ResolvedObject& class_object, PropertyMap& properties,
        runtime::Vector& location, ActorActions& actions);
    // The placing SetLocation for the host, on an actor at rest: whether it was placed, and
    // its actions. Errors: ActorPlacement ("location [..] is invalid" for a non-finite one, or
    // the placing text), UnregisteredActor, Resolve, ActiveActorContext.
    [[nodiscard]] std::expected<std::pair<bool, ActorActions>, DispatchError> place_actor(
        ActorIndex actor, runtime::Vector location);

    // ---- Reachability (movement/reachability.cpp) ----
    // Queries: nothing in the world changes and no script runs. Failures are texts.

    // Whether the pawn `actor` (whose map the caller holds) could get to `target` on its own:
    // the cheap rejections (distance, player-only points, path links, water and pain zones,
    // sight, room at the goal), then at most five simulated walking, swimming or flying passes
    // of its shape. False for a destroyed target. Errors: a target without identity, class or
    // map, reader texts, package and lookup failures, "actorReachable requires a configured
    // BSP collision model".
    [[nodiscard]] std::expected<bool, std::string> actor_reachable(
        ActorIndex actor, const ResolvedObject& class_object, const PropertyMap& properties,
        ActorIndex target);
    // Whether an upright cylinder fits at `point` or one of the 26 spots around it, a step of
    // the larger of radius and height away; true without `check`.
    [[nodiscard]] static std::expected<bool, std::string> actor_reachable_check_location(
        const physics::BspCollision* level, runtime::Vector point, bool check, float radius,
        float height);
    // Whether some navigation point's Paths or PrunedPaths hold a link to `goal` that is not
    // pruned and admits a pawn of that size. Errors: "navigation point {} instance is active",
    // "navigation point {} {} is not an int", package and lookup failures.
    [[nodiscard]] std::expected<bool, std::string> navigation_point_reaches(const ObjectId& goal,
                                                                            float radius,
                                                                            float height);

    // ---- Packages and script caches ----

    package::PackageStore store;
    ObjectMap<std::shared_ptr<const script::ScriptExport>> scripts;
    std::unordered_map<FunctionLookup, std::optional<ObjectId>, FunctionLookupHash>
        function_lookups;
    std::unordered_map<StateLookup, std::optional<ObjectId>, StateLookupHash> state_lookups;
    std::unordered_map<PropertyLookup, std::optional<ObjectId>, PropertyLookupHash>
        property_lookups;
    std::unordered_map<ReferenceLookup, std::optional<ObjectId>, ReferenceLookupHash>
        resolved_references;
    ObjectMap<PropertyMap> class_defaults;
    std::unordered_map<std::pair<ObjectId, ObjectId>, bool, PairHash> class_relations;
    ObjectMap<std::optional<runtime::Value>> zero_values;
    ObjectMap<std::shared_ptr<const std::vector<std::pair<std::int32_t, runtime::StructMember>>>>
        struct_member_bindings;
    ObjectMap<std::shared_ptr<const ParameterList>> parameter_bindings;
    ObjectMap<std::shared_ptr<const FrameZeroValues>> frame_zero_values;
    NativeTable natives;

    // ---- Objects ----

    std::vector<ObjectId> objects;  // handle h names entry h - 1
    ObjectMap<std::int32_t> object_handles;
    // How many identities `objects` may hold; lowered by tests to reach the limit.
    std::size_t object_limit = max_object_handles;
    ObjectMap<ObjectInstance> object_instances;
    std::unordered_map<std::string, StoredValue> globals;  // lower-case names
    // Variables scripts wrote into the host console, by lower-case name.
    std::unordered_map<std::string, StoredValue> host_console_fields;

    // ---- Actor registry ----

    ActorMap<ObjectId> actor_classes;  // registered exactly when the index is a key
    ActorMap<ObjectId> actor_ids;
    ObjectMap<ActorIndex> actor_handles;
    ActorMap<PropertyMap> actor_properties;  // absent while the actor's script runs
    ActorIndex actor_handle_end = 0;         // one past the highest index registered or spawned
    ActorIndex reserved_actor_handles = 0;   // the host's actors lie below; kept by a restore
    ActorSet destroyed_actors;
    std::optional<ActorIndex> level_info;
    std::optional<ActorIndex> player_pawn;
    ActorSet particle_actors;
    ActorSet wind_actors;
    ActorSet pawn_actors;
    ActorMap<std::unordered_map<std::string, AnimationSequence>> animation_sequences;
    ActorMap<std::vector<std::string>> bone_names;
    ActorMap<std::vector<runtime::Vector>> bone_positions;
    ActorMap<VisualBounds> visual_bounds;

    // ---- Script state of actors ----

    ActorMap<std::optional<std::string>> actor_states;
    ActorMap<StateFrame> state_frames;
    ActorMap<std::uint64_t> state_changes;
    DisabledEvents disabled_events;
    ActorMap<ResolvedObject> tick_functions;
    ActorSet tick_failed;
    ActorMap<ActorTimer> timers;
    std::optional<ActorIndex> active_actor;
    std::optional<LatentAction> pending_latent;
    ActorSet singular_calls;
    // Actors whose script code is running, innermost last: their maps are lent to those calls.
    // Lending is strictly nested and at most 64 deep, so a plain stack serves.
    std::vector<ActorIndex> active_actors;
    [[nodiscard]] bool actor_is_running(ActorIndex actor) const {
        return std::find(active_actors.begin(), active_actors.end(), actor) !=
               active_actors.end();
    }

    // ---- Level, movement and collision ----

    std::shared_ptr<const physics::BspCollision> collision;
    package::SharedText level_package;
    std::vector<NavigationReachSpec> reach_specs;
    ActorMap<std::optional<ObjectId>> actor_bases;
    ObjectMap<std::vector<ActorIndex>> based_actors_by_base;
    std::unordered_set<std::pair<ActorIndex, ActorIndex>, PairHash> touching;
    ActorSet player_touches;
    ActorSet simulated_actors;
    ActorMap<std::uint8_t> physics_error_modes;
    std::optional<std::deque<std::string>> mover_trace;
    DecalAttachments decal_attachments;
    ActorMap<std::vector<std::size_t>> decal_surfaces;
    ObjectMap<CollisionFields> collision_field_cache;  // by class
    ObjectMap<std::shared_ptr<const physics::BspCollision>> brush_collisions;  // by model
    std::vector<std::optional<CachedCollisionActor>> collision_actors;  // empty: not built
    std::vector<ActorIndex> collision_index;  // by index_key, then actor
    // destroyed_actors.size() when destroyed actors were last dropped from collision_index, so
    // that the walks over the index do not pass over the dead.
    std::size_t collision_index_destroyed = 0;
    // Riders carried by moving bases, nested; bounded like every chain, since a script write to
    // Base can close a cycle that the SetBase operation would refuse.
    std::size_t carry_depth = 0;
    // Candidate and contact lists of finished sweeps, kept for the next so that a move allocates
    // nothing once warm; a sweep nested in another's script takes lists of its own.
    std::vector<std::vector<ActorIndex>> spare_candidate_lists;
    std::vector<std::vector<physics::ActorSweep>> spare_sweep_lists;

    // ---- Host and miscellany ----

    std::unique_ptr<ConsoleCommandHost> console_host;
    std::uint32_t random_state = 0x6D2B79F5;
    InputLatches input_latches;
    std::unordered_map<std::pair<ActorIndex, std::uint8_t>, SoundChannel, PairHash>
        sound_channels;
    // The movement and animation steps the tick calls into; empty ones do nothing.
    TickHooks tick_hooks;

    // ---- Game start-up and the live actors the tick visits ----

    // Spawns the game-rules actor (Engine's top-level GameInfo class, through the Spawn native
    // 278 as a one-argument Spawn by the LevelInfo), stores it as the LevelInfo's Game and
    // raises InitGame on it with two empty texts. Errors: MissingLevelInfo, UnregisteredActor,
    // Resolve, ActiveActorContext, ObjectLimit, UnresolvedObject (no GameInfo class, a failed
    // spawn or write), and InitGame's failure; the batch holds what ran before it.
    [[nodiscard]] Batch<> initialize_game();
    // Attaches every actor with an AttachTag to the actors whose Tag matches it, in ascending
    // handles, then ends the LevelInfo's start-up phase. The first failure discards the batch.
    [[nodiscard]] Batch<> initialize_actor_bases();
    // One actor's AttachTag attachment, appended to `actions`; nothing for a destroyed actor.
    [[nodiscard]] std::expected<void, DispatchError> initialize_actor_base(ActorIndex actor,
                                                                           ActorActions& actions);
    // The registered actors that are not destroyed, ascending. Kept as actors register and die,
    // so a tick never walks destroyed slots; rebuilt when the registry changed behind its back.
    [[nodiscard]] const std::vector<ActorIndex>& live_actor_handles();
    std::vector<ActorIndex> live_actor_list;
    std::size_t live_actors_registered = 0;  // actor_classes.size() the list was built against
    std::size_t live_actors_destroyed = 0;   // destroyed_actors.size() the list has dropped
    std::vector<ActorIndex> tick_visit_scratch;  // the pass's own copy, kept for its capacity

private:
    explicit ScriptRuntime(package::PackageStore packages) : store{std::move(packages)} {}

    // One frame request of either handler; state code answers latent after a call that left a
    // latent action pending or changed the actor's state.
    runtime::FrameReply answer_request(const ScriptContext& context, runtime::FrameRequest request,
                                       bool state_code);
    // The context calls of dispatch_context_call: on another registered actor (its map lent
    // to the call), and on the host console or menu book and the sport page, which only
    // append actions or issue console commands.
    std::expected<CallOutput, DispatchError> actor_context_call(
        const ScriptContext& context, std::int32_t handle, ActorIndex target,
        const runtime::FunctionCall& call, std::span<const runtime::Value> arguments);
    std::expected<void, DispatchError> host_call(const ScriptContext& context, bool console,
                                                 const runtime::FunctionCall& call,
                                                 std::span<const runtime::Value> arguments);
    void sport_page_call(const ScriptContext& context, const runtime::FunctionCall& call,
                         std::span<const runtime::Value> arguments);
    // The arguments of a call on another object, with the self handle meaning the caller.
    std::expected<std::span<const runtime::Value>, DispatchError> caller_arguments(
        ActorIndex actor, std::span<const runtime::Value> arguments,
        std::vector<runtime::Value>& storage);
    // The actor a ForEach iterates for, with its map (the running one, or a copy of a map at
    // rest in the registry), and the calling actor with the map its call holds.
    struct IteratingActor {
        ActorIndex actor = 0;
        const PropertyMap* properties = nullptr;
        PropertyMap copy;
        ActorIndex caller = 0;
        const PropertyMap* caller_properties = nullptr;
    };
    using IteratorResult = std::expected<std::vector<runtime::IteratorValue>, DispatchError>;
    IteratorResult all_actors_iterator(ActorIndex actor, const IteratingActor& iterating,
                                       const std::shared_ptr<const package::Package>& package,
                                       std::span<const runtime::Value> arguments);
    IteratorResult trace_actors_iterator(ActorIndex actor, const IteratingActor& iterating,
                                         const std::shared_ptr<const package::Package>& package,
                                         std::span<const runtime::Value> arguments);
    IteratorResult radius_actors_iterator(ActorIndex actor, const IteratingActor& iterating,
                                          const std::shared_ptr<const package::Package>& package,
                                          std::span<const runtime::Value> arguments);
    IteratorResult visible_actors_iterator(ActorIndex actor, const IteratingActor& iterating,
                                           const std::shared_ptr<const package::Package>& package,
                                           std::span<const runtime::Value> arguments);
    IteratorResult visible_colliding_actors_iterator(
        ActorIndex actor, const IteratingActor& iterating,
        const std::shared_ptr<const package::Package>& package,
        std::span<const runtime::Value> arguments);
    // Steps the iterators share: the class filter of argument 0, a candidate's class test, its
    // class and map, the iterating actor's class, a result element and the registered actors
    // that are not destroyed, ascending.
    std::expected<ResolvedObject, DispatchError> iterator_filter(
        std::string_view name, const std::shared_ptr<const package::Package>& package,
        const runtime::Value& argument);
    std::expected<bool, DispatchError> iterator_class_test(ActorIndex candidate,
                                                           const ResolvedObject& filter);
    std::expected<std::pair<ResolvedObject, const PropertyMap*>, DispatchError>
    iterator_candidate(const IteratingActor& iterating, ActorIndex candidate);
    std::expected<ResolvedObject, DispatchError> iterating_class(const IteratingActor& iterating);
    std::expected<runtime::IteratorValue, DispatchError> iterator_element(
        ActorIndex candidate, runtime::ArgumentOutputs outputs);
    [[nodiscard]] std::vector<ActorIndex> live_actors() { return live_actor_handles(); }

    // The out-parameter values a run hands back: only those that differ from their argument,
    // by argument position, ascending. `delivered` is set once the run has outputs to give,
    // which a frame that failed still has.
    struct RunOutputs {
        runtime::ArgumentOutputs changed;
        bool delivered = false;
    };
    // execute_function_with_outputs without copying the arguments: what changed goes to
    // `outputs` when it is given. Self in the values that leave the actor's own code becomes
    // the actor's handle.
    std::expected<runtime::Value, DispatchError> run_function(
        ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
        std::span<const runtime::Value> arguments, PropertyMap& properties,
        ActorActions& actions, std::size_t depth, RunOutputs* outputs);
    // run_function before its values leave the code: Self may still be -1 in them.
    std::expected<runtime::Value, DispatchError> run_function_body(
        ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
        std::span<const runtime::Value> arguments, PropertyMap& properties,
        ActorActions& actions, std::size_t depth, RunOutputs* outputs);
    // The handle that Self (-1) stands for in code that runs for `actor` with `class_object`:
    // the actor's own when that is the actor's registered class, none when the code is another
    // object's (an object instance or a class the actor calls into).
    std::expected<std::optional<std::int32_t>, DispatchError> own_code_handle(
        ActorIndex actor, const ResolvedObject& class_object);
    // The engine-side natives that need the level and the actor registry.
    std::expected<CallOutput, std::string> trace_native(const ScriptContext& context,
                                                        std::span<const runtime::Value> arguments);
    std::expected<CallOutput, std::string> trace_texture_native(
        std::span<const runtime::Value> arguments);
    std::expected<CallOutput, std::string> warp_native(const ScriptContext& context,
                                                       std::span<const runtime::Value> arguments,
                                                       bool unwarp);
    std::expected<CallOutput, std::string> pick_target_native(
        const ScriptContext& context, std::span<const runtime::Value> arguments, bool any_actor);

    // The structure a struct property holds; none without a struct type.
    std::expected<std::optional<ResolvedObject>, DispatchError> config_struct_type(
        const ResolvedObject& property);
    // The ini entries of one config property's value.
    std::expected<std::vector<package::ConfigEntry>, DispatchError> config_entries(
        const ClassProperty& property, const StoredValue& value);

    // read_struct_value and read_inline_property without resetting the value budget.
    std::expected<runtime::Value, DispatchError> struct_value(const ResolvedObject& context,
                                                              const ResolvedObject& structure,
                                                              package::ObjectReader& reader,
                                                              std::size_t depth);
    std::expected<runtime::Value, DispatchError> inline_value(
        const ResolvedObject& context, const ResolvedObject& property,
        std::optional<package::ObjectReference> struct_type, package::ObjectReader& reader,
        std::size_t depth);

    // Packages met through resolve_object, by the address of their own name text (which the
    // held package keeps alive).
    std::unordered_map<const std::string*, std::shared_ptr<const package::Package>>
        m_packages_by_name;

    // How many values the untagged value being read may still make; reset by every read that
    // starts at depth 0.
    std::size_t m_inline_values_left = max_inline_values;
};

}  // namespace quorvel::world
