/*
 * Tests how the script runtime runs functions and routes calls: return values and out-parameters,
 * the call-depth limit of 64, singular re-entry, zero-filled missing arguments, name conversion
 * between packages, Self handle rewriting, and refusal of a nested call on an actor whose map is
 * checked out. CallWorld opens a Game package that the test declares, installs the test natives
 * (whose calls land in `recorded`), and seats one actor at index 0. Tests call
 * execute_function_with_outputs through run(), or the dispatch entry points with a hand-built
 * ScriptContext. The last test checks the standalone helpers that make call values portable.
 */
#include <gtest/gtest.h>

#include "runtime/world/script_runtime.h"
#include "runtime/world/world_fixture.h"
#include "support/call_chain.h"

namespace quorvel::world {
namespace {

using runtime::Value;
using support::FunctionOptions;
using support::ScriptPackage;
using testing::find;
using testing::ok;
using testing::place_actor;
namespace type = support::type;

// A Game world whose classes a test declares, with the test natives and one actor of
// `actor_class` seated as actor 0.
struct CallWorld : testing::GameWorld {
    // recorded is the shared record returned by install_test_natives; record_native calls show up
    // in its calls list.
    CallWorld(const std::function<void(ScriptPackage&)>& declare, std::string_view actor_class)
        : GameWorld{declare}, recorded{testing::install_test_natives(*world)} {
        place_actor(*world, 0, runtime_actor_id(0), class_(actor_class));
    }

    // Looks up a Game function by its class-qualified path, such as Adder.Add.
    ResolvedObject function(std::string_view path) {
        return find(*world, std::string{"Game."} + std::string{path}, "Function");
    }
    // Runs a function on actor 0 with its class, holding `properties` for it.
    std::expected<Value, DispatchError> run(std::string_view actor_class, std::string_view path,
                                            std::vector<Value> arguments,
                                            std::vector<Value>* outputs = nullptr,
                                            std::size_t depth = 0) {
        // outputs, when given, receives the final value of every parameter, not only the
        // out-parameters.
        return world->execute_function_with_outputs(0, class_(actor_class), function(path),
                                                    arguments, properties, actions, depth,
                                                    outputs);
    }

