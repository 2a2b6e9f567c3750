#include "runtime/world/navigation/search.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <unordered_map>
#include <vector>

#include <fmt/format.h>

#include "runtime/world/detail/navigation.h"
#include "runtime/world/detail/refusal.h"

namespace quorvel::world {

namespace {

constexpr std::int32_t no_cost = -1;
constexpr std::uint32_t no_point = std::numeric_limits<std::uint32_t>::max();
// FindPathTo gives up after expanding this many points that are no endpoint.
constexpr std::size_t max_expansions = 1000;

using detail::refuse;

// The reach specs as a graph over dense point numbers, built for one search. Each point keeps
// the specs the search follows from it (arriving at it for the backward search of FindPathTo,
// leaving it for FindPath) in the order of the world's list, so that a search walks exactly
// the specs, in the order, that a scan of the whole list would give it.
class SpecGraph {
public:
    enum class Direction { Arriving, Leaving };

    // One spec to follow: its index in the list and the point at its other end.
    struct Step {
        std::uint32_t spec = 0;
        std::uint32_t other = 0;
    };

    SpecGraph(std::span<const NavigationReachSpec> specs, Direction direction) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ends;  // (start, end) per spec
        ends.reserve(specs.size());
        for (const auto& spec : specs) {
            const std::uint32_t start = add(spec.start);
            ends.emplace_back(start, add(spec.end));
        }
        m_offsets.assign(m_ids.size() + 1, 0);
        const auto key = [direction](const std::pair<std::uint32_t, std::uint32_t>& spec) {
            return direction == Direction::Arriving ? spec.second : spec.first;
        };
        for (const auto& spec : ends) ++m_offsets[key(spec) + 1];
        for (std::size_t i = 1; i < m_offsets.size(); ++i) m_offsets[i] += m_offsets[i - 1];
        m_steps.resize(ends.size());
        std::vector<std::uint32_t> filled(m_offsets.begin(), m_offsets.end() - 1);
        for (std::uint32_t i = 0; i < ends.size(); ++i) {
            const auto& spec = ends[i];
            const std::uint32_t other =
                direction == Direction::Arriving ? spec.first : spec.second;
            m_steps[filled[key(spec)]++] = Step{i, other};
        }
    }

    // The number of a point, numbering it when no spec names it.
    std::uint32_t add(const ObjectId& id) {
        const auto [entry, added] =
            m_numbers.try_emplace(id, static_cast<std::uint32_t>(m_ids.size()));
        if (added) m_ids.push_back(id);
        return entry->second;
    }
    [[nodiscard]] std::optional<std::uint32_t> find(const ObjectId& id) const {
        const auto found = m_numbers.find(id);
        if (found == m_numbers.end()) return std::nullopt;
        return found->second;
    }
    [[nodiscard]] std::size_t size() const { return m_ids.size(); }
    [[nodiscard]] const ObjectId& id(std::uint32_t point) const { return m_ids[point]; }
    // The specs to follow from a point; none for a point no spec names.
    [[nodiscard]] std::span<const Step> steps(std::uint32_t point) const {
        if (point + 1 >= m_offsets.size()) return {};
        const std::uint32_t begin = m_offsets[point];
        return std::span{m_steps}.subspan(begin, m_offsets[point + 1] - begin);
    }

private:
    std::vector<ObjectId> m_ids;
    std::unordered_map<ObjectId, std::uint32_t, ObjectIdHash> m_numbers;
    std::vector<std::uint32_t> m_offsets;
    std::vector<Step> m_steps;
};

// The least-cost search both path natives run. Its frontier is a plain list in insertion
// order: the cheapest entry leaves first (the earliest among equal costs), and the last entry
// takes its slot, which decides later ties as the played game's searches decide them.
class CostSearch {
public:
    explicit CostSearch(std::size_t points)
        : m_cost(points, no_cost), m_predecessor(points, no_point), m_queued(points, 0) {}

    void start(std::uint32_t point) {
        m_cost[point] = 0;
        push(point);
    }
    [[nodiscard]] bool empty() const { return m_frontier.empty(); }

    std::uint32_t pop() {
        std::size_t best = 0;
        for (std::size_t i = 1; i < m_frontier.size(); ++i)
            if (m_cost[m_frontier[i]] < m_cost[m_frontier[best]]) best = i;
        const std::uint32_t point = m_frontier[best];
        m_frontier[best] = m_frontier.back();
        m_frontier.pop_back();
        m_queued[point] = 0;
        return point;
    }

