/*
 * Exercises the movement, sight, collision and animation-channel natives of the physics world by
 * calling each one by number, as the walker's own code would. The MovementNatives fixture builds
 * the box room with Walker 1 and Rock 2. Its call helper wraps every native in a NativeContext
 * inside held, so results arrive as std::expected values and any emitted actions can be inspected
 * through last. Each test builds fresh fixtures, so swapped level models or emptied caches never
 * carry over between tests. ChannelWorld replaces the Spawn native, so the tests can observe and
 * steer what CreateAnimChannel spawns.
 */
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/world/physics/physics_world.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using runtime::Vector;
using testing::ok;
using testing::xyz;

// Actor indices used throughout. The rock serves as a base target, a sight target and a physics
// subject.
constexpr ActorIndex walker = 1;
constexpr ActorIndex rock = 2;

// Native numbers as the runtime dispatches them. The error texts in the first test name the native
// behind each number.
constexpr std::uint16_t move_native = 266;
constexpr std::uint16_t move_smooth_native = 3969;
constexpr std::uint16_t set_location_native = 267;
constexpr std::uint16_t set_rotation_native = 299;
constexpr std::uint16_t set_base_native = 298;
constexpr std::uint16_t can_see_native = 533;
constexpr std::uint16_t line_of_sight_native = 514;
constexpr std::uint16_t player_can_see_me_native = 532;
constexpr std::uint16_t collision_box_native = 286;
constexpr std::uint16_t set_collision_native = 262;
constexpr std::uint16_t set_collision_size_native = 283;
constexpr std::uint16_t set_physics_native = 3970;
constexpr std::uint16_t autonomous_physics_native = 3971;
constexpr std::uint16_t create_anim_channel_native = 265;
constexpr std::uint16_t spawn_native = 278;

// Walker 1 (a pawn, radius 20, half height 40) stands in the box room at (0, 0, 42); Rock 2
// stands 200 units along +X. Natives are called as the walker's own code calls them.
struct MovementNatives : testing::PhysicsWorld {
    MovementNatives() {
        level_model(support::box_room());
        put(walker, "Game.Walker", {0, 0, 42});
        put(rock, "Game.Rock", {200, 0, 42});
    }

    // Runs native number on actor's behalf. held hands the lambda the actor's resolved class,
    // property map and action list, and these become the NativeContext together with the class's
    // package and a trailing 0. Errors come back unchanged, so tests compare the error text
    // directly.
    std::expected<Value, std::string> call(std::uint16_t number, std::vector<Value> arguments,
                                           ActorIndex actor = walker) {
        return held(actor, [&](const ResolvedObject& k, PropertyMap& m, ActorActions& a) {
            const NativeContext context{actor, k, k.package, number, m, a, 0};
            return world->native(context, arguments);
        });
    }

    // Gives the object handle the runtime knows for the actor's id. ok fails the test if there is
    // none.
    Value handle(ActorIndex actor) {
        return Value::object(ok(world->object_handle(world->actor_ids.at(actor))));
    }

    // Gives true only for a stored boolean true. A missing property or a false one reads as false.
    bool flag(ActorIndex actor, std::string_view name) {
        return property(actor, name) == StoredValue{Value::boolean(true)};
    }
    // Reads a Float property, or NaN when the property is missing or of another kind. Because NaN
    // never compares equal, an EXPECT_EQ against any number then fails instead of passing on a
    // default.
    float number(ActorIndex actor, std::string_view name) {
        const StoredValue stored = property(actor, name);
        const auto* value = stored.get_if<Value>();
        return value && value->get_if<runtime::ValueKind::Float>()
                   ? *value->get_if<runtime::ValueKind::Float>()
                   : std::numeric_limits<float>::quiet_NaN();
    }
};

Value vec(float x, float y, float z) { return Value::vector(x, y, z); }