    std::shared_ptr<testing::Recorded> recorded;
    PropertyMap properties;
    ActorActions actions;
};

// Add(int A, out int B) { B = A + 1; return A; }
void declare_adder(ScriptPackage& game) {
    auto& add = game.class_("Adder", "Engine.Actor").method("Add");
    const auto a = add.parameter("A", type::int_());
    const auto b = add.parameter("B", type::int_(), true);
    add.return_value(type::int_());
    auto code = game.assembler();
    code.let().local_variable(b).native(testing::add_native).local_variable(a).int_one()
        .end_parms();
    code.return_().local_variable(a);
    add.code(code.finish());
}

TEST(FunctionExecution, ReturnsTheValueAndOutParameters) {
    CallWorld w{declare_adder, "Adder"};
    std::vector<Value> outputs;
    // A=3 is returned, and outputs hold every parameter after the call: A still 3 and B 3+1 = 4.
    EXPECT_EQ(ok(w.run("Adder", "Adder.Add", {Value::integer(3), Value::integer(0)}, &outputs)),
              Value::integer(3));
    EXPECT_EQ(outputs, (std::vector<Value>{Value::integer(3), Value::integer(4)}));

    // Through dispatch only the changed argument comes back.
    auto& world = *w.world;
    const auto adder = w.class_("Adder");
    const ScriptContext context{0, adder, adder, w.properties, w.actions, 0};
    const auto output = ok(world.dispatch_call(
        context, adder.package,
        runtime::VirtualCall{static_cast<std::int32_t>(w.game.writer().name("Add"))},
        std::vector<Value>{Value::integer(3), Value::integer(0)}));
    EXPECT_EQ(output.value, Value::integer(3));
    // Only B differs from what was passed in, so changed holds index 1 with the value 4.
    EXPECT_EQ(output.changed, (runtime::ArgumentOutputs{{1, Value::integer(4)}}));
}

TEST(FunctionExecution, Depth63RunsAnd64Fails) {
    CallWorld w{declare_adder, "Adder"};
    const std::vector<Value> arguments{Value::integer(1), Value::integer(0)};
    // The last argument is the starting call depth; starting at 63 still runs, and starting at 64
    // fails before the body runs.
    EXPECT_EQ(ok(w.run("Adder", "Adder.Add", arguments, nullptr, 63)), Value::integer(1));
    const auto too_deep = w.run("Adder", "Adder.Add", arguments, nullptr, 64);
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(too_deep.error().message(), "script call depth exceeds 64");
}

TEST(FunctionExecution, ReenteredSingularFunctionReturnsNone) {
    // singular Once() { record(Once()); return 5; }
    CallWorld w{[](ScriptPackage& game) {
                    auto& once = game.class_("Loner", "Engine.Pawn")
                                     .method("Once", {.flags = support::function_flag_singular});
                    once.return_value(type::int_());
                    auto code = game.assembler();
                    // The inner Once() re-enters a singular function and yields None, which
                    // record_native stores as Value{}.
                    code.native(testing::record_native).virtual_function("Once").end_parms()
                        .end_parms();
                    code.return_().int_const(5);
                    once.code(code.finish());
                },
                "Loner"};
    EXPECT_EQ(ok(w.run("Loner", "Loner.Once", {})), Value::integer(5));
    ASSERT_EQ(w.recorded->calls.size(), 1u);
    EXPECT_EQ(w.recorded->calls[0], std::vector<Value>{Value{}});
    // The singular guard is released after the outer call returns, so the second run can enter
    // again.
    EXPECT_TRUE(w.world->singular_calls.empty());
    EXPECT_EQ(ok(w.run("Loner", "Loner.Once", {})), Value::integer(5)) << "free to enter again";
}

TEST(FunctionExecution, FailedFrameStillDeliversItsOutParameter) {
    // Fails(out int B) { B = 9; Unknown(); }
    CallWorld w{[](ScriptPackage& game) {
                    auto& fails = game.class_("Broken", "Engine.Actor").method("Fails");
                    const auto b = fails.parameter("B", type::int_(), true);
                    auto code = game.assembler();
                    code.let().local_variable(b).int_const(9);
                    // Native 4000 has no implementation, so the frame fails only after B has been
                    // set to 9.
                    code.native(4000).end_parms();
                    fails.code(code.finish());
                },
                "Broken"};
    std::vector<Value> outputs;
    const auto result = w.run("Broken", "Broken.Fails", {Value::integer(0)}, &outputs);
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().is<dispatch::Vm>());
    // The native dispatch and the frame both know the call: it is named once.
    EXPECT_EQ(result.error().message(), "Native(4000) failed: native 0xfa0 is not implemented");
    // Outputs are delivered even though the call failed.
    EXPECT_EQ(outputs, std::vector<Value>{Value::integer(9)});
}

TEST(FunctionExecution, MissingArgumentsGetZeroValues) {
    // Two(int A, int B, string S) { record(A, B, S); }
    CallWorld w{[](ScriptPackage& game) {
                    auto& two = game.class_("Pair", "Engine.Actor").method("Two");
                    const auto a = two.parameter("A", type::int_());
                    const auto b = two.parameter("B", type::int_());
                    const auto s = two.parameter("S", type::string());
                    auto code = game.assembler();
                    code.native(testing::record_native).local_variable(a).local_variable(b)
                        .local_variable(s).end_parms();
                    two.code(code.finish());
                },
                "Pair"};
    // Only A is given, so B gets 0 and S the empty string.
    ok(w.run("Pair", "Pair.Two", {Value::integer(7)}));
    // A fourth argument beyond the three parameters is dropped.
    ok(w.run("Pair", "Pair.Two", {Value::integer(1), Value::integer(2), Value::string("x"),
                                  Value::integer(99)}));
    ASSERT_EQ(w.recorded->calls.size(), 2u);
    EXPECT_EQ(w.recorded->calls[0],
              (std::vector<Value>{Value::integer(7), Value::integer(0), Value::string("")}));
    EXPECT_EQ(w.recorded->calls[1],
              (std::vector<Value>{Value::integer(1), Value::integer(2), Value::string("x")}));
}

TEST(FunctionExecution, CallsIntoAnotherPackageTurnNamesIntoText) {
    support::EngineClasses classes;
    ScriptPackage base{"Base"};
    ScriptPackage game{"Game"};
    {
        auto& take = base.class_("Root", "Engine.Actor").method("Take");
        const auto n = take.parameter("N", type::name());
        auto code = base.assembler();
        code.native(testing::record_native).local_variable(n).end_parms();
        take.code(code.finish());
    }
    {
        auto& go = game.class_("Leaf", "Base.Root").method("Go");
        auto code = game.assembler();
        // The name constant Hello is an index into Game's name table; when passed into Base code
        // it is converted to text, which is what record_native sees.
        code.virtual_function("Take").name_const("Hello").end_parms();
        code.virtual_function("Take").name_const("Hello").end_parms();
        go.code(code.finish());
    }
    support::WorldFolder folder;
    folder.engine(classes).package(base).package(game);
    // The folder holds the engine classes and both packages, so Leaf in Game can inherit Take from
    // Root in Base.
    ScriptRuntime world = testing::open_world(folder);
    const auto recorded = testing::install_test_natives(world);
    const auto leaf = find(world, "Game.Leaf");
    place_actor(world, 0, runtime_actor_id(0), leaf);
    PropertyMap properties;
    ActorActions actions;
    ok(world.execute_function_with_outputs(0, leaf, find(world, "Game.Leaf.Go", "Function"), {},
                                           properties, actions, 0, nullptr));
    ASSERT_EQ(recorded->calls.size(), 2u);
    EXPECT_EQ(recorded->calls[0], std::vector<Value>{Value::name_text("Hello")});
}

TEST(CallDispatch, SelfHandlesAreRewrittenDeeplyOnlyForTheActorsOwnClass) {
    CallWorld w{[](ScriptPackage& game) { game.class_("Thing", "Engine.Actor"); }, "Thing"};
    auto& world = *w.world;
    const auto thing = w.class_("Thing");
    // own is the handle of actor 0, the actor the calls run on.
    const std::int32_t own = ok(world.object_handle(runtime_actor_id(0)));
    // -1 marks Self in these arguments. It is nested in a struct field and in an array inside an
    // array, so the rewrite must reach every level, while object 3 must stay as it is.
    const auto arguments = [](std::int32_t self) {
        return std::vector<Value>{
            Value::structure({{"A", Value::object(self)}, {"B", Value::object(3)}}),
            Value::array({Value::array({Value::object(self)})})};
    };
    const auto actor_class = find(world, "Engine.Actor");
    // Runs first with the actor's own class Thing as the class object, then with Engine.Actor.
    for (const auto* class_object : {&thing, &actor_class}) {
        const ScriptContext context{0, *class_object, thing, w.properties, w.actions, 0};
        ok(world.dispatch_call(context, thing.package,
                               runtime::NativeCall{testing::record_native}, arguments(-1)));
    }
    ASSERT_EQ(w.recorded->calls.size(), 2u);
    EXPECT_EQ(w.recorded->calls[0], arguments(own));
    EXPECT_EQ(w.recorded->calls[1], arguments(-1)) << "code of another class keeps -1";
}

// Me() { return Self; }  Fill(out Object X, out array<Object> L) { X = Self; L[0] = Self; }
// on the actor class Mirror and the object class Gadget, with an object Widget of Gadget.
void declare_mirrors(ScriptPackage& game) {
    for (const auto& [name, parent] : {std::pair{"Mirror", "Engine.Actor"},
                                       std::pair{"Gadget", "Core.Object"}}) {
        auto& scope = game.class_(name, parent);
        auto& me = scope.method("Me");
        me.return_value(type::object());
        auto code = game.assembler();
        code.return_().self();
        me.code(code.finish());
        auto& fill = scope.method("Fill");
        const auto x = fill.parameter("X", type::object(), true);
        const auto l = fill.parameter("L", type::array(type::object()), true);
        code = game.assembler();
        code.let().local_variable(x).self();
        code.let().dyn_array_element().int_zero().local_variable(l).self();
        fill.code(code.finish());
    }
    // Widget gives the object class Gadget an instance that calls can run on.
    support::PropertyWriter widget{game.writer()};
    game.writer().export_object(
        {.name = "Widget", .class_ref = game.ref("Gadget"), .payload = widget.bytes()});
}

// Self is a stand-in that only the code of the object it names understands: a value leaving
// that code, returned or through an out-parameter, names the object by its real handle.
TEST(FunctionExecution, SelfLeavesACallAsTheHandleOfTheObjectItRanOn) {
    CallWorld w{declare_mirrors, "Mirror"};
    auto& world = *w.world;
    const auto mirror = w.class_("Mirror");
    place_actor(world, 1, runtime_actor_id(1), mirror);
    world.actor_properties.erase(0);  // actor 0's code runs
    const auto handle = [&](const ObjectId& id) { return ok(world.object_handle(id)); };
    const std::int32_t own = handle(runtime_actor_id(0));
    const std::int32_t other = handle(runtime_actor_id(1));
    const std::int32_t widget = handle(object_id(find(world, "Game.Widget", "Gadget")));
    // Object 0 in both arguments is overwritten with Self by Fill, so both outputs come back as
    // the handle of the object Fill ran on.
    const std::vector<Value> arguments{Value::object(0), Value::array({Value::object(0)})};
    const auto filled = [](std::int32_t h) {
        return std::vector<Value>{Value::object(h), Value::array({Value::object(h)})};
    };

    // Run by the host on actor 0.
    EXPECT_EQ(ok(w.run("Mirror", "Mirror.Me", {})), Value::object(own));
    std::vector<Value> outputs;
    ok(w.run("Mirror", "Mirror.Fill", arguments, &outputs));
    EXPECT_EQ(outputs, filled(own));

    // Called by actor 0's code on actor 1 and on the object: there Self is the callee.
    const ScriptContext context{0, mirror, mirror, w.properties, w.actions, 1};
    const runtime::VirtualCall me{static_cast<std::int32_t>(w.game.writer().name("Me"))};
    const runtime::VirtualCall fill{static_cast<std::int32_t>(w.game.writer().name("Fill"))};
    for (const std::int32_t callee : {other, widget}) {
        SCOPED_TRACE(callee);
        // The callee's handle is passed as the context the call runs in, so Self inside Me and
        // Fill is that callee.
        const auto callee_context = static_cast<std::uint32_t>(callee);
        EXPECT_EQ(ok(world.dispatch_context_call(context, callee_context, me, {})).value,
                  Value::object(callee));
        const auto output = ok(world.dispatch_context_call(context, callee_context, fill,
                                                           arguments));
        const auto expected = filled(callee);
        // Both parameters changed, so both come back through changed.
        EXPECT_EQ(output.changed,
                  (runtime::ArgumentOutputs{{0, expected[0]}, {1, expected[1]}}));
    }
}

TEST(CallDispatch, UnknownNamesGiveNoneAndBadNameIndexesFail) {
    CallWorld w{[](ScriptPackage& game) { game.class_("Thing", "Engine.Actor"); }, "Thing"};
    auto& world = *w.world;
    const auto thing = w.class_("Thing");
    const ScriptContext context{0, thing, thing, w.properties, w.actions, 0};
    // Thing is in the name table but names no function, so either kind of call answers None with
    // no changes.
    const auto none_name = static_cast<std::int32_t>(w.game.writer().name("Thing"));
    for (const runtime::FunctionCall call :
         {runtime::FunctionCall{runtime::VirtualCall{none_name}},
          runtime::FunctionCall{runtime::GlobalCall{none_name}}}) {
        const auto output = ok(world.dispatch_call(context, thing.package, call, {}));
        EXPECT_TRUE(output.value.is_none());
        EXPECT_TRUE(output.changed.empty());
    }
    // -1 and the table size lie just outside the name table at either end.
    const std::int32_t names =
        static_cast<std::int32_t>(thing.package->summary.names.size());
    for (const std::int32_t index : {-1, names}) {
        const auto bad = world.dispatch_call(context, thing.package,
                                             runtime::VirtualCall{index}, {});
        ASSERT_FALSE(bad);
        EXPECT_TRUE(bad.error().is<dispatch::Vm>());
        EXPECT_TRUE(bad.error().message().ends_with("invalid function name"))
            << bad.error().message();
    }
    // Native 4000 (0xfa0 in hexadecimal) is not implemented and fails with that message.
    const auto unknown = world.dispatch_call(context, thing.package, runtime::NativeCall{4000}, {});
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().message().find("native 0xfa0 is not implemented"),
              std::string::npos);
}

