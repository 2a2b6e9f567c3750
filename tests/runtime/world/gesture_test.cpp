/*
 * Checks the gesture natives against hand-built strokes. CompareGesture scores a drawn stroke of
 * vectors against a template point list, and CompareGesturePoint gives one point's distance to the
 * template, capped at 1. The helpers turn point lists into the runtime's vector arrays and call
 * gesture_native directly, passing the template in. The last test instead goes through the world's
 * native dispatch, where the template comes from the calling actor's Points property. Resampling
 * is tested on its own, since the expected scores count the nine points a unit segment becomes.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/native/gesture.h"
#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::ok;

// Native numbers gesture_native dispatches on; the last test sends the same numbers through the
// world's dispatch.
constexpr std::uint16_t compare_gesture = 426;
constexpr std::uint16_t compare_gesture_point = 427;

// Points (0, y), (1, y), ... (n - 1, y).
std::vector<Vector> row(int n, float y = 0) {
    std::vector<Vector> out;
    for (int i = 0; i < n; ++i) out.push_back({static_cast<float>(i), y, 0});
    return out;
}

// Wraps each point as a vector Value inside an array Value, the form CompareGesture takes as its
// first operand.
Value stroke(const std::vector<Vector>& points) {
    runtime::ValueArray elements;
    for (const Vector& p : points) elements.push_back(Value::vector(p.x, p.y, p.z));
    return Value::array(std::move(elements));
}

// Runs CompareGesture with the stroke and tolerance as operands and the pattern as template. ok
// fails the test on an error, and the result is read as a float.
float score(const std::vector<Vector>& drawn, const std::vector<Vector>& pattern,
            float tolerance) {
    const Value operands[] = {stroke(drawn), Value::floating(tolerance)};
    const auto result = ok(gesture_native(compare_gesture, operands, pattern));
    return *result.get_if<runtime::ValueKind::Float>();
}

TEST(Gestures, ResamplingPutsSevenPointsBetweenNeighbours) {
    // With no points or one point there are no neighbours to fill between, so the count is
    // unchanged.
    EXPECT_TRUE(resample_gesture({}).empty());
    EXPECT_EQ(resample_gesture(row(1)).size(), 1u);
    // Two points one apart become nine: the two ends plus seven between, spaced 1/8, so point i
    // sits at x = i/8.
    const auto two = resample_gesture(row(2));
    ASSERT_EQ(two.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i) EXPECT_EQ(two[i].x, static_cast<float>(i) / 8);
    // 1,100 points are cut to the first 1,024, and their 1,023 gaps give 8 × 1,023 + 1 points.
    EXPECT_EQ(resample_gesture(row(1100)).size(), 8u * 1023 + 1) << "1,024 points at most";
}

TEST(Gestures, ScoresCoverageAndStrayDrawing) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The extra points are expected to change nothing: marked scores as row(10) does, and nine
    // scores as row(9) does.
    std::vector<Vector> marked = row(10);
    marked.push_back({3.0005f, 0.0005f, 0});  // a near duplicate
    marked.push_back({50, 50, -1});           // a gap marker
    std::vector<Vector> nine = row(9);
    nine.push_back({3.0005f, 0, 0});
    nine.push_back({60, 0, -1});
    // Ten points 0.01 apart from the origin, the template a unit line: of its nine resampled
    // points, two are covered, one is missed by 1 and six by 2.
    std::vector<Vector> cluster;
    for (int i = 0; i < 10; ++i) cluster.push_back({0.01f * static_cast<float>(i), 0, 0});
    struct Case {
        const char* name;
        std::vector<Vector> drawn, pattern;
        float tolerance;
        float score;
    };
    // Expected scores are written as the arithmetic they come from. A nine-point stroke, even a
    // perfect one, carries the short stroke's 500 in the denominator, while ten points score a
    // clean 1. Empty strokes or templates score 0, and a NaN tolerance lets a row 100 units off
    // still score 1.
    const Case cases[] = {
        {"perfect, ten points", row(10), row(10), 0.5f, 1},
        {"perfect, nine points", row(9), row(9), 0.5f, 1 - 500.0f / (2 * 65 + 500)},
        {"gaps and duplicates are not counted", marked, row(10), 0.5f, 1},
        {"so nine kept points stay short", nine, row(9), 0.5f, 1 - 500.0f / (2 * 65 + 500)},
        {"nothing against nothing", {}, {}, 0.5f, 0},
        {"against no template", row(10), {}, 0.5f, 0},
        {"partly covered", cluster, row(2), 0.1f, 1 - 13.0f / 17},
        {"strays far off", row(10, 0.75f), row(10), 0.5f, 0},
        {"no tolerance at all", row(10, 100), row(10), nan, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT_FLOAT_EQ allows a few ulps, since the expected values are also computed in float
        // arithmetic.
        EXPECT_FLOAT_EQ(score(c.drawn, c.pattern, c.tolerance), c.score);
    }
}

TEST(Gestures, OnlyTheFirst1024DrawnPointsAreLookedAt) {
    runtime::ValueArray elements;
    for (const Vector& p : row(10)) elements.push_back(Value::vector(p.x, p.y, p.z));
    // Ten row points padded with origin copies to 1,024 elements, then a string as element 1,025.
    // It is never read, so the score stays 1.
    elements.resize(1024, Value::vector(0, 0, 0));
    elements.push_back(Value::string("past the end"));
    const std::vector<Vector> pattern = row(10);
    const Value past[] = {Value::array(elements), Value::floating(0.5f)};
    EXPECT_EQ(ok(gesture_native(compare_gesture, past, pattern)), Value::floating(1));

    // A string as the first element is read, which shows the element check does run on the kept
    // points.
    elements.front() = Value::string("first");
    const Value first[] = {Value::array(elements), Value::floating(0.5f)};
    EXPECT_EQ(gesture_native(compare_gesture, first, pattern).error(),
              "CompareGesture input array contains a non-vector");
    // A non-array first operand is refused outright, and the message lists the found kinds in
    // order.
    const Value wrong[] = {Value::integer(1), Value::floating(0.5f)};
    EXPECT_EQ(gesture_native(compare_gesture, wrong, pattern).error(),
              "CompareGesture expects a vector array and float, found (int, float)");
}

TEST(Gestures, ComparesOnePointWithTheTemplate) {
    // The stroke's third coordinate and the tolerance do not count.
    const auto distance = [](Vector p, const std::vector<Vector>& pattern) {
        const Value operands[] = {Value::vector(p.x, p.y, p.z), Value::floating(-7)};
        return ok(gesture_native(compare_gesture_point, operands, pattern));
    };
    // (0.25, 0.25) lies 0.25 above the segment from (0, 0) to (1, 0); its z of 9 is dropped.
    EXPECT_EQ(distance({0.25f, 0.25f, 9}, row(2)), Value::floating(0.25f));
    EXPECT_EQ(distance({0, 5, 0}, row(2)), Value::floating(1)) << "capped at 1";
    // An empty template gives the cap, 1, rather than an error.
    EXPECT_EQ(distance({0, 0, 0}, {}), Value::floating(1));
    // With operands in the wrong order the call fails, and the message names both found kinds.
    const Value wrong[] = {Value::floating(1), Value::vector(0, 0, 0)};
    EXPECT_EQ(gesture_native(compare_gesture_point, wrong, row(2)).error(),
              "CompareGesturePoint expects a vector and float, found (float, vector)");
}

TEST(Gestures, TheTemplateIsTheCallersPointsArray) {
    // Wand declares Points as an array of vectors. Stick has no such property, so a Stick has no
    // template.
    testing::TickWorld w{[](support::EngineClasses&, support::ScriptPackage& game) {
        game.class_("Wand", "Engine.Actor")
            .property("Points", support::type::array(support::type::struct_("Core.Object.Vector")));
        game.class_("Stick", "Engine.Actor");
    }};
    w.add(1, "Game.Wand");
    w.add(2, "Game.Stick");
    // Points is written straight into actor 1's property map as a stored array, which lets it hold
    // an int between the two vectors.
    w.world->actor_properties.at(1).insert_or_assign(
        testing::property_id(*w.world, "Game.Wand", "Points"),
        StoredValue{
            StoredArray{Value::vector(0, 0, 0), Value::integer(4), Value::vector(1, 0, 0)}});
    // Runs a native the way script would. It builds a context for the actor with its class as both
    // class objects, its live property map and a fresh action list, dispatches in the class's
    // package and keeps only the returned value.
    const auto call = [&](ActorIndex actor, std::uint16_t number, std::vector<Value> arguments) {
        PropertyMap& map = w.world->actor_properties.at(actor);
        const auto class_object = ok(w.world->resolve_object(w.world->actor_classes.at(actor)));
        ActorActions actions;
        const ScriptContext context{actor, class_object, class_object, map, actions, 0};
        return ok(w.world->dispatch_native_call(context, class_object.package, number, arguments))
            .value;
    };
    // The int is passed over: the template runs from (0, 0) to (1, 0).
    EXPECT_EQ(call(1, compare_gesture_point, {Value::vector(0.5f, 0.5f, 0), Value::floating(0)}),
              Value::floating(0.5f));
    EXPECT_EQ(call(2, compare_gesture_point, {Value::vector(0.5f, 0.5f, 0), Value::floating(0)}),
              Value::floating(1))
        << "no Points: no template";
    // Two points drawn on it: four of its nine points covered, misses 1, 1, 2, 1, 1 between,
    // and the short stroke's 500.
    EXPECT_EQ(call(1, compare_gesture, {stroke(row(2)), Value::floating(0.2f)}),
              Value::floating(1 - 506.0f / 514));
}

}  // namespace
}  // namespace quorvel::world
