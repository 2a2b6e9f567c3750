/*
 * Runs small scripts through FrameHarness to check how the frame reads and writes through slots.
 * The slots covered are static and dynamic array elements, struct members, instance and default
 * variables, and members reached through another object's context. Each test assembles bytecode
 * with h.code, seeds locals, element defaults, struct members and host fields, then executes; the
 * host records every request in order, so tests can count reads and writes. Further cases pin the
 * limits a run enforces, namely the dynamic index bound, the value nesting depth and the per-run
 * value memory budget, each with its failure type and message.
 */
#include <cstdint>

#include <gtest/gtest.h>

#include "runtime/frame/frame.h"
#include "runtime/frame_harness.h"

namespace quorvel::runtime {
namespace {

using R = FrameRequest;

// Builds an array Value of ints, used both for seeding locals and for expected results.
Value ints(std::initializer_list<std::int32_t> values) {
    ValueArray elements;
    for (const auto v : values) elements.push_back(Value::integer(v));
    return Value::array(std::move(elements));
}

// L1 = L0[index] (static) and then L0[write_index] = 99.
TEST(FrameSlot, StaticArraysClampAndKeepTheirLength) {
    struct Case {
        std::int32_t read_index;
        std::int32_t write_index;
        Value read;
        Value after;
    };
    // Out-of-range static indexes clamp for reads and writes alike: 7 hits the last element, -4
    // hits the first, and the array keeps its three elements.
    const Case cases[] = {
        {7, 7, Value::integer(30), ints({10, 20, 99})},
        {-4, -4, Value::integer(10), ints({99, 20, 30})},
        {1, 1, Value::integer(20), ints({10, 99, 30})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.read_index);
        FrameHarness h;
        h.code.let().local_variable(1).array_element().int_const(c.read_index).local_variable(0);
        h.code.let().array_element().int_const(c.write_index).local_variable(0).int_const(99);
        // A fresh harness per case keeps runs apart, and the local is seeded before execute.
        h.frame().locals[0] = ints({10, 20, 30});
        ASSERT_TRUE(h.execute());
        EXPECT_EQ(h.local(1), c.read);
        EXPECT_EQ(h.local(0), c.after);
    }
}

TEST(FrameSlot, StaticArrayFailures) {
    FrameHarness empty;
    // Index 0 on an empty static array fails, because clamping has no element to land on.
    empty.code.eat_string().array_element().int_zero().local_variable(0);
    empty.frame().locals[0] = Value::array({});
    const auto index = empty.execute();
    ASSERT_TRUE(failure<ArrayIndex>(index));
    EXPECT_EQ(index.error().message(), "array index 0 is outside array length 0");

    FrameHarness nothing;  // reading a container that holds nothing gives nothing
    nothing.code.let().local_variable(1).array_element().int_zero().local_variable(0);
    // The first statement succeeds and replaces L1's 5 with None. This second one, a write into an
    // element of the None in L0, then fails with a Type error.
    nothing.code.let().array_element().int_zero().local_variable(0).int_one();
    nothing.frame().locals[1] = Value::integer(5);
    const auto write = nothing.execute();
    EXPECT_EQ(nothing.local(1), Value{});
    ASSERT_TRUE(failure<Type>(write));
    EXPECT_EQ(write.error().message(), "expected array value, found none");
}

TEST(FrameSlot, DynamicArraysGrowWithTheElementDefault) {
    FrameHarness read;  // L1 = L0[5] on two elements
    // Reading index 5 grows the two elements to six, filling with zero_values[0] = -7, and returns
    // the new last element.
    read.code.let().local_variable(1).dyn_array_element().int_const(5).local_variable(0);
    read.frame().locals[0] = ints({1, 2});
    read.frame().zero_values[0] = Value::integer(-7);
    ASSERT_TRUE(read.execute());
    EXPECT_EQ(read.local(1), Value::integer(-7));
    EXPECT_EQ(read.local(0), ints({1, 2, -7, -7, -7, -7}));

    FrameHarness write;  // L0[3] = 9
    // Writing index 3 grows the array to four elements, with the default 0 in slot 2, then stores
    // 9.
    write.code.let().dyn_array_element().int_const(3).local_variable(0).int_const(9);
    write.frame().locals[0] = ints({1, 2});
    write.frame().zero_values[0] = Value::integer(0);
    ASSERT_TRUE(write.execute());
    EXPECT_EQ(write.local(0), ints({1, 2, 0, 9}));

    FrameHarness created;  // L0[0] = 9 with nothing in L0
    // A None local becomes a one-element array holding 9.
    created.code.let().dyn_array_element().int_zero().local_variable(0).int_const(9);
    ASSERT_TRUE(created.execute());
    EXPECT_EQ(created.local(0), ints({9}));

    FrameHarness nested;  // L0[0][2] = 9: the inner array's new elements are None
    // Both levels are created from None: the outer array gets one element, and the inner array
    // grows to three with 9 at index 2.
    nested.code.let().dyn_array_element().int_const(2).dyn_array_element().int_zero()
        .local_variable(0).int_const(9);
    ASSERT_TRUE(nested.execute());
    EXPECT_EQ(nested.local(0), Value::array({Value::array({Value{}, Value{}, Value::integer(9)})}));
}

TEST(FrameSlot, DynamicArrayIndexesBelowZeroOrPastTheBoundFail) {
    struct Case {
        std::int32_t index;
        bool read;
    };
    // Dynamic indexes must lie from 0 up to, but not including, max_dynamic_array_length. -1 and
    // int max fail for reads and writes, and the bound itself fails on a read. The error carries
    // the failing index and the unchanged length 2.
    for (const Case c : {Case{-1, true}, Case{-1, false},
                         Case{static_cast<std::int32_t>(max_dynamic_array_length), true},
                         Case{2147483647, true}, Case{2147483647, false}}) {
        SCOPED_TRACE(c.index);
        FrameHarness h;
        if (c.read)
            h.code.eat_string().dyn_array_element().int_const(c.index).local_variable(0);
        else
            h.code.let().dyn_array_element().int_const(c.index).local_variable(0).int_one();
        h.frame().locals[0] = ints({1, 2});
        const auto f = failure<ArrayIndex>(h.execute());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->index, c.index);
        EXPECT_EQ(f->length, 2u);
        EXPECT_EQ(h.local(0), ints({1, 2})) << "nothing changed";
    }
}

TEST(FrameSlot, DynamicElementReadOfAnotherObjectWritesTheArrayBack) {
    FrameHarness h;
    // Even an in-range read of a host-held dynamic array ends with a SetContextField that writes
    // the array back, so the host sees one read and one write.
    h.code.let().local_variable(1).dyn_array_element().int_zero().instance_variable(4);
    h.host.fields[{self_handle, 4}] = ints({3});
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.local(1), Value::integer(3));
    ASSERT_EQ(h.host.requests.size(), 2u);
    EXPECT_EQ(h.host.request_as<R::SetContextField>(1).value, ints({3}));
}