TEST(ActorCalls, NestedCallOnAnActiveActorIsRefusedAndWritesSurvive) {
    // Outer() { Health = 42; reenter(); }; reenter runs Inner on the same actor.
    CallWorld w{[](ScriptPackage& game) {
                    auto& guard = game.class_("Guard", "Engine.Pawn");
                    guard.function("Inner");
                    auto& outer = guard.method("Outer");
                    auto code = game.assembler();
                    code.let().instance_variable(game.ref("Engine.Pawn.Health", "IntProperty"))
                        .int_const(42);
                    code.native(1003).end_parms();
                    outer.code(code.finish());
                },
                "Guard"};
    auto& world = *w.world;
    const auto guard = w.class_("Guard");
    // Native 1003 runs Inner on the same actor while Outer is still running, and passes any
    // failure on as text.
    world.natives.set(1003, [](ScriptRuntime& world, const NativeContext& context,
                               std::span<const Value>) -> std::expected<Value, std::string> {
        auto inner = world.execute_actor_function(
            context.actor, context.class_object,
            find(world, "Game.Guard.Inner", "Function"), {});
        if (!inner.ok()) return std::unexpected(inner.result.error().message());
        return Value{};
    });
    const auto result = world.execute_actor_function(0, guard, w.function("Guard.Outer"), {});
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.result.error().message().find("actor 0 instance is already active"),
              std::string::npos)
        << result.result.error().message();
    ASSERT_TRUE(world.actor_properties.contains(0)) << "the map is back at rest";
    // Health, written before the nested call, is kept in the map that is put back after the
    // failure.
    const auto health = ok(world.required_actor_property(guard, world.actor_properties[0], "Health"));
    EXPECT_EQ(health, StoredValue{Value::integer(42)});
    EXPECT_TRUE(world.active_actors.empty());
}

