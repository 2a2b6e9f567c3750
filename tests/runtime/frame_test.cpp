/*
 * Tests of the frame's statement loop: step counting, jumps, Return by package version, switch and
 * case chains, stop and label control, latent calls across snapshots, and iterator loops. The
 * first group checks one behaviour each through FrameHarness. The second group runs random bytes
 * straight through Frame. It also compares each statement run from the frame's once-decoded table
 * with the same statement wrapped in SizedExpression, which runs from the bytes. Results, locals
 * and host request counts must match on both paths.
 */
#include "runtime/frame/frame.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/frame_harness.h"

namespace quorvel::runtime {
namespace {

using R = FrameRequest;

TEST(FrameStatements, StatementLimitCountsEveryStatementOfTheRun) {
    // 99,999 Nothings plus the Return make exactly the 100,000-step limit, so the run still
    // finishes. One more Nothing pushes the Return past the limit.
    for (const std::size_t nothings : {99'999u, 100'000u}) {
        SCOPED_TRACE(nothings);
        FrameHarness h;
        for (std::size_t i = 0; i < nothings; ++i) h.code.nothing();
        h.code.return_().int_const(7);
        const auto result = h.execute();
        if (nothings == 99'999) {
            ASSERT_TRUE(result) << result.error().message();
            EXPECT_EQ(*result, Value::integer(7));
            EXPECT_EQ(h.frame().steps(), 100'000u);
        } else if (const auto f = failure<StepLimit>(result)) {
            EXPECT_EQ(f->limit, 100'000u);
            EXPECT_EQ(result.error().message(),
                      "script exceeded its 100000-instruction execution limit");
        }
    }
}

TEST(FrameStatements, EmptyBodyReturnsNoneWithoutAStatement) {
    FrameHarness h;
    const auto result = h.execute();
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, Value{});
    // An empty body is not an error: it returns None and counts zero steps.
    EXPECT_EQ(h.frame().steps(), 0u);
}

TEST(FrameStatements, JumpMayLandOnTheCodeEndButNotPastIt) {
    FrameHarness at_end;
    const auto end = at_end.code.label();
    // The label is placed after the last byte, at the code's length, which is a valid jump target.
    // Landing there ends the run with None, and the Return is skipped.
    at_end.code.jump(end).return_().int_one().place(end);
    const auto returned = at_end.execute();
    ASSERT_TRUE(returned) << returned.error().message();
    EXPECT_EQ(*returned, Value{});

    FrameHarness past;
    // These three bytes and the Nothing make four bytes in all, so a target of 5 is one past the
    // furthest allowed target.
    past.code.raw({0x06, 5, 0}).nothing();  // 4 bytes long
    past.undecoded = true;
    if (const auto f = failure<InvalidJump>(past.execute())) {
        EXPECT_EQ(f->target, 5u);
        EXPECT_EQ(f->length, 4u);
    }
}

TEST(FrameStatements, JumpIfNotTakesTheTruthValueOfItsCondition) {
    FrameHarness h;
    const auto skip = h.code.label();
    // IntZero is false, so the jump is taken: L0 stays None while L1 is set.
    h.code.jump_if_not(skip).int_zero();
    h.code.let().local_variable(0).int_one();
    h.code.place(skip).let().local_variable(1).int_one();
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.local(0), Value{});
    EXPECT_EQ(h.local(1), Value::integer(1));

    FrameHarness bad;
    const auto end = bad.code.label();
    // A vector has no truth value for this condition, so the run fails with Type.
    bad.code.jump_if_not(end).vector_const(1, 2, 3).place(end);
    EXPECT_TRUE(failure<Type>(bad.execute()));
}

TEST(FrameStatements, ReturnReadsItsValueFromVersion62) {
    for (const std::uint16_t version : {61, 62}) {
        SCOPED_TRACE(version);
        FrameHarness h{version};
        h.code.return_().int_const(3);
        const auto result = h.execute();
        ASSERT_TRUE(result) << result.error().message();
        // Before version 62 Return carries no value and the run returns None. From version 62 on
        // it returns its operand, 3.
        EXPECT_EQ(*result, version == 61 ? Value{} : Value::integer(3));
    }
}

// switch (L0) { case 1: L1 = 10; case 2: L2 = 20; break; case 3: L3 = 30; break;
// default: L4 = 40; }
void write_switch(support::ScriptAssembler& code) {
    code.switch_statement(
        4, [&] { code.local_variable(0); },
        {
            {[&] { code.int_const(1); }, [&] { code.let().local_variable(1).int_const(10); },
             true},
            {[&] { code.int_const(2); }, [&] { code.let().local_variable(2).int_const(20); }},
            {[&] { code.int_const(3); }, [&] { code.let().local_variable(3).int_const(30); }},
        },
        [&] { code.let().local_variable(4).int_const(40); });
}

TEST(FrameStatements, SwitchFindsItsCaseAndFallsThroughWithoutComparing) {
    struct Case {
        std::int32_t subject;
        std::vector<std::int32_t> written;
        std::uint64_t steps;  // the switch once, a fall-through Case once, bodies and jumps
    };
    // Steps count the switch, each body statement, a fall-through Case and each break jump.
    // Subject 1 runs the switch, L1, the fall-through Case, L2 and the break, which is 5 steps.
    // Subjects 2 and 3 run the switch, their one body and the break, which is 3. Subject 9 runs
    // the switch and the default, which is 2.
    for (const Case& c : {Case{1, {1, 2}, 5}, Case{2, {2}, 3}, Case{3, {3}, 3}, Case{9, {4}, 2}}) {
        SCOPED_TRACE(c.subject);
        FrameHarness h;
        write_switch(h.code);
        h.frame().locals[0] = Value::integer(c.subject);
        ASSERT_TRUE(h.execute());
        for (std::int32_t local = 1; local <= 4; ++local) {
            const bool written = std::find(c.written.begin(), c.written.end(), local) != c.written.end();
            EXPECT_EQ(h.local(local), written ? Value::integer(local * 10) : Value{}) << local;
        }
        EXPECT_EQ(h.frame().steps(), c.steps);
    }
}

TEST(FrameStatements, SwitchWithoutMatchOrDefaultFailsAtTheNextToken) {
    FrameHarness h;
    const auto next = h.code.label();
    h.code.switch_(4).int_one().case_(next).int_const(2).nothing().place(next).nothing();
    // The code ends with the Nothing placed after the label, so its offset is the last byte. 0x0B
    // is the opcode found there where a Case was expected.
    const auto at = h.bytecode().code.size() - 1;
    if (const auto f = failure<ExpectedCase>(h.execute())) {
        EXPECT_EQ(f->offset, at);
        EXPECT_EQ(f->opcode, 0x0B);
    }

    FrameHarness ended;
    const auto end = ended.code.label();
    ended.code.switch_(4).int_one().case_(end).int_const(2).place(end);
    // With the label at the end of the code, the search for the next Case runs out of bytes and
    // fails with UnexpectedEnd instead.
    EXPECT_TRUE(failure<UnexpectedEnd>(ended.execute()));
}

TEST(FrameStatements, CaseChainThatLoopsBackFailsInsteadOfHanging) {
    FrameHarness h;
    h.undecoded = true;
    // Switch 4, IntOne; Case linking to itself at offset 3 with value IntZero.
    h.code.raw({0x05, 4, 0x26, 0x0A, 3, 0, 0x25});
    // The Case at offset 3 names itself as the next case, and the frame must report InvalidJump
    // rather than follow it forever.
    EXPECT_TRUE(failure<InvalidJump>(h.execute()));
}

TEST(FrameStatements, StopLabelTableAndGotoLabelEndTheRun) {
    FrameHarness stop;
    // Stop ends the run with None before the assignment after it can run.
    stop.code.stop().let().local_variable(0).int_one();
    const auto stopped = stop.execute();
    ASSERT_TRUE(stopped);
    EXPECT_EQ(*stopped, Value{});
    EXPECT_EQ(stop.local(0), Value{});

    FrameHarness table;
    const auto here = table.code.label();
    table.code.nothing().place(here).label_table({{"Begin", here}});
    // Two runs show that a label table stops the run in place. Each resume ends Stopped with the
    // pc at offset 1, just past the one-byte Nothing.
    for (int run = 0; run < 2; ++run) {
        const auto outcome = table.resume();
        ASSERT_TRUE(outcome);
        EXPECT_TRUE(std::holds_alternative<FrameRun::Stopped>(outcome->outcome));
        EXPECT_EQ(table.frame().pc(), 1u) << "pc stays on the label table";
    }

    FrameHarness goto_label;
    goto_label.code.goto_label().virtual_function("LabelName").end_parms();
    // The label comes from a call that is answered with a name. A function frame then refuses
    // GotoLabel, and only after it has evaluated that label.
    goto_label.host.reply_value(Value::name(3));
    EXPECT_TRUE(failure<UnexpectedStateControl>(goto_label.execute()));
    EXPECT_EQ(goto_label.host.requests.size(), 1u) << "the label is evaluated first";

    FrameHarness state_code;
    state_code.code.goto_label().name_const("Begin");
    // resume runs the code as state code, where GotoLabel is allowed. The run ends with the
    // label's name index.
    const auto state = state_code.resume();
    ASSERT_TRUE(state);
    const auto* label = std::get_if<FrameRun::GotoLabel>(&state->outcome);
    ASSERT_TRUE(label);
    EXPECT_EQ(label->label, Value::name(static_cast<std::uint32_t>(state_code.script.writer.name("Begin"))));
}

TEST(FrameStatements, LatentCallSuspendsAfterItsStatementAndResumesWithLocalsAndLoops) {
    FrameHarness h;
    const auto loop_end = h.code.label();
    h.code.iterator(
        [&] { h.code.virtual_function("AllActors").int_const(5).local_variable(1).end_parms(); },
        loop_end);
    h.code.virtual_function("Sleep").float_const(1.0f).end_parms();
    h.code.native(161).local_variable(2).int_one().end_parms();  // L2 += 1
    h.code.iterator_next();
    h.code.place(loop_end).iterator_pop();
    h.code.let().local_variable(3).int_one();
    h.host.reply_iterator({{{}, Value::object(10)}, {{}, Value::object(11)}});

    const auto frame_at = [&] { return h.frame().pc(); };
    // The iterator reply and this latent reply serve the first run: the AllActors call and the
    // first Sleep.
    h.host.reply_latent(Value{});
    auto first = h.resume();
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_TRUE(std::holds_alternative<FrameRun::Suspended>(first->outcome));
    EXPECT_EQ(h.local(1), Value::object(10));
    EXPECT_EQ(h.local(2), Value{}) << "the run ends right after the latent statement";

    // Survive as a snapshot, as state code does between ticks.
    FrameSnapshot snapshot = std::move(h.frame()).into_snapshot();
    const std::size_t pc = snapshot.pc;
    // The frame is rebuilt over the same bytecode, and the later runs show that the snapshot
    // carried the locals, the pc and the active iterator.
    Frame resumed = Frame::from_snapshot(h.bytecode(), std::move(snapshot));
    EXPECT_EQ(resumed.pc(), pc);
    EXPECT_NE(frame_at(), 0u);
    h.host.reply_latent(Value{});
    auto second = resumed.resume_hosted(h.host);
    ASSERT_TRUE(second) << second.error().message();
    EXPECT_TRUE(std::holds_alternative<FrameRun::Suspended>(second->outcome));
    EXPECT_EQ(resumed.locals.at(1), Value::object(11));
    // Between the two suspensions the loop added 1 to L2 once and moved on to its second item,
    // object 11.
    EXPECT_EQ(resumed.locals.at(2), Value::integer(1));

    h.host.reply_value(Value{});
    auto third = resumed.resume_hosted(h.host);
    ASSERT_TRUE(third) << third.error().message();
    EXPECT_TRUE(std::holds_alternative<FrameRun::Returned>(third->outcome));
    // The third run finishes the loop. The second increment makes L2 equal 2, the iterator is
    // popped, L3 is set and the frame returns.
    EXPECT_EQ(resumed.locals.at(1), Value::object(0)) << "the loop ends on the null object";
    EXPECT_EQ(resumed.locals.at(2), Value::integer(2));
    EXPECT_EQ(resumed.locals.at(3), Value::integer(1));
    EXPECT_TRUE(resumed.iterators().empty());
}

TEST(FrameStatements, FunctionBodyThatWouldSuspendFails) {
    FrameHarness h;
    // A function frame cannot suspend, so the latent reply fails with UnexpectedStateControl
    // before the Nothing runs.
    h.code.virtual_function("Sleep").end_parms().nothing();
    h.host.reply_latent(Value{});
    EXPECT_TRUE(failure<UnexpectedStateControl>(h.execute()));
}

TEST(FrameStatements, IteratorStatementsWithoutALoopFail) {
    for (const std::uint8_t byte : {0x30, 0x31}) {
        FrameHarness h;
        // Each of these bytes is a single iterator statement run while no loop is active.
        h.code.raw({byte});
        EXPECT_TRUE(failure<MissingIterator>(h.execute()));
    }
}

TEST(FrameStatements, ForEachOverAnEmptyListSetsTheNullObjectAndSkipsTheBody) {
    FrameHarness h;
    const auto loop_end = h.code.label();
    h.code.iterator(
        [&] { h.code.virtual_function("AllActors").int_const(5).local_variable(1).end_parms(); },
        loop_end);
    h.code.let().local_variable(2).int_one();
    h.code.iterator_next();
    h.code.place(loop_end).iterator_pop();
    h.frame().locals[1] = Value::object(42);
    // An empty reply means no items. The loop variable becomes the null object 0, replacing 42,
    // and the body's assignment to L2 never runs.
    h.host.reply_iterator({});
    const auto result = h.execute();
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(h.local(1), Value::object(0));
    EXPECT_EQ(h.local(2), Value{});
    const auto& call = h.host.request_as<R::IteratorCall>(0);
    ASSERT_EQ(call.arguments.size(), 2u);
    EXPECT_EQ(call.arguments[1], Value{}) << "the loop variable is sent as None";
}

TEST(FrameStatements, IteratorValuesWriteOutputsOnlyToArgumentPlaces) {
    FrameHarness h;
    const auto loop_end = h.code.label();
    // ForEach TraceActors(class 5, L1 actor, L2 hit location, 7 constant)
    h.code.iterator(
        [&] {
            h.code.virtual_function("TraceActors")
                .int_const(5)
                .local_variable(1)
                .local_variable(2)
                .int_const(7)
                .end_parms();
        },
        loop_end);
    h.code.let().local_variable(3).local_variable(1);
    h.code.iterator_next();
    h.code.place(loop_end).iterator_pop();
    // Output indices count arguments from 0. Index 2 is L2 and receives the vector. Index 3 is the
    // constant 7, so its output is dropped. Index 1 is the loop variable, which takes the item,
    // object 4, and not the output 8.
    h.host.reply_iterator({
        {{{2, Value::vector(1, 2, 3)}, {3, Value::integer(9)}, {1, Value::integer(8)}},
         Value::object(4)},
    });
    ASSERT_TRUE(h.execute());
    EXPECT_EQ(h.local(2), Value::vector(1, 2, 3));
    EXPECT_EQ(h.local(3), Value::object(4)) << "index 1 is not among the output places";
}

}  // namespace
}  // namespace quorvel::runtime

