/*
 * Tests route search over reach specs and the two path natives built on it, FindPathTo and
 * FindPath. The search tests call find_path_to_endpoint directly with chosen endpoints, collision
 * size and pawn location, checking least-cost choice, spec size limits, saturating costs, tie
 * order, the expansion limit and trimming at the point the pawn stands on. The native tests call
 * through the pawn's context on small fixtures (Corridor, Handling) and check the step returned,
 * the RouteCache written, point costs, argument errors, line traces against BSP collision and
 * redirection through SpecialHandling. Each world is built from point locations and links, and
 * `reachable` picks which points can serve as endpoints.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/navigation/navigation_world.h"
#include "runtime/world/navigation/search.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world {
namespace {

namespace kit = quorvel::support;
using runtime::Value;
using kit::NavigationLink;
using testing::NavigationWorld;
using testing::ok;
using Point = NavigationWorld::Point;

// Native numbers the pawn's code uses for FindPathTo and FindPath.
constexpr std::uint16_t find_path_to = 518;
constexpr std::uint16_t find_path = 553;

// Plain PathNode points at the given locations, numbered in order.
std::vector<Point> points_at(std::initializer_list<runtime::Vector> locations) {
    std::vector<Point> out;
    for (const auto& location : locations) out.push_back({location});
    return out;
}

// The route find_path_to_endpoint gives, as point numbers; empty for none.
std::vector<int> route(NavigationWorld& w, const std::vector<int>& endpoints, int goal,
                       std::int32_t radius = 20, std::int32_t height = 40,
                       runtime::Vector location = {-5000, 0, 0}) {
    // Endpoints and goal are point numbers; the default location, 5000 units off, stands on no
    // point, so the route is never trimmed unless a caller moves the pawn.
    std::vector<ObjectId> ids;
    for (const int e : endpoints) ids.push_back(w.id(static_cast<std::size_t>(e)));
    const auto found = ok(w.world->find_path_to_endpoint(
        ids, w.id(static_cast<std::size_t>(goal)), radius, height, false, location));
    // No route and an empty route both read as {}.
    return found ? w.numbers(*found) : std::vector<int>{};
}

TEST(PathSearch, TakesTheLeastCostRouteThatThePawnFits) {
    // From endpoint 0 to goal 4: through 1 costs 200; through 2 costs 150 but its last spec
    // takes radii up to 10; through 3 costs 220; the pruned spec through 5 would cost 20.
    NavigationWorld w{points_at({{}, {}, {}, {}, {}, {}}),
                      {{0, 1, 100},
                       {1, 4, 100},
                       {0, 2, 50},
                       {.start = 2, .end = 4, .distance = 100, .collision_radius = 10},
                       {0, 3, 100},
                       {3, 4, 120},
                       {0, 5, 10},
                       {.start = 5, .end = 4, .distance = 10, .pruned = true}}};
    struct Case {
        const char* name;
        std::int32_t radius;
        std::vector<int> route;
    };
    // At radius 20 the 150 route is refused and 200 beats 220; at 10 the narrow spec takes the
    // pawn and 150 wins; a radius of 1001 fits no spec at all, so there is no route.
    const Case cases[] = {
        {"radius 20 goes round the narrow spec", 20, {0, 1, 4}},
        {"radius 10 fits it", 10, {0, 2, 4}},
        {"nothing fits a radius of 1001", 1001, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(route(w, {0}, 4, c.radius), c.route);
    }

    // A point refused on the way (player-only) is no way through; a goal that is an endpoint
    // is the whole route.
    w.set(NavigationWorld::point(1), "bPlayerOnly", Value::boolean(true));
    // With point 1 refused, the 220 route through 3 is the only one left.
    EXPECT_EQ(route(w, {0}, 4), (std::vector{0, 3, 4}));
    // Endpoint 4 is the goal itself, so the route is that one point even though 3 is an endpoint
    // too.
    EXPECT_EQ(route(w, {3, 4}, 4), (std::vector{4}));
}

TEST(PathSearch, NegativeDistancesAddNothingAndCostsSaturate) {
    // From 0 to 3: through 1 costs 20; through 2 costs 60, as its -50 counts as 0; through 4
    // the sum stops at the largest cost instead of wrapping to a negative one.
    const std::int32_t huge = std::numeric_limits<std::int32_t>::max() - 5;
    NavigationWorld w{points_at({{}, {}, {}, {}, {}}),
                      {{0, 1, 10}, {1, 3, 10}, {0, 2, -50}, {2, 3, 60}, {0, 4, huge},
                       {4, 3, huge}}};
    // 20 through 1 beats 60 through 2 and the saturated maximum through 4.
    EXPECT_EQ(route(w, {0}, 3), (std::vector{0, 1, 3}));
}

TEST(PathSearch, EqualCostsGoToTheEarliestFrontierEntry) {
    // Backwards from goal 0 the frontier holds [1, 2, 3] at costs 10, 10, 5. 3 leaves first and
    // adds 4 at cost 10; of the three at 10, 1 is earliest and leaves, 4 taking its slot, so 4
    // comes before 2 although 2 was found first.
    NavigationWorld w{points_at({{}, {}, {}, {}, {}}),
                      {{1, 0, 10}, {2, 0, 10}, {3, 0, 5}, {4, 3, 5}}};
    // Endpoints 2 and 4 both cost 10, and 4 leaves the frontier first, as traced above, so the
    // route starts at 4.
    EXPECT_EQ(route(w, {2, 4}, 0), (std::vector{4, 3, 0}));

    // FindPath goes forward from its start: of two routes of one cost, the first found wins.
    NavigationWorld forward{points_at({{}, {}, {}, {}}),
                            {{0, 1, 10}, {0, 2, 10}, {2, 3, 10}, {1, 3, 10}}};
    // Routes 0, 1, 3 and 0, 2, 3 both cost 20; the spec 0 → 1 comes first, so the step is 1.
    EXPECT_EQ(forward.number(support::next_navigation_step(forward.world->reach_specs,
                                                           forward.id(0), forward.id(3))),
              1);
}

TEST(PathSearch, GivesUpAfterAThousandExpansions) {
    // A chain 1000 → 999 → ... → 0 towards goal 0: endpoint 999 is found after 999 points are
    // expanded, endpoint 1000 would need 1000.
    std::vector<Point> points(1001);
    std::vector<NavigationLink> links;
    // Spec i+1 → i at distance 1 forms a chain from 1000 down to 0.
    for (std::size_t i = 0; i < 1000; ++i) links.push_back({i + 1, i, 1});
    NavigationWorld w{points, links};
    // Points 999 down to 0, 1000 in all.
    EXPECT_EQ(route(w, {999}, 0).size(), 1000u);
    // Zeroed so that only the failing search's checks are counted.
    w.world->navigation_point_checks = 0;
    EXPECT_TRUE(route(w, {1000}, 0).empty());
    EXPECT_EQ(w.world->navigation_point_checks, 1001u) << "the goal, then each point once";
}

TEST(PathSearch, TrimsTheRouteAtThePointThePawnStandsOn) {
    NavigationWorld w{points_at({{0, 0, 0}, {300, 0, 0}, {600, 0, 0}}), {{0, 1, 1}, {1, 2, 1}}};
    // The pawn has radius 20 and, but where a case says, height 40.
    struct Case {
        const char* name;
        runtime::Vector pawn;
        std::vector<int> endpoints;
        std::vector<int> route;
        std::int32_t height = 40;
    };
    // Standing on a point drops it and every point before it: on point 1 the route 0, 1, 2 becomes
    // 2. A pawn 20 units aside is already off the point, as is one 6 units up with height 5; on
    // the goal nothing is left unless the goal is the endpoint.
    const Case cases[] = {
        {"far from every point", {0, 500, 0}, {0}, {0, 1, 2}},
        {"on the second point", {310, 0, 10}, {0}, {2}},
        {"beside it, out of the radius", {300, 20, 0}, {0}, {0, 1, 2}},
        {"above it, out of the height", {300, 0, 6}, {0}, {0, 1, 2}, 5},
        {"on the goal", {600, 0, 0}, {0}, {}},
        {"on a goal that is an endpoint", {600, 0, 0}, {2}, {2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(route(w, c.endpoints, 2, 20, c.height, c.pawn), c.route);
    }
}

// Points 0 → 1 → 2 in a row along X; the pawn stands on point 0 and reaches only it.
struct Corridor : NavigationWorld {
    Corridor() : NavigationWorld{points_at({{0, 0, 0}, {300, 0, 0}, {600, 0, 0}}),
                                 {{0, 1, 100}, {1, 2, 100}}} {
        // Only point 0 passes reachability, so it is the only endpoint the natives can start from.
        reachable = [](ActorIndex target) { return target == point(0); };
        // Set as floats; the native truncates them to whole units before comparing them with spec
        // limits.
        set_pawn("CollisionRadius", Value::floating(20));
        set_pawn("CollisionHeight", Value::floating(40));
    }
};

TEST(FindPathTo, WalksFromTheEndpointTowardTheGoalNearTheDestination) {
    Corridor w;
    // The destination is 50 units from point 2, which becomes the goal; the route 0, 1, 2 loses
    // point 0 because the pawn stands there, so the step is 1.
    const auto next = ok(w.call(find_path_to, {Value::vector(650, 0, 0)}));
    EXPECT_EQ(w.number(next), 1) << "the pawn stands on point 0 already";
    // The cache holds the trimmed route 1, 2 and empties the rest.
    std::vector<int> cache(16, -1);
    cache[0] = 1, cache[1] = 2;
    EXPECT_EQ(w.route_cache(), cache);
    // Point 0 stays marked as the endpoint the search started from.
    EXPECT_TRUE(w.point_value<bool>(0, "bEndPoint"));

    // 600 units from every point: no goal, and the route cache is emptied.
    EXPECT_EQ(w.number(ok(w.call(find_path_to, {Value::vector(1200, 0, 0)}))), -1);
    EXPECT_EQ(w.route_cache(), std::vector<int>(16, -1));
}

TEST(FindPathTo, ClearsThePathsUnlessTold) {
    Corridor w;
    w.set(NavigationWorld::point(2), "ExtraCost", Value::integer(5));
    // With the third argument false no clear runs, so point 2 keeps cost 0; with it left out the
    // clear writes ExtraCost 5 as the cost.
    ok(w.call(find_path_to, {Value::vector(650, 0, 0), Value{}, Value::boolean(false)}));
    EXPECT_EQ(w.point_value<int>(2, "cost"), 0);
    ok(w.call(find_path_to, {Value::vector(650, 0, 0), Value::boolean(true)}));
    EXPECT_EQ(w.point_value<int>(2, "cost"), 5);
}

TEST(FindPathTo, RefusesBadArguments) {
    Corridor w;
    const Value there = Value::vector(650, 0, 0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        std::vector<Value> arguments;
        const char* error;
    };
    // No arguments, or a first argument that is not a vector, fails on the count; four arguments
    // or a NaN coordinate are invalid; a flag that is neither empty nor bool is named by its kind.
    const Case cases[] = {
        {{}, "FindPathTo expects a destination vector and up to two optional bools, found 0"},
        {{Value::integer(1)},
         "FindPathTo expects a destination vector and up to two optional bools, found 1"},
        {{there, Value{}, Value{}, Value{}}, "FindPathTo arguments are invalid"},
        {{Value::vector(nan, 0, 0)}, "FindPathTo arguments are invalid"},
        {{there, Value::integer(1)}, "FindPathTo optional flag is int"},
        {{there, Value{}, Value::floating(1)}, "FindPathTo optional flag is float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto result = w.call(find_path_to, c.arguments);
        ASSERT_FALSE(result);
        // Matched anywhere in the message.
        EXPECT_NE(result.error().find(c.error), std::string::npos) << result.error();
    }
}

TEST(FindPathTo, TheCollisionSizeTruncatesBeforeTheSpecsAreCompared) {
    struct Case {
        float radius;
        int next;
    };
    // 20.9 truncates to 20 and fits both specs that take radius 20, giving step 1; 21.0 fits
    // neither, so there is no step.
    for (const Case& c : {Case{20.9f, 1}, Case{21.0f, -1}}) {
        SCOPED_TRACE(c.radius);
        NavigationWorld w{points_at({{0, 0, 0}, {300, 0, 0}, {600, 0, 0}}),
                          {{.start = 0, .end = 1, .distance = 1, .collision_radius = 20},
                           {.start = 1, .end = 2, .distance = 1, .collision_radius = 20}}};
        w.reachable = [](ActorIndex target) { return target == NavigationWorld::point(0); };
        w.set_pawn("CollisionRadius", Value::floating(c.radius));
        EXPECT_EQ(w.number(ok(w.call(find_path_to, {Value::vector(650, 0, 0)}))), c.next);
    }
}

TEST(FindPathTo, TracesOnlyTheFourNearestCandidates) {
    // Four points behind the pillar of the room, one clear of it 400 units from the
    // destination (200, 0, 64).
    NavigationWorld w{points_at({{-100, 0, 64},
                                 {-100, 20, 64},
                                 {-100, -20, 64},
                                 {-120, 0, 64},
                                 {200, 400, 64}}),
                      {}};
    // The room's pillar stands between the destination and points 0 to 3, so traces to them are
    // blocked.
    auto built = physics::BspCollision::from_model(kit::room_with_pillar());
    ASSERT_TRUE(built);
    w.world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
    w.reachable = [](ActorIndex target) { return target == NavigationWorld::point(4); };
    const Value destination = Value::vector(200, 0, 64);
    // Points 0 to 3 lie 300 to 320 units away and are all blocked; point 4, 400 away, is fifth
    // nearest and never traced, so there is no goal.
    EXPECT_EQ(w.number(ok(w.call(find_path_to, {destination}))), -1);

    // One blocked point moved out of range: the clear one is among the four nearest.
    w.set_vector(NavigationWorld::point(3), "Location", {-400, 0, 64});
    // Point 3 is now 600 away, making point 4 the fourth nearest; it is clear, reachable and the
    // goal, so it is the step.
    EXPECT_EQ(w.number(ok(w.call(find_path_to, {destination}))), 4);
}

// Point 0 redirects pawns through SpecialHandling; the pawn at point 0 reaches 0 and 2.
struct Handling : NavigationWorld {
    Handling()
        : NavigationWorld{{{{0, 0, 0}, "Game.HandlerNode"}, {{300, 0, 0}}, {{0, 300, 0}}},
                          {{0, 1, 100}}} {
        // Points 0 and 2 are reachable; point 1 is not.
        reachable = [](ActorIndex target) { return target != point(1); };
    }
    // Runs SpecialHandling as the pawn on the route 0, 1 and returns the point to head for, if
    // any.
    std::optional<ObjectId> handle_route() {
        const std::vector<ObjectId> route{id(0), id(1)};
        return ok(world->path_special_handling(pawn, *pawn_class, pawn_properties, route,
                                               actions, 0));
    }
    // SpecialGoal read back as a point number, -1 for None.
    int special_goal() {
        return number(ok(world->actor_object(*pawn_class, pawn_properties, "SpecialGoal")));
    }
};

TEST(FindPathTo, SpecialHandlingMayRedirectThePawn) {
    struct Case {
        const char* name;
        bool can_do_special;
        std::function<Value(Handling&)> answer;
        int next;
        int special_goal;
        bool route_kept;
    };
    // Point 0, named directly or as self, is the answer only when bCanDoSpecial allows it; a
    // reachable point becomes both the step and SpecialGoal; an unreachable one is still stored as
    // SpecialGoal but gives no step and leaves slot 0 of the cache empty; None, or an object that
    // is no actor, gives nothing.
    const Case cases[] = {
        {"no redirection", true, [](Handling&) { return Value::object(0); }, -1, -1, true},
        {"itself, not allowed", false,
         [](Handling& w) { return w.handle(NavigationWorld::point(0)); }, -1, -1, true},
        {"itself", true, [](Handling& w) { return w.handle(NavigationWorld::point(0)); }, 0, 0,
         true},
        {"itself as self", true, [](Handling&) { return Value::object(self_object_handle); }, 0,
         0, true},
        {"a reachable point", true,
         [](Handling& w) { return w.handle(NavigationWorld::point(2)); }, 2, 2, true},
        {"an unreachable point", true,
         [](Handling& w) { return w.handle(NavigationWorld::point(1)); }, -1, 1, false},
        {"no actor", true,
         [](Handling& w) {
             const auto node_class = object_id(testing::find(*w.world, "Game.PathNode"));
             return Value::object(ok(w.world->object_handle(node_class)));
         },
         -1, -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh world per case, so SpecialGoal and the route cache start as constructed.
        Handling w;
        w.set_pawn("bCanDoSpecial", Value::boolean(c.can_do_special));
        // Captures the case and world by reference; both outlive this iteration's calls.
        w.special_handling = [&](ActorIndex, ActorIndex) { return c.answer(w); };
        EXPECT_EQ(w.number(w.handle_route()), c.next);
        EXPECT_EQ(w.special_goal(), c.special_goal);
        EXPECT_EQ(w.route_cache()[0], c.route_kept ? 0 : -1);
    }

    // Without a handler the point is the answer, and a SpecialGoal naming it is done with.
    NavigationWorld plain{points_at({{}, {}}), {}};
    // SpecialGoal already names point 0, the first point of the route, which has no handler.
    ok(plain.world->set_actor_stored(*plain.pawn_class, plain.pawn_properties, "SpecialGoal",
                                     StoredValue::object(plain.id(0))));
    const std::vector<ObjectId> route{plain.id(0), plain.id(1)};
    EXPECT_EQ(plain.number(ok(plain.world->path_special_handling(
                  NavigationWorld::pawn, *plain.pawn_class, plain.pawn_properties, route,
                  plain.actions, 0))),
              0);
    EXPECT_EQ(plain.number(ok(plain.world->actor_object(*plain.pawn_class, plain.pawn_properties,
                                                        "SpecialGoal"))),
              -1);
}

TEST(FindPath, StepsTowardTheNamedPoint) {
    NavigationWorld w{points_at({{}, {}, {}, {}}),
                      {{0, 1, 10},
                       {1, 3, 10},
                       {.start = 0, .end = 3, .distance = 1, .pruned = true},
                       {2, 0, 10}}};
    const Value start = w.handle(NavigationWorld::point(0));
    struct Case {
        const char* name;
        std::vector<Value> arguments;
        int next;
    };
    // Destination names match regardless of case: "node3" finds Node3 through 0, 1, 3 at 20, as
    // the pruned direct spec is skipped; Node2 only leads to 0, so there is no step; a None start
    // gives no step even with an int destination.
    const Case cases[] = {
        {"past the pruned spec", {start, Value::name_text("node3")}, 1},
        {"to the start itself", {start, Value::name_text("Node0")}, 0},
        {"against the specs", {start, Value::name_text("Node2")}, -1},
        {"to a name no spec bears", {start, Value::name_text("Elsewhere")}, -1},
        {"from no point", {Value::object(0), Value::integer(1)}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(w.number(ok(w.call(find_path, c.arguments))), c.next);
    }
    // One argument fails on the count; a start that is not an object is named by its kind.
    EXPECT_NE(w.call(find_path, {start}).error().find(
                  "FindPath expects a start point and destination name, found 1"),
              std::string::npos);
    EXPECT_NE(w.call(find_path, {Value::integer(3), Value::name_text("Node1")})
                  .error()
                  .find("FindPath start point is int"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvel::world
