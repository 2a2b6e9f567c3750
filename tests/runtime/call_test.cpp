/*
 * Runs single frame executions through FrameHarness to fix how calls behave: argument order,
 * short-circuiting logical natives, outputs written back to argument places, host failures,
 * context calls, and natives the frame computes without asking the host. Each test builds bytecode
 * through h.code, seeds locals or host fields, queues host replies, calls execute(), then checks
 * locals, recorded host requests and the error kind through failure<...>. A fresh harness per case
 * keeps requests and locals from leaking between rows.
 */
#include <array>
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "runtime/frame/frame.h"
#include "runtime/frame_harness.h"

namespace quorvel::runtime {
namespace {

using R = FrameRequest;

TEST(FrameCall, PlaceArgumentsAreReadAfterAllArgumentsRan) {
    // Foo(I, I++) with I = 5.
    FrameHarness h;
    // Argument 0 is a place and argument 1 is native 165 on the same local. Places are read only
    // after every argument has run, so argument 0 sees the incremented 6 while the increment
    // itself yields the old 5.
    h.code.virtual_function("Foo").local_variable(0).native(165).local_variable(0).end_parms()
        .end_parms();
    h.frame().locals[0] = Value::integer(5);
    ASSERT_TRUE(h.execute());
    const auto& call = h.host.request_as<R::Call>(0);
    EXPECT_EQ(call.context, self_handle);
    EXPECT_EQ(call.call, FunctionCall{VirtualCall{h.script.writer.name("Foo")}});
    ASSERT_EQ(call.arguments.size(), 2u);
    EXPECT_EQ(call.arguments[0], Value::integer(6));
    EXPECT_EQ(call.arguments[1], Value::integer(5));
}

TEST(FrameCall, LogicalOperatorsSkipTheirRightSideWithoutAsking) {
    struct Case {
        std::uint16_t native;
        bool left;
        bool expected;
        std::size_t requests;
    };
    // Read from the rows, 130 yields false without evaluating its right side when the left is
    // false, and 132 yields true without it when the left is true; otherwise the right side runs
    // as one host call whose queued true reply becomes the result.
    for (const Case& c : {Case{130, false, false, 0}, Case{132, true, true, 0},
                          Case{130, true, true, 1}, Case{132, false, true, 1}}) {
        // Both fields in one number, e.g. native 132 with left true traces as 1321.
        SCOPED_TRACE(c.native * 10 + c.left);
        FrameHarness h;
        // L0 = left OP Right(); the right side is a host call answered true.
        h.code.let().local_variable(0).native(c.native);
        c.left ? h.code.true_() : h.code.false_();
        // The right operand sits in a skip block so the operator can jump past it; the next test
        // shows a bare operand is refused.
        h.code.skip([&] { h.code.virtual_function("Right").end_parms().end_parms(); });
        h.code.let().local_variable(1).int_one();
        // Queued in every row; the request count, not the reply, shows whether Right() was asked.
        h.host.reply_value(Value::boolean(true));
        const auto result = h.execute();
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(h.local(0), Value::boolean(c.expected));
        EXPECT_EQ(h.host.requests.size(), c.requests);
        EXPECT_EQ(h.local(1), Value::integer(1)) << "execution continues after the operator";
    }
}

TEST(FrameCall, LogicalOperatorWithoutSkipFails) {
    FrameHarness h;
    // The second operand is a plain true constant rather than a skip, so the native reports the
    // opcode it found there.
    h.code.native(130).true_().true_().end_parms();
    const auto result = h.execute();
    ASSERT_TRUE(failure<Call>(result));
    EXPECT_EQ(result.error().message(),
              "Native(130) failed: logical native expects Skip, found opcode 0x27");
}

TEST(FrameCall, OutputsAreWrittenToArgumentPlaces) {
    FrameHarness h;
    // Let stores the call's return value in local 3, while the host's outputs go to argument
    // places 0 and 1.
    h.code.let().local_variable(3).virtual_function("Trace").local_variable(0).local_variable(1)
        .int_one().end_parms();
    // Each pair is an argument index and a value, listed out of order: index 1 writes the vector
    // into local 1 and index 0 writes 4 into local 0.
    h.host.reply_outputs({{1, Value::vector(1, 2, 3)}, {0, Value::integer(4)}},
                         Value::boolean(true));
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.local(0), Value::integer(4));
    EXPECT_EQ(h.local(1), Value::vector(1, 2, 3));
    EXPECT_EQ(h.local(3), Value::boolean(true));

