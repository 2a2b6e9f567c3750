/*
 * Encodes a world snapshot into save-file bytes and decodes it back. SaveWriter appends
 * little-endian primitives to a growing buffer, and SaveReader takes them from a borrowed span at
 * a moving position. The record functions build on those primitives, and each reader must consume
 * fields in exactly the order its writer emits them. read_runtime and write_runtime walk the
 * snapshot in one fixed order: header, map, actors, object instances, animation commands and
 * channels, then two actor lists. The reader's checks on finite floats, UTF-8 text, package names,
 * counts and nesting depth are matched on write, and any failure returns a SaveState error through
 * QUORVEL_TRY and stops the walk.
 */
#include "runtime/world/save/format.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "base/ascii.h"
#include "base/text.h"
#include "base/try.h"

namespace quorvel::world {

namespace {

constexpr std::uint32_t save_magic = 0x53565251;  // "QRVS" read as a little-endian word
// read_runtime accepts only this exact version; any other value, older or newer, fails.
constexpr std::uint16_t save_version = 1;

// A list read element by element: the count is checked, then each element parsed in turn.
template <typename T, typename Read>
std::expected<std::vector<T>, DispatchError> read_list(SaveReader& in, Read&& read_one) {
    // A count above max_save_count fails here before any element is read; a count larger than the
    // remaining data fails later, at the first element whose bytes run out.
    const std::uint32_t count = QUORVEL_TRY(in.count());
    std::vector<T> out;  // no reserve: a false count must cost no more than its bytes
    // The first element that fails ends the list and its error is returned; elements already read
    // are dropped.
    for (std::uint32_t i = 0; i < count; ++i) out.push_back(QUORVEL_TRY(read_one()));
    return out;
}

// Fits a 64-bit index into the format's u32 field: UINT32_MAX itself is kept, and anything above
// it fails with the caller's message rather than wrapping.
std::expected<std::uint32_t, DispatchError> narrow(std::uint64_t value,
                                                   std::string_view message) {
    if (value > UINT32_MAX) return fail_save(message);
    return static_cast<std::uint32_t>(value);
}

std::expected<void, DispatchError> write_finite(SaveWriter& out, float value) {
    // Every float this file writes passes through here, because SaveReader::f32 rejects infinities
    // and NaNs and such a file could not be read back.
    if (!std::isfinite(value)) return fail_save("snapshot contains a non-finite float");
    out.f32_bits(value);
    return {};
}

std::expected<void, DispatchError> write_object(SaveWriter& out, const SavedObject& object) {
    // The name is checked in lower case but written as given; read_object lowercases on read, so a
    // package written as "Foo" reads back as "foo".
    if (!is_valid_saved_package(base::ascii_lower(object.package)))
        return fail_save("object package name is invalid");
    QUORVEL_TRY(out.string(object.package));
    out.u32(object.export_index);
    return {};
}

std::expected<void, DispatchError> write_properties(SaveWriter& out,
                                                    const SavedProperties& properties) {
    // Layout: a count, then (object, value) pairs with each value at depth 0, which is what
    // read_properties consumes.
    QUORVEL_TRY(out.count(properties.size()));
    for (const auto& [property, value] : properties) {
        QUORVEL_TRY(write_object(out, property));
        QUORVEL_TRY(write_value(out, value, 0));
    }
    return {};
}

std::expected<SavedProperties, DispatchError> read_properties(SaveReader& in) {
    // Each value is read at depth 0, matching write_properties.
    return read_list<std::pair<SavedObject, SavedValue>>(
        in, [&]() -> std::expected<std::pair<SavedObject, SavedValue>, DispatchError> {
            auto property = QUORVEL_TRY(read_object(in));
            auto value = QUORVEL_TRY(read_value(in, 0));
            return std::pair{std::move(property), std::move(value)};
        });
}

// Layout: function object, u32 code offset, counted (i32 slot, value) locals, then a u8 latent
// kind. The seconds follow only for Sleep, and the actor index only when names_actor() holds;
// read_frame reads these optional fields under the same conditions.
std::expected<void, DispatchError> write_frame(SaveWriter& out, const SavedFrame& frame) {
    QUORVEL_TRY(write_object(out, frame.function));
    out.u32(frame.code_offset);
    QUORVEL_TRY(out.count(frame.locals.size()));
    for (const auto& [slot, value] : frame.locals) {
        out.i32(slot);
        QUORVEL_TRY(write_value(out, value, 0));
    }
    const auto& latent = frame.latent_action;
    out.u8(static_cast<std::uint8_t>(latent.kind));
    if (latent.kind == SavedLatentAction::Kind::Sleep) QUORVEL_TRY(write_finite(out, latent.seconds));
    if (latent.names_actor()) out.u32(QUORVEL_TRY(narrow(latent.actor, "latent actor is too large")));
    return {};
}

// The state, frame and timer, and each disabled event's state, are optional: each is preceded by a
// presence boolean and written only when present, which is how read_actor tells them apart. The
// field order here must stay identical to read_actor's.
std::expected<void, DispatchError> write_actor(SaveWriter& out, const SavedActor& actor) {
    out.u32(QUORVEL_TRY(narrow(actor.index, "actor index is too large")));
    QUORVEL_TRY(write_object(out, actor.object));
    QUORVEL_TRY(write_object(out, actor.class_id));
    QUORVEL_TRY(write_properties(out, actor.properties));
    out.boolean(actor.state.has_value());
    if (actor.state) QUORVEL_TRY(out.string(*actor.state));
    out.u64(actor.state_change_count);
    out.boolean(actor.frame.has_value());
    if (actor.frame) QUORVEL_TRY(write_frame(out, *actor.frame));
    out.boolean(actor.timer.has_value());
    if (actor.timer) {
        QUORVEL_TRY(write_finite(out, actor.timer->rate));
        QUORVEL_TRY(write_finite(out, actor.timer->remaining));
        out.boolean(actor.timer->looping);
    }
    out.boolean(actor.deleted);
    QUORVEL_TRY(out.count(actor.disabled_events.size()));
    for (const auto& event : actor.disabled_events) {
        out.boolean(event.state.has_value());
        if (event.state) QUORVEL_TRY(out.string(*event.state));
        QUORVEL_TRY(out.string(event.event));
    }
    return {};
}

}  // namespace

// All save-format errors go through here, so they arrive as dispatch::SaveState carrying the
// message text.
DispatchError save_error(std::string_view message) {
    return DispatchError{dispatch::SaveState{std::string{message}}};
}

bool is_valid_saved_package(std::string_view package) {
    // Only the whole names "." and ".." are refused, so "a..b" passes while "a/b" fails on the
    // slash.
    if (package.empty() || package == "." || package == "..") return false;
    for (const char c : package) {
        // The byte test uses the unsigned value, so UTF-8 bytes at or above 0x80 stay allowed;
        // only control bytes below 0x20 and DEL (0x7f) are refused.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f) return false;
    }
    return true;
}

// ---- SaveReader ----

std::expected<std::span<const std::byte>, DispatchError> SaveReader::take(std::size_t n) {
    // Comparing against remaining() rather than computing m_position + n cannot overflow, even for
    // a huge n; a failing call leaves the position unchanged.
    if (n > remaining()) return fail_save("save file ends unexpectedly");
    // The returned span points into the borrowed bytes and is valid only as long as the caller's
    // buffer.
    const auto out = m_bytes.subspan(m_position, n);
    m_position += n;
    return out;
}

namespace {

template <typename T>
T little_endian(std::span<const std::byte> bytes) {
    // Byte i supplies bits 8*i upward, lowest byte first: bytes 04 03 02 01 give the u32
    // 0x01020304. The span must hold at least sizeof(T) bytes, which take() guarantees for every
    // caller here.
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<T>(std::to_integer<std::uint8_t>(bytes[i])) << (8 * i);
    return value;
}

}  // namespace

std::expected<std::uint8_t, DispatchError> SaveReader::u8() {
    return std::to_integer<std::uint8_t>(QUORVEL_TRY(take(1))[0]);
}
std::expected<std::uint16_t, DispatchError> SaveReader::u16() {
    return little_endian<std::uint16_t>(QUORVEL_TRY(take(2)));
}
std::expected<std::uint32_t, DispatchError> SaveReader::u32() {
    return little_endian<std::uint32_t>(QUORVEL_TRY(take(4)));
}
std::expected<std::int32_t, DispatchError> SaveReader::i32() {
    // Reinterprets the four bytes as two's complement, so 0xFFFFFFFF reads as -1; this mirrors
    // SaveWriter::i32's cast in the other direction.
    return static_cast<std::int32_t>(QUORVEL_TRY(u32()));
}
std::expected<std::uint64_t, DispatchError> SaveReader::u64() {
    return little_endian<std::uint64_t>(QUORVEL_TRY(take(8)));
}
std::expected<float, DispatchError> SaveReader::f32() {
    const std::uint32_t bits = QUORVEL_TRY(u32());
    // An IEEE 754 single with every exponent bit set is an infinity or a NaN, so the bits are
    // tested before the cast, whatever the sign and mantissa.
    if ((bits & 0x7f800000u) == 0x7f800000u)
        return fail_save("save file contains a non-finite float");
    return std::bit_cast<float>(bits);
}
std::expected<bool, DispatchError> SaveReader::boolean() {
    const std::uint8_t byte = QUORVEL_TRY(u8());
    // Only 0 and 1 are accepted, so each boolean has one encoding and a byte of 2 or 255 fails
    // instead of reading as true.
    if (byte > 1) return fail_save("boolean has an invalid value");
    return byte == 1;
}
std::expected<std::uint32_t, DispatchError> SaveReader::count() {
    const std::uint32_t n = QUORVEL_TRY(u32());
    // The limit applies even when the file holds enough bytes, bounding how many elements any list
    // can grow to.
    if (n > max_save_count) return fail_save("save file collection count is invalid");
    return n;
}
std::expected<std::string, DispatchError> SaveReader::string() {
    // The length goes through count(), so text longer than max_save_count bytes fails before
    // take() is tried.
    const std::uint32_t n = QUORVEL_TRY(count());
    const auto bytes = QUORVEL_TRY(take(n));
    std::string text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // Validation runs on the copy after its bytes were consumed; that is harmless because reading
    // stops on the first error.
    if (!base::is_valid_utf8(text)) return fail_save("save file string is not UTF-8");
    return text;
}

// ---- SaveWriter ----

void SaveWriter::u16(std::uint16_t v) {
    // Little-endian, lowest byte first, matching SaveReader: u16 0x0102 is written as 02 01, and
    // u32 and u64 follow the same pattern.
    for (int i = 0; i < 2; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}
void SaveWriter::u32(std::uint32_t v) {
    for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}
void SaveWriter::u64(std::uint64_t v) {
    for (int i = 0; i < 8; ++i) u8(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Stores the raw bits with no finiteness check; write_finite is the checked path the records use.
void SaveWriter::f32_bits(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

std::expected<void, DispatchError> SaveWriter::count(std::uint64_t n) {
    // Taking n as 64 bits lets callers pass size() unnarrowed. Anything above the limit
    // SaveReader::count enforces is refused here, since it would produce an unreadable file.
    if (n > max_save_count) return fail_save("snapshot collection exceeds its item limit");
    u32(static_cast<std::uint32_t>(n));
    return {};
}

std::expected<void, DispatchError> SaveWriter::string(std::string_view text) {
    // max_save_count is far below max_save_bytes, so a string over one million bytes passes this
    // check but is refused by count() on the next line.
    if (text.size() > max_save_bytes) return fail_save("snapshot string is too large");
    QUORVEL_TRY(count(text.size()));
    // The reader refuses anything else; refusing it here keeps every written file readable.
    if (!base::is_valid_utf8(text)) {
        // count() has already appended the four length bytes; removing them leaves the buffer as
        // it was before this call.
        m_bytes.resize(m_bytes.size() - 4);
        return fail_save("snapshot string is not UTF-8");
    }
    const auto* data = reinterpret_cast<const std::byte*>(text.data());
    m_bytes.insert(m_bytes.end(), data, data + text.size());
    return {};
}

// ---- Records ----

std::expected<SavedObject, DispatchError> read_object(SaveReader& in) {
    // The package is lower-cased before validation, so names that differ only in ASCII case read
    // back equal.
    std::string package = base::ascii_lower(QUORVEL_TRY(in.string()));
    if (!is_valid_saved_package(package)) return fail_save("object package name is invalid");
    // The export index is taken as any u32; no range check is made here.
    const std::uint32_t export_index = QUORVEL_TRY(in.u32());
    return SavedObject{std::move(package), export_index};
}

std::expected<SavedValue, DispatchError> read_value(SaveReader& in, std::size_t depth) {
    // Depth counts nested struct and array levels from 0, so with a limit of 64 the deepest value
    // read is at depth 63. write_value applies the same bound, so every written value reads back.
    if (depth >= max_save_value_depth) return fail_save("save value nesting exceeds its limit");
    const std::uint8_t tag = QUORVEL_TRY(in.u8());
    // The tag is checked before the cast, so the switch only sees values below tag_count.
    if (tag >= SavedValue::tag_count) return fail_save("save value has an invalid tag");
    using Tag = SavedValue::Tag;
    switch (static_cast<Tag>(tag)) {
    case Tag::None: return SavedValue::none();
    case Tag::Byte: return SavedValue::byte(QUORVEL_TRY(in.u8()));
    case Tag::Int: return SavedValue::integer(QUORVEL_TRY(in.i32()));
    case Tag::Float: return SavedValue::floating(QUORVEL_TRY(in.f32()));
    case Tag::Bool: return SavedValue::boolean(QUORVEL_TRY(in.boolean()));
    case Tag::String: return SavedValue::string(QUORVEL_TRY(in.string()));
    case Tag::NameText: return SavedValue::name_text(QUORVEL_TRY(in.string()));
    case Tag::Name: return SavedValue::name(QUORVEL_TRY(in.i32()));
    case Tag::Object: {
        // A null reference is stored as a false presence flag with no object after it.
        if (!QUORVEL_TRY(in.boolean())) return SavedValue::object(std::nullopt);
        return SavedValue::object(QUORVEL_TRY(read_object(in)));
    }
    case Tag::SelfObject: return SavedValue::self_object();
    case Tag::Vector: {
        // Separate statements fix the x, y, z order of the reads; argument evaluation order in a
        // single call would be unspecified in C++. The rotator below relies on the same reasoning.
        const float x = QUORVEL_TRY(in.f32());
        const float y = QUORVEL_TRY(in.f32());
        const float z = QUORVEL_TRY(in.f32());
        return SavedValue::vector(x, y, z);
    }
    case Tag::Rotator: {
        const std::int32_t pitch = QUORVEL_TRY(in.i32());
        const std::int32_t yaw = QUORVEL_TRY(in.i32());
        const std::int32_t roll = QUORVEL_TRY(in.i32());
        return SavedValue::rotator(pitch, yaw, roll);
    }
    case Tag::Struct: {
        // Members keep file order, and their names are not checked for duplicates; each member's
        // value is read one level deeper.
        auto members = QUORVEL_TRY(read_list<SavedMember>(
            in, [&]() -> std::expected<SavedMember, DispatchError> {
                auto name = QUORVEL_TRY(in.string());
                auto value = QUORVEL_TRY(read_value(in, depth + 1));
                return SavedMember{std::move(name), std::move(value)};
            }));
        return SavedValue::structure(std::move(members));
    }
    case Tag::Array: {
        auto elements = QUORVEL_TRY(
            read_list<SavedValue>(in, [&] { return read_value(in, depth + 1); }));
        // Growth by doubling may leave up to half the elements' room unused; a file of
        // one-byte elements must not cost twice what it needs.
        elements.shrink_to_fit();
        return SavedValue::array(std::move(elements));
    }
    case Tag::UnresolvedObject: return SavedValue::unresolved_object(QUORVEL_TRY(in.string()));
    }
    return fail_save("save value has an invalid tag");
}

std::expected<SavedFrame, DispatchError> read_frame(SaveReader& in) {
    SavedFrame frame;
    frame.function = QUORVEL_TRY(read_object(in));
    frame.code_offset = QUORVEL_TRY(in.u32());
    frame.locals = QUORVEL_TRY((read_list<std::pair<std::int32_t, SavedValue>>(
        in, [&]() -> std::expected<std::pair<std::int32_t, SavedValue>, DispatchError> {
            const std::int32_t slot = QUORVEL_TRY(in.i32());
            auto value = QUORVEL_TRY(read_value(in, 0));
            return std::pair{slot, std::move(value)};
        })));
    const std::uint8_t kind = QUORVEL_TRY(in.u8());
    // This mirrors write_frame: a kind byte above TurnToward's value fails, seconds follow only
    // for Sleep, and an actor index follows only when names_actor() holds for the kind just set.
    if (kind > static_cast<std::uint8_t>(SavedLatentAction::Kind::TurnToward))
        return fail_save("latent action has an invalid tag");
    frame.latent_action.kind = static_cast<SavedLatentAction::Kind>(kind);
    if (frame.latent_action.kind == SavedLatentAction::Kind::Sleep)
        frame.latent_action.seconds = QUORVEL_TRY(in.f32());
    if (frame.latent_action.names_actor()) frame.latent_action.actor = QUORVEL_TRY(in.u32());
    return frame;
}

std::expected<std::optional<std::string>, DispatchError> read_option_string(SaveReader& in) {
    // A false flag yields an empty optional with no string read after it; this is the read side of
    // the presence-flag pattern in write_actor.
    if (!QUORVEL_TRY(in.boolean())) return std::nullopt;
    return QUORVEL_TRY(in.string());
}

std::expected<SavedActor, DispatchError> read_actor(SaveReader& in) {
    SavedActor actor;
    // Fields are read in exactly write_actor's order; moving one field on either side shifts every
    // later field.
    actor.index = QUORVEL_TRY(in.u32());
    actor.object = QUORVEL_TRY(read_object(in));
    actor.class_id = QUORVEL_TRY(read_object(in));
    actor.properties = QUORVEL_TRY(read_properties(in));
    actor.state = QUORVEL_TRY(read_option_string(in));
    actor.state_change_count = QUORVEL_TRY(in.u64());
    if (QUORVEL_TRY(in.boolean())) actor.frame = QUORVEL_TRY(read_frame(in));
    if (QUORVEL_TRY(in.boolean())) {
        SavedTimer timer;
        // Timer floats go through f32(), so a non-finite rate or remaining time fails the whole
        // read.
        timer.rate = QUORVEL_TRY(in.f32());
        timer.remaining = QUORVEL_TRY(in.f32());
        timer.looping = QUORVEL_TRY(in.boolean());
        actor.timer = timer;
    }
    actor.deleted = QUORVEL_TRY(in.boolean());
    actor.disabled_events = QUORVEL_TRY(read_list<SavedDisabledEvent>(
        in, [&]() -> std::expected<SavedDisabledEvent, DispatchError> {
            auto state = QUORVEL_TRY(read_option_string(in));
            auto event = QUORVEL_TRY(in.string());
            return SavedDisabledEvent{std::move(state), std::move(event)};
        }));
    return actor;
}

std::expected<SavedObjectInstance, DispatchError> read_object_instance(SaveReader& in) {
    SavedObjectInstance instance;
    instance.object = QUORVEL_TRY(read_object(in));
    instance.class_id = QUORVEL_TRY(read_object(in));
    instance.properties = QUORVEL_TRY(read_properties(in));
    return instance;
}

// The field order matches the animation-command loop in write_runtime, which is this record's
// writer.
std::expected<SavedAnimationCommand, DispatchError> read_animation_command(SaveReader& in) {
    SavedAnimationCommand command;
    command.actor_index = QUORVEL_TRY(in.u32());
    command.sequence = QUORVEL_TRY(in.string());
    command.rate = QUORVEL_TRY(in.f32());
    command.tween_time = QUORVEL_TRY(in.f32());
    command.looping = QUORVEL_TRY(in.boolean());
    command.tween_only = QUORVEL_TRY(in.boolean());
    command.root_motion = QUORVEL_TRY(in.boolean());
    return command;
}

std::expected<std::vector<std::uint64_t>, DispatchError> read_actor_list(SaveReader& in) {
    return read_list<std::uint64_t>(
        in, [&]() -> std::expected<std::uint64_t, DispatchError> { return QUORVEL_TRY(in.u32()); });
}

std::expected<void, DispatchError> write_value(SaveWriter& out, const SavedValue& value,
                                               std::size_t depth) {
    // This bound matches read_value's, so a value the writer accepts never exceeds the reader's
    // nesting limit.
    if (depth >= max_save_value_depth)
        return fail_save("snapshot value nesting exceeds its limit");
    using Tag = SavedValue::Tag;
    // The tag byte is written before the payload is checked, so a failing payload leaves a partial
    // record in the buffer.
    out.u8(static_cast<std::uint8_t>(value.tag()));
    switch (value.tag()) {
    case Tag::None:
    case Tag::SelfObject: break;
    case Tag::Byte: out.u8(value.as_byte()); break;
    // Int and Name share the i32 encoding, and read_value tells them apart by tag alone.
    case Tag::Int:
    case Tag::Name: out.i32(value.as_int()); break;
    case Tag::Float: QUORVEL_TRY(write_finite(out, value.as_float())); break;
    case Tag::Bool: out.boolean(value.as_bool()); break;
    // All three text kinds share the counted UTF-8 string encoding.
    case Tag::String:
    case Tag::NameText:
    case Tag::UnresolvedObject: QUORVEL_TRY(out.string(value.as_text())); break;
    case Tag::Object:
        out.boolean(value.as_object().has_value());
        if (value.as_object()) QUORVEL_TRY(write_object(out, *value.as_object()));
        break;
    case Tag::Vector:
        for (const float component : value.as_vector()) QUORVEL_TRY(write_finite(out, component));
        break;
    case Tag::Rotator:
        for (const std::int32_t component : value.as_rotator()) out.i32(component);
        break;
    case Tag::Struct:
        QUORVEL_TRY(out.count(value.as_struct().size()));
        for (const auto& [name, member] : value.as_struct()) {
            QUORVEL_TRY(out.string(name));
            QUORVEL_TRY(write_value(out, member, depth + 1));
        }
        break;
    case Tag::Array:
        QUORVEL_TRY(out.count(value.as_array().size()));
        for (const auto& element : value.as_array()) QUORVEL_TRY(write_value(out, element, depth + 1));
        break;
    }
    return {};
}

std::expected<void, DispatchError> write_actor_list(SaveWriter& out,
                                                    std::span<const std::uint64_t> actors) {
    QUORVEL_TRY(out.count(actors.size()));
    for (const std::uint64_t actor : actors)
        out.u32(QUORVEL_TRY(narrow(actor, "actor index is too large")));
    return {};
}

std::expected<SavedRuntime, DispatchError> read_runtime(std::span<const std::byte> bytes) {
    // The size limit is checked before anything is parsed; the message's 64 MiB equals
    // max_save_bytes, since 67,108,864 = 64 × 1,048,576.
    if (bytes.size() > max_save_bytes) return fail_save("save file exceeds the 64 MiB limit");
    SaveReader in{bytes};
    // Magic and version come first, so a file of another kind or format fails before any snapshot
    // field is read.
    if (QUORVEL_TRY(in.u32()) != save_magic)
        return fail_save("save file magic does not identify Quorvel state");
    if (QUORVEL_TRY(in.u16()) != save_version) return fail_save("save file version is unsupported");
    SavedRuntime snapshot;
    snapshot.map_identifier = QUORVEL_TRY(in.string());
    snapshot.random_state = QUORVEL_TRY(in.u32());
    snapshot.pending_player_input = QUORVEL_TRY(in.boolean());
    // Sections are read in write_runtime's order: actors, object instances, animation commands,
    // animation channels, then the two actor lists.
    snapshot.actors = QUORVEL_TRY(read_list<SavedActor>(in, [&] { return read_actor(in); }));
    snapshot.object_instances = QUORVEL_TRY(
        read_list<SavedObjectInstance>(in, [&] { return read_object_instance(in); }));
    snapshot.animation_commands = QUORVEL_TRY(
        read_list<SavedAnimationCommand>(in, [&] { return read_animation_command(in); }));
    snapshot.animation_channels = QUORVEL_TRY(read_list<SavedAnimationChannel>(
        in, [&]() -> std::expected<SavedAnimationChannel, DispatchError> {
            SavedAnimationChannel channel;
            channel.actor_index = QUORVEL_TRY(in.u32());
            channel.root_bone = QUORVEL_TRY(in.u32());
            channel.channel_actor = QUORVEL_TRY(in.u32());
            return channel;
        }));
    snapshot.tick_timed_animation_actors = QUORVEL_TRY(read_actor_list(in));
    snapshot.player_touched_actors = QUORVEL_TRY(read_actor_list(in));
    // Trailing bytes are an error, so a file that decodes but holds extra data, such as two
    // snapshots concatenated, is refused rather than partly used.
    if (in.remaining() != 0) return fail_save("save file has trailing bytes");
    return snapshot;
}

std::expected<void, DispatchError> write_runtime(SaveWriter& out, const SavedRuntime& snapshot) {
    // The header is written unconditionally, so even a failing call leaves the magic and version
    // in the buffer.
    out.u32(save_magic);
    out.u16(save_version);
    QUORVEL_TRY(out.string(snapshot.map_identifier));
    out.u32(snapshot.random_state);
    out.boolean(snapshot.pending_player_input);
    QUORVEL_TRY(out.count(snapshot.actors.size()));
    for (const auto& actor : snapshot.actors) QUORVEL_TRY(write_actor(out, actor));
    QUORVEL_TRY(out.count(snapshot.object_instances.size()));
    // Object instances are written inline here; read_object_instance reads the same three fields
    // in the same order.
    for (const auto& instance : snapshot.object_instances) {
        QUORVEL_TRY(write_object(out, instance.object));
        QUORVEL_TRY(write_object(out, instance.class_id));
        QUORVEL_TRY(write_properties(out, instance.properties));
    }
    QUORVEL_TRY(out.count(snapshot.animation_commands.size()));
    for (const auto& command : snapshot.animation_commands) {
        out.u32(QUORVEL_TRY(narrow(command.actor_index, "actor index is too large")));
        QUORVEL_TRY(out.string(command.sequence));
        QUORVEL_TRY(write_finite(out, command.rate));
        QUORVEL_TRY(write_finite(out, command.tween_time));
        out.boolean(command.looping);
        out.boolean(command.tween_only);
        out.boolean(command.root_motion);
    }
    QUORVEL_TRY(out.count(snapshot.animation_channels.size()));
    // Each channel is three u32 indices, in the order the lambda in read_runtime reads them.
    for (const auto& channel : snapshot.animation_channels) {
        out.u32(QUORVEL_TRY(narrow(channel.actor_index, "actor index is too large")));
        out.u32(QUORVEL_TRY(narrow(channel.root_bone, "bone index is too large")));
        out.u32(QUORVEL_TRY(narrow(channel.channel_actor, "actor index is too large")));
    }
    QUORVEL_TRY(write_actor_list(out, snapshot.tick_timed_animation_actors));
    QUORVEL_TRY(write_actor_list(out, snapshot.player_touched_actors));
    return {};
}

}  // namespace quorvel::world