TEST(MovementNatives, RefuseBadArgumentsBeforeChangingAnything) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const Value some = Value::object(1);
    struct Case {
        std::uint16_t number;
        std::vector<Value> arguments;
        const char* error;
    };
    // Each entry pairs malformed arguments with the exact error text. The entries cover wrong
    // counts, wrong kinds, non-finite numbers, None, self and integer bases, and an invalid
    // collision size.
    const Case cases[] = {
        {move_native, {Value::integer(1)}, "Move expects one vector, found int"},
        {move_smooth_native, {vec(1, 0, 0), vec(1, 0, 0)},
         "MoveSmooth expects one vector, found vector, vector"},
        {move_smooth_native, {vec(nan, 0, 0)}, "Move delta is not finite"},
        {set_location_native, {Value::rotator(0, 0, 0)},
         "SetLocation expects one vector, found rotator"},
        {set_location_native, {vec(0, inf, 0)}, "SetLocation coordinates are not finite"},
        {set_rotation_native, {vec(0, 0, 0)}, "SetRotation expects one rotator, found vector"},
        {set_base_native, {}, "SetBase expects one object, found 0"},
        {set_base_native, {Value{}}, "SetBase object is Value(None)"},
        {set_base_native, {Value::object(-1)}, "SetBase object is SelfObject"},
        {set_base_native, {Value::integer(3)}, "SetBase object is Value(Int(3))"},
        {can_see_native, {some, some}, "CanSee expects one actor, found 2"},
        {line_of_sight_native, {Value::integer(3)}, "LineOfSightTo actor is int"},
        {player_can_see_me_native, {Value{}}, "PlayerCanSeeMe expects no arguments, found 1"},
        {collision_box_native, {Value::integer(1)},
         "GetWorldCollisionBox expects an optional bool, found int"},
        {set_collision_native,
         {Value::boolean(false), Value{}, Value{}, Value::boolean(false)},
         "SetCollision expects at most 3 arguments, found 4"},
        {set_collision_native, {Value::boolean(false), Value::integer(1)},
         "SetCollision flag is int"},
        {set_collision_size_native, {Value::floating(10)},
         "SetCollisionSize expects radius, height, and optional width floats, found float"},
        {set_collision_size_native,
         {Value::floating(10), Value::floating(10), Value::integer(1)},
         "SetCollisionSize expects radius, height, and optional width floats, found float, "
         "float, int"},
        {set_collision_size_native, {Value::floating(10), Value::floating(-1)},
         "SetCollisionSize dimensions are invalid"},
        {set_collision_size_native,
         {Value::floating(10), Value::floating(10), Value::floating(nan)},
         "SetCollisionSize dimensions are invalid"},
        {set_physics_native, {Value::integer(0)}, "SetPhysics expects one byte, found int"},
        {autonomous_physics_native, {}, "AutonomousPhysics expects one float, found "},
        {create_anim_channel_native, {some, Value::integer(0), Value::name_text("Head")},
         "CreateAnimChannel expects a class, type, root bone, and optional transient flag, "
         "found object, int, name"},
        {create_anim_channel_native,
         {some, Value::byte(0), Value::name_text("Head"), Value::integer(1)},
         "CreateAnimChannel transient flag is not a bool"},
    };
    // One fixture serves every case. A case that wrote anything before failing would therefore
    // disturb the cases after it and the final comparison.
    MovementNatives w;
    // A nonzero velocity makes the snapshot sensitive to natives that clear motion, such as
    // SetPhysics.
    w.set(walker, "Velocity", vec(5, 0, 0));
    const PropertyMap before = w.world->actor_properties.at(walker);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const auto result = w.call(c.number, c.arguments);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), c.error);
        // A refused call must emit no action.
        EXPECT_TRUE(w.last.empty());
    }
    EXPECT_EQ(w.world->actor_properties.at(walker), before);
}

TEST(MovementNatives, MoveAndPlaceThroughTheActorMove) {
    MovementNatives w;
    // From (0, 0, 42), a clear 100-unit step lands exactly at (100, 0, 42) and returns true.
    EXPECT_EQ(ok(w.call(move_native, {vec(100, 0, 0)})), Value::boolean(true));
    EXPECT_EQ(xyz(w.location_of(walker)), xyz({100, 0, 42}));
    // A 500-unit step toward +Y is stopped short and returns false, leaving y below 492.1.
    EXPECT_EQ(ok(w.call(move_native, {vec(0, 500, 0)})), Value::boolean(false)) << "the wall";
    EXPECT_LT(w.location_of(walker).y, 492.1f);

    // Into the +Y wall at a slant: MoveSmooth slides on along it.
    MovementNatives smooth;
    // Starting at y 480, the diagonal (100, 100) step meets the wall. Sliding keeps the X
    // component going, so x ends beyond 90.
    smooth.set(walker, "Location", vec(0, 480, 42));
    EXPECT_EQ(ok(smooth.call(move_smooth_native, {vec(100, 100, 0)})), Value::boolean(true))
        << "the slide went the whole way";
    EXPECT_GT(smooth.location_of(walker).x, 90);

    // SetLocation finds room beside the wall, or refuses and stays.
    MovementNatives placed;
    placed.level_model(support::room_with_pillar());
    // The request at x -500 succeeds and leaves x at or below -490.
    EXPECT_EQ(ok(placed.call(set_location_native, {vec(-500, 0, 42)})), Value::boolean(true));
    EXPECT_LE(placed.location_of(walker).x, -490);
    // A refused placement leaves the walker where the previous call put it.
    EXPECT_EQ(ok(placed.call(set_location_native, {vec(0, 0, 64)})), Value::boolean(false))
        << "deep inside the pillar";
    EXPECT_LE(placed.location_of(walker).x, -490);

    EXPECT_EQ(ok(w.call(set_rotation_native, {Value::rotator(0, 16384, 0)})),
              Value::boolean(true));
    EXPECT_EQ(w.property(walker, "Rotation"), StoredValue{Value::rotator(0, 16384, 0)});

    // Without a level collision model, Move fails with an error rather than moving unchecked.
    w.world->collision.reset();
    EXPECT_EQ(w.call(move_native, {vec(1, 0, 0)}).error(),
              "Move requires a configured BSP collision model");
}

