/*
 * Turns the scene's mesh into per-view draw plans. node_geometry groups the level's triangle
 * indices by BSP node, or gives one entry per triangle without a tree. SubmissionGeometry keeps
 * copies of the scene's lists (take), and refresh swaps them in only when every list size still
 * matches. plan() walks the nodes front to back from the eye via traversal_order and sorts each
 * node into sky/portal, mirror, opaque or blended buckets. It then writes one index list with
 * commands in a fixed order, merging neighbouring commands whose binding, pipeline and smoothing
 * agree.
 */
#include "render/renderer/submission.h"

#include <algorithm>
#include <limits>

#include <glm/geometric.hpp>

#include "render/renderer/batch.h"

namespace quorvel::render {

namespace {

// Negative indices and indices at or past `count` are invalid; a link of -1 ends a branch.
bool valid_node(std::int64_t index, std::size_t count) {
    return index >= 0 && static_cast<std::uint64_t>(index) < count;
}

// The number of whole level triangles when the scene has no tree: actor triangles follow the
// level's, so the first actor range bounds them.
std::size_t flat_count(std::span<const scene::ActorSubmission> actors, std::size_t surfaces) {
    if (actors.empty()) return surfaces;
    // Starts at the maximum so the first actor always lowers it; actors at first_index 300 and 150
    // leave 50 level triangles.
    std::size_t out = std::numeric_limits<std::size_t>::max();
    for (const auto& actor : actors) out = std::min(out, actor.first_index / 3);
    return out;
}

bool has_tree(const scene::RenderScene& scene) {
    // Needs both the node list and the per-triangle node list; either one empty means the flat
    // layout.
    return !scene.mesh.nodes.empty() && !scene.mesh.triangle_nodes.empty();
}

std::vector<std::size_t> warp_portal_surfaces(const scene::RenderScene& scene) {
    std::vector<std::size_t> out;
    // Portals without destination coordinates are left out, so plan() does not treat their
    // surfaces as warp portals.
    for (const auto& portal : scene.warp_portals)
        if (portal.destination_coordinates) out.push_back(portal.surface);
    return out;
}

std::uint32_t index_count(const std::vector<std::uint32_t>& indices) {
    return static_cast<std::uint32_t>(indices.size());
}

// Appends `indices` to the plan, returning the range they occupy.
std::pair<std::uint32_t, std::uint32_t> append(SubmissionPlan& plan,
                                               std::span<const std::uint32_t> indices) {
    // Positions are narrowed to 32 bits, the index type of the commands.
    const auto first = index_count(plan.indices);
    plan.indices.insert(plan.indices.end(), indices.begin(), indices.end());
    return {first, index_count(plan.indices)};
}

}  // namespace

std::vector<NodeGeometry> node_geometry(const scene::RenderScene& scene) {
    const auto& mesh = scene.mesh;
    // Integer division ignores one or two trailing indices that do not form a triangle.
    const std::size_t whole = mesh.indices.size() / 3;
    std::vector<NodeGeometry> out;
    const auto indices_of = [&](std::size_t triangle) {
        return std::span{mesh.indices}.subspan(triangle * 3, 3);
    };
    if (has_tree(scene)) {
        out.resize(mesh.nodes.size());
        // Bounded by the shortest of the three lists, so every lookup below stays in range.
        const std::size_t count =
            std::min({mesh.triangle_surfaces.size(), whole, mesh.triangle_nodes.size()});
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t n = mesh.triangle_nodes[i];
            // A node index past the node list drops the triangle.
            if (n >= out.size()) continue;
            const auto triangle = indices_of(i);
            out[n].indices.insert(out[n].indices.end(), triangle.begin(), triangle.end());
            // A node takes the surface of its first triangle; later triangles with other surfaces
            // are still appended under it.
            if (!out[n].surface) out[n].surface = mesh.triangle_surfaces[i];
        }
        return out;
    }
    // Actor triangles are excluded, so this yields one entry per level triangle, in triangle
    // order.
    const std::size_t count =
        std::min({flat_count(scene.actor_submissions, mesh.triangle_surfaces.size()), whole,
                  mesh.triangle_surfaces.size()});
    for (std::size_t i = 0; i < count; ++i) {
        const auto triangle = indices_of(i);
        out.push_back({mesh.triangle_surfaces[i], {triangle.begin(), triangle.end()}});
    }
    return out;
}