namespace quorvel::runtime {
namespace {

// Code from a package is data: any bytes run to a value or an error, never a crash or a hang.
TEST(FrameStatements, ArbitraryBytesEndInAValueOrAnError) {
    // The fixed seed produces the same 3000 programs on every run, so a failure can be reproduced.
    std::mt19937 random{1234};
    for (int round = 0; round < 3000; ++round) {
        script::Bytecode bytecode;
        bytecode.package_version = 69;
        const auto length = std::uniform_int_distribution<std::size_t>{1, 48}(random);
        for (std::size_t i = 0; i < length; ++i)
            bytecode.code.push_back(static_cast<std::uint8_t>(random()));
        support::FakeFrameHost host;
        host.record(false);
        Frame frame{bytecode};
        // Odd rounds run the bytes as a function and even rounds as state code, so both entry
        // points see random input.
        if (round % 2)
            (void)frame.execute_hosted(host);
        else
            (void)frame.resume_hosted(host);
        // Whatever the bytes did, the expression depth must be back at zero afterwards.
        EXPECT_EQ(frame.expression_depth(), 0u);
    }
}

// The statement loop runs common statement shapes from a table decoded once per script. The
// same statement with its expression wrapped in SizedExpression, which changes nothing but
// the shape, runs from the bytes: both must end alike in every way a script can see.
TEST(FrameStatements, PreDecodedStatementsRunAsTheirBytes) {
    using Code = support::ScriptAssembler;
    struct Case {
        const char* name;
        void (*statement)(Code& code, support::CodeLabel skip, bool wrap);
        Value l0;
        void (*replies)(support::FakeFrameHost& host);
    };
    static constexpr auto wrapped = [](Code& code, bool wrap) -> Code& {
        return wrap ? code.sized_expression(0) : code;
    };
    static constexpr auto no_replies = [](support::FakeFrameHost&) {};
    const Case cases[] = {
        {"int compound", [](Code& c, auto, bool w) {
             wrapped(c, w).native(161).local_variable(0).int_const_byte(3).end_parms(); },
         Value::integer(5), no_replies},
        {"float compound by a local", [](Code& c, auto, bool w) {
             wrapped(c, w).native(182).local_variable(2).local_variable(2).end_parms(); },
         Value::integer(5), no_replies},
        {"float divide by a constant", [](Code& c, auto, bool w) {
             wrapped(c, w).native(183).local_variable(2).float_const(0).end_parms(); },
         Value::integer(5), no_replies},
        {"float subtract as a loop test", [](Code& c, support::CodeLabel skip, bool w) {
             // For loop tests the wrapper goes on the condition after the JumpIfNot, so the jump
             // itself is the same on both paths.
             wrapped(c.jump_if_not(skip), w).native(185).local_variable(2).float_const(-0.0f)
                 .end_parms(); },
         Value::integer(5), no_replies},
        {"float operator on an int", [](Code& c, auto, bool w) {
             wrapped(c, w).native(184).local_variable(0).float_const(1).end_parms(); },
         Value::integer(5), no_replies},
        {"int compound on a float", [](Code& c, auto, bool w) {
             wrapped(c, w).native(161).local_variable(2).int_one().end_parms(); },
         Value::integer(5), no_replies},
        {"int compound by a float", [](Code& c, auto, bool w) {
             wrapped(c, w).native(161).local_variable(0).float_const(1).end_parms(); },
         Value::integer(5), no_replies},
        {"byte increment wraps", [](Code& c, auto, bool w) {
             // Local 1 holds byte 255, so this case checks that the byte wraps the same way on
             // both paths.
             wrapped(c, w).native(139).local_variable(1).end_parms(); },
         Value::integer(5), no_replies},
        {"increment of a missing local", [](Code& c, auto, bool w) {
             wrapped(c, w).native(163).local_variable(4).end_parms(); },
         Value::integer(5), no_replies},
        {"compound creates its local", [](Code& c, auto, bool w) {
             wrapped(c, w).native(161).local_variable(4).int_one().end_parms(); },
         Value::integer(5), no_replies},
        {"int overflow wraps", [](Code& c, auto, bool w) {
             // L0 starts at the largest int, so this case checks wraparound on both paths.
             wrapped(c, w).native(165).local_variable(0).end_parms(); },
         Value::integer(2147483647), no_replies},
        {"loop test taken", [](Code& c, support::CodeLabel skip, bool w) {
             // With L0 at 0 here and at 1 in the next case, the same test takes the jump once and
             // falls through once, so Return 0 and Return 1 are both reached.
             wrapped(c.jump_if_not(skip), w).native(166).local_variable(0).end_parms(); },
         Value::integer(0), no_replies},
        {"loop test not taken", [](Code& c, support::CodeLabel skip, bool w) {
             wrapped(c.jump_if_not(skip), w).native(166).local_variable(0).end_parms(); },
         Value::integer(1), no_replies},
        {"float condition", [](Code& c, support::CodeLabel skip, bool w) {
             wrapped(c.jump_if_not(skip), w).local_variable(2); },
         Value::integer(5), no_replies},
        {"vector condition", [](Code& c, support::CodeLabel skip, bool w) {
             wrapped(c.jump_if_not(skip), w).local_variable(3); },
         Value::integer(5), no_replies},
        {"missing local condition", [](Code& c, support::CodeLabel skip, bool w) {
             wrapped(c.jump_if_not(skip), w).local_variable(4); },
         Value::integer(5), no_replies},
        {"assign a local", [](Code& c, auto, bool w) {
             wrapped(c, w).let().local_variable(4).local_variable(3); },
         Value::integer(5), no_replies},
        {"assign a constant", [](Code& c, auto, bool w) {
             wrapped(c, w).let().local_variable(0).byte_const(200); },
         Value::integer(5), no_replies},
        {"call value stored", [](Code& c, auto, bool w) {
             wrapped(c, w).let().local_variable(4).virtual_function("Add").local_variable(0)
                 .int_one().end_parms(); },
         Value::integer(5), [](support::FakeFrameHost& h) { h.reply_value(Value::integer(7)); }},
        {"call outputs", [](Code& c, auto, bool w) {
             // Output cases reply with argument indices and values. Here both indices name locals,
             // while the next two cases point one output at a constant and one past the last
             // argument.
             wrapped(c, w).native(300).local_variable(0).local_variable(4).end_parms(); },
         Value::integer(5), [](support::FakeFrameHost& h) {
             h.reply_outputs({{1, Value::integer(9)}, {0, Value::boolean(true)}}, Value{}); }},
        {"output to a constant", [](Code& c, auto, bool w) {
             wrapped(c, w).global_function("F").local_variable(0).int_one().end_parms(); },
         Value::integer(5), [](support::FakeFrameHost& h) {
             h.reply_outputs({{0, Value::integer(9)}, {1, Value::integer(1)}}, Value{}); }},
        {"output past the arguments", [](Code& c, auto, bool w) {
             wrapped(c, w).final_function(-2).local_variable(0).end_parms(); },
         Value::integer(5), [](support::FakeFrameHost& h) {
             h.reply_outputs({{1, Value::integer(9)}}, Value{}); }},
        {"latent call", [](Code& c, auto, bool w) {
             wrapped(c, w).let().local_variable(4).virtual_function("Sleep").end_parms(); },
         Value::integer(5), [](support::FakeFrameHost& h) { h.reply_latent(Value::integer(1)); }},
        {"host failure", [](Code& c, auto, bool w) {
             wrapped(c, w).let().local_variable(4).native(0x61).end_parms(); },
         Value::integer(5), [](support::FakeFrameHost& h) { h.fail("refused"); }},
        {"iterator reply", [](Code& c, auto, bool w) {
             wrapped(c, w).virtual_function("List").end_parms(); },
         Value::integer(5), [](support::FakeFrameHost& h) { h.reply_iterator({}); }},
    };
    struct Outcome {
        std::string result;
        std::vector<std::string> locals;  // as text, so that NaN compares equal to NaN
        std::size_t requests = 0;
    };
    // Each call builds a fresh harness, so the two runs share nothing. The statement is followed
    // by Return 1 and the skip label by Return 0, so a taken jump shows in the result.
    const auto run = [](const Case& c, bool wrap) {
        FrameHarness h;
        const auto skip = h.code.label();
        c.statement(h.code, skip, wrap);
        h.code.return_().int_one().place(skip).return_().int_zero();
        c.replies(h.host);
        auto& frame = h.frame();
        // Locals 0 to 3 start as the case's value, byte 255, float 0 and a vector. Local 4 stays
        // unset so that the missing-local cases reach it.
        frame.locals[0] = c.l0;
        frame.locals[1] = Value::byte(255);
        frame.locals[2] = Value::floating(0);
        frame.locals[3] = Value::vector(1, 2, 3);
        const auto result = h.execute();
        Outcome out;
        // A failed run is recorded as its message, so a value and an error compare as strings and
        // a mismatch shows both.
        out.result = result ? debug_text(*result) : result.error().message();
        for (std::int32_t l = 0; l < 5; ++l) out.locals.push_back(debug_text(h.local(l)));
        out.requests = h.host.requests.size();
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome fused = run(c, false);
        const Outcome bytes = run(c, true);
        EXPECT_EQ(fused.result, bytes.result);
        EXPECT_EQ(fused.locals, bytes.locals);
        EXPECT_EQ(fused.requests, bytes.requests);
    }
}

// A script keeps what it decoded for running; a copy whose code changes runs its own code.
TEST(FrameStatements, CopiedScriptRunsItsOwnCode) {
    FrameHarness h;
    h.code.native(161).local_variable(0).int_const_byte(3).end_parms().return_().local_variable(0);
    // The first run decodes the script. Adding 3 to the unset L0 returns 3.
    ASSERT_EQ(h.execute(), Value::integer(3));
    script::Bytecode copy = h.bytecode();
    // This relies on the first byte equal to 3 being the IntConstByte operand, and the copy gets
    // 40 in its place.
    const auto operand = std::find(copy.code.begin(), copy.code.end(), std::uint8_t{3});
    ASSERT_NE(operand, copy.code.end());
    *operand = 40;
    support::FakeFrameHost host;
    Frame frame{copy};
    // A frame over the copy must run the copy's own bytes and return 40, not what was decoded for
    // the first script.
    EXPECT_EQ(frame.execute_hosted(host), Value::integer(40));
}

}  // namespace
}  // namespace quorvel::runtime
