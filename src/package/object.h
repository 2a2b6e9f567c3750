#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "package/archive.h"
#include "package/summary.h"

namespace quorvel::package {

// One tag of a tagged property block. `value_start` and `value_end` are positions in the
// data() of the reader that produced the tag; a bool (kind 3) has no value bytes.
struct PropertyTag {
    std::size_t name = 0;  // name index
    std::uint8_t kind = 0;  // type code 1..15
    std::optional<std::size_t> struct_name;  // kind 10 only
    std::optional<std::size_t> array_index;  // info bit 7 set, kind not 3
    std::optional<bool> bool_value;  // kind 3 only
    std::size_t value_start = 0;
    std::size_t value_end = 0;

    [[nodiscard]] std::size_t size() const { return value_end - value_start; }
};

inline constexpr std::uint8_t property_kind_bool = 3;
inline constexpr std::uint8_t property_kind_struct = 10;

// The script state frame at the start of an object whose flags have bit 0x02000000.
struct ObjectStack {
    ObjectReference node;
    ObjectReference state_node;
    std::uint64_t probe_mask = 0;
    std::uint32_t latent_action = 0;
    std::optional<std::int32_t> code_offset;  // present exactly when node is not None
};

inline constexpr std::uint32_t object_flag_has_stack = 0x02000000;

// A cursor over one export's bytes (or one property value) that knows its package's summary,
// so it can check name indexes, pick the string encoding by version and report absolute
// offsets. Borrows the package's bytes and summary: it must not outlive its Package.
class ObjectReader : public Archive {
public:
    ObjectReader(std::span<const std::byte> data, const PackageSummary& summary,
                 std::size_t base_offset)
        : Archive{data, summary.package, base_offset}, m_summary{&summary} {}

    [[nodiscard]] const PackageSummary& summary() const { return *m_summary; }

    [[nodiscard]] std::expected<ObjectReference, Error> read_object_reference();
    // A compact index that must be a valid name index; `field` names it in the error.
    [[nodiscard]] std::expected<std::size_t, Error> read_name_index(std::string_view field);
    // The text of a name index read here (see read_name_index).
    [[nodiscard]] std::expected<std::string_view, Error> read_name(std::string_view field);
    // Length-prefixed from version 64 on, NUL-terminated before.
    [[nodiscard]] std::expected<std::string, Error> read_string();
    // 1, 2 or 4 bytes, most significant first, chosen by the first byte's top bits.
    [[nodiscard]] std::expected<std::size_t, Error> read_array_index();

    // The next tag of a tagged property block, its value stepped over; nothing once the
    // block's "None" name is read.
    [[nodiscard]] std::expected<std::optional<PropertyTag>, Error> next_property();
    // A reader over exactly the tag's value bytes, with absolute offsets kept.
    [[nodiscard]] ObjectReader property_reader(const PropertyTag& tag) const;
    // The object stack record when `object_flags` says there is one.
    [[nodiscard]] std::expected<std::optional<ObjectStack>, Error> read_object_stack(
        std::uint32_t object_flags);

    // The name text of a tag (its name index is valid by construction).
    [[nodiscard]] std::string_view tag_name(const PropertyTag& tag) const;

private:
    const PackageSummary* m_summary;
};

}  // namespace quorvel::package
