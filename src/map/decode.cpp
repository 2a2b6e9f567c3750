/*
 * Shared low-level readers for the map decoders. The two count readers reject negative values, and
 * compact_count can also reject a count whose elements could not fit in the remaining bytes.
 * require_class checks an export's class name before a decoder reads the export. The value readers
 * read vectors, rotators and bounds in file order, with read_primitive_bounds built on read_box
 * and read_box on read_vec3. Each function stops at its first failed read and returns that error
 * through QUORVEL_TRY.
 */
#include "map/decode.h"

#include "base/try.h"

namespace quorvel::map {

std::expected<std::size_t, Error> fixed_count(package::ObjectReader& reader,
                                              std::string_view field) {
    // The offset is taken before the read, so an InvalidCount error points at the count's own
    // first byte, not past it.
    const std::size_t at = reader.offset();
    const std::int32_t value = QUORVEL_TRY(reader.read_i32());
    if (value < 0) return std::unexpected(Error{InvalidCount{field, at, value}});
    return static_cast<std::size_t>(value);
}

std::expected<std::size_t, Error> compact_count(package::ObjectReader& reader,
                                                std::size_t min_element_size,
                                                std::string_view field) {
    const std::size_t at = reader.offset();
    const std::int32_t value = QUORVEL_TRY(reader.read_compact_index());
    if (value < 0) return std::unexpected(Error{InvalidCount{field, at, value}});
    const auto count = static_cast<std::size_t>(value);
    // Dividing the remaining bytes, instead of multiplying count by size, cannot overflow. For
    // example, 10 remaining bytes at size 4 allow 2 elements, so a count of 3 fails. A size of 0
    // skips the check.
    if (min_element_size != 0 && count > reader.remaining() / min_element_size)
        return std::unexpected(
            Error{CountExceedsPayload{field, count, reader.offset(), reader.remaining()}});
    return count;
}

std::string_view export_class_name(const package::PackageSummary& summary,
                                   std::size_t export_index) {
    const auto& entry = summary.exports[export_index];
    // A null class reference marks a class export, which gets the fixed text "<class>" in place of
    // a looked-up name.
    if (entry.class_ref.is_none()) return "<class>";
    // A class name that cannot be resolved becomes empty, which no nonempty `class_name` matches.
    return summary.class_name(entry).value_or(std::string_view{});
}

std::expected<void, Error> require_class(const package::Package& package,
                                         std::size_t export_index, std::string_view class_name) {
    const auto& summary = package.summary;
    // The bound is checked first because export_class_name indexes the export table without
    // checking.
    if (export_index >= summary.exports.size())
        return std::unexpected(Error{package::Error{package::InvalidExportIndex{
            summary.package, export_index, summary.exports.size()}}});
    const std::string_view found = export_class_name(summary, export_index);
    // The comparison is byte-exact, with no case folding.
    if (found != class_name)
        return std::unexpected(Error{WrongClass{class_name, std::string{found}}});
    return {};
}

std::expected<glm::vec3, Error> read_vec3(package::ObjectReader& reader) {
    const float x = QUORVEL_TRY(reader.read_f32());
    const float y = QUORVEL_TRY(reader.read_f32());
    const float z = QUORVEL_TRY(reader.read_f32());
    return glm::vec3{x, y, z};
}

std::expected<Rotator, Error> read_rotator(package::ObjectReader& reader) {
    Rotator out;
    out.pitch = QUORVEL_TRY(reader.read_i32());
    out.yaw = QUORVEL_TRY(reader.read_i32());
    out.roll = QUORVEL_TRY(reader.read_i32());
    return out;
}

std::expected<PrimitiveBounds, Error> read_box(package::ObjectReader& reader) {
    PrimitiveBounds out;
    out.min = QUORVEL_TRY(read_vec3(reader));
    out.max = QUORVEL_TRY(read_vec3(reader));
    // Any nonzero byte counts as valid, not only 1.
    out.valid = QUORVEL_TRY(reader.read_u8()) != 0;
    return out;
}

std::expected<PrimitiveBounds, Error> read_primitive_bounds(package::ObjectReader& reader,
                                                            bool with_radius) {
    PrimitiveBounds out = QUORVEL_TRY(read_box(reader));
    out.sphere_center = QUORVEL_TRY(read_vec3(reader));
    // Without the radius, the sphere radius stays 0 and the reader stops after the centre.
    if (with_radius) out.sphere_radius = QUORVEL_TRY(reader.read_f32());
    return out;
}

}  // namespace quorvel::map