std::vector<std::size_t> traversal_order(std::span<const map::BspNode> nodes,
                                         const glm::vec3& eye) {
    std::vector<std::size_t> order;
    order.reserve(nodes.size());
    // Marks nodes already placed, so shared children, cycles and coplanar chains are each emitted
    // once.
    std::vector<std::uint8_t> visited(nodes.size(), 0);
    // Nodes whose near side is being walked, with their far child to continue with.
    struct Pending {
        std::size_t node;
        std::int32_t far;
    };
    std::vector<Pending> stack;
    const auto walk = [&](std::int64_t start) {
        std::int64_t current = start;
        for (;;) {
            while (valid_node(current, nodes.size()) && !visited[current]) {
                const auto& node = nodes[current];
                visited[current] = 1;
                // The eye is in front when dot(normal, eye) >= w: with normal (0,0,1), w 10 and
                // eye z 12 it is in front, so the front child is walked first and the back child
                // waits on the stack.
                const bool in_front = glm::dot(glm::vec3{node.plane}, eye) >= node.plane.w;
                const std::int32_t near = in_front ? node.front : node.back;
                stack.push_back({static_cast<std::size_t>(current), in_front ? node.back : node.front});
                current = near;
            }
            // An empty stack means this start's whole branch has been emitted.
            if (stack.empty()) return;
            const Pending done = stack.back();
            stack.pop_back();
            // A node is emitted only after its near side has been, which gives the front-to-back
            // order.
            order.push_back(done.node);
            // The coplanar chain follows its node directly and stops at the first invalid or
            // already visited link.
            for (std::int32_t j = nodes[done.node].coplanar;
                 valid_node(j, nodes.size()) && !visited[j]; j = nodes[j].coplanar) {
                visited[j] = 1;
                order.push_back(static_cast<std::size_t>(j));
            }
            // The far side is walked next, before any node further up the stack.
            current = done.far;
        }
    };
    // Walks that start at already visited nodes return at once, so only unreached nodes are
    // appended, in index order.
    for (std::size_t i = 0; i < nodes.size(); ++i) walk(static_cast<std::int64_t>(i));
    return order;
}

SubmissionGeometry::SubmissionGeometry(const scene::RenderScene& scene,
                                       std::vector<std::size_t> surface_bindings)
    : m_geometries{node_geometry(scene)}, m_surface_bindings{std::move(surface_bindings)} {
    // m_geometries is built first in the initializer, then the lists it was built from are copied.
    take(scene);
}

void SubmissionGeometry::take(const scene::RenderScene& scene) {
    const auto& mesh = scene.mesh;
    m_indices = mesh.indices;
    m_triangle_surfaces = mesh.triangle_surfaces;
    m_triangle_nodes = mesh.triangle_nodes;
    m_nodes = mesh.nodes;
    m_actor_submissions = scene.actor_submissions;
    m_materials = scene.materials;
    // Recomputed on every take, so destinations added or removed by a refresh are picked up.
    m_warp_portal_surfaces = warp_portal_surfaces(scene);
    m_has_sky_zone = scene.sky_zone.has_value();
}

bool SubmissionGeometry::refresh(const scene::RenderScene& scene,
                                 std::vector<std::size_t> surface_bindings) {
    const auto& mesh = scene.mesh;
    // A size mismatch returns before any member changes, leaving the old state whole.
    if (mesh.indices.size() != m_indices.size() ||
        mesh.triangle_surfaces.size() != m_triangle_surfaces.size() ||
        mesh.triangle_nodes.size() != m_triangle_nodes.size() ||
        mesh.nodes.size() != m_nodes.size() || scene.materials.size() != m_materials.size() ||
        surface_bindings.size() != m_surface_bindings.size())
        return false;
    const bool same_triangles = mesh.indices == m_indices &&
                                mesh.triangle_surfaces == m_triangle_surfaces &&
                                mesh.triangle_nodes == m_triangle_nodes;
    // In the flat layout the geometry count depends on the actor ranges through flat_count, so
    // identical triangles alone do not allow reuse.
    const bool reuse =
        same_triangles &&
        (has_tree(scene) || flat_count(scene.actor_submissions, mesh.triangle_surfaces.size()) ==
                                flat_count(m_actor_submissions, m_triangle_surfaces.size()));
    if (!reuse) m_geometries = node_geometry(scene);
    take(scene);
    m_surface_bindings = std::move(surface_bindings);
    return true;
}

