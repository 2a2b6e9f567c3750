/*
 * Loader steps that each turn one part of a loaded level into scene data. They give the ordered
 * package files beside the map, the BSP leaves that list each corona's light, and the real-time
 * lights of each authored lightmap. They also collapse the actors that must not show and build the
 * first list of actor draw submissions. Each function stands alone, taking spans or maps and
 * returning or filling its output. collapse_hidden_actors is the one that changes the mesh in
 * place, saving the original positions in hidden_positions first.
 */
#include "scene/loader/steps.h"

#include <algorithm>
#include <string>
#include <system_error>
#include <utility>

#include "base/ascii.h"
#include "package/resolve_error.h"
#include "scene/detail/geometry.h"
#include "scene/detail/log.h"

namespace quorvel::scene {

namespace fs = std::filesystem;

std::vector<fs::path> sorted_map_paths(std::span<const fs::path> package_paths,
                                       const fs::path& map_path) {
    // Package paths are canonicalised before being compared with this folder, but map_path is used
    // as given, so the folder test and the duplicate check below expect it canonical.
    const fs::path folder = map_path.parent_path();
    std::vector<fs::path> out;
    for (const auto& path : package_paths) {
        std::error_code error;
        // The error_code overload makes a path that cannot be resolved a skip instead of an
        // exception.
        fs::path canonical = fs::canonical(path, error);
        if (error || canonical.parent_path() != folder) continue;
        out.push_back(std::move(canonical));
    }
    // Adds the map when the store's list did not include it, so the result always holds the map.
    if (std::find(out.begin(), out.end(), map_path) == out.end()) out.push_back(map_path);
    if (out.size() > 1) {
        std::vector<std::pair<std::string, fs::path>> keyed;
        for (auto& path : out) {
            // A path with no file name gets the empty key and sorts first.
            std::string key =
                path.has_filename() ? package::resolve::display(path.filename()) : std::string{};
            keyed.emplace_back(base::ascii_lower(key), std::move(path));
        }
        // Stable, so names differing only in case, such as "A.u" and "a.u", keep the order they
        // came in.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        out.clear();
        for (auto& entry : keyed) out.push_back(std::move(entry.second));
    }
    return out;
}

namespace {

// Static leaf entries a level may give its coronas in total. Light lists are untrusted: many
// leaves sharing one long run would otherwise multiply into billions of entries.
constexpr std::size_t max_static_leaf_entries = std::size_t{1} << 22;

}  // namespace

void assign_static_corona_leaves(const map::Model& model, const ExportActorMap& export_actors,
                                 std::vector<Corona>& coronas) {
    if (coronas.empty()) return;
    std::unordered_map<std::size_t, std::size_t> corona_of;  // actor index -> corona position
    // Keyed by actor: a later corona of the same actor overwrites the earlier one here, so only
    // the last collects leaves.
    for (std::size_t i = 0; i < coronas.size(); ++i) corona_of[coronas[i].actor] = i;
    std::size_t entries = 0;
    for (std::size_t leaf = 0; leaf < model.leaves.size(); ++leaf) {
        const std::int32_t start = model.leaves[leaf].light_list_start;
        // A negative start means the leaf lists no lights.
        if (start < 0) continue;
        // Walks the leaf's list from its start until a none entry or the end of model.lights.
        for (std::size_t at = static_cast<std::size_t>(start); at < model.lights.size(); ++at) {
            const auto& light = model.lights[at];
            if (light.is_none()) break;
            // Non-export entries are skipped without ending the list.
            if (!light.is_export()) continue;
            const auto actor = export_actors.find(light.index);
            if (actor == export_actors.end()) continue;
            const auto corona = corona_of.find(actor->second);
            if (corona == corona_of.end()) continue;
            // The count runs across all leaves; at the cap the function logs and returns, leaving
            // coronas with the entries gathered so far.
            if (++entries > max_static_leaf_entries) {
                detail::loader_log().warn("static corona leaves exceed {} entries; the rest are "
                                          "left out",
                                          max_static_leaf_entries);
                return;
            }
            // Records the leaf and the offset within its list: start 10 and at 13 record offset 3.
            coronas[corona->second].static_leaves.emplace_back(leaf,
                                                               at - static_cast<std::size_t>(start));
        }
    }
}

// One RenderLightmap per authored lightmap, in the same order. A light whose export maps to no
// scene actor keeps RenderLight's default owner and sprite texture.
std::vector<RenderLightmap> render_lightmaps(
    std::span<const map::AuthoredLightmap> authored, const ExportActorMap& export_actors,
    const std::unordered_map<std::size_t, std::size_t>& light_sprites) {
    std::vector<RenderLightmap> out;
    for (const auto& lightmap : authored) {
        RenderLightmap render{.lights = {}, .ambient = lightmap.ambient};
        for (const auto& light : lightmap.lights) {
            RenderLight r;
            if (const auto owner = export_actors.find(light.export_index);
                owner != export_actors.end()) {
                r.owner = owner->second;
                if (const auto sprite = light_sprites.find(owner->second);
                    sprite != light_sprites.end())
                    r.sprite_texture = sprite->second;
            }
            r.visibility = light.shadow_mask;
            r.visibility_width = light.width;
            r.visibility_height = light.height;
            // Location and rotation are converted into render axes and a direction; the other
            // fields are copied unchanged.
            r.position = to_render_axes(light.location);
            r.direction = light_direction(light.rotation);
            r.effect = light.light_effect;
            r.brightness = light.light_brightness;
            r.hue = light.light_hue;
            r.saturation = light.light_saturation;
            r.radius = light.light_radius;
            r.cone = light.light_cone;
            r.volume_brightness = light.volume_brightness;
            r.volume_fog = light.volume_fog;
            r.volume_radius = light.volume_radius;
            r.subtractive = light.dark_light;
            render.lights.push_back(std::move(r));
        }
        out.push_back(std::move(render));
    }
    return out;
}

std::expected<void, Error> collapse_hidden_actors(
    std::span<const SceneActor> actors, map::TriangleMesh& mesh,
    std::map<std::size_t, std::vector<glm::vec3>>& hidden_positions) {
    for (std::size_t index = 0; index < actors.size(); ++index) {
        const SceneActor& actor = actors[index];
        // Skips actors without geometry and those neither hidden nor of draw type 0.
        if (!actor.render_range || !(actor.hidden || actor.draw_type == 0)) continue;
        const RenderRange& range = *actor.render_range;
        // Stops at the first bad range; actors before it stay collapsed with their positions
        // saved.
        if (!detail::range_within(range.first_vertex, range.end_vertex, mesh.positions.size()))
            return std::unexpected(Error{RenderRangeOutsideMesh{}});
        const auto first = mesh.positions.begin() + static_cast<std::ptrdiff_t>(range.first_vertex);
        const auto end = mesh.positions.begin() + static_cast<std::ptrdiff_t>(range.end_vertex);
        // Saved before collapsing, because collapse_positions overwrites these very positions;
        // assignment replaces any entry already stored for the index.
        hidden_positions[index] = std::vector<glm::vec3>(first, end);
        detail::collapse_positions(mesh.positions, range.first_vertex, range.end_vertex);
    }
    return {};
}

std::vector<ActorSubmission> actor_submissions(std::span<const SceneActor> actors,
                                               std::span<const ActorRenderState> states) {
    std::vector<ActorSubmission> out;
    // Indices past the shorter span get no submission.
    const std::size_t count = std::min(actors.size(), states.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& range = actors[i].render_range;
        if (!range) continue;
        const auto& state = states[i].state;
        // The blend test is the same one rebuild_actor_render applies to the submissions it adds.
        out.push_back(ActorSubmission{.actor = i,
                                      .first_index = range->first_index,
                                      .end_index = range->end_index,
                                      .blended = state.style == 3 || state.opacity < 1.0f});
    }
    return out;
}

}  // namespace quorvel::scene
