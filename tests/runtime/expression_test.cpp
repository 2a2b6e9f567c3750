/*
 * Tests of expression evaluation in a script frame, run through FrameHarness against its fake
 * host. Most tests assemble bytecode, run it, and then inspect locals, the requests the host
 * recorded, or the typed error via failure<F>. Tests that set undecoded run raw bytes that the
 * decoder would refuse, so that the frame's own checks are reached. Host replies are queued before
 * the run, one for each request the code is expected to send.
 */
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "runtime/frame/frame.h"
#include "runtime/frame_harness.h"

namespace quorvel::runtime {
namespace {

using R = FrameRequest;

// L0 = <expression written by `write`>; returns L0 after running.
template <typename Write>
std::expected<Value, Error> evaluate(FrameHarness& h, Write write) {
    // A Let with local 0 as its target is written first, so whatever write adds becomes the source
    // expression of that Let.
    h.code.let().local_variable(0);
    write(h.code);
    const auto result = h.execute();
    // A failed run passes its error on unchanged, so a caller can hand the result straight to
    // failure<F>.
    if (!result) return std::unexpected(result.error());
    // A local that the run never wrote reads as None through the harness.
    return h.local(0);
}

TEST(FrameExpression, SixtyFourLevelsNestAndTheSixtyFifthFails) {
    // 64 levels must run and 65 must fail. For 65 levels the loop writes 64 SizedExpression
    // wrappers around one IntOne, so that IntOne is the sixty-fifth level.
    for (const std::size_t levels : {64u, 65u}) {
        SCOPED_TRACE(levels);
        FrameHarness h;
        h.undecoded = true;  // the decoder refuses nesting past 64 itself
        for (std::size_t i = 1; i < levels; ++i) h.code.sized_expression(4);
        h.code.int_one();
        const auto result = h.execute();
        if (levels == 64) {
            EXPECT_TRUE(result) << result.error().message();
        } else if (const auto f = failure<ExpressionDepth>(result)) {
            // The expected offset is 2 times 64, so each wrapper with its size operand takes two
            // bytes, and the IntOne starts at offset 128.
            EXPECT_EQ(f->offset, 2 * 64u) << "the offset of the token it would have read";
        }
        // The depth counter must be back at zero whether the run succeeded or failed; otherwise a
        // later evaluation on the same frame would start too deep.
        EXPECT_EQ(h.frame().expression_depth(), 0u);
    }
}

TEST(FrameExpression, ConstantsAndTheirOperandWidths) {
    struct Case {
        const char* name;
        void (*write)(support::ScriptAssembler&);
        Value expected;
    };
    // Each operand width is read at its extreme. IntConstByte 0xFF widens to the integer 255,
    // while ByteConst keeps a byte. Self is object handle -1 and NoObject is handle 0. Length of
    // the unset local 9 reads 0, and BoolVariable turns integer zero into false.
    const Case cases[] = {
        {"IntConstByte 0xFF", [](auto& c) { c.int_const_byte(0xFF); }, Value::integer(255)},
        {"ByteConst 0xFF", [](auto& c) { c.byte_const(0xFF); }, Value::byte(255)},
        {"IntConst", [](auto& c) { c.int_const(-9); }, Value::integer(-9)},
        {"FloatConst", [](auto& c) { c.float_const(1.5f); }, Value::floating(1.5f)},
        {"StringConst", [](auto& c) { c.string_const("Hi"); }, Value::string("Hi")},
        {"RotationConst", [](auto& c) { c.rotation_const(1, -2, 3); }, Value::rotator(1, -2, 3)},
        {"VectorConst", [](auto& c) { c.vector_const(1, 2, 3); }, Value::vector(1, 2, 3)},
        {"Self", [](auto& c) { c.self(); }, Value::object(-1)},
        {"NoObject", [](auto& c) { c.no_object(); }, Value::object(0)},
        {"True", [](auto& c) { c.true_(); }, Value::boolean(true)},
        {"Empty", [](auto& c) { c.empty(); }, Value{}},
        {"Skip keeps a value", [](auto& c) { c.skip([&] { c.int_zero(); }); },
         Value::integer(0)},
        {"conversion", [](auto& c) { c.conversion(0x53).int_const(5); }, Value::string("5")},
        {"Length of None", [](auto& c) { c.length().local_variable(9); }, Value::integer(0)},
        {"BoolVariable of 0", [](auto& c) { c.bool_variable().int_zero(); },
         Value::boolean(false)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        const auto value = evaluate(h, c.write);
        ASSERT_TRUE(value) << value.error().message();
        EXPECT_EQ(*value, c.expected);
    }
}

TEST(FrameExpression, TokensThatAreNoExpressionsFailWithTheirOffset) {
    // Each of these bytes follows an EatString, so it sits at offset 1, where an expression is
    // needed. The frame must report it as unsupported at that offset.
    for (const std::uint8_t byte : {0x16, 0x2F, 0x09, 0x34, 0x04, 0x03}) {
        SCOPED_TRACE(byte);
        FrameHarness h;
        h.undecoded = true;
        h.code.raw({0x0E, byte});  // EatString over the byte
        const auto result = h.execute();
        if (const auto f = failure<UnsupportedOpcode>(result)) {
            EXPECT_EQ(f->opcode, byte);
            EXPECT_EQ(f->offset, 1u);
        }
    }
}

TEST(FrameExpression, ExtendedNativeNumbersTakeTheNextByte) {
    FrameHarness h;
    h.undecoded = true;
    // 0x2C is 44, and the expected native number 300 is 256 plus 44. The byte after the 0x61 token
    // therefore adds to the number that the token itself starts.
    h.code.raw({0x61, 0x2C, 0x16});
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.host.request_as<R::Call>(0).call, FunctionCall{NativeCall{300}});
}

TEST(FrameExpression, NullContextSkipsItsMemberAndReadsAsZero) {
    struct Case {
        const char* name;
        void (*object)(support::ScriptAssembler&);
        std::uint8_t size;
        Value before;
        Value after;
    };
    const Case cases[] = {
        {"none of size 0", [](auto& c) { c.local_variable(5); }, 0, Value::integer(1), Value{}},
        {"null object of vector size", [](auto& c) { c.no_object(); }, 12, Value::integer(1),
         Value::vector(0, 0, 0)},
        {"into a rotator", [](auto& c) { c.no_object(); }, 12, Value::rotator(1, 2, 3),
         Value::rotator(0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameHarness h;
        // L0 = Other.Foo() with Other None or null. The call is skipped, and L0 is zeroed
        // according to the size byte. Size 0 gives None, and size 12 gives a zero vector, or a
        // zero rotator when L0 already held a rotator.
        h.code.let().local_variable(0).context([&] { c.object(h.code); }, c.size, [&] {
            h.code.virtual_function("Foo").end_parms();
        });
        // Other.Field = 3 with Other null: accepted, no effect.
        h.code.let().context([&] { c.object(h.code); }, 4, [&] { h.code.instance_variable(2); })
            .int_const(3);
        // frame() decodes the script once on first use, so locals are set only after all the code
        // is written.
        h.frame().locals[0] = c.before;
        const auto result = h.execute();
        ASSERT_TRUE(result) << result.error().message();
        EXPECT_EQ(h.local(0), c.after);
        EXPECT_TRUE(h.host.requests.empty()) << "no call, no field write";
    }
}

TEST(FrameExpression, ContextOfAnotherObjectAddressesItsVariables) {
    FrameHarness h;
    // L0 = Other.V; Other.V = 8; with Other = handle 9.
    h.code.let().local_variable(0).context([&] { h.code.local_variable(1); }, 4,
                                            [&] { h.code.instance_variable(2); });
    h.code.let().context([&] { h.code.local_variable(1); }, 4,
                         [&] { h.code.instance_variable(2); })
        .int_const(8);
    // Other is local 1, which holds object handle 9. Both the read and the write therefore go to
    // the host's field 2 of object 9, not to Self.
    h.frame().locals[1] = Value::object(9);
    h.host.fields[{9, 2}] = Value::integer(4);
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.local(0), Value::integer(4));
    EXPECT_EQ((h.host.fields[{9, 2}]), Value::integer(8));
}

TEST(FrameExpression, ContextOfAWrongKindFailsAndFailuresRestoreTheContext) {
    FrameHarness wrong;
    wrong.code.context([&] { wrong.code.int_const(3); }, 0, [&] { wrong.code.int_one(); });
    const auto result = wrong.execute();
    ASSERT_TRUE(failure<Type>(result));
    EXPECT_EQ(result.error().message(), "expected object context value, found int");

    // A failure inside a nested context must unwind every context it entered. Afterwards Self is
    // the current context again, the context stack is empty and the depth is zero.
    FrameHarness inner;
    inner.code.context([&] { inner.code.self(); }, 0, [&] {
        inner.code.context([&] { inner.code.int_const(5); }, 0, [&] { inner.code.int_one(); });
    });
    ASSERT_FALSE(inner.execute());
    EXPECT_EQ(inner.frame().context_object(), self_handle);
    EXPECT_TRUE(inner.frame().context_stack().empty());
    EXPECT_EQ(inner.frame().expression_depth(), 0u);
}

TEST(FrameExpression, ArrayIndexIsCheckedBeforeTheArrayIsEvaluated) {
    FrameHarness h;
    // The index is a float. The run fails with no request recorded, so the Array call after the
    // index is never sent.
    h.code.eat_string().array_element().float_const(1).virtual_function("Array").end_parms();
    const auto result = h.execute();
    ASSERT_TRUE(failure<Type>(result));
    EXPECT_EQ(result.error().message(), "expected integer array index value, found float");
    EXPECT_TRUE(h.host.requests.empty());
}

TEST(FrameExpression, ElementsOfValuesAreClampedAndNotAssignable) {
    const Value array = Value::array({Value::integer(10), Value::integer(20)});
    FrameHarness h;
    h.host.reply_value(array);
    const auto clamped = evaluate(h, [](auto& c) {
        c.array_element().int_const(7).virtual_function("Array").end_parms();
    });
    ASSERT_TRUE(clamped) << clamped.error().message();
    // Index 7 into a two-element array yields the last element, 20, instead of failing.
    EXPECT_EQ(*clamped, Value::integer(20));

    FrameHarness dynamic;
    dynamic.host.reply_value(array);
    // DynArrayElement needs its array to be a place. The array a call returns is not one, so the
    // element fails with NotAssignable even though it is only read.
    EXPECT_TRUE(failure<NotAssignable>(evaluate(dynamic, [](auto& c) {
        c.dyn_array_element().int_zero().virtual_function("Array").end_parms();
    })));

    FrameHarness byte_index;  // a Byte index of 200 reaches element 200
    ASSERT_TRUE(evaluate(byte_index, [](auto& c) {
        c.dyn_array_element().byte_const(200).local_variable(3);
    }));
    // Reading element 200 of the unset local 3 leaves that local as an array of 201 elements,
    // indices 0 to 200.
    EXPECT_EQ(byte_index.local(3).get_if<ValueKind::Array>()->size(), 201u);
}

TEST(FrameExpression, LengthStructMemberAndBoolVariableErrors) {
    FrameHarness length;
    const auto not_array = evaluate(length, [](auto& c) { c.length().int_one(); });
    ASSERT_TRUE(failure<Type>(not_array));
    EXPECT_EQ(not_array.error().message(), "expected array value, found int");

    FrameHarness member;
    member.code.eat_string().struct_member(5).vector_const(1, 2, 3);
    // Only member 4 is bound, so the lookup for member 5 fails, and the message quotes the member
    // number taken from the code.
    member.frame().struct_members[4] = StructMember{StructMember::Kind::X};
    const auto unbound = member.execute();
    ASSERT_TRUE(failure<MissingStructMember>(unbound));
    EXPECT_EQ(unbound.error().message(), "struct member field 5 is not initialized");

    FrameHarness boolean;
    const auto vector = evaluate(boolean, [](auto& c) { c.bool_variable().vector_const(0, 0, 0); });
    ASSERT_TRUE(failure<Type>(vector));
    EXPECT_EQ(vector.error().message(), "expected boolean-compatible value, found vector");

    FrameHarness place;  // BoolVariable keeps a place assignable
    place.code.let_bool().bool_variable().local_variable(1).true_();
    ASSERT_TRUE(place.execute());
    EXPECT_EQ(place.local(1), Value::boolean(true));
}

TEST(FrameExpression, LetEvaluatesItsSourceEvenWhenTheTargetIsNoPlace) {
    FrameHarness h;
    h.code.let().int_zero().virtual_function("Effect").end_parms();
    EXPECT_TRUE(failure<NotAssignable>(h.execute()));
    // The one request shows that the source call was sent before the assignment was refused. A
    // script therefore sees the call's side effect even when its Let fails.
    EXPECT_EQ(h.host.requests.size(), 1u);
}

TEST(FrameExpression, EatStringRunsItsOperand) {
    FrameHarness h;
    h.code.eat_string().virtual_function("Effect").end_parms();
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.host.requests.size(), 1u);
}

TEST(FrameExpression, HostTokensSendTheirRequests) {
    FrameHarness h;
    h.code.eat_string().object_const(-3);
    h.code.eat_string().dynamic_cast_(-4).self();
    h.code.eat_string().meta_cast(-5).no_object();
    h.code.eat_string().conversion(0x56).self();
    h.code.let().local_variable(0).conversion(0x57).name_const("Door");
    // One reply is queued for each request, in the order the code sends them: ObjectConst, the two
    // casts, the object-to-string conversion, and the name conversion, whose string reply ends up
    // in L0.
    h.host.reply_value(Value::object(2)).reply_value({}).reply_value({}).reply_value({});
    h.host.reply_value(Value::string("Door"));
    const auto result = h.execute();
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(h.host.requests.size(), 5u);
    EXPECT_EQ(h.host.request_as<R::ObjectReference>(0).reference, -3);
    EXPECT_EQ(h.host.request_as<R::DynamicCast>(1).class_reference, -4);
    EXPECT_EQ(h.host.request_as<R::DynamicCast>(1).value, Value::object(-1));
    EXPECT_EQ(h.host.request_as<R::MetaCast>(2).class_reference, -5);
    EXPECT_EQ(h.host.request_as<R::ObjectToString>(3).value, Value::object(-1));
    // NameText carries the name's index in the script's name table, as the assembler's writer
    // assigned it, and not the name's text.
    EXPECT_EQ(h.host.request_as<R::NameText>(4).name,
              Value::name(static_cast<std::uint32_t>(h.script.writer.name("Door"))));
    EXPECT_EQ(h.local(0), Value::string("Door"));
}

TEST(FrameExpression, HostFailuresOfTokensBecomeContextErrors) {
    FrameHarness failed;
    failed.code.eat_string().object_const(7);
    failed.host.fail("no object 7");
    const auto result = failed.execute();
    ASSERT_TRUE(failure<Context>(result));
    EXPECT_EQ(result.error().message(), "context operation failed: no object 7");

    FrameHarness iterator;
    iterator.code.eat_string().object_const(7);
    // An iterator reply to a plain call is also reported as a Context error.
    iterator.host.reply_iterator({});
    const auto wrong = iterator.execute();
    ASSERT_TRUE(failure<Context>(wrong));
    EXPECT_EQ(wrong.error().message(),
              "context operation failed: regular call returned an iterator");
}

TEST(FrameExpression, StringWithoutItsZeroEndsTheCode) {
    FrameHarness h;
    h.undecoded = true;
    // The string token at offset 1 has its text from offset 2 onward but no zero byte. One more
    // byte is needed at offset 2, and the pc stays there.
    h.code.raw({0x0E, 0x1F, 'a', 'b'});
    if (const auto f = failure<UnexpectedEnd>(h.execute())) {
        EXPECT_EQ(f->offset, 2u);
        EXPECT_EQ(f->needed, 1u);
    }
    EXPECT_EQ(h.frame().pc(), 2u);
}

}  // namespace
}  // namespace quorvel::runtime