TEST(FrameSlot, NestedWritesStoreBackThroughEveryContainer) {
    // Other.Location.X = 5.0: one host read, one host write of the whole vector.
    FrameHarness member;
    member.code.let()
        .struct_member(7)
        .context([&] { member.code.local_variable(0); }, 12,
                 [&] { member.code.instance_variable(3); })
        .float_const(5.0f);
    member.frame().locals[0] = Value::object(9);
    // Slot 7 tells struct_member(7) to use the X member.
    member.frame().struct_members[7] = StructMember{StructMember::Kind::X};
    member.host.fields[{9, 3}] = Value::vector(1, 2, 3);
    const auto result = member.execute();
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(member.host.requests.size(), 2u);
    EXPECT_EQ(member.host.request_as<R::ContextField>(0).context, 9u);
    // The vector is read whole, its X set to 5, and written back whole through the same context.
    EXPECT_EQ(member.host.request_as<R::SetContextField>(1).value, Value::vector(5, 2, 3));

    // A[1].Y = 4.0 on an array of vectors held by the own object: two reads, one write.
    FrameHarness element;
    element.code.let()
        .struct_member(8)
        .array_element()
        .int_one()
        .instance_variable(2)
        .float_const(4.0f);
    element.frame().struct_members[8] = StructMember{StructMember::Kind::Y};
    element.host.fields[{self_handle, 2}] =
        Value::array({Value::vector(0, 0, 0), Value::vector(1, 1, 1)});
    ASSERT_TRUE(element.execute());
    // The host sees three requests, and the stored field shows that only element 1's Y changed.
    ASSERT_EQ(element.host.requests.size(), 3u);
    EXPECT_EQ((element.host.fields[{self_handle, 2}]),
              Value::array({Value::vector(0, 0, 0), Value::vector(1, 4, 1)}));

    // A failed member write leaves the base variable as it was.
    FrameHarness failed;
    // Writing a float into a rotator's Roll fails with a Type error, so no store-back reaches L0.
    failed.code.let().struct_member(9).local_variable(0).float_const(1.0f);
    failed.frame().struct_members[9] = StructMember{StructMember::Kind::Roll};
    failed.frame().locals[0] = Value::rotator(1, 2, 3);
    ASSERT_TRUE(failure<Type>(failed.execute()));
    EXPECT_EQ(failed.local(0), Value::rotator(1, 2, 3));
}