TEST(FrameHandlers, StateCodeStopsAfterALatentCallOrStateChangeButFunctionBodiesRunOn) {
    // Nap() and state Napping: wait(); log("after");
    const auto body = [](ScriptPackage& game, bool state_code) {
        auto code = game.assembler();
        code.native(1004).end_parms();
        code.native(testing::log_native).string_const("after").end_parms();
        if (state_code) code.stop();
        return code.finish();
    };
    CallWorld w{[&](ScriptPackage& game) {
                    game.class_("Sleeper", "Engine.Actor")
                        .function("Nap", {.code = body(game, false)})
                        .state("Napping", {.code = body(game, true)});
                },
                "Sleeper"};
    auto& world = *w.world;
    const auto sleeper = w.class_("Sleeper");
    const auto state = find(world, "Game.Sleeper.Napping", "State");
    // The decoded state bytecode is run directly in a frame below.
    const auto decoded = ok(world.script(state));
    using Wait = void (*)(ScriptRuntime&, std::size_t);
    // The two ways native 1004 can yield: a pending latent sleep, or a counted state change for
    // the calling actor.
    const Wait waits[] = {
        [](ScriptRuntime& world, std::size_t) { world.pending_latent = LatentAction::Sleep{1}; },
        [](ScriptRuntime& world, std::size_t actor) { ++world.state_changes[actor]; },
    };
    for (const Wait wait : waits) {
        world.natives.set(1004, [wait](ScriptRuntime& world, const NativeContext& context,
                                       std::span<const Value>) -> std::expected<Value, std::string> {
            wait(world, context.actor);
            return Value{};
        });
        w.actions.clear();
        // As a function body, Nap keeps running after native 1004 and logs after.
        ok(w.run("Sleeper", "Sleeper.Nap", {}));
        EXPECT_EQ(testing::logged(w.actions), std::vector<std::string>{"after"});
        // pending_latent is cleared by hand so the next run does not start with a latent action
        // still waiting.
        world.pending_latent.reset();

        w.actions.clear();
        // State code resumes from offset 0 under a StateCode host, which suspends at the same call
        // and logs nothing.
        auto frame = runtime::Frame::from_snapshot(decoded->bytecode, runtime::FrameSnapshot::at(0));
        const ScriptContext context{0, sleeper, state, w.properties, w.actions, 0};
        WorldFrameHost host{world, context, WorldFrameHost::Mode::StateCode};
        const auto run = frame.resume_hosted(host);
        ASSERT_TRUE(run) << run.error().message();
        EXPECT_TRUE(std::holds_alternative<runtime::FrameRun::Suspended>(run->outcome));
        EXPECT_TRUE(testing::logged(w.actions).empty());
        world.pending_latent.reset();
    }
}