void SubmissionGeometry::push_geometry(SubmissionPlan& plan, std::size_t surface,
                                       std::span<const std::uint32_t> indices,
                                       std::optional<std::size_t> node,
                                       std::size_t binding_count) const {
    // A surface without a binding or material appends no indices and adds no command.
    if (surface >= m_surface_bindings.size() || surface >= m_materials.size()) return;
    const std::size_t binding = m_surface_bindings[surface];
    if (binding >= binding_count) return;
    const auto& material = m_materials[surface];
    const std::uint64_t pipeline = pipeline_index(material);
    // Indices are appended before the merge check: every command ends where the list ended, so
    // extending the last command keeps its range contiguous.
    const auto [first, end] = append(plan, indices);
    if (!plan.commands.empty()) {
        auto& last = plan.commands.back();
        // Blended draws merge only within one node, keeping the back-to-front order between nodes;
        // opaque draws merge across nodes.
        if (node) {
            if (auto* blended = std::get_if<BlendedGeometry>(&last);
                blended && blended->node == *node && blended->binding == binding &&
                blended->pipeline == pipeline && blended->no_smooth == material.no_smooth) {
                blended->end_index = end;
                return;
            }
        } else if (auto* opaque = std::get_if<OpaqueGeometry>(&last);
                   opaque && opaque->binding == binding && opaque->pipeline == pipeline &&
                   opaque->no_smooth == material.no_smooth) {
            opaque->end_index = end;
            return;
        }
    }
    if (node)
        plan.commands.push_back(
            BlendedGeometry{first, end, *node, binding, pipeline, material.no_smooth});
    else
        plan.commands.push_back(OpaqueGeometry{first, end, binding, pipeline, material.no_smooth});
}

void SubmissionGeometry::push_actors(bool blended, SubmissionPlan& plan,
                                     std::size_t binding_count) const {
    for (const auto& actor : m_actor_submissions) {
        if (actor.blended != blended) continue;
        // Reversed ranges and ranges past the index list are skipped; a range of 7 indices counts
        // as 2 triangles.
        if (actor.end_index < actor.first_index || actor.end_index > m_indices.size()) continue;
        const std::size_t triangles = (actor.end_index - actor.first_index) / 3;
        const std::size_t first_triangle = actor.first_index / 3;
        for (std::size_t t = 0; t < triangles; ++t) {
            const std::size_t triangle = first_triangle + t;
            if (triangle >= m_triangle_surfaces.size()) continue;
            const std::size_t surface = m_triangle_surfaces[triangle];
            if (surface >= m_materials.size()) continue;
            const auto& material = m_materials[surface];
            if (material.blend == scene::BlendKind::Invisible) continue;
            const auto indices =
                std::span{m_indices}.subspan(actor.first_index + t * 3, 3);
            // Mirrored actor triangles each get their own unmerged mirror command, which also
            // stops the next triangle merging into the earlier actor command.
            if (material.mirrored) {
                const auto [first, end] = append(plan, indices);
                plan.commands.push_back(MirrorSurface{first, end, surface});
                continue;
            }
            if (surface >= m_surface_bindings.size()) continue;
            const std::size_t binding = m_surface_bindings[surface];
            if (binding >= binding_count) continue;
            const std::uint64_t pipeline = pipeline_index(material);
            const auto [first, end] = append(plan, indices);
            // Merges only into an immediately preceding draw of the same actor, binding, pipeline
            // and smoothing.
            if (!plan.commands.empty())
                if (auto* last = std::get_if<ActorGeometry>(&plan.commands.back());
                    last && last->actor == actor.actor && last->binding == binding &&
                    last->pipeline == pipeline && last->no_smooth == material.no_smooth) {
                    last->end_index = end;
                    continue;
                }
            plan.commands.push_back(
                ActorGeometry{first, end, actor.actor, binding, pipeline, material.no_smooth});
        }
    }
}

