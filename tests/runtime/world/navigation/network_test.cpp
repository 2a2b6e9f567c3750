/*
 * Tests the world's navigation network queries: listing navigation points, marking reachable
 * endpoints, clearing each point's cost and endpoint flag, and writing a pawn's RouteCache. Each
 * test builds a NavigationWorld, adjusts point properties and the `reachable` and `special_cost`
 * hooks, then checks both the returned values and the properties left on the points. Failure cases
 * compare exact error text, and the last test covers a level with no points at all.
 */
#include <gtest/gtest.h>

#include "runtime/world/navigation/navigation_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::NavigationLink;
using testing::NavigationWorld;
using testing::ok;
using Point = NavigationWorld::Point;

// Marks endpoints around the origin and returns them as point numbers; the chosen points also get
// bEndPoint set, which tests read back.
std::vector<int> endpoint_numbers(NavigationWorld& w, bool allow_player_only) {
    const auto endpoints = ok(w.world->mark_reachable_navigation_endpoints(
        NavigationWorld::pawn, *w.pawn_class, w.pawn_properties, {0, 0, 0}, allow_player_only));
    return w.numbers(endpoints);
}

TEST(NavigationNetwork, EndpointsAreTheLowestReachablePointsWithinRange) {
    std::vector<Point> points = {
        {{0, 0, 0}},        // 0: unreachable
        {{1000, 0, 0}},     // 1: exactly at the limit
        {{1000.01f, 0, 0}}, // 2: just beyond it
        {{10, 0, 0}},       // 3: for players only
    };
    // Points 4 to 11 lie 40 to 110 units along Y, all in range, so with point 1 nine points
    // qualify when players are excluded.
    for (int i = 4; i < 12; ++i) points.push_back({{0, 10.0f * i, 0}});
    // Point 12 sits only 20 units out, so only its destruction keeps it off the list.
    points.push_back({{0, 20, 0}});  // 12: destroyed
    NavigationWorld w{points, {}};
    // Only point 0 fails reachability; point 2 is dropped by distance alone, showing the 1000-unit
    // limit includes its bound.
    w.reachable = [](ActorIndex target) { return target != NavigationWorld::point(0); };
    w.set(NavigationWorld::point(3), "bPlayerOnly", Value::boolean(true));
    // Point 11 starts marked, to show that marking clears flags on the points it does not choose.
    w.set(NavigationWorld::point(11), "bEndPoint", Value::boolean(true));
    w.world->destroyed_actors.insert(NavigationWorld::point(12));

    // 11 of 13: point 12 is destroyed and point 3 is player-only.
    EXPECT_EQ(ok(w.world->navigation_points(false)).size(), 11u) << "not the player-only point";
    const auto all = ok(w.world->navigation_points(true));
    ASSERT_EQ(all.size(), 12u);
    EXPECT_EQ(all[3].actor, NavigationWorld::point(3));
    EXPECT_EQ(all[1].location.x, 1000.0f);

    // Of the nine qualifying points the first eight in point order are marked, so 11 is left out.
    EXPECT_EQ(endpoint_numbers(w, false), (std::vector{1, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_FALSE(w.point_value<bool>(11, "bEndPoint")) << "cleared, and the ninth stays off";
    EXPECT_FALSE(w.point_value<bool>(3, "bEndPoint"));
    EXPECT_TRUE(w.point_value<bool>(10, "bEndPoint"));
    // With players allowed, point 3 joins and pushes 10 out of the eight; the flag 10 got from the
    // first call is cleared.
    EXPECT_EQ(endpoint_numbers(w, true), (std::vector{1, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_FALSE(w.point_value<bool>(10, "bEndPoint"));

    // An active point is not listed, but deciding whether it may be used fails.
    auto taken = std::move(w.world->actor_properties.at(NavigationWorld::point(1)));
    w.world->actor_properties.erase(NavigationWorld::point(1));
    EXPECT_EQ(ok(w.world->navigation_points(true)).size(), 11u);
    EXPECT_EQ(w.world->navigation_point_allowed(w.id(1), true).error(),
              "navigation point 11 instance is active");
    // A non-point identity is answered false rather than with an error.
    const ObjectId pawn = w.world->actor_ids.at(NavigationWorld::pawn);
    EXPECT_FALSE(ok(w.world->navigation_point_allowed(pawn, true)))
        << "the pawn is no navigation point";
}

TEST(NavigationNetwork, ClearingWritesEachPointsCost) {
    NavigationWorld w{{{{0, 0, 0}},
                       {{0, 0, 0}, "Game.CostNode"},
                       {{0, 0, 0}, "Game.CostNode"},
                       {{0, 0, 0}, "Game.HandlerNode"}},
                      {}};
    // Point 0 uses ExtraCost 7; point 1 asks SpecialCost; point 2 is a CostNode without
    // bSpecialCost, so it uses ExtraCost 3; point 3 is special but its class has no SpecialCost.
    w.set(NavigationWorld::point(0), "ExtraCost", Value::integer(7));
    w.set(NavigationWorld::point(1), "bSpecialCost", Value::boolean(true));
    w.set(NavigationWorld::point(2), "ExtraCost", Value::integer(3));
    w.set(NavigationWorld::point(3), "bSpecialCost", Value::boolean(true));
    for (std::size_t i = 0; i < 4; ++i)
        w.set(NavigationWorld::point(i), "bEndPoint", Value::boolean(true));
    // Records each SpecialCost call; only point 1 should ask, with the pawn as Other.
    std::vector<std::pair<ActorIndex, ActorIndex>> asked;
    w.special_cost = [&](ActorIndex point, ActorIndex pawn) {
        asked.emplace_back(point, pawn);
        return Value::integer(40);
    };

    ok(w.world->clear_navigation_paths(NavigationWorld::pawn, w.actions, 0));
    // SpecialCost for the special point, ExtraCost for the others; no SpecialCost function: 0.
    const int costs[] = {7, 40, 3, 0};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(w.point_value<int>(i, "cost"), costs[i]);
        EXPECT_FALSE(w.point_value<bool>(i, "bEndPoint"));
    }
    EXPECT_EQ(asked, (std::vector<std::pair<ActorIndex, ActorIndex>>{
                         {NavigationWorld::point(1), NavigationWorld::pawn}}));

    // A float answer fails the clear; point 0 is visited before point 1, so its cost of 7 stays
    // written.
    w.special_cost = [](ActorIndex, ActorIndex) { return Value::floating(1); };
    EXPECT_EQ(w.world->clear_navigation_paths(NavigationWorld::pawn, w.actions, 0).error(),
              "SpecialCost returned float");
    EXPECT_EQ(w.point_value<int>(0, "cost"), 7) << "points before the failure keep their cost";

    w.special_cost = {};
    // ExtraCost stored as a float on point 2 makes reading it fail with a message naming its kind.
    w.world->actor_properties.at(NavigationWorld::point(2))
        .insert_or_assign(testing::property_id(*w.world, "Engine.NavigationPoint", "ExtraCost"),
                          StoredValue{Value::floating(2)});
    EXPECT_TRUE(w.world->clear_navigation_paths(NavigationWorld::pawn, w.actions, 0)
                    .error()
                    .starts_with("ExtraCost is "));
    // Actor 7 was never placed, so it has no identity.
    EXPECT_EQ(w.world->clear_navigation_paths(7, w.actions, 0).error(),
              "FindPathTo pawn 7 has no object identity");
}

TEST(NavigationNetwork, RouteCacheNamesTheRouteAndEmptiesTheRest) {
    NavigationWorld w{{{{0, 0, 0}}, {{0, 0, 0}}, {{0, 0, 0}}}, {}};
    // Three identities fill slots 0 to 2, and the other 13 of the 16 slots are emptied.
    ok(w.world->set_route_cache(*w.pawn_class, w.pawn_properties, {{w.id(2), w.id(0), w.id(1)}}));
    std::vector<int> expected(16, -1);
    expected[0] = 2, expected[1] = 0, expected[2] = 1;
    EXPECT_EQ(w.route_cache(), expected);
    // An empty route empties all 16 slots.
    ok(w.world->set_route_cache(*w.pawn_class, w.pawn_properties, {}));
    EXPECT_EQ(w.route_cache(), std::vector<int>(16, -1));

    // A class without RouteCache is left as it is.
    const auto node_class = testing::find(*w.world, "Game.PathNode");
    PropertyMap map;
    ok(w.world->set_route_cache(node_class, map, {{w.id(0)}}));
    EXPECT_TRUE(map.empty());
}

// With no points there is nothing to list or mark, and clearing asks no reachability question.
TEST(NavigationNetwork, ALevelWithoutPointsHasNoEndpointsAndNothingToClear) {
    NavigationWorld w{{}, {}};
    EXPECT_TRUE(ok(w.world->navigation_points(true)).empty());
    EXPECT_TRUE(endpoint_numbers(w, true).empty());
    ok(w.world->clear_navigation_paths(NavigationWorld::pawn, w.actions, 0));
    EXPECT_EQ(w.reach_questions, 0);
}

}  // namespace
}  // namespace quorvel::world
