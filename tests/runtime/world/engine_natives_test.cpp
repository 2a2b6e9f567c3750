/*
 * Exercises engine natives that query the world: Trace, the TraceActors iterator, TraceTexture,
 * Warp and UnWarp, and PickTarget. NativeWorld adds Coords and two actor properties to the engine
 * classes, writes the folder and opens it, and installs the box-room BSP collision. It places
 * actor 0 inside the room and actor 1 as the LevelInfo. Actor 0's map is kept outside the registry
 * as the caller's own properties. Each call dispatches a native by number in actor 0's context,
 * and the cases check the returned value and the changed out arguments against hit positions,
 * handles and error text.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "physics/bsp.h"
#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/bsp_fixtures.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::ValueKind;
using runtime::Vector;
using testing::find;
using testing::ok;
namespace type = support::type;

constexpr std::uint16_t trace = 277;
constexpr std::uint16_t trace_texture = 285;
constexpr std::uint16_t warp = 314;
constexpr std::uint16_t unwarp = 315;
constexpr std::uint16_t pick_target = 531;

// The box room of the collision fixtures (floor at z = 0) with actor 0 tracing from inside
// it, actor 1 the LevelInfo and pawns added by the tests.
struct NativeWorld {
    NativeWorld() {
        // Coords and the actor properties are added before folder.engine writes the classes, so
        // the opened world knows WarpCoords as a struct of four Vectors.
        classes.core.struct_("Coords", "Object")
            .property("Origin", type::struct_("Vector"))
            .property("XAxis", type::struct_("Vector"))
            .property("YAxis", type::struct_("Vector"))
            .property("ZAxis", type::struct_("Vector"));
        classes.actor()
            .property("bProjTarget", type::bool_())
            .property("WarpCoords", type::struct_("Core.Object.Coords"));
        folder.engine(classes);
        world.emplace(testing::open_world(folder));
        // The fixtures' box room replaces the world's collision, so traces hit its floor at z = 0.
        auto built = physics::BspCollision::from_model(support::box_room());
        EXPECT_TRUE(built);
        world->collision = std::make_shared<const physics::BspCollision>(std::move(*built));
        actor_class = find(*world, "Engine.Actor");
        add(0, "Engine.Actor", {0, 0, 100});
        add(1, "Engine.LevelInfo", {0, 0, 128});
        world->level_info = 1;
        // Actor 0's map is moved out and erased from the registry, so call can pass it as the
        // properties of the running actor.
        properties = std::move(world->actor_properties.at(0));
        world->actor_properties.erase(0);
    }

    // Places an actor at location with the given collision radius and height and bCollideActors
    // set, so traces that test actors can hit it.
    void add(ActorIndex actor, std::string_view class_path, Vector location,
             float radius = 10, float height = 10) {
        const auto class_object = find(*world, class_path);
        testing::place_actor(*world, actor, runtime_actor_id(actor), class_object);
        auto& map = world->actor_properties.at(actor);
        for (const auto& [name, value] :
             {std::pair{"Location", Value::vector(location.x, location.y, location.z)},
              std::pair{"CollisionRadius", Value::floating(radius)},
              std::pair{"CollisionHeight", Value::floating(height)},
              std::pair{"bCollideActors", Value::boolean(true)}})
            ok(world->set_actor_value(class_object, map, name, value));
    }

    // The script object handle for an actor, which is the form that trace results use for actors.
    std::int32_t handle_of(ActorIndex actor) {
        return ok(world->object_handle(runtime_actor_id(actor)));
    }

    std::expected<CallOutput, DispatchError> call(std::uint16_t native,
                                                  std::vector<Value> arguments) {
        const ScriptContext context{0, actor_class, actor_class, properties, actions, 0};
        return world->dispatch_native_call(context, actor_class.package, native, arguments);
    }

    support::EngineClasses classes;
    support::WorldFolder folder;
    std::optional<ScriptRuntime> world;
    ResolvedObject actor_class;
    PropertyMap properties;
    ActorActions actions;
};

// Out arguments 0 and 1 receive the hit location and the hit normal.
runtime::ArgumentOutputs hit_outputs(Vector location, Vector normal) {
    return {{0, Value::vector(location.x, location.y, location.z)},
            {1, Value::vector(normal.x, normal.y, normal.z)}};
}

TEST(TraceNative, StartsAtTheActorAndReportsTheLevelAsLevelInfo) {
    NativeWorld w;
    // Arguments 0 and 1 are out slots, and only the end is given, so the trace starts at actor 0's
    // location (0, 0, 100).
    const auto output = ok(w.call(trace, {Value{}, Value{}, Value::vector(0, 0, -100)}));
    // A hit on the level is reported as the LevelInfo, actor 1.
    EXPECT_EQ(output.value, Value::object(w.handle_of(1)));
    ASSERT_EQ(output.changed.size(), 2u);
    const auto* location = output.changed[0].second.get_if<ValueKind::Vector>();
    ASSERT_TRUE(location);
    EXPECT_NEAR(location->z, 0.5f, 0.01f) << "half a unit short of the floor";
    EXPECT_EQ(output.changed[1].second, Value::vector(0, 0, 1));
}

TEST(TraceNative, ActorsHitFirstWinButTiesGoToTheLevel) {
    NativeWorld w;
    w.add(2, "Engine.Pawn", {0, 0, 50});
    // With the actor flag on, the pawn at z = 50 between the start and the floor is hit first.
    // With the flag off, the same line reaches the floor.
    const auto actor_first = ok(w.call(
        trace, {Value{}, Value{}, Value::vector(0, 0, -100), Value::vector(0, 0, 100),
                Value::boolean(true)}));
    EXPECT_EQ(actor_first.value, Value::object(w.handle_of(2)));
    const auto without_actors = ok(w.call(
        trace, {Value{}, Value{}, Value::vector(0, 0, -100), Value{}, Value::boolean(false)}));
    EXPECT_EQ(without_actors.value, Value::object(w.handle_of(1)));

    // Both hits come at time 0: the floor 0.25 below the start, the pawn's top 0.15 below.
    w.add(3, "Engine.Pawn", {200, 0, -5}, 10, 5.1f);
    // Pawn 3's top is at -5 + 5.1 = 0.1, which is where the 0.15 comes from. The level wins the
    // tie.
    const auto tie = ok(w.call(trace, {Value{}, Value{}, Value::vector(200, 0, -100),
                                       Value::vector(200, 0, 0.25f), Value::boolean(true)}));
    EXPECT_EQ(tie.value, Value::object(w.handle_of(1)));
}

TEST(TraceNative, NoHitGivesNoneTheEndAndAZeroNormal) {
    NativeWorld w;
    // With no collision model there is nothing to hit, so the value is object 0, the location is
    // the end point and the normal is zero. The integer in slot 0 is overwritten.
    w.world->collision.reset();
    const auto output = ok(w.call(
        trace, {Value::integer(1), Value{}, Value::vector(7, 8, 9), Value::vector(0, 0, 10),
                Value{}, Value::vector(-4, 4, -4)}));
    EXPECT_EQ(output.value, Value::object(0));
    EXPECT_EQ(output.changed, hit_outputs({7, 8, 9}, {0, 0, 0}));
}

TEST(TraceNative, RefusesBadArguments) {
    NativeWorld w;
    const struct {
        std::vector<Value> arguments;
        std::string_view message;
    } cases[] = {
        {{Value{}, Value{}}, "Trace expects hit location, hit normal, and trace end, found 2 arguments"},
        {{Value{}, Value{}, Value::vector(0, 0, 0), Value::integer(1)}, "Trace start is int"},
        {{Value{}, Value{}, Value::vector(0, 0, 0), Value{}, Value::integer(1)},
         "Trace actor flag is int"},
        {{Value{}, Value{}, Value::vector(0, 0, std::nanf(""))}, "Trace coordinates are not finite"},
    };
    // Only the end of each message is compared, so any prefix that the dispatch error adds is
    // ignored.
    for (const auto& c : cases) {
        const auto failed = w.call(trace, c.arguments);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().message().ends_with(c.message)) << failed.error().message();
    }
}

// TraceActors from actor 0 down through the floor: the pawn above the floor, the level at the
// floor's time (as the LevelInfo), and the pawns beyond the floor, whose equal times come in
// ascending handles although the wider pawn 4 comes first in the collision index.
TEST(TraceActorsIterator, PassesThroughWallsWithTheLevelAtTheWallTimeAndTiesByHandle) {
    NativeWorld w;
    w.add(2, "Engine.Pawn", {0, 0, 50});
    // Actor hits are placed one unit outside the cylinder tops: pawn 2's top is 60 and gives 61,
    // and the lower pawns' top is -40 and gives -39. The floor hit is half a unit up, at 0.5.
    w.add(4, "Engine.Pawn", {0, 0, -50}, 20, 10);
    w.add(3, "Engine.Pawn", {0, 0, -50}, 10, 10);
    const Value actors = Value::object(ok(w.world->object_handle(object_id(w.actor_class))));
    // Runs the iterator to completion from actor 0 toward (0, 0, -100), with Engine.Actor's handle
    // as the first argument. Each element carries the hit actor and outputs at argument positions
    // 2 and 3.
    const auto elements = ok(w.world->dispatch_iterator_call(
        0, runtime::self_handle, w.actor_class.package, runtime::NativeCall{309},
        std::vector<Value>{actors, Value{}, Value{}, Value{}, Value::vector(0, 0, -100)},
        w.properties));
    const struct {
        ActorIndex actor;
        float z;  // of the hit location, on the line from (0, 0, 100)
    } expected[] = {{2, 61.0f}, {1, 0.5f}, {3, -39.0f}, {4, -39.0f}};
    ASSERT_EQ(elements.size(), std::size(expected));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(elements[i].value, Value::object(w.handle_of(expected[i].actor)));
        ASSERT_EQ(elements[i].outputs.size(), 2u);
        EXPECT_EQ(elements[i].outputs[0].first, 2u);
        const auto* location = elements[i].outputs[0].second.get_if<ValueKind::Vector>();
        ASSERT_TRUE(location);
        EXPECT_NEAR(location->z, expected[i].z, 0.01f);
        EXPECT_EQ(elements[i].outputs[1], (std::pair{3u, Value::vector(0, 0, 1)}));
    }
}

TEST(TraceTextureNative, SurfaceWithoutTextureGivesNoneAndNoFlags) {
    NativeWorld w;
    // The room's surfaces have no texture, so the value is None and out argument 2 is set to 0,
    // replacing the 5 passed in.
    const auto output = ok(w.call(trace_texture, {Value::vector(0, 0, -100),
                                                  Value::vector(0, 0, 100), Value::integer(5)}));
    EXPECT_EQ(output.value, Value::object(0));
    EXPECT_EQ(output.changed, (runtime::ArgumentOutputs{{2, Value::integer(0)}}));
    const auto bad = w.call(trace_texture, {Value::vector(0, 0, 0), Value::vector(0, 0, 0),
                                            Value::integer(0), Value::integer(1)});
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message().ends_with("TraceTexture arguments are invalid"));
}

// Builds the Coords struct value that WarpCoords holds, from an origin and three axes.
Value coords(Vector origin, Vector x, Vector y, Vector z) {
    const auto v = [](Vector a) { return Value::vector(a.x, a.y, a.z); };
    return Value::structure({{"Origin", v(origin)}, {"XAxis", v(x)}, {"YAxis", v(y)},
                             {"ZAxis", v(z)}});
}

TEST(WarpNatives, UnWarpUndoesWarpAndIdentityNegatesPitch) {
    NativeWorld w;
    auto& world = *w.world;
    // The origin is x = 100, the x axis points along +y and the y axis along -x, so the warp both
    // moves and turns.
    ok(world.set_actor_value(w.actor_class, w.properties, "WarpCoords",
                             coords({100, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1})));
    const std::vector<Value> start{Value::vector(10, 20, 30), Value::vector(1, 2, 3),
                                   Value::rotator(0, 16384, 5)};
    // Warp's three changed outputs are fed back into UnWarp, and location and velocity must return
    // within 1e-3. Rotation is not compared.
    const auto warped = ok(w.call(warp, start));
    ASSERT_EQ(warped.changed.size(), 3u);
    std::vector<Value> arguments;
    for (const auto& [position, value] : warped.changed) arguments.push_back(value);
    const auto back = ok(w.call(unwarp, arguments));
    ASSERT_EQ(back.changed.size(), 3u);
    const auto near = [](const Value& a, const Value& b) {
        const auto* x = a.get_if<ValueKind::Vector>();
        const auto* y = b.get_if<ValueKind::Vector>();
        return x && y && std::abs(x->x - y->x) < 1e-3f && std::abs(x->y - y->y) < 1e-3f &&
               std::abs(x->z - y->z) < 1e-3f;
    };
    EXPECT_TRUE(near(back.changed[0].second, start[0])) << debug_text(back.changed[0].second);
    EXPECT_TRUE(near(back.changed[1].second, start[1])) << debug_text(back.changed[1].second);

    ok(world.set_actor_value(w.actor_class, w.properties, "WarpCoords",
                             coords({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1})));
    // With identity coords, both natives keep yaw and roll and negate pitch, so 1000 becomes about
    // -1000.
    for (const std::uint16_t native : {warp, unwarp}) {
        const auto output = ok(w.call(native, {Value::vector(1, 2, 3), Value::vector(0, 0, 0),
                                               Value::rotator(1000, 2000, 77)}));
        const auto* rotation = output.changed[2].second.get_if<ValueKind::Rotator>();
        ASSERT_TRUE(rotation);
        EXPECT_NEAR(rotation->pitch, -1000, 1);
        EXPECT_NEAR(rotation->yaw, 2000, 1);
        EXPECT_EQ(rotation->roll, 77);
    }
    // A lone vector is refused, and the message names the kind of argument found rather than a
    // count.
    const auto wrong = w.call(warp, {Value::vector(0, 0, 0)});
    ASSERT_FALSE(wrong);
    EXPECT_TRUE(wrong.error().message().ends_with(
        "Warp expects location, velocity, and rotation, found vector"));
}

TEST(PickTargetNative, PicksAVisiblePawnInRangeOrKeepsTheBestSoFar) {
    NativeWorld w;
    // Pawn 2 is 100 units along +x from actor 0 at the same height, so it lies straight along the
    // given direction.
    w.add(2, "Engine.Pawn", {100, 0, 100});
    const auto picked = ok(w.call(pick_target, {Value::floating(0.5f), Value::floating(0),
                                                Value::vector(1, 0, 0),
                                                Value::vector(0, 0, 100)}));
    EXPECT_EQ(picked.value, Value::object(w.handle_of(2)));
    // The first two out arguments change from 0.5 and 0 to 1 and 100, matching a pawn straight
    // ahead at distance 100.
    EXPECT_EQ(picked.changed, (runtime::ArgumentOutputs{{0, Value::floating(1)},
                                                        {1, Value::floating(100)}}));
    // From x = -5000 no pawn qualifies, so the value is None and the out arguments keep their
    // inputs, 0.5 and 7.
    const auto out_of_range = ok(w.call(pick_target, {Value::floating(0.5f), Value::floating(7),
                                                      Value::vector(1, 0, 0),
                                                      Value::vector(-5000, 0, 100)}));
    EXPECT_EQ(out_of_range.value, Value::object(0));
    EXPECT_EQ(out_of_range.changed, (runtime::ArgumentOutputs{{0, Value::floating(0.5f)},
                                                              {1, Value::floating(7)}}));
}

}  // namespace
}  // namespace quorvel::world
