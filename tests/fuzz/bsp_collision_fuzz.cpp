// Decodes every "Model" export and builds its collision model, then runs each kind of query
// movement and scene code make, between points taken from the model and a few fixed ones:
// every walk over the stored tree and hull stream must end, whatever the links say.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include <glm/mat3x3.hpp>
#include <glm/vec3.hpp>

#include "fuzz/fuzz_input.h"
#include "map/model.h"
#include "package/package.h"
#include "physics/bsp.h"

using namespace quorvel;

namespace {

// True only when none of the three components is NaN or infinite. Decoded bounds and points can be
// either, so this guards the sweep_shape calls below.
bool finite(const glm::vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Builds its points from two fixed positions, the model's two bounds corners and at most four of
// its own points, so there are four to eight of them. Every query then runs along each pair of
// neighbouring points, and fuzz::keep keeps each result from being optimized away.
void query(const physics::BspCollision& bsp, const map::Model& model) {
    std::vector<glm::vec3> points{{0.0f, 0.0f, 64.0f}, {300.0f, -20.0f, 50.0f},
                                  model.bounds.min, model.bounds.max};
    for (std::size_t i = 0; i < model.points.size() && i < 4; ++i)
        points.push_back(model.points[i]);
    const glm::vec3 extents{16.0f, 16.0f, 24.0f};
    // glm fills this matrix column by column, so it maps x to y and y to -x: a quarter turn about
    // z.
    const glm::mat3 turn{0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    const auto box = physics::SweepShape::box(extents);
    const auto cylinder = physics::SweepShape::cylinder(17.0f, 39.0f, turn);
    // Segment i runs from point i to point i + 1. With four to eight points, that gives three to
    // seven segments.
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        const glm::vec3 start = points[i];
        const glm::vec3 end = points[i + 1];
        fuzz::keep(bsp.zone_at(start));
        fuzz::keep(bsp.line_trace(start, end));
        fuzz::keep(bsp.sweep_point(start, end));
        fuzz::keep(bsp.sweep_aabb(start, end, extents));
        // The one query that leaves finiteness to its callers.
        if (finite(start) && finite(end)) {
            fuzz::keep(bsp.sweep_shape(start, end, box));
            fuzz::keep(bsp.sweep_shape(start, end, cylinder));
        }
        fuzz::keep(bsp.sweep_transformed_aabb(start, end, extents, {100.0f, 0.0f, 0.0f}, turn,
                                              {1.0f, 2.0f, 3.0f}, {2.0f, 1.0f, 0.5f}));
        fuzz::keep(bsp.sweep_transformed_cylinder(start, end, {0.0f, 0.0f, 0.0f}, turn, 17.0f,
                                                  39.0f, {0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f}));
        fuzz::keep(bsp.overlaps_aabb(start, extents));
        fuzz::keep(bsp.overlaps_cylinder(start, 17.0f, 39.0f));
        fuzz::keep(bsp.overlaps_shape(start, cylinder));
        fuzz::keep(bsp.overlaps_transformed_aabb(start, extents, end, turn, {0.0f, 0.0f, 0.0f},
                                                 {1.0f, 1.0f, 1.0f}));
        fuzz::keep(bsp.single_line_clear(start, end));
    }
    // The first four points always exist, because the list starts with four entries before any
    // model point is added.
    const std::array<glm::vec3, 4> quad{points[0], points[1], points[2], points[3]};
    // Only the first four surfaces are clipped, which keeps each run short on models with many
    // surfaces.
    for (std::size_t surface = 0; surface < bsp.surfaces().size() && surface < 4; ++surface)
        fuzz::keep(bsp.clipped_surface_nodes(surface, quad));
    fuzz::keep(bsp.transformed_bounds({1.0f, 2.0f, 3.0f}, turn, {0.0f, 0.0f, 0.0f},
                                      {1.0f, 1.0f, 1.0f}));
    // Every stored hull has its plane list read through planes(), so each hull's index into the
    // stream is followed.
    for (const auto& hull : bsp.hulls())
        fuzz::keep(physics::hull_is_axis_aligned_box(bsp.planes(hull)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    // export_limit stops at 64 exports, however many the package lists.
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto model = map::Model::decode(*package, i);
        if (!fuzz::settle(model)) continue;
        // A collision model is built only from a model that decoded, and it is queried only if
        // building succeeds.
        const auto bsp = physics::BspCollision::from_model(*model);
        if (fuzz::settle(bsp)) query(*bsp, *model);
    }
    return 0;
}