TEST(MovementNatives, SetBaseTakesAnObjectOrNoBase) {
    MovementNatives w;
    // A handle to the rock makes the rock the walker's base. SetBase itself returns None.
    EXPECT_EQ(ok(w.call(set_base_native, {w.handle(rock)})), Value{});
    EXPECT_EQ(w.base(walker), rock);
    // Handle 0 clears the base, whereas -1, None and non-objects are refused in the first test.
    EXPECT_EQ(ok(w.call(set_base_native, {Value::object(0)})), Value{});
    EXPECT_EQ(w.base(walker), std::nullopt);
}

TEST(MovementNatives, SightQueries) {
    MovementNatives w;
    // In the pillar level, the pillar stands between the walker at x -300 and the rock at x 300.
    w.level_model(support::room_with_pillar());
    w.set(walker, "Location", vec(-300, 0, 42));
    w.set(rock, "Location", vec(300, 0, 42));
    for (const std::uint16_t number : {can_see_native, line_of_sight_native}) {
        SCOPED_TRACE(number);
        // None and handle 0 both answer false rather than failing.
        EXPECT_EQ(ok(w.call(number, {Value{}})), Value::boolean(false));
        EXPECT_EQ(ok(w.call(number, {Value::object(0)})), Value::boolean(false));
        EXPECT_EQ(ok(w.call(number, {w.handle(rock)})), Value::boolean(false)) << "the pillar";
    }
    // At x -100 the rock is on the walker's side of the pillar. The collision_actors cache is
    // emptied before the sight queries run again.
    w.set(rock, "Location", vec(-100, 0, 42));
    w.world->collision_actors.clear();
    EXPECT_EQ(ok(w.call(line_of_sight_native, {w.handle(rock)})), Value::boolean(true));
    EXPECT_EQ(ok(w.call(can_see_native, {w.handle(rock)})), Value::boolean(true));
    // A handle that no object owns is an error, not a false answer.
    EXPECT_FALSE(w.call(can_see_native, {Value::object(999)})) << "no such handle";
    EXPECT_EQ(ok(w.call(player_can_see_me_native, {})), Value::boolean(false)) << "no pawns";
}

TEST(MovementNatives, WorldCollisionBoxIsAStructOfTwoCorners) {
    MovementNatives w;
    // No argument, None and true all give the same box.
    for (const auto& arguments : {std::vector<Value>{}, std::vector<Value>{Value{}},
                                  std::vector<Value>{Value::boolean(true)}}) {
        const Value box = ok(w.call(collision_box_native, arguments));
        const auto* members = box.get_if<runtime::ValueKind::Struct>();
        ASSERT_NE(members, nullptr);
        // From location (0, 0, 42), radius 20 and half height 40, Min is (0-20, 0-20, 42-40) =
        // (-20, -20, 2) and Max is (20, 20, 42+40) = (20, 20, 82).
        EXPECT_EQ(members->at("Min"), vec(-20, -20, 2));
        EXPECT_EQ(members->at("Max"), vec(20, 20, 82));
    }
}

TEST(MovementNatives, SetCollisionWritesTheGivenFlagsAndRefreshesTheCache) {
    MovementNatives w;
    // Builds the collision_actors cache first, so the native has an entry to refresh.
    ok(w.world->ensure_collision_actors(0, {}));
    // None in the second slot leaves bBlockActors untouched, while the first and third flags are
    // written.
    ok(w.call(set_collision_native, {Value::boolean(false), Value{}, Value::boolean(false)}));
    EXPECT_FALSE(w.flag(walker, "bCollideActors"));
    EXPECT_TRUE(w.flag(walker, "bBlockActors")) << "left alone";
    EXPECT_FALSE(w.flag(walker, "bBlockPlayers"));
    EXPECT_FALSE(w.world->collision_actors.at(walker)->shape.b_collide_actors);
    // An actor that no longer collides with actors drops out of collision_index.
    EXPECT_FALSE(std::ranges::count(w.world->collision_index, walker));

    // Without arguments only the cache is brought in line with the properties.
    w.set(walker, "bCollideActors", Value::boolean(true));
    // With no arguments nothing is written. The cached shape and the index are brought in line
    // with the property set just above.
    EXPECT_EQ(ok(w.call(set_collision_native, {})), Value{});
    EXPECT_TRUE(w.world->collision_actors.at(walker)->shape.b_collide_actors);
    EXPECT_TRUE(std::ranges::count(w.world->collision_index, walker));
}