    struct Case {
        const char* name;
        ArgumentOutputs outputs;
        bool (*expected)(const Error&);
    };
    // Trace takes three arguments, indices 0 to 2, and index 2 is the constant int_one: index 3 is
    // a Call error, index 2 a NotAssignable error.
    const Case failures[] = {
        {"index past the arguments", {{0, Value::integer(1)}, {3, Value::integer(1)}},
         [](const Error& e) { return e.is<Call>(); }},
        {"constant argument", {{2, Value::integer(1)}},
         [](const Error& e) { return e.is<NotAssignable>(); }},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.name);
        FrameHarness bad;
        bad.code.virtual_function("Trace").local_variable(0).local_variable(1).int_one()
            .end_parms();
        bad.host.reply_outputs(c.outputs, Value{});
        const auto result = bad.execute();
        ASSERT_FALSE(result);
        EXPECT_TRUE(c.expected(result.error())) << result.error().message();
        // Outputs are applied in order with no rollback: the first row writes 1 to local 0 before
        // reaching index 3, while the second row's only output is index 2, so local 0 gets no
        // entry and reads as an empty Value.
        EXPECT_EQ(bad.local(0), c.outputs[0].first == 0 ? Value::integer(1) : Value{})
            << "earlier outputs stay written";
    }
}

TEST(FrameCall, OutputIndexPastTheArgumentsNamesIt) {
    FrameHarness h;
    h.code.global_function("Trace").local_variable(0).end_parms();
    h.host.reply_outputs({{1, Value::integer(1)}}, Value{});
    const auto result = h.execute();
    ASSERT_TRUE(failure<Call>(result));
    // The message names the call by its kind and the writer's interned name for Trace.
    EXPECT_EQ(result.error().message(),
              fmt::format("Global({}) failed: output argument 1 is out of range",
                          h.script.writer.name("Trace")));
}

TEST(FrameCall, HostFailuresAndWrongRepliesBecomeCallErrors) {
    FrameHarness failed;
    failed.code.native(300).end_parms();
    failed.host.fail("no such native");
    const auto result = failed.execute();
    ASSERT_TRUE(failure<Call>(result));
    EXPECT_EQ(result.error().message(), "Native(300) failed: no such native");

    FrameHarness iterator;
    iterator.code.final_function(-4).end_parms();
    // A regular call answered with an iterator is refused; the last test checks the opposite
    // mismatch.
    iterator.host.reply_iterator({});
    const auto wrong = iterator.execute();
    ASSERT_TRUE(failure<Call>(wrong));
    EXPECT_EQ(wrong.error().message(), "Final(-4) failed: regular call returned an iterator");
}

TEST(FrameCall, ContextCallEvaluatesArgumentsOnTheCallingObject) {
    // Other.Foo(X): X is read on the running object, the call goes to Other (handle 9).
    FrameHarness h;
    // The first block yields the object (self field 1 holds object 9); the second is the call run
    // against it.
    h.code.context([&] { h.code.instance_variable(1); }, 0,
                   [&] { h.code.virtual_function("Foo").instance_variable(2).end_parms(); });
    h.host.fields[{self_handle, 1}] = Value::object(9);
    // Field 2 differs between self and object 9, so the argument shows which object it was read
    // on.
    h.host.fields[{self_handle, 2}] = Value::integer(77);
    h.host.fields[{9, 2}] = Value::integer(-1);
    ASSERT_TRUE(h.execute());
    // The two instance-variable reads come first, so the call is request 2.
    const auto& call = h.host.request_as<R::Call>(2);
    EXPECT_EQ(call.context, 9u);
    ASSERT_EQ(call.arguments.size(), 1u);
    EXPECT_EQ(call.arguments[0], Value::integer(77));
    // Once the call returns, the running object is restored and no context is left pushed.
    EXPECT_EQ(h.frame().context_object(), self_handle);
    EXPECT_TRUE(h.frame().context_stack().empty());
}