    // Offers `to` a way through `from` over a spec of `distance` (negative counts as 0; the
    // sum stops at the largest cost).
    void relax(std::uint32_t to, std::uint32_t from, std::int32_t distance) {
        const std::int64_t sum =
            std::int64_t{m_cost[from]} + std::max<std::int64_t>(distance, 0);
        const auto cost = static_cast<std::int32_t>(
            std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
        if (m_cost[to] != no_cost && m_cost[to] <= cost) return;
        m_cost[to] = cost;
        m_predecessor[to] = from;
        if (!m_queued[to]) push(to);
    }

    [[nodiscard]] std::uint32_t predecessor(std::uint32_t point) const {
        return m_predecessor[point];
    }

private:
    void push(std::uint32_t point) {
        m_frontier.push_back(point);
        m_queued[point] = 1;
    }

    std::vector<std::int32_t> m_cost;
    std::vector<std::uint32_t> m_predecessor;
    std::vector<std::uint8_t> m_queued;
    std::vector<std::uint32_t> m_frontier;
};

}  // namespace

std::expected<std::optional<std::vector<ObjectId>>, std::string>
ScriptRuntime::find_path_to_endpoint(std::span<const ObjectId> endpoints, const ObjectId& goal,
                                     std::int32_t radius, std::int32_t height,
                                     bool allow_player_only, runtime::Vector location) {
    if (!QUORVEL_TRY(navigation_point_allowed(goal, allow_player_only))) return std::nullopt;
    // Reached already: the pawn walks to the goal itself, never trimmed away.
    if (std::ranges::find(endpoints, goal) != endpoints.end())
        return std::vector<ObjectId>{goal};

    SpecGraph graph{reach_specs, SpecGraph::Direction::Arriving};
    const std::uint32_t goal_point = graph.add(goal);
    std::vector<std::uint32_t> endpoint_points;
    for (const auto& endpoint : endpoints) endpoint_points.push_back(graph.add(endpoint));
    std::vector<std::uint8_t> is_endpoint(graph.size(), 0);
    for (const std::uint32_t point : endpoint_points) is_endpoint[point] = 1;
    // Nothing the search does runs script code, so a point's answer cannot change within it.
    enum : std::uint8_t { unknown, allowed, refused };
    std::vector<std::uint8_t> usable(graph.size(), unknown);

    // Backwards from the goal, over the specs that arrive at each point.
    CostSearch search{graph.size()};
    search.start(goal_point);
    std::size_t expansions = 0;
    std::uint32_t reached = no_point;
    while (reached == no_point) {
        if (search.empty()) return std::nullopt;
        const std::uint32_t entry = search.pop();
        if (is_endpoint[entry]) {
            reached = entry;
            break;
        }
        ++expansions;
        for (const auto& step : graph.steps(entry)) {
            const NavigationReachSpec& spec = reach_specs[step.spec];
            if (spec.pruned || spec.collision_radius < radius || spec.collision_height < height)
                continue;
            if (usable[step.other] == unknown)
                usable[step.other] =
                    QUORVEL_TRY(navigation_point_allowed(spec.start, allow_player_only))
                        ? allowed
                        : refused;
            if (usable[step.other] == refused) continue;
            search.relax(step.other, entry, spec.distance);
        }
        if (expansions >= max_expansions) return std::nullopt;
    }

    // From the endpoint the pawn can reach, one predecessor after another, to the goal.
    std::vector<ObjectId> route{graph.id(reached)};
    for (std::uint32_t point = reached; point != goal_point;) {
        point = search.predecessor(point);
        if (point == no_point || route.size() > graph.size())
            return refuse("FindPathTo route ended before its target");
        route.push_back(graph.id(point));
    }

    // Points the pawn already stands on are passed, with every point before them.
    const float r = static_cast<float>(radius);
    const float h = static_cast<float>(height);
    std::vector<ObjectId> trimmed;
    for (const ObjectId& id : route) {
        const auto actor = actor_handles.find(id);
        if (actor == actor_handles.end())
            return refuse("FindPathTo route has an unregistered navigation point");
        const ResolvedObject class_object =
            QUORVEL_TRY(detail::navigation_point_class(*this, actor->second));
        const auto properties = actor_properties.find(actor->second);
        if (properties == actor_properties.end())
            return refuse(detail::navigation_point_active(actor->second));
        const runtime::Vector point =
            QUORVEL_TRY(actor_vector(class_object, properties->second, "Location"));
        if (detail::distance_squared(point, location) < r * r &&
            std::fabs(point.z - location.z) < h)
            trimmed.clear();
        else
            trimmed.push_back(id);
    }
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

namespace support {

std::optional<ObjectId> next_navigation_step(std::span<const NavigationReachSpec> reach_specs,
                                             const ObjectId& start, const ObjectId& destination) {
    if (start == destination) return destination;
    SpecGraph graph{reach_specs, SpecGraph::Direction::Leaving};
    const std::uint32_t from = graph.add(start);
    const auto to = graph.find(destination);
    if (!to) return std::nullopt;  // no spec leads there

    CostSearch search{graph.size()};
    search.start(from);
    for (;;) {
        if (search.empty()) return std::nullopt;
        const std::uint32_t entry = search.pop();
        if (entry == *to) break;
        for (const auto& step : graph.steps(entry))
            if (!reach_specs[step.spec].pruned)
                search.relax(step.other, entry, reach_specs[step.spec].distance);
    }

    // Back from the destination to the point after the start. The walk is bounded by the
    // number of points, so that a predecessor chain that loops ends with no step.
    std::uint32_t point = *to;
    for (std::size_t steps = 0; steps < graph.size(); ++steps) {
        const std::uint32_t previous = search.predecessor(point);
        if (previous == no_point) return std::nullopt;
        if (previous == from) return graph.id(point);
        point = previous;
    }
    return std::nullopt;
}

}  // namespace support

}  // namespace quorvel::world