TEST(MovementNatives, SetCollisionSizeWritesEachDimension) {
    MovementNatives w;
    ok(w.world->ensure_collision_actors(0, {}));
    // Radius 5 and height 6 reach both the properties and the cached shape, and the call returns
    // true.
    EXPECT_EQ(ok(w.call(set_collision_size_native, {Value::floating(5), Value::floating(6)})),
              Value::boolean(true));
    EXPECT_EQ(w.number(walker, "CollisionRadius"), 5);
    EXPECT_EQ(w.number(walker, "CollisionHeight"), 6);
    EXPECT_EQ(w.world->collision_actors.at(walker)->shape.collision_radius, 5);
    // None as the width counts as omitted, so CollisionWidth keeps its earlier 0.
    ok(w.call(set_collision_size_native, {Value::floating(7), Value::floating(8), Value{}}));
    EXPECT_EQ(w.number(walker, "CollisionWidth"), 0) << "an omitted width stays";
    ok(w.call(set_collision_size_native,
              {Value::floating(7), Value::floating(8), Value::floating(9)}));
    EXPECT_EQ(w.number(walker, "CollisionWidth"), 9);
    // An explicit 0 is written, not treated as omitted.
    ok(w.call(set_collision_size_native,
              {Value::floating(7), Value::floating(8), Value::floating(0)}));
    EXPECT_EQ(w.number(walker, "CollisionWidth"), 0);
}

TEST(MovementNatives, SetPhysicsStopsMotionOnlyForNoneAndRotating) {
    struct Case {
        std::uint8_t mode;
        float velocity_after;
    };
    // Modes 0 and 5 bring Velocity and Acceleration from 30 down to 0, while modes 2 and 4 keep
    // them at 30.
    for (const Case c : {Case{0, 0}, Case{5, 0}, Case{2, 30}, Case{4, 30}}) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        MovementNatives w;
        w.set(walker, "Velocity", vec(30, 0, 0));
        w.set(walker, "Acceleration", vec(30, 0, 0));
        EXPECT_EQ(ok(w.call(set_physics_native, {Value::byte(c.mode)})), Value{});
        // The mode byte is stored as given.
        EXPECT_EQ(w.physics(walker), c.mode);
        EXPECT_EQ(w.vector(walker, "Velocity").x, c.velocity_after);
        EXPECT_EQ(w.vector(walker, "Acceleration").x, c.velocity_after);
        // Every mode, whether it stops motion or not, emits a SetPhysics action.
        EXPECT_TRUE(std::ranges::any_of(w.last, [](const ActorAction& a) {
            return a.get_if<ActorAction::SetPhysics>() != nullptr;
        }));
    }
}

TEST(MovementNatives, AutonomousPhysicsRunsThePhysicsOnceThisFrame) {
    MovementNatives w;
    w.set(rock, "Physics", Value::byte(6));  // a projectile, flying free
    w.set(rock, "Velocity", vec(100, 0, 0));
    // A pending error mode is set for the rock, so the test can show that the native clears it.
    w.world->physics_error_modes[rock] = 6;
    EXPECT_EQ(ok(w.call(autonomous_physics_native, {Value::floating(0.5f)}, rock)), Value{});
    // Velocity 100 for 0.5 seconds from x 200 gives 200 + 100 × 0.5 = 250.
    EXPECT_NEAR(w.location_of(rock).x, 250, 1e-3f);
    EXPECT_FALSE(w.world->physics_error_modes.contains(rock));
    // The tick's physics pass of this frame leaves it alone.
    ActorActions actions;
    // A further 0.5-second step here would reach 300. Staying at 250 shows that the native's step
    // counts as this frame's physics.
    ok(w.world->tick_actor_physics_by_id(rock, actions, 0.5f));
    EXPECT_NEAR(w.location_of(rock).x, 250, 1e-3f);

    // A non-finite delta is refused, and the message includes its value.
    EXPECT_EQ(w.call(autonomous_physics_native,
                     {Value::floating(std::numeric_limits<float>::infinity())}, rock)
                  .error(),
              "physics delta inf is not finite");
}

