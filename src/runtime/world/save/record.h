#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvel::world {

// An object reference in a save game: a package name (lower case, or a "<...>" pseudo package)
// and an export index. Ordered by the package bytes (a prefix first), then by the index.
struct SavedObject {
    std::string package;
    std::uint32_t export_index = 0;

    friend bool operator==(const SavedObject&, const SavedObject&) = default;
    friend std::strong_ordering operator<=>(const SavedObject& a, const SavedObject& b) {
        if (const auto c = std::string_view{a.package} <=> std::string_view{b.package}; c != 0)
            return c;
        return a.export_index <=> b.export_index;
    }
};

class SavedValue;
using SavedMember = std::pair<std::string, SavedValue>;

// One saved value, tags 0 to 14 in the file's order. Eight bytes: the tag and the small
// payloads (byte, integer, float, bool, name index) sit inline, texts, objects, vectors,
// rotators, structures and arrays in one owned node. A save file can hold some 64 million
// one-byte values; at this size they decode into about eight times the file's bytes.
class SavedValue {
public:
    enum class Tag : std::uint8_t {
        None, Byte, Int, Float, Bool, String, NameText, Name, Object, SelfObject, Vector,
        Rotator, Struct, Array, UnresolvedObject,
    };
    static constexpr std::uint8_t tag_count = 15;

    SavedValue() = default;  // None
    SavedValue(const SavedValue& other);
    SavedValue(SavedValue&& other) noexcept : m_bits{std::exchange(other.m_bits, 0)} {}
    SavedValue& operator=(const SavedValue& other);
    SavedValue& operator=(SavedValue&& other) noexcept;
    ~SavedValue() { release(); }

    [[nodiscard]] static SavedValue none() { return {}; }
    [[nodiscard]] static SavedValue byte(std::uint8_t v);
    [[nodiscard]] static SavedValue integer(std::int32_t v);
    [[nodiscard]] static SavedValue floating(float v);
    [[nodiscard]] static SavedValue boolean(bool v);
    [[nodiscard]] static SavedValue string(std::string text);
    [[nodiscard]] static SavedValue name_text(std::string text);
    [[nodiscard]] static SavedValue name(std::int32_t index);
    [[nodiscard]] static SavedValue object(std::optional<SavedObject> object);
    [[nodiscard]] static SavedValue self_object();
    [[nodiscard]] static SavedValue vector(float x, float y, float z);
    [[nodiscard]] static SavedValue rotator(std::int32_t pitch, std::int32_t yaw,
                                            std::int32_t roll);
    [[nodiscard]] static SavedValue structure(std::vector<SavedMember> members);
    [[nodiscard]] static SavedValue array(std::vector<SavedValue> elements);
    [[nodiscard]] static SavedValue unresolved_object(std::string path);

    [[nodiscard]] Tag tag() const { return static_cast<Tag>(m_bits >> 56); }

    // The payload of each tag; the caller checks the tag first (a wrong tag is a bug).
    [[nodiscard]] std::uint8_t as_byte() const;
    [[nodiscard]] std::int32_t as_int() const;  // Int and Name
    [[nodiscard]] float as_float() const;
    [[nodiscard]] bool as_bool() const;
    [[nodiscard]] const std::string& as_text() const;  // String, NameText, UnresolvedObject
    [[nodiscard]] const std::optional<SavedObject>& as_object() const;
    [[nodiscard]] std::optional<SavedObject>& as_object();
    [[nodiscard]] const std::array<float, 3>& as_vector() const;
    [[nodiscard]] const std::array<std::int32_t, 3>& as_rotator() const;
    [[nodiscard]] const std::vector<SavedMember>& as_struct() const;
    [[nodiscard]] std::vector<SavedMember>& as_struct();
    [[nodiscard]] const std::vector<SavedValue>& as_array() const;
    [[nodiscard]] std::vector<SavedValue>& as_array();

    // Same tag and payload; floats compare by bit pattern, so a decoded file equals what was
    // written even for -0.0.
    friend bool operator==(const SavedValue& a, const SavedValue& b);

private:
    static constexpr std::uint64_t payload_mask = (std::uint64_t{1} << 56) - 1;
    [[nodiscard]] static SavedValue inline_value(Tag tag, std::uint32_t payload);
    template <typename Node>
    [[nodiscard]] static SavedValue boxed(Tag tag, Node node);
    [[nodiscard]] static bool is_boxed(Tag tag);
    template <typename Node>
    [[nodiscard]] Node& node() const {
        return *reinterpret_cast<Node*>(static_cast<std::uintptr_t>(m_bits & payload_mask));
    }
    void release() noexcept;