TEST(FrameCall, IncrementsAndCompoundAssignmentsWriteTheirFirstArgument) {
    struct Case {
        std::uint16_t native;
        Value start;
        std::optional<Value> operand;
        Value stored;
        Value result;
    };
    // Each row runs L1 = native(L0[, L2]). From the rows: int steps wrap (165 on 2147483647 stores
    // -2147483648 yet yields the old value), byte steps wrap within 0..255, an int combined with a
    // float whose result leaves the int range stores -2147483648 (2 with 2e9), -7 with 2.0
    // truncates to -3, an empty start is replaced by the operand, and float 1.0 with 0.0 gives
    // infinity.
    const Case cases[] = {
        {165, Value::integer(2147483647), {}, Value::integer(-2147483647 - 1),
         Value::integer(2147483647)},
        {164, Value::integer(-2147483647 - 1), {}, Value::integer(2147483647),
         Value::integer(2147483647)},
        {139, Value::byte(255), {}, Value::byte(0), Value::byte(255)},
        {137, Value::byte(255), {}, Value::byte(0), Value::byte(0)},
        {138, Value::byte(0), {}, Value::byte(255), Value::byte(255)},
        {159, Value::integer(2), Value::floating(2e9f), Value::integer(-2147483647 - 1),
         Value::integer(-2147483647 - 1)},
        {161, Value{}, Value::integer(3), Value::integer(3), Value::integer(3)},
        {160, Value::integer(-7), Value::floating(2.0f), Value::integer(-3), Value::integer(-3)},
        {223, Value::vector(1, 2, 3), Value::vector(1, 1, 1), Value::vector(2, 3, 4),
         Value::vector(2, 3, 4)},
        {163, Value::integer(1), {}, Value::integer(2), Value::integer(2)},
        {166, Value::integer(5), {}, Value::integer(4), Value::integer(5)},
        {162, Value::integer(-2147483647 - 1), Value::integer(1), Value::integer(2147483647),
         Value::integer(2147483647)},
        {162, Value::integer(0), Value::integer(-2147483647 - 1),
         Value::integer(-2147483647 - 1), Value::integer(-2147483647 - 1)},
        {182, Value::floating(1.5f), Value::floating(2.0f), Value::floating(3.0f),
         Value::floating(3.0f)},
        {183, Value::floating(1.0f), Value::floating(0.0f), Value::floating(INFINITY),
         Value::floating(INFINITY)},
        {185, Value::floating(1.0f), Value::floating(0.25f), Value::floating(0.75f),
         Value::floating(0.75f)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.native);
        FrameHarness h;
        // Local 0 is the updated place, local 2 the optional operand, local 1 the native's return
        // value.
        h.code.let().local_variable(1).native(c.native).local_variable(0);
        if (c.operand) h.code.local_variable(2);
        h.code.end_parms();
        h.frame().locals[0] = c.start;
        if (c.operand) h.frame().locals[2] = *c.operand;
        const auto result = h.execute();
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(h.local(0), c.stored);
        EXPECT_EQ(h.local(1), c.result);
        EXPECT_TRUE(h.host.requests.empty());
    }
}

TEST(FrameCall, CompoundAssignmentCreatesALocalWithoutEntry) {
    FrameHarness h;
    // Locals 5 and 6 have no entry yet; the compound natives still store into them, creating the
    // entries.
    h.code.native(161).local_variable(5).int_const(4).end_parms();
    h.code.native(184).local_variable(6).float_const(0.5f).end_parms();
    // Native 163 on a missing local reads None, which is not an int, so execution stops with a
    // Type error and local 7 is never created.
    h.code.native(163).local_variable(7).end_parms();
    const auto result = h.execute();
    ASSERT_TRUE(failure<Type>(result)) << "++ needs an int; a local without entry reads None";
    EXPECT_EQ(h.local(5), Value::integer(4));
    EXPECT_EQ(h.local(6), Value::floating(0.5f));
    EXPECT_FALSE(h.frame().locals.contains(7));
}

