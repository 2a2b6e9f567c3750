/*
 * Checks that latent natives reject bad arguments and calls from outside state code before they
 * record a wait in pending_latent, and that ClassIsChildOf walks the class chain. NativeWorld
 * builds one actor, index 1, of Game.Derived. It holds that actor's property map itself and
 * dispatches natives by number through dispatch_native_call, in a ScriptContext made from the held
 * map. Errors come back as message text, so each case matches a fragment of the message. Setting
 * world->active_actor decides whether a call counts as running in an actor's state code.
 */
#include <limits>

#include <gtest/gtest.h>

#include "runtime/world/tick_fixture.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::ScriptPackage;
using testing::ok;

constexpr float inf = std::numeric_limits<float>::infinity();

// Actor 1 of class Game.Derived (a Game.Base), calling natives as its own code would.
struct NativeWorld : testing::TickWorld {
    NativeWorld()
        : TickWorld{[](support::EngineClasses&, ScriptPackage& game) {
              game.class_("Base", "Engine.Actor");
              game.class_("Derived", "Base");
          }} {
        add(1, "Game.Derived");
        derived = testing::find(*world, "Game.Derived");
        // Actor 1's map moves into the fixture and its world entry is erased, so the map is held
        // outside the world the way a running native holds it.
        properties = std::move(world->actor_properties.at(1));
        world->actor_properties.erase(1);
    }

    std::expected<Value, std::string> call(std::uint16_t number, std::vector<Value> arguments) {
        // Every call is made as actor 1, with the held map and the shared action list.
        const ScriptContext context{1, derived, derived, properties, actions, 0};
        auto result = world->dispatch_native_call(context, derived.package, number, arguments);
        // Only the message of a dispatch error is kept, and a success returns just its value.
        // Tests can therefore compare text and values directly.
        if (!result) return std::unexpected(result.error().message());
        return result->value;
    }

    Value class_value(std::string_view path) {
        // Resolves the export at path to a world object handle and wraps it as an object Value.
        // ok() fails the test if no handle can be made.
        return Value::object(ok(world->object_handle(object_id(testing::find(*world, path)))));
    }

    ResolvedObject derived;
    PropertyMap properties;
    ActorActions actions;
};

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

TEST(LatentNatives, CheckArgumentsAndTheStateCodeRuleBeforeRecordingAWait) {
    NativeWorld w;
    struct Case {
        std::uint16_t number;
        std::vector<Value> arguments;
        const char* error;
    };
    // active_actor is still unset here, so a call with well-formed arguments fails the state-code
    // rule. Argument checks come first: an int passed to Sleep reports the type, not the
    // state-code rule.
    const Case refused[] = {
        {256, {Value::integer(1)}, "Sleep expects one float, found int"},
        {256, {Value::floating(1)}, "Sleep is only valid in state code"},
        {261, {Value{}, Value{}}, "FinishAnim expects at most one name, found 2 arguments"},
        {301, {}, "FinishInterpolation is only valid in state code"},
        {500, {Value::floating(1)}, "MoveTo expects a vector and optional speed, found float"},
        {500, {Value::vector(0, 0, 0), Value::integer(1)}, "MoveTo speed is int"},
        {500, {Value::vector(inf, 0, 0)}, "MoveTo destination is not finite"},
        {500, {Value::vector(0, 0, 0)}, "MoveTo is only valid in state code"},
        {502, {}, "MoveToward expects an actor and optional speed"},
        {502, {Value::integer(3)}, "MoveToward target is int, expected object"},
        {508, {}, "TurnTo expects one vector, found 0"},
        {510, {Value::object(0)}, "TurnToward is only valid in state code"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.error);
        const auto result = w.call(c.number, c.arguments);
        ASSERT_FALSE(result);
        EXPECT_TRUE(contains(result.error(), c.error)) << result.error();
        // A refused call must leave no wait behind.
        EXPECT_FALSE(w.world->pending_latent);
    }

    // Inside the actor's own state code the waits are recorded.
    w.world->active_actor = 1;
    // A negative duration is accepted and clamped to zero remaining, not refused.
    ok(w.call(256, {Value::floating(-1)}));
    const auto* sleep = w.world->pending_latent->get_if<LatentAction::Sleep>();
    ASSERT_TRUE(sleep);
    EXPECT_EQ(sleep->remaining, 0.0f) << "a negative sleep waits no time";
    // Inside state code, an infinite duration is still refused.
    EXPECT_TRUE(contains(w.call(256, {Value::floating(inf)}).error(),
                         "Sleep duration is not finite"));
    // Cleared so that the next assertion sees only what the following call records.
    w.world->pending_latent.reset();
    // Object 0 names no actor. The call succeeds but records no wait.
    ok(w.call(510, {Value::object(0)}));
    EXPECT_FALSE(w.world->pending_latent) << "turning toward no actor waits for nothing";
    ok(w.call(301, {}));
    EXPECT_TRUE(w.world->pending_latent->is<LatentAction::FinishInterpolation>());

    // Sleep belongs to the running actor's own code; another actor's state code may not.
    w.world->pending_latent.reset();
    // Now the running state code belongs to actor 0, not to the calling actor 1.
    w.world->active_actor = 0;
    EXPECT_TRUE(contains(w.call(256, {Value::floating(1)}).error(),
                         "Sleep is only valid in state code"));
    // Unlike Sleep, FinishInterpolation accepts the state code of an actor other than the caller
    // and records its wait.
    ok(w.call(301, {}));
    EXPECT_TRUE(w.world->pending_latent);
}

TEST(ClassNatives, ClassIsChildOfFollowsTheClassChain) {
    NativeWorld w;
    const Value base = w.class_value("Game.Base");
    const Value derived = w.class_value("Game.Derived");
    const Value actor = w.class_value("Engine.Actor");
    // Derived reaches Base in one step and Engine.Actor further up. A class also counts as a child
    // of itself, but a parent never counts as a child of its own subclass.
    EXPECT_EQ(ok(w.call(258, {derived, base})), Value::boolean(true));
    EXPECT_EQ(ok(w.call(258, {derived, actor})), Value::boolean(true));
    EXPECT_EQ(ok(w.call(258, {base, base})), Value::boolean(true));
    EXPECT_EQ(ok(w.call(258, {base, derived})), Value::boolean(false));
    // A null class with an object id that resolves to nothing yields false rather than an error.
    EXPECT_EQ(ok(w.call(258, {Value{}, Value::object(12345)})), Value::boolean(false))
        << "no test class: the parent is never resolved";
    EXPECT_TRUE(contains(w.call(258, {Value{}, Value::integer(1)}).error(),
                         "ClassIsChildOf parent class is int, expected object"));
    EXPECT_TRUE(contains(w.call(258, {derived}).error(),
                         "ClassIsChildOf expects two classes, found 1"));
    // An actor object is not a class, so the check fails instead of answering.
    const Value not_a_class = Value::object(ok(w.world->object_handle(runtime_actor_id(1))));
    EXPECT_FALSE(w.call(258, {not_a_class, base}));
}

}  // namespace
}  // namespace quorvel::world