// CreateAnimChannel spawns through the Spawn native; a stand-in places Rock 5 (or fails).
struct ChannelWorld : MovementNatives {
    ChannelWorld() {
        // Head is bone index 1, after Root at index 0.
        world->set_actor_bone_names(walker, {"Root", "Head"});
        AnimationSequence wave;
        wave.group = "Gesture";
        // Gives the walker a Wave sequence in the Gesture group. The spawned channel must receive
        // a copy of it.
        ok(world->set_actor_animation_sequences(walker, {{"Wave", wave}}));
        // Replaces the Spawn native. It records its arguments, then either fails, returns handle
        // 0, or puts Rock 5 at (0, 0, 300) and returns its handle, as the flags below choose. The
        // lambda's world parameter shadows the fixture's world member.
        world->natives.set(spawn_native, [this](ScriptRuntime& world, const NativeContext&,
                                                std::span<const Value> arguments)
                                             -> std::expected<Value, std::string> {
            spawn_arguments.assign(arguments.begin(), arguments.end());
            if (spawn_fails) return std::unexpected(std::string{"Spawn failed"});
            if (spawn_none) return Value::object(0);
            put(5, "Game.Rock", {0, 0, 300});
            // Seeds a command for the channel before CreateAnimChannel copies the table, to show
            // what happens to the command then.
            if (command) world.animation_commands[5] = *command;
            return handle(5);
        });
    }

    // Arguments of the last Spawn call.
    std::vector<Value> spawn_arguments;
    bool spawn_fails = false;
    bool spawn_none = false;
    std::optional<AnimationCommand> command;
};

TEST(MovementNatives, CreateAnimChannelSpawnsAChannelOnTheRootBone) {
    const Value rock_class = Value::object(1);
    ChannelWorld w;
    // HEAD matches the bone Head despite the different case, and bone index 1 is recorded.
    const Value spawned =
        ok(w.call(create_anim_channel_native,
                  {rock_class, Value::byte(1), Value::name_text("HEAD"), Value::boolean(true)}));
    EXPECT_EQ(spawned, w.handle(5));
    EXPECT_EQ(w.spawn_arguments, (std::vector<Value>{rock_class, Value::object(-1)}))
        << "the class, and the caller as owner";
    ASSERT_EQ(w.world->animation_channel_lists[walker].size(), 1u);
    EXPECT_EQ(w.world->animation_channel_lists[walker][0].bone, 1u);
    EXPECT_EQ(w.world->animation_channel_lists[walker][0].channel_actor, 5u);
    // The copied table keys the sequence as wave, in lower case.
    EXPECT_TRUE(w.world->animation_sequences.at(5).contains("wave"));
    // The host's empty table for the channel keeps the copy it plays.
    ok(w.world->set_actor_animation_sequences(5, {}));
    EXPECT_TRUE(w.world->animation_sequences.at(5).contains("wave"));

    // No such bone: the actor is spawned, but no channel is made.
    ChannelWorld unknown;
    const Value tail = ok(unknown.call(create_anim_channel_native,
                                       {rock_class, Value::byte(1), Value::name_text("Tail")}));
    EXPECT_EQ(tail, unknown.handle(5));
    // An unknown bone still returns the spawned actor, but no channel list is made for the walker.
    EXPECT_FALSE(unknown.world->animation_channel_lists.contains(walker));

    // A command the channel had before it knew its table is applied with the copy: one the
    // table lacks is dropped.
    ChannelWorld commanded;
    commanded.command = AnimationCommand{.sequence = "Dance", .rate = 1};
    ok(commanded.call(create_anim_channel_native,
                      {rock_class, Value::byte(1), Value::name_text("Root"), Value{}}));
    // Dance is not in the copied table, so the seeded command is removed.
    EXPECT_FALSE(commanded.world->animation_commands.contains(5));

    ChannelWorld failing;
    failing.spawn_fails = true;
    // A Spawn error passes straight through CreateAnimChannel.
    EXPECT_EQ(failing.call(create_anim_channel_native,
                           {rock_class, Value::byte(1), Value::name_text("Root")})
                  .error(),
              "Spawn failed");
    ChannelWorld empty;
    empty.spawn_none = true;
    // A None spawn result is returned unchanged.
    EXPECT_EQ(ok(empty.call(create_anim_channel_native,
                            {rock_class, Value::byte(1), Value::name_text("Root")})),
              Value::object(0));
}

}  // namespace
}  // namespace quorvel::world
