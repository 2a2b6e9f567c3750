/*
 * Dispatches script natives that are known by name rather than by number. The native's outer class
 * name and function name, compared ASCII case-insensitively, pick a handler.
 * ScriptRuntime::call_named_native first tries the natives that need the runtime's store, decals,
 * sounds or object loading. It hands every other pair to named_native, which uses only the actors'
 * state frames, the action list and the console host. A pair that neither matches becomes an
 * UnimplementedNamedNative error, and sound_duration reads a sound export's stored format and
 * bytes to answer GetSoundDuration.
 */
#include "runtime/world/execution/named_natives.h"

#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/native/sound_duration.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

using runtime::Value;
using runtime::ValueKind;

// Dereferences without a check, so it may only be called on a value already known to be a String,
// as each caller first ensures with arguments_are.
const std::string& text(const Value& value) { return *value.get_if<ValueKind::String>(); }

bool is(std::string_view a, std::string_view b) { return base::ascii_iequals(a, b); }

}  // namespace

// The count must match before any kind is compared. For example, two arguments checked against
// {String, Byte, Bool} fail on size alone, and {String, Byte, Bool} against {String, Bool, Byte}
// fails at the second element.
bool arguments_are(std::span<const Value> arguments, std::initializer_list<ValueKind> kinds) {
    if (arguments.size() != kinds.size()) return false;
    std::size_t i = 0;
    for (const ValueKind kind : kinds)
        if (arguments[i++].kind() != kind) return false;
    return true;
}

std::optional<Value> named_native(std::unordered_map<std::size_t, StateFrame>& state_frames,
                                  std::size_t actor, std::string_view outer,
                                  std::string_view function, std::span<const Value> arguments,
                                  ActorActions& actions, ConsoleCommandHost* console_host) {
    if (is(outer, "PlayerPawn") && is(function, "ClientTravel") &&
        arguments_are(arguments, {ValueKind::String, ValueKind::Byte, ValueKind::Bool})) {
        // The action takes the Bool before the Byte, so the third script argument is passed ahead
        // of the second.
        actions.push_back(ActorAction::ClientTravel{text(arguments[0]), actor,
                                                    *arguments[2].get_if<ValueKind::Bool>(),
                                                    *arguments[1].get_if<ValueKind::Byte>()});
        return Value{};
    }
    if (is(outer, "PlayerPawn") && is(function, "GetPlayerNetworkAddress") && arguments.empty())
        return Value::string("");
    // StopWaiting only cuts short a Sleep latent action by zeroing its remaining time. An actor
    // with no state frame, or with any other latent kind, is left untouched, and the call still
    // returns an empty value.
    if (is(outer, "Pawn") && is(function, "StopWaiting") && arguments.empty()) {
        if (const auto frame = state_frames.find(actor); frame != state_frames.end())
            if (auto* sleep = std::get_if<LatentAction::Sleep>(&frame->second.latent.kind))
                sleep->remaining = 0.0f;
        return Value{};
    }
    const bool console = is(outer, "Console");
    // Without a console host this entry is skipped and the call ends in nullopt, which the caller
    // reports as an unimplemented native.
    if ((console || is(outer, "Actor") || is(outer, "PlayerPawn")) &&
        is(function, "ConsoleCommand") && arguments_are(arguments, {ValueKind::String}) &&
        console_host) {
        // The console host checks the command itself; it is handed over as the script wrote it.
        auto reply = console_host->console_command(actor, outer, text(arguments[0]));
        // A Console caller gets whether the host handled the command, while Actor and PlayerPawn
        // callers get the host's reply text.
        return console ? Value::boolean(reply.handled) : Value::string(std::move(reply.text));
    }
    // Reached when no entry matches both names and argument kinds, including a known name called
    // with the wrong arguments.
    return std::nullopt;
}