SubmissionPlan SubmissionGeometry::plan(const Camera& camera, std::size_t binding_count) const {
    std::vector<std::size_t> order;
    // Without a tree, every geometry is taken in index order, one per level triangle.
    if (m_nodes.empty() || m_triangle_nodes.empty()) {
        for (std::size_t i = 0; i < m_geometries.size(); ++i) order.push_back(i);
    } else {
        // The nodes' planes are in the game's axes, so the render-axis camera position is
        // converted first.
        order = traversal_order(m_nodes, to_game_axes(camera.position));
    }

    struct Entry {
        std::size_t node, surface;
        const std::vector<std::uint32_t>* indices;
        bool sky = false;
    };
    std::vector<Entry> sky_and_portals, mirrors, opaque, blended;
    for (const std::size_t k : order) {
        if (k >= m_geometries.size()) continue;
        const auto& geometry = m_geometries[k];
        // Empty geometries, geometries without a surface and surfaces past the material list are
        // skipped.
        if (geometry.indices.empty() || !geometry.surface ||
            *geometry.surface >= m_materials.size())
            continue;
        const std::size_t surface = *geometry.surface;
        const auto& m = m_materials[surface];
        const Entry entry{k, surface, &geometry.indices};
        const bool warp_portal =
            m.portal && std::find(m_warp_portal_surfaces.begin(), m_warp_portal_surfaces.end(),
                                  surface) != m_warp_portal_surfaces.end();
        // Branch order decides the bucket: without a sky zone a fake backdrop falls through to the
        // later tests, and a portal material counts only if its surface is a warp portal with a
        // destination.
        if (m.blend == scene::BlendKind::FakeBackdrop && m_has_sky_zone) {
            auto sky = entry;
            sky.sky = true;
            sky_and_portals.push_back(sky);
        } else if (warp_portal) {
            sky_and_portals.push_back(entry);
        } else if (m.mirrored) {
            mirrors.push_back(entry);
        } else if (m.blend == scene::BlendKind::DepthOnly ||
                   m.blend == scene::BlendKind::Invisible) {
            // Depth-only and invisible surfaces are never drawn in a view.
            continue;
        } else if (m.blend == scene::BlendKind::Translucent ||
                   m.blend == scene::BlendKind::Modulated || m.masked) {
            blended.push_back(entry);
        } else {
            opaque.push_back(entry);
        }
    }
    // By binding, keeping front to back within one: a stable counting sort. Surfaces without a
    // valid binding draw nothing, so they leave here rather than sort first.
    std::vector<std::size_t> starts(binding_count + 1, 0);
    // The erase must come before counting, or an out-of-range binding would index past `starts`.
    std::erase_if(opaque, [&](const Entry& e) {
        return e.surface >= m_surface_bindings.size() ||
               m_surface_bindings[e.surface] >= binding_count;
    });
    // Bindings 2, 0, 2 with binding_count 3 give counts [0,1,0,2], prefix sums [0,1,1,3], and
    // output order 0, 2, 2 with both binding-2 entries in their original order.
    for (const auto& e : opaque) ++starts[m_surface_bindings[e.surface] + 1];
    for (std::size_t b = 1; b < starts.size(); ++b) starts[b] += starts[b - 1];
    std::vector<Entry> sorted(opaque.size());
    for (const auto& e : opaque) sorted[starts[m_surface_bindings[e.surface]]++] = e;
    opaque = std::move(sorted);

    SubmissionPlan plan;
    // Every view draws at most the scene's indices once, so this usually avoids regrowth.
    plan.indices.reserve(m_indices.size());
    // Sky and portal surfaces come first, one unmerged command each.
    for (const auto& e : sky_and_portals) {
        const auto [first, end] = append(plan, *e.indices);
        const auto& m = m_materials[e.surface];
        if (e.sky)
            plan.commands.push_back(SkySurface{first, end, e.surface, m.two_sided, m.no_smooth});
        else
            plan.commands.push_back(PortalSurface{first, end, e.surface});
    }
    for (const auto& e : mirrors) {
        const auto [first, end] = append(plan, *e.indices);
        plan.commands.push_back(MirrorSurface{first, end, e.surface});
    }
    for (const auto& e : opaque) push_geometry(plan, e.surface, *e.indices, std::nullopt, binding_count);
    push_actors(false, plan, binding_count);
    // Walking the front-to-back list in reverse draws blended surfaces back to front.
    for (auto it = blended.rbegin(); it != blended.rend(); ++it)
        push_geometry(plan, it->surface, *it->indices, it->node, binding_count);
    // Blended actors are drawn last, after all blended level surfaces.
    push_actors(true, plan, binding_count);
    return plan;
}

}  // namespace quorvel::render