TEST(FrameCall, FrameNativesCheckTheirArguments) {
    FrameHarness count;
    // The argument count is checked first, and the message gives expected and found counts.
    count.code.native(161).local_variable(0).end_parms();
    const auto wrong_count = count.execute();
    ASSERT_TRUE(failure<Call>(wrong_count));
    EXPECT_EQ(wrong_count.error().message(),
              "Native(161) failed: compound assignment expects 2 arguments, found 1");

    FrameHarness unaxes;
    unaxes.code.native(230).local_variable(0).end_parms();
    const auto axes_count = unaxes.execute();
    ASSERT_TRUE(failure<Call>(axes_count));
    EXPECT_EQ(axes_count.error().message(),
              "Native(230) failed: GetAxes expects 4 arguments, found 1");

    FrameHarness constant;  // 3 += 1 computes, then cannot store
    // The sum is computed first; only the store into the constant fails.
    constant.code.native(161).int_const(3).int_one().end_parms();
    EXPECT_TRUE(failure<NotAssignable>(constant.execute()));

    FrameHarness kind;  // the value's kind is checked before the place
    kind.code.native(161).float_const(3).int_one().end_parms();
    EXPECT_TRUE(failure<Type>(kind.execute()));
}

TEST(FrameCall, GetAxesAndGetUnAxesWriteThreeVectors) {
    // Expected axes come from operations::rotator_axes, so the test checks where each vector
    // lands, not the axis math.
    const auto [x, y, z] = operations::rotator_axes(Rotator{0, 16384, 0});
    const auto vector = [](const Vector& v) { return Value::vector(v.x, v.y, v.z); };
    const std::array<Value, 3> axes{vector(x), vector(y), vector(z)};
    const std::array<Value, 3> transposed{Value::vector(x.x, y.x, z.x),
                                          Value::vector(x.y, y.y, z.y),
                                          Value::vector(x.z, y.z, z.z)};
    for (const std::uint16_t native : {229, 230}) {
        SCOPED_TRACE(native);
        FrameHarness h;
        h.code.native(native).local_variable(0).local_variable(1).local_variable(2)
            .local_variable(3).end_parms();
        h.frame().locals[0] = Value::rotator(0, 16384, 0);
        ASSERT_TRUE(h.execute());
        // 229 writes the three axes into locals 1 to 3, 230 their transposition.
        const auto& expected = native == 229 ? axes : transposed;
        for (std::int32_t i = 0; i < 3; ++i)
            EXPECT_EQ(h.local(i + 1), expected[static_cast<std::size_t>(i)]) << i;
    }
    FrameHarness not_rotator;
    // A vector constant in the rotator slot fails its kind check with a Type error.
    not_rotator.code.native(229).vector_const(0, 0, 0).local_variable(1).local_variable(2)
        .local_variable(3).end_parms();
    const auto result = not_rotator.execute();
    ASSERT_TRUE(failure<Type>(result));
    EXPECT_EQ(result.error().message(), "expected rotator value, found vector");
}

TEST(FrameCall, IteratorCallNeedsAPlaceForTheLoopVariable) {
    FrameHarness h;
    const auto end = h.code.label();
    // The loop variable argument is the constant int_one, so the call is refused as NotAssignable
    // before the host is asked.
    h.code.iterator([&] { h.code.virtual_function("All").int_one().int_one().end_parms(); }, end);
    h.code.place(end).iterator_pop();
    EXPECT_TRUE(failure<NotAssignable>(h.execute()));
    EXPECT_TRUE(h.host.requests.empty());

    FrameHarness plain_reply;
    const auto end2 = plain_reply.code.label();
    plain_reply.code.iterator(
        [&] { plain_reply.code.virtual_function("All").int_one().local_variable(0).end_parms(); },
        end2);
    plain_reply.code.place(end2).iterator_pop();
    // An iterator call answered with a plain value becomes a Call error; only a substring of the
    // message is checked.
    plain_reply.host.reply_value(Value{});
    const auto result = plain_reply.execute();
    ASSERT_TRUE(failure<Call>(result));
    EXPECT_NE(result.error().message().find("iterator call returned a regular value"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvel::runtime