std::expected<Value, DispatchError> ScriptRuntime::call_named_native(
    ActorIndex actor, const ResolvedObject& class_object, const ResolvedObject& function,
    std::span<const Value> arguments, PropertyMap& properties, ActorActions& actions) {
    const auto& summary = function.package->summary;
    // The outer is the name of the package object that the function's export sits in. An
    // out-of-range export index leaves it empty, which later shows as "<unknown>" in the
    // unimplemented error.
    const std::string outer{
        function.export_index < summary.exports.size()
            ? summary.object_name(summary.exports[function.export_index].package).value_or("")
            : std::string_view{}};
    const std::string name{detail::export_name(function)};
    const auto unresolved = [](std::string message) {
        return fail(dispatch::UnresolvedObject{std::move(message)});
    };

    // True only when both names are compatible and the store can also load the package named by
    // the first argument.
    if (is(outer, "Pawn") && is(name, "CheckValidSkinPackage") &&
        arguments_are(arguments, {ValueKind::String, ValueKind::String})) {
        const bool compatible = skin_package_is_compatible(text(arguments[0]), text(arguments[1]));
        return Value::boolean(compatible && store.load(text(arguments[0])).has_value());
    }
    // AttachDecal and PlayOwnedSound check their own arguments, and their string errors are turned
    // into UnresolvedObject dispatch errors.
    if (is(outer, "Decal") && is(name, "AttachDecal")) {
        auto value = attach_decal_native(actor, class_object, properties, arguments, actions);
        if (!value) return unresolved(std::move(value.error()));
        return std::move(*value);
    }
    if (is(outer, "Decal") && is(name, "DetachDecal") && arguments.empty()) {
        detach_decal_native(actor);
        return Value{};
    }
    if (is(outer, "Actor") && is(name, "PlayOwnedSound")) {
        auto played =
            play_sound(actor, class_object, properties, "PlayOwnedSound", arguments, actions);
        if (!played) return unresolved(std::move(played.error()));
        return Value{};
    }
    if (is(outer, "Actor") && is(name, "GetSoundDuration"))
        return Value::floating(QUORVEL_TRY(sound_duration(arguments)));
    // The store takes the third script argument first, followed by the first and second.
    if (is(outer, "Object") && is(name, "Localize") &&
        arguments_are(arguments, {ValueKind::String, ValueKind::String, ValueKind::String}))
        return Value::string(
            store.localize(text(arguments[2]), text(arguments[0]), text(arguments[1])));
    // Falls back to "int" when the engine config has no Language entry.
    if (is(outer, "Object") && is(name, "GetLanguage") && arguments.empty())
        return Value::string(store.config_value("Engine.Engine", "Language").value_or("int"));
    if (is(outer, "Object") && is(name, "DynamicLoadObject")) return dynamic_load_object(arguments);

    // Only after every runtime-level entry has missed are the remaining natives tried.
    if (auto value = named_native(state_frames, actor, outer, name, arguments, actions,
                                  console_host.get()))
        return std::move(*value);
    return fail(dispatch::UnimplementedNamedNative{outer.empty() ? "<unknown>" : outer, name});
}

// Returns the length of a sound in seconds, read from the sound export's own data.
std::expected<float, DispatchError> ScriptRuntime::sound_duration(
    std::span<const Value> arguments) {
    if (arguments.size() != 1)
        return fail(dispatch::UnresolvedObject{fmt::format(
            "GetSoundDuration expects one sound, found {} arguments", arguments.size())});
    const Value& argument = arguments[0];
    // A None argument or an object whose handle is 0 both give 0 seconds rather than an error.
    if (argument.is_none()) return 0.0f;
    const auto* object = argument.get_if<ValueKind::Object>();
    if (!object) return fail(runtime::Error{runtime::Type{"sound object", argument.kind_name()}});
    if (object->handle == 0) return 0.0f;
    const auto sound = QUORVEL_TRY(resolve_object(QUORVEL_TRY(object_for_handle(object->handle))));

    // Holds the sound export's format name, its stored byte count and a span over that many bytes.
    struct SoundData {
        std::string format;
        std::int32_t size = 0;
        std::span<const std::byte> bytes;
    };
    const auto read = [&]() -> std::expected<SoundData, package::Error> {
        auto reader = QUORVEL_TRY(sound.package->export_reader(sound.export_index));
        // Consumes the export's whole property list, whose values are not needed, so that the
        // reader stands at the format name.
        while (QUORVEL_TRY(reader.next_property())) {
        }
        SoundData data;
        data.format = std::string{QUORVEL_TRY(reader.read_name("sound format"))};
        // Packages whose summary version is at least 63 store an extra 32-bit value before the
        // size, and that value is read and discarded.
        if (sound.package->summary.version >= 63) QUORVEL_TRY(reader.read_u32());
        data.size = QUORVEL_TRY(reader.read_compact_index());
        // A negative size reads no bytes; it is rejected only after the read, outside this lambda.
        if (data.size >= 0)
            data.bytes = QUORVEL_TRY(reader.read_bytes(static_cast<std::size_t>(data.size)));
        return data;
    };
    const auto data = QUORVEL_TRY(lift(read()));
    if (data.size < 0) return fail(dispatch::UnresolvedObject{"sound data size is negative"});
    std::expected<float, std::string> seconds;
    // The format name picks the decoder, compared ASCII case-insensitively, and any format other
    // than MP2 or WAV is an error.
    if (is(data.format, "MP2"))
        seconds = mpeg_duration(data.bytes);
    else if (is(data.format, "WAV"))
        seconds = wav_duration(data.bytes);
    else
        return fail(dispatch::UnresolvedObject{
            fmt::format("GetSoundDuration does not support {} sound data", data.format)});
    // Decoder errors arrive as strings and are wrapped as UnresolvedObject dispatch errors.
    if (!seconds) return fail(dispatch::UnresolvedObject{std::move(seconds.error())});
    return *seconds;
}

}  // namespace quorvel::world