// while (L0--) { <store L1 one level inside itself> }: every round nests L1 one level deeper,
// until the write that would pass the bound fails and leaves L1 as it was.
TEST(FrameSlot, ValuesNestNoDeeperThanTheBound) {
    struct Case {
        const char* name;
        void (*store_inside)(support::ScriptAssembler&);
    };
    const Case cases[] = {
        {"array element", [](support::ScriptAssembler& code) {
             code.let().dyn_array_element().int_zero().local_variable(1).local_variable(1);
         }},
        {"struct member", [](support::ScriptAssembler& code) {
             code.let().struct_member(9).local_variable(1).local_variable(1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        const auto top = h.code.label();
        const auto end = h.code.label();
        // native(166) steps L0 down and yields its old value, so a round runs only while L0 was
        // nonzero before the step.
        h.code.place(top).jump_if_not(end).native(166).local_variable(0).end_parms();
        c.store_inside(h.code);
        h.code.jump(top);
        h.code.place(end).stop();
        h.frame().locals[0] = Value::integer(1000);
        // The named member's default is None, so each round wraps the previous L1 in a struct
        // under Inner.
        h.frame().struct_members[9] = StructMember::named("Inner", Value{});
        const auto result = h.execute();
        ASSERT_TRUE(failure<ValueDepth>(result));
        EXPECT_EQ(result.error().message(), "script value nests deeper than 64 levels");
        // The 65th round's store is the one that fails, after its loop test had already stepped
        // L0.
        EXPECT_EQ(h.local(0), Value::integer(1000 - 65)) << "64 rounds nest, the 65th fails";
        const Value nested = h.local(1);
        // L1 keeps the value from the last successful round, which sits exactly at the bound.
        EXPECT_EQ(nested.depth(), max_value_depth);
        // Comparing a value that sits at the bound must itself complete.
        EXPECT_EQ(nested, h.local(1));
    }
}

// Growing and copying arrays counts against one run's value budget: 16 MiB per array grown to
// the dynamic-array cap (or copied to change it), so the fifth such array fails the run.
TEST(FrameSlot, ValueMemoryOfOneRunIsBounded) {
    // This is the highest valid index, so each write grows its array to the full cap.
    const auto last = static_cast<std::int32_t>(max_dynamic_array_length - 1);
    FrameHarness grown;  // L0[last] = 0; ... L4[last] = 0
    for (std::int32_t local = 0; local < 5; ++local)
        grown.code.let().dyn_array_element().int_const(last).local_variable(local).int_zero();
    // Four full arrays at 16 MiB each fill the 67108864-byte budget exactly, so the fifth write
    // fails.
    const auto growth = grown.execute();
    ASSERT_TRUE(failure<ValueMemory>(growth));
    EXPECT_EQ(growth.error().message(),
              "script values exceeded their 67108864-byte memory budget");
    const Value full = grown.local(3);
    EXPECT_EQ(full.get_if<ValueKind::Array>()->size(), max_dynamic_array_length);
    EXPECT_EQ(grown.local(4), Value{}) << "the failing write allocates nothing";

    FrameHarness copied;  // L0[last] = 0; then L1 = L0; L1[0] = 1; ... for L1 to L4
    copied.code.let().dyn_array_element().int_const(last).local_variable(0).int_zero();
    for (std::int32_t local = 1; local < 5; ++local) {
        // The plain assignment is not charged, because L4 = L0 still happens on the run that
        // fails. The element write that follows is what costs a full copy.
        copied.code.let().local_variable(local).local_variable(0);
        copied.code.let().dyn_array_element().int_zero().local_variable(local).int_one();
    }
    ASSERT_TRUE(failure<ValueMemory>(copied.execute()));
    EXPECT_EQ(copied.local(0), copied.local(4)) << "the failing copy is not made";
    // L0's growth plus the copies for L1 to L3 come to exactly the budget.
    EXPECT_EQ(copied.frame().value_bytes(), frame_value_budget);

    FrameHarness again;  // the budget is per run: each run starts from nothing
    again.code.let().dyn_array_element().int_const(last).local_variable(0).int_zero();
    for (int run = 0; run < 2; ++run) {
        // Clearing the locals drops the last run's arrays, and value_bytes then counts only this
        // run's single full array.
        again.frame().locals.clear();
        ASSERT_TRUE(again.execute());
        EXPECT_EQ(again.frame().value_bytes(), max_dynamic_array_length * sizeof(Value));
    }
}

TEST(FrameSlot, DefaultVariablesOfTheOwnObjectStayInTheFrame) {
    FrameHarness h;
    // The own object's default variable 5 lives in frame.default_values, so L0 reads back the 6
    // just written without a host request.
    h.code.let().default_variable(5).int_const(6);
    h.code.let().local_variable(0).default_variable(5);
    h.code.let().context([&] { h.code.local_variable(1); }, 4,
                         [&] { h.code.default_variable(5); })
        .int_const(7);
    h.frame().default_values[5] = Value::integer(1);
    h.frame().locals[1] = Value::object(3);
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.local(0), Value::integer(6));
    ASSERT_EQ(h.host.requests.size(), 1u) << "only the other object's default goes out";
    const auto& write = h.host.request_as<R::SetContextDefaultField>(0);
    EXPECT_EQ(write.context, 3u);
    EXPECT_EQ(write.value, Value::integer(7));
}

TEST(FrameSlot, HostFieldFailuresBecomeContextErrors) {
    FrameHarness h;
    h.code.let().instance_variable(1).int_one();
    // From here on, every host field request fails with this text.
    h.host.fail("actor is gone");
    const auto result = h.execute();
    ASSERT_TRUE(failure<Context>(result));
    // The host's text comes back wrapped in a Context error under a fixed prefix.
    EXPECT_EQ(result.error().message(), "context operation failed: actor is gone");
}

}  // namespace
}  // namespace quorvel::runtime