TEST(FunctionExecution, DeepestCallChainOfDeepExpressionsRunsOnTheScriptStack) {
    constexpr int adds = support::call_chain_adds;
    // F0 runs at depth 0, so 64 chained functions reach depth 63; a 65th is one too deep.
    for (const int calls : {64, 65}) {
        SCOPED_TRACE(calls);
        CallWorld w{[&](ScriptPackage& game) {
                        support::declare_call_chain(game, "Deep", calls, adds,
                                                    testing::add_native);
                    },
                    "Deep"};
        std::expected<Value, DispatchError> result;
        // run_script_work runs the lambda on the script stack, where 64 nested frames of deep
        // expressions fit; its result is asserted, so the work must have run.
        ASSERT_TRUE(ScriptRuntime::run_script_work([&] { result = w.run("Deep", "Deep.F0", {}); }));
        if (calls == 64) {
            // The expected result is 1 plus `adds` for each of the 64 calls.
            EXPECT_EQ(ok(result), Value::integer(1 + calls * adds));
        } else {
            ASSERT_FALSE(result);
            EXPECT_NE(result.error().message().find("script call depth exceeds 64"),
                      std::string::npos);
        }
    }
}

TEST(PortableValues, NamesBecomeTextAndSelfHandlesBecomeConcrete) {
    package::PackageSummary summary;
    summary.package = std::make_shared<const std::string>("Game");
    // Name 0 is None and name 1 is Hello.
    summary.names = {{"None"}, {"Hello"}};
    const package::Package game{summary, {}};
    const Value nested = Value::structure(
        {{"N", Value::name(1)}, {"L", Value::array({Value::name(0), Value::integer(2)})}});
    EXPECT_EQ(portable_call_value(game, nested).value(),
              Value::structure({{"N", Value::name_text("Hello")},
                                {"L", Value::array({Value::name_text("None"), Value::integer(2)})}}));
    // Index 7 lies outside the two names, so conversion fails.
    EXPECT_FALSE(portable_call_value(game, Value::name(7)));

    const std::vector<Value> arguments{Value::name(1)};
    std::vector<Value> converted;
    // Within one package no conversion is needed, so the input list itself is returned rather than
    // `converted`.
    const auto same = portable_call_arguments(game, game, arguments, converted).value();
    EXPECT_EQ(same.data(), arguments.data()) << "one package: the very same list";

    const Value mixed = Value::structure({{"A", Value::object(-1)}, {"B", Value::object(3)}});
    // Every -1 is replaced with the given handle 8, and 3 is left as it is.
    EXPECT_EQ(concrete_self_value(mixed, 8),
              Value::structure({{"A", Value::object(8)}, {"B", Value::object(3)}}));
    // Output 1 equals argument 1, and argument 2 has no output, so nothing counts as changed.
    EXPECT_TRUE(CallOutput::from_arguments(Value{}, std::vector{Value::integer(1), Value::integer(2)},
                                           std::vector{Value::integer(1)})
                    .changed.empty());
}

}  // namespace
}  // namespace quorvel::world