    std::uint64_t m_bits = 0;  // tag in the top byte, then an inline payload or a node pointer
};
static_assert(sizeof(SavedValue) == 8);

// Debugging form for test messages: `Int(3)`, `Array([None, Object(Some("engine", 4))])`.
[[nodiscard]] std::string debug_text(const SavedValue& value);
void PrintTo(const SavedValue& value, std::ostream* out);

// What a suspended frame waits for, kinds 0 to 8; kinds 3 to 8 carry an actor index.
struct SavedLatentAction {
    enum class Kind : std::uint8_t {
        None, Other, Sleep, FinishAnim, FinishInterpolation, MoveTo, MoveToward, TurnTo,
        TurnToward,
    };
    Kind kind = Kind::None;
    float seconds = 0;           // Sleep
    std::uint64_t actor = 0;     // FinishAnim to TurnToward

    [[nodiscard]] bool names_actor() const { return kind >= Kind::FinishAnim; }
    friend bool operator==(const SavedLatentAction&, const SavedLatentAction&) = default;
};

// An actor's suspended state code: the state or function, where it resumes, its locals
// (sorted by slot when written by the world) and its wait.
struct SavedFrame {
    SavedObject function;
    std::uint32_t code_offset = 0;
    std::vector<std::pair<std::int32_t, SavedValue>> locals;
    SavedLatentAction latent_action;
    friend bool operator==(const SavedFrame&, const SavedFrame&) = default;
};

struct SavedTimer {
    float rate = 0;
    float remaining = 0;
    bool looping = false;
    friend bool operator==(const SavedTimer&, const SavedTimer&) = default;
};

// A disabled event: outside any state when `state` is absent.
struct SavedDisabledEvent {
    std::optional<std::string> state;
    std::string event;
    friend bool operator==(const SavedDisabledEvent&, const SavedDisabledEvent&) = default;
    friend auto operator<=>(const SavedDisabledEvent&, const SavedDisabledEvent&) = default;
};

using SavedProperties = std::vector<std::pair<SavedObject, SavedValue>>;

struct SavedActor {
    std::uint64_t index = 0;
    SavedObject object;
    SavedObject class_id;
    SavedProperties properties;
    std::optional<std::string> state;
    std::uint64_t state_change_count = 0;
    std::optional<SavedFrame> frame;
    std::optional<SavedTimer> timer;
    bool deleted = false;
    std::vector<SavedDisabledEvent> disabled_events;
    friend bool operator==(const SavedActor&, const SavedActor&) = default;
};

struct SavedObjectInstance {
    SavedObject object;
    SavedObject class_id;
    SavedProperties properties;
    friend bool operator==(const SavedObjectInstance&, const SavedObjectInstance&) = default;
};

struct SavedAnimationCommand {
    std::uint64_t actor_index = 0;
    std::string sequence;
    float rate = 0;
    float tween_time = 0;
    bool looping = false;
    bool tween_only = false;
    bool root_motion = false;
    friend bool operator==(const SavedAnimationCommand&, const SavedAnimationCommand&) = default;
};

struct SavedAnimationChannel {
    std::uint64_t actor_index = 0;
    std::uint64_t root_bone = 0;
    std::uint64_t channel_actor = 0;
    friend bool operator==(const SavedAnimationChannel&, const SavedAnimationChannel&) = default;
    friend auto operator<=>(const SavedAnimationChannel&, const SavedAnimationChannel&) = default;
};

// One save game in memory: a plain value tree that owns everything it holds.
struct SavedRuntime {
    std::string map_identifier = {};
    std::uint32_t random_state = 0;
    bool pending_player_input = false;
    std::vector<SavedActor> actors = {};
    std::vector<SavedObjectInstance> object_instances = {};
    std::vector<SavedAnimationCommand> animation_commands = {};
    std::vector<SavedAnimationChannel> animation_channels = {};
    std::vector<std::uint64_t> tick_timed_animation_actors = {};
    std::vector<std::uint64_t> player_touched_actors = {};
    friend bool operator==(const SavedRuntime&, const SavedRuntime&) = default;
};

}  // namespace quorvel::world
