#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "support/byte_writer.h"
#include "support/package_writer.h"

namespace quorvel::support {

// Property type codes of a tagged property block (low four bits of the info byte).
enum class PropertyKind : std::uint8_t {
    Byte = 1, Int = 2, Bool = 3, Float = 4, Object = 5, Name = 6, String = 7, Class = 8,
    Array = 9, Struct = 10, Vector = 11, Rotator = 12, Str = 13, Map = 14, FixedArray = 15,
};

// How one tag is laid out; the defaults pick the shortest size code for the value.
struct TagOptions {
    std::optional<std::size_t> array_index = {};      // written when set (never for bools)
    std::optional<std::uint8_t> size_code = {};       // 0..7, overriding the natural choice
    std::optional<std::uint32_t> declared_size = {};  // the size written for codes 5-7
};

// Writes a tagged property block: tags in order, then the "None" name that ends it. Names
// are interned in the package writer, so the block must go into that package.
class PropertyWriter {
public:
    explicit PropertyWriter(PackageWriter& package) : m_package{&package} {}

    PropertyWriter& tag(std::string_view name, PropertyKind kind, std::span<const std::byte> value,
                        const TagOptions& options = {});
    PropertyWriter& struct_tag(std::string_view name, std::string_view struct_name,
                               std::span<const std::byte> value, const TagOptions& options = {});

    PropertyWriter& byte_value(std::string_view name, std::uint8_t v, const TagOptions& o = {});
    PropertyWriter& int_value(std::string_view name, std::int32_t v, const TagOptions& o = {});
    PropertyWriter& bool_value(std::string_view name, bool v);
    PropertyWriter& float_value(std::string_view name, float v, const TagOptions& o = {});
    // Stored reference: 0 none, n > 0 export n-1, n < 0 import -n-1.
    PropertyWriter& object_value(std::string_view name, std::int32_t reference,
                                 const TagOptions& o = {});
    PropertyWriter& name_value(std::string_view name, std::string_view value,
                               const TagOptions& o = {});
    PropertyWriter& string_value(std::string_view name, std::string_view value,
                                 const TagOptions& o = {});
    PropertyWriter& vector_value(std::string_view name, float x, float y, float z,
                                 const TagOptions& o = {});
    PropertyWriter& rotator_value(std::string_view name, std::int32_t pitch, std::int32_t yaw,
                                  std::int32_t roll, const TagOptions& o = {});
    PropertyWriter& color_value(std::string_view name, std::uint8_t r, std::uint8_t g,
                                std::uint8_t b, std::uint8_t a, const TagOptions& o = {});

    // The block's bytes including the closing "None".
    [[nodiscard]] std::vector<std::byte> bytes() const;
    // The block, then `rest` (the object's data after its properties).
    [[nodiscard]] std::vector<std::byte> bytes_then(std::span<const std::byte> rest) const;

private:
    void write_tag(std::string_view name, PropertyKind kind, std::optional<std::int32_t> struct_name,
                   std::span<const std::byte> value, const TagOptions& options, bool bool_value);

    PackageWriter* m_package;
    ByteWriter m_out;
};

}  // namespace quorvel::support
