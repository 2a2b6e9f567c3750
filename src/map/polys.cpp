#include "map/polys.h"

#include "base/try.h"
#include "map/decode.h"

#include <algorithm>

namespace quorvel::map {

namespace {

// Vertex count, four vectors, flags, two references, item name, link, index and two pans,
// each compact index one byte long.
constexpr std::size_t min_polygon_size = 62;
constexpr std::size_t min_vertex_size = 12;

std::expected<BrushPolygon, Error> read_polygon(package::ObjectReader& in) {
    BrushPolygon polygon;
    const std::size_t vertex_count =
        QUORVEL_TRY(compact_count(in, min_vertex_size, "brush polygon vertices"));
    polygon.base = QUORVEL_TRY(read_vec3(in));
    polygon.normal = QUORVEL_TRY(read_vec3(in));
    polygon.texture_u = QUORVEL_TRY(read_vec3(in));
    polygon.texture_v = QUORVEL_TRY(read_vec3(in));
    polygon.vertices.reserve(vertex_count);  // checked against the remaining bytes above
    for (std::size_t i = 0; i < vertex_count; ++i)
        polygon.vertices.push_back(QUORVEL_TRY(read_vec3(in)));
    polygon.poly_flags = QUORVEL_TRY(in.read_u32());
    (void)QUORVEL_TRY(in.read_object_reference());  // actor
    polygon.texture = QUORVEL_TRY(in.read_object_reference());
    (void)QUORVEL_TRY(in.read_name_index("brush polygon item name"));
    (void)QUORVEL_TRY(in.read_compact_index());  // link
    (void)QUORVEL_TRY(in.read_compact_index());  // brush polygon index
    polygon.pan_u = static_cast<std::int16_t>(QUORVEL_TRY(in.read_u16()));
    polygon.pan_v = static_cast<std::int16_t>(QUORVEL_TRY(in.read_u16()));
    return polygon;
}

}  // namespace

std::expected<BrushPolys, Error> BrushPolys::decode(const package::Package& package,
                                                    std::size_t export_index) {
    QUORVEL_TRY(require_class(package, export_index, "Polys"));
    package::ObjectReader in = QUORVEL_TRY(package.export_reader(export_index));
    QUORVEL_TRY(in.read_object_stack(package.summary.exports[export_index].object_flags));
    while (QUORVEL_TRY(in.next_property())) {
    }

    const std::size_t count = QUORVEL_TRY(fixed_count(in, "brush polygons"));
    (void)QUORVEL_TRY(fixed_count(in, "brush polygon capacity"));
    BrushPolys out;
    // The count is not checked against the data (a short list ends in a read error), so the
    // reservation is limited to what the remaining bytes could hold.
    out.polygons.reserve(std::min(count, in.remaining() / min_polygon_size));
    for (std::size_t i = 0; i < count; ++i) out.polygons.push_back(QUORVEL_TRY(read_polygon(in)));
    return out;
}

}  // namespace quorvel::map
