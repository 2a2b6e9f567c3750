/*
 * Turns each shown sprite's four-vertex quad to face the view. The corners are placed around the
 * actor's location plus pre-pivot, along the view's right and up axes. The result reports whether
 * any render position changed, and the view basis is kept in billboard_basis.
 */
#include <array>

#include "scene/actor/mesh.h"
#include "scene/detail/geometry.h"
#include "scene/loader/loaded_scene.h"
#include "scene/loader/runtime_display.h"

namespace quorvel::scene {

bool LoadedScene::update_sprite_billboards(const map::Rotator& view_rotation) {
    // The rotation's columns are the view's forward, right and up; its last is (0, 0, 0, 1).
    billboard_basis = rotator_matrix(view_rotation);
    const glm::vec3 right{billboard_basis[1]};
    const glm::vec3 up{billboard_basis[2]};
    auto& positions = render_scene.mesh.positions;
    bool changed = false;
    for (const SpriteActor& sprite : sprites) {
        // Sprites whose actor index is out of range are skipped without an error.
        if (sprite.actor_index >= actors.size()) continue;
        const SceneActor& actor = actors[sprite.actor_index];
        // Collapsed sprites (hidden, or drawn as nothing) keep their one point.
        if (!actor.render_range || !shown_by_visibility_rule(actor) ||
            hidden_positions.contains(sprite.actor_index))
            continue;
        const RenderRange& range = *actor.render_range;
        // Only an exact four-vertex range inside the mesh is rewritten; anything else is left as
        // it is.
        if (range.end_vertex - range.first_vertex != 4 ||
            !detail::range_within(range.first_vertex, range.end_vertex, positions.size()))
            continue;
        const glm::vec3 centre = actor.location + actor.pre_pivot;
        const glm::vec3 w = sprite.half_width * right;
        const glm::vec3 h = sprite.half_height * up;
        // The corner order is bottom-left, bottom-right, top-right, top-left. With half width 2
        // and half height 3, the first corner is centre - 2·right - 3·up.
        const std::array<glm::vec3, 4> corners{centre - w - h, centre + w - h, centre + w + h,
                                               centre - w + h};
        for (std::size_t k = 0; k < 4; ++k) {
            glm::vec3& position = positions[range.first_vertex + k];
            // Exact equality leaves `changed` false for a sprite whose corners are already in
            // place.
            if (position == corners[k]) continue;
            position = corners[k];
            changed = true;
        }
    }
    return changed;
}

}  // namespace quorvel::scene
