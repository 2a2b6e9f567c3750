#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/world/error.h"
#include "runtime/world/save/record.h"

namespace quorvel::world {

// Limits of the save file: the whole file, every count (list lengths and text lengths) and
// how deep saved values nest.
inline constexpr std::size_t max_save_bytes = 67'108'864;
inline constexpr std::uint32_t max_save_count = 1'000'000;
inline constexpr std::size_t max_save_value_depth = 64;

// Every failure of the save format and of the snapshot mapping: SaveState with `message`.
[[nodiscard]] DispatchError save_error(std::string_view message);
// The same as an unexpected result, for `return fail_save("...")`.
[[nodiscard]] inline std::unexpected<DispatchError> fail_save(std::string_view message) {
    return std::unexpected(save_error(message));
}

// Whether a package name (already lower-cased) may stand in a save file: not empty, not "."
// or "..", no slash, backslash, NUL or other control character. The reader refuses any other
// name and the writer refuses to write one, so every file written can be read back.
[[nodiscard]] bool is_valid_saved_package(std::string_view package);

// Reads the primitives of a save file from borrowed bytes; every read checks what remains.
// After a failure the position is unspecified and nothing more should be read.
class SaveReader {
public:
    explicit SaveReader(std::span<const std::byte> bytes) : m_bytes{bytes} {}

    [[nodiscard]] std::size_t position() const { return m_position; }
    [[nodiscard]] std::size_t remaining() const { return m_bytes.size() - m_position; }

    [[nodiscard]] std::expected<std::uint8_t, DispatchError> u8();
    [[nodiscard]] std::expected<std::uint16_t, DispatchError> u16();
    [[nodiscard]] std::expected<std::uint32_t, DispatchError> u32();
    [[nodiscard]] std::expected<std::int32_t, DispatchError> i32();
    [[nodiscard]] std::expected<std::uint64_t, DispatchError> u64();
    // Finite only: infinities and NaNs fail.
    [[nodiscard]] std::expected<float, DispatchError> f32();
    // 0 or 1 only.
    [[nodiscard]] std::expected<bool, DispatchError> boolean();
    // A u32 of at most one million.
    [[nodiscard]] std::expected<std::uint32_t, DispatchError> count();
    // A count, then that many bytes of valid UTF-8.
    [[nodiscard]] std::expected<std::string, DispatchError> string();

private:
    [[nodiscard]] std::expected<std::span<const std::byte>, DispatchError> take(std::size_t n);

    std::span<const std::byte> m_bytes;
    std::size_t m_position = 0;
};

// A growing buffer of save-file bytes. Counts and texts are checked against the reader's
// limits before they are appended; the other primitives are appended as they are.
class SaveWriter {
public:
    void u8(std::uint8_t v) { m_bytes.push_back(static_cast<std::byte>(v)); }
    void u16(std::uint16_t v);
    void u32(std::uint32_t v);
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v);
    void f32_bits(float v);
    void boolean(bool v) { u8(v ? 1 : 0); }
    [[nodiscard]] std::expected<void, DispatchError> count(std::uint64_t n);
    // Errors: "snapshot string is too large" above 64 MiB, the item limit above one million
    // bytes, "snapshot string is not UTF-8".
    [[nodiscard]] std::expected<void, DispatchError> string(std::string_view text);

    [[nodiscard]] const std::vector<std::byte>& bytes() const { return m_bytes; }
    [[nodiscard]] std::vector<std::byte> take() { return std::move(m_bytes); }

private:
    std::vector<std::byte> m_bytes;
};

// Record readers and writers, one record at the cursor. `depth` is the value's nesting level,
// 0 for a value that stands in a property list or a frame's locals.
[[nodiscard]] std::expected<SavedObject, DispatchError> read_object(SaveReader& in);
[[nodiscard]] std::expected<SavedValue, DispatchError> read_value(SaveReader& in,
                                                                  std::size_t depth);
[[nodiscard]] std::expected<SavedFrame, DispatchError> read_frame(SaveReader& in);
[[nodiscard]] std::expected<SavedActor, DispatchError> read_actor(SaveReader& in);
[[nodiscard]] std::expected<SavedObjectInstance, DispatchError> read_object_instance(
    SaveReader& in);
[[nodiscard]] std::expected<SavedAnimationCommand, DispatchError> read_animation_command(
    SaveReader& in);
[[nodiscard]] std::expected<std::optional<std::string>, DispatchError> read_option_string(
    SaveReader& in);
[[nodiscard]] std::expected<std::vector<std::uint64_t>, DispatchError> read_actor_list(
    SaveReader& in);

[[nodiscard]] std::expected<void, DispatchError> write_value(SaveWriter& out,
                                                             const SavedValue& value,
                                                             std::size_t depth);
[[nodiscard]] std::expected<void, DispatchError> write_actor_list(
    SaveWriter& out, std::span<const std::uint64_t> actors);

// A whole save file: at most 64 MiB, "QRVS", version 1, the snapshot, nothing after it.
// Lists are grown as their elements decode, never reserved from a count. Errors: SaveState.
[[nodiscard]] std::expected<SavedRuntime, DispatchError> read_runtime(
    std::span<const std::byte> bytes);
// Appends the snapshot's encoding, its lists in the order they have. On failure the buffer
// holds a partial encoding for the caller to drop. Errors: SaveState.
[[nodiscard]] std::expected<void, DispatchError> write_runtime(SaveWriter& out,
                                                               const SavedRuntime& snapshot);

}  // namespace quorvel::world
