/*
 * Tests Bytecode::decode, which reads a stored script through a package object reader and expands
 * it into its in-memory form. Compact object and name references widen to four little-endian
 * bytes, and each token is recorded with its offset, nesting depth, opcode and, for calls, its
 * target. The Script helper assembles code with ScriptAssembler, writes it as an export's payload
 * and decodes it against the assembler's in-memory size. Jump, label and case offsets are checked
 * in those in-memory bytes. Other tests cover version-dependent tokens, the nesting limit of 64,
 * size mismatches, passed-through package errors, and damaged or random input, which must give an
 * error or code of exactly the asked size.
 */
#include "script/bytecode.h"

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/package.h"
#include "support/byte_writer.h"
#include "support/package_fixture.h"
#include "support/package_writer.h"
#include "support/script_writer.h"

namespace quorvel::script {
namespace {

using support::ScriptAssembler;

// One script as the only export's payload, decoded from the payload's first byte.
struct Script {
    // code is built from writer, so writer must be declared first; member order guarantees this.
    explicit Script(std::uint16_t version = 69) : writer{version}, code{writer} {}

    // Decodes with the assembled in-memory size unless `size` overrides it; `trailing` bytes
    // follow the script in the export.
    std::expected<Bytecode, Error> decode(std::optional<std::uint32_t> size = {},
                                          std::vector<std::byte> trailing = {}) {
        // finish yields both the stored bytes and the in-memory size that decode defaults to.
        const support::ScriptCode script = code.finish();
        auto payload = script.stored;
        payload.insert(payload.end(), trailing.begin(), trailing.end());
        writer.export_object({.name = "F", .payload = payload});
        package = support::open_written(writer);
        // The reader is kept so tests can check how far decoding read.
        reader.emplace(support::reader_for(package, 0));
        return Bytecode::decode(*reader,
                                size.value_or(static_cast<std::uint32_t>(script.memory_size)));
    }
    // The payload's file offset is the raw byte where the script starts, which error messages
    // report positions from.
    std::size_t at() const { return writer.layout().payload_offsets[0]; }

    support::PackageWriter writer;
    ScriptAssembler code;
    package::Package package;
    std::optional<package::ObjectReader> reader;
};

// Little-endian bytes of a 32-bit value; for example, -3 becomes FD FF FF FF.
std::vector<std::uint8_t> le32(std::int32_t v) {
    const auto u = static_cast<std::uint32_t>(v);
    return {std::uint8_t(u), std::uint8_t(u >> 8), std::uint8_t(u >> 16), std::uint8_t(u >> 24)};
}

std::vector<std::uint8_t> concat(std::initializer_list<std::vector<std::uint8_t>> parts) {
    std::vector<std::uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Bytecode, WidensCompactReferencesToFourBytes) {
    Script s;
    const auto tick = s.writer.name("Tick");
    const auto door = s.writer.name("Door");
    const auto log = s.writer.name("Log");
    s.code.let().local_variable(1).int_const(7);
    s.code.virtual_function("Tick").name_const("Door").end_parms();
    s.code.native(261).self().end_parms();
    s.code.final_function(-3).end_parms();
    s.code.global_function("Log").native(0x81).int_one().end_parms().end_parms();
    s.code.eat_string().object_const(1 << 27);  // five bytes stored
    s.code.return_().nothing();
    const auto decoded = s.decode();
    ASSERT_TRUE(decoded) << decoded.error().message();

    // Each widened reference is one opcode plus four bytes. After Let (1 byte) the LocalVariable
    // covers offsets 1 to 5, so IntConst starts at 6. The object constant stored in five compact
    // bytes also comes out as four.
    const auto expected = concat({
        {0x0F, 0x00}, le32(1), {0x1D, 7, 0, 0, 0},
        {0x1B}, le32(tick), {0x21}, le32(door), {0x16},
        {0x61, 0x05, 0x17, 0x16},
        {0x1C}, le32(-3), {0x16},
        {0x38}, le32(log), {0x81, 0x26, 0x16, 0x16},
        {0x0E, 0x20}, le32(1 << 27),
        {0x04, 0x0B},
    });
    EXPECT_EQ(decoded->code, expected);
    // raw_size counts the stored bytes, which are fewer than the decoded ones because of the
    // widening.
    EXPECT_EQ(decoded->raw_size, s.code.finish().stored.size());
    EXPECT_EQ(decoded->package_version, 69);
    // Decoding consumed the script exactly, no more and no less.
    EXPECT_EQ(s.reader->remaining(), 0u);

    struct Expect {
        std::size_t offset;
        std::uint8_t depth, opcode;
        std::optional<CallTarget> call;
    };
    // Depth is 0 for a statement and grows by one inside each enclosing expression or parameter
    // list. Native 261 takes two bytes, so the Self after it sits at 24.
    const Expect tokens[] = {
        {0, 0, 0x0F, {}},
        {1, 1, 0x00, {}},
        {6, 1, 0x1D, {}},
        {11, 0, 0x1B, VirtualTarget{static_cast<std::size_t>(tick)}},
        {16, 1, 0x21, {}},
        {21, 1, 0x16, {}},
        {22, 0, 0x61, NativeTarget{261}},
        {24, 1, 0x17, {}},
        {25, 1, 0x16, {}},
        {26, 0, 0x1C, FinalTarget{package::ObjectReference::import_at(2)}},
        {31, 1, 0x16, {}},
        {32, 0, 0x38, GlobalTarget{static_cast<std::size_t>(log)}},
        {37, 1, 0x81, NativeTarget{0x81}},
        {38, 2, 0x26, {}},
        {39, 2, 0x16, {}},
        {40, 1, 0x16, {}},
        {41, 0, 0x0E, {}},
        {42, 1, 0x20, {}},
        {47, 0, 0x04, {}},
        {48, 1, 0x0B, {}},
    };
    ASSERT_EQ(decoded->tokens.size(), std::size(tokens));
    for (std::size_t i = 0; i < std::size(tokens); ++i) {
        SCOPED_TRACE(i);
        const Token& t = decoded->tokens[i];
        EXPECT_EQ(t.offset, tokens[i].offset);
        EXPECT_EQ(t.depth, tokens[i].depth);
        EXPECT_EQ(t.opcode, tokens[i].opcode);
        EXPECT_EQ(t.call, tokens[i].call);
    }
}

TEST(Bytecode, JumpsAndLabelsCountInMemoryBytes) {
    Script s;
    const auto loop = s.code.label();
    const auto after = s.code.label();
    const auto next = s.code.label();
    s.code.place(loop).jump_if_not(after).bool_variable().instance_variable(300);
    s.code.switch_(4).local_variable(2);
    s.code.case_(next).int_const(1).jump(loop);
    s.code.place(next).default_case();
    s.code.skip([&] { s.code.instance_variable(-70).self(); });
    s.code.place(after).label_table({{"Begin", loop}, {"Done", after}}, "NONE");
    s.code.stop();
    const auto decoded = s.decode();
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto& code = decoded->code;
    const auto u16_at = [&](std::size_t i) { return code[i] | code[i + 1] << 8; };
    // JumpIfNot 0x07 at 0 targets `after`; the label table holds both offsets.
    const std::size_t after_offset = u16_at(1);
    EXPECT_EQ(code[after_offset], 0x0C);
    // A label table entry is a widened name followed by a u32 offset. Begin's offset follows the
    // opcode and its four-byte name, and Done's offset comes 8 bytes later.
    const std::size_t begin_entry = after_offset + 1 + 4;
    EXPECT_EQ(code[begin_entry], 0);  // label offset of `loop`, a u32
    EXPECT_EQ(code[begin_entry + 4 + 4], after_offset);
    // The default case's 0xFFFF is followed directly by the Skip token, whose size is the
    // widened member: 5 (InstanceVariable) + 1 (Self).
    const auto& skip_token = *std::find_if(decoded->tokens.begin(), decoded->tokens.end(),
                                           [](const Token& t) { return t.opcode == 0x18; });
    EXPECT_EQ(skip_token.depth, 0);
    EXPECT_EQ(u16_at(skip_token.offset - 2), 0xFFFF);
    EXPECT_EQ(u16_at(skip_token.offset + 1), 6);
    // The table ended at "NONE": Stop is a statement of its own.
    EXPECT_EQ(decoded->tokens.back().opcode, 0x08);
    EXPECT_EQ(decoded->tokens.back().depth, 0);
    // The decoded length matches the assembler's own count of in-memory bytes.
    EXPECT_EQ(code.size(), s.code.finish().memory_size);
}

TEST(Bytecode, SwitchCasesLinkToTheNextCase) {
    Script s;
    s.code.switch_statement(
        4, [&] { s.code.local_variable(1); },
        {{.value = [&] { s.code.int_const(1); }, .body = [&] { s.code.nothing(); }},
         {.value = [&] { s.code.int_const(2); }, .body = {}, .falls_through = true},
         {.value = [&] { s.code.int_const(3); }, .body = [&] { s.code.stop(); }}});
    s.code.return_().nothing();
    const auto decoded = s.decode();
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto& code = decoded->code;
    const auto u16_at = [&](std::size_t i) { return code[i] | code[i + 1] << 8; };
    std::vector<std::size_t> cases;
    for (const Token& t : decoded->tokens)
        if (t.opcode == 0x0A) cases.push_back(t.offset);
    // Three written cases plus the closing default case give four Case tokens.
    ASSERT_EQ(cases.size(), 4u);
    for (std::size_t i = 0; i + 1 < cases.size(); ++i)
        EXPECT_EQ(u16_at(cases[i] + 1), cases[i + 1]);
    EXPECT_EQ(u16_at(cases.back() + 1), 0xFFFF);  // the closing default case
    // Every break jumps to the Return after the switch.
    const std::size_t end = cases.back() + 3;
    EXPECT_EQ(code[end], 0x04);
    std::size_t jumps = 0;
    for (const Token& t : decoded->tokens) {
        if (t.opcode != 0x06) continue;
        EXPECT_EQ(u16_at(t.offset + 1), end);
        ++jumps;
    }
    // Only the first and third cases end in a break; the second falls through with no jump.
    EXPECT_EQ(jumps, 2u);
}

TEST(Bytecode, IfAndWhileJumpPastTheirBodies) {
    Script s;
    s.code.while_loop([&] { s.code.bool_variable().local_variable(1); },
                      [&] {
                          s.code.if_statement([&] { s.code.true_(); },
                                              [&] { s.code.let().local_variable(2).int_one(); },
                                              [&] { s.code.stop(); });
                      });
    s.code.return_().nothing();
    const auto decoded = s.decode();
    ASSERT_TRUE(decoded) << decoded.error().message();
    const auto& code = decoded->code;
    const auto u16_at = [&](std::size_t i) { return code[i] | code[i + 1] << 8; };
    // while: JumpIfNot(0) -> Return; if: JumpIfNot -> Stop; then-branch Jump -> past Stop;
    // loop end Jump -> 0.
    const std::size_t ret = code.size() - 2;
    EXPECT_EQ(code[0], 0x07);
    EXPECT_EQ(u16_at(1), ret);
    // The outer JumpIfNot is 3 bytes, BoolVariable is 1, and the widened LocalVariable is 5, which
    // puts the if's JumpIfNot at 9.
    const std::size_t inner = 3 + 1 + 5;  // JumpIfNot, BoolVariable, LocalVariable
    EXPECT_EQ(code[inner], 0x07);
    const std::size_t stop = u16_at(inner + 1);
    EXPECT_EQ(code[stop], 0x08);
    // The then-branch ends with a 3-byte Jump just before Stop that skips the else branch; the
    // Jump back to 0 follows Stop.
    EXPECT_EQ(code[stop - 3], 0x06);
    EXPECT_EQ(u16_at(stop - 2), stop + 1);
    EXPECT_EQ(code[stop + 1], 0x06);
    EXPECT_EQ(u16_at(stop + 2), 0);
    EXPECT_EQ(code[ret], 0x04);
}

TEST(Bytecode, ReturnAndByte14FollowTheVersion) {
    {
        Script s{61};
        s.code.return_().int_one();  // version 61: Return takes nothing, IntOne is a statement
        const auto decoded = s.decode();
        ASSERT_TRUE(decoded) << decoded.error().message();
        ASSERT_EQ(decoded->tokens.size(), 2u);
        EXPECT_EQ(decoded->tokens[1].depth, 0);
    }
    {
        Script s{62};
        s.code.return_().int_one();
        const auto decoded = s.decode();
        ASSERT_TRUE(decoded) << decoded.error().message();
        ASSERT_EQ(decoded->tokens.size(), 2u);
        EXPECT_EQ(decoded->tokens[1].depth, 1);
    }
    {
        Script s{63};
        s.code.begin_function({{4, 1}, {8, 0}}).nothing();
        const auto decoded = s.decode();
        ASSERT_TRUE(decoded) << decoded.error().message();
        // The 0x14 token's pairs and zero terminator are copied as its own operand bytes, leaving
        // only it and the Nothing as tokens.
        EXPECT_EQ(decoded->code, (std::vector<std::uint8_t>{0x14, 4, 1, 8, 0, 0, 0x0B}));
        ASSERT_EQ(decoded->tokens.size(), 2u);
    }
    {
        Script s{64};
        s.code.let_bool().bool_variable().local_variable(1).true_();
        const auto decoded = s.decode();
        ASSERT_TRUE(decoded) << decoded.error().message();
        ASSERT_EQ(decoded->tokens.size(), 4u);
        // On version 64 the true_ that follows is read as an operand at depth 1.
        EXPECT_EQ(decoded->tokens[3].depth, 1);
    }
}

TEST(Bytecode, StringsAndDecoderOnlyTokensAreCopied) {
    Script s;
    const std::uint16_t units[] = {0x48, 0x2603};
    s.code.eat_string().string_const("hi");
    s.code.eat_string().unicode_string_const(units);
    s.code.assert_(12).struct_cmp_eq(4).native_parm(1).vector_const(1, 2, 3);
    s.code.eat_string().new_().no_object().no_object().no_object().no_object();
    const auto decoded = s.decode();
    ASSERT_TRUE(decoded) << decoded.error().message();
    // The in-memory sizes match, so every token the assembler wrote, string or otherwise, is sized
    // the same way by the decoder.
    EXPECT_EQ(decoded->code.size(), s.code.finish().memory_size);
    EXPECT_EQ((std::vector<std::uint8_t>{decoded->code.begin(), decoded->code.begin() + 5}),
              (std::vector<std::uint8_t>{0x0E, 0x1F, 'h', 'i', 0}));
}

// 63 nested EatStrings put the final Nothing at depth 63. The 64th EatString is refused at decoded
// offset 64, which equals raw offset at() + 64 because one-byte tokens do not widen.
TEST(Bytecode, NestingStopsAtDepth64) {
    for (const std::size_t depth : {63u, 64u}) {
        SCOPED_TRACE(depth);
        Script s;
        for (std::size_t i = 0; i < depth; ++i) s.code.eat_string();
        s.code.nothing();
        const auto decoded = s.decode();
        if (depth == 63) {
            ASSERT_TRUE(decoded) << decoded.error().message();
            EXPECT_EQ(decoded->tokens.back().depth, 63);
            continue;
        }
        ASSERT_FALSE(decoded);
        const auto* e = decoded.error().get_if<RecursionLimit>();
        ASSERT_TRUE(e) << decoded.error().message();
        EXPECT_EQ(e->decoded_offset, 64u);
        EXPECT_EQ(e->raw_offset, s.at() + 64);
        EXPECT_EQ(decoded.error().message(),
                  fmt::format("`Test.u` script nesting exceeds 64 expressions at raw byte {:#x} "
                              "(decoded offset 0x40)",
                              s.at() + 64));
    }
}

TEST(Bytecode, SizeChecks) {
    {
        // The operand would end one byte past the script size.
        Script s;
        // Nothing is 1 byte and IntConst is 5 decoded, so 6 bytes overrun a size of 5, reported
        // where decoding stopped.
        s.code.nothing().int_const(5);
        const auto decoded = s.decode(5);
        ASSERT_FALSE(decoded);
        const auto* e = decoded.error().get_if<BytecodeSize>();
        ASSERT_TRUE(e) << decoded.error().message();
        EXPECT_EQ(e->expected, 5u);
        EXPECT_EQ(e->actual, 6u);
        EXPECT_EQ(e->raw_offset, s.at() + 6);
        EXPECT_EQ(
            decoded.error().message(),
            fmt::format("`Test.u` bytecode at {:#x} decoded to 6 bytes, expected 5", s.at() + 6));
    }
    {
        // A widened reference can overrun too.
        Script s;
        s.code.local_variable(1);
        // LocalVariable stores its index in one compact byte but decodes to 5 bytes, more than the
        // 3 asked.
        const auto decoded = s.decode(3);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().get_if<BytecodeSize>()->actual, 5u);
    }
    {
        // More than four times the bytes left: refused before reading.
        Script s;
        // Two bytes can decode to at most 8, less than the 9 asked, so decode refuses before
        // reading and reports 8 as actual.
        s.code.nothing().nothing();
        const auto decoded = s.decode(9);
        ASSERT_FALSE(decoded);
        const auto* e = decoded.error().get_if<BytecodeSize>();
        ASSERT_TRUE(e) << decoded.error().message();
        EXPECT_EQ(e->actual, 8u);
        EXPECT_EQ(e->expected, 9u);
        EXPECT_EQ(e->raw_offset, s.at());
        EXPECT_EQ(s.reader->position(), 0u);
    }
    {
        Script s;
        // A size of 0 decodes nothing and leaves the trailing byte unread.
        const auto decoded = s.decode(0, support::bytes_of({0x0B}));
        ASSERT_TRUE(decoded) << decoded.error().message();
        EXPECT_TRUE(decoded->code.empty());
        EXPECT_TRUE(decoded->tokens.empty());
        EXPECT_EQ(decoded->raw_size, 0u);
        EXPECT_EQ(s.reader->position(), 0u);
    }
}

TEST(Bytecode, RejectsUnknownTokens) {
    for (const std::uint8_t byte : {0x03, 0x35}) {
        Script s;
        // The unknown byte follows a one-byte Nothing, so the error reports decoded offset 1.
        s.code.nothing().raw({byte});
        const auto decoded = s.decode();
        ASSERT_FALSE(decoded);
        const auto* e = decoded.error().get_if<UnknownToken>();
        ASSERT_TRUE(e) << decoded.error().message();
        EXPECT_EQ(e->token, byte);
        EXPECT_EQ(decoded.error().message(),
                  fmt::format("`Test.u` has unknown script token {:#04x} at raw byte {:#x} "
                              "(decoded offset 0x1)",
                              byte, s.at() + 1));
    }
}

// Each case writes a token whose operand the package layer rejects or cannot finish reading. The
// size is set to four times the stored bytes so the size check does not fire first. The error must
// be the wrapped package error, with its message passed through unchanged.
TEST(Bytecode, PackageErrorsPassThrough) {
    struct Case {
        const char* name;
        void (*write)(ScriptAssembler&);
        const char* fragment;
    };
    const Case cases[] = {
        {"name constant", [](ScriptAssembler& c) { c.raw({0x21, 0x3F}); }, "name constant"},
        {"virtual function", [](ScriptAssembler& c) { c.raw({0x1B, 0x3F}); },
         "virtual function"},
        {"global function", [](ScriptAssembler& c) { c.raw({0x38, 0x3F}); },
         "global function"},
        {"label", [](ScriptAssembler& c) { c.raw({0x0C, 0x3F}); }, "from label"},
        {"compact index", [](ScriptAssembler& c) { c.raw({0x1C, 0xC0, 0x80, 0x80, 0x80, 0x10}); },
         "invalid compact index"},
        {"ends in an operand", [](ScriptAssembler& c) { c.raw({0x1D, 1, 2}); },
         "reading 4 bytes"},
        {"unterminated string", [](ScriptAssembler& c) { c.raw({0x1F, 'a', 'b'}); },
         "reading 1 bytes"},
        {"odd unicode string", [](ScriptAssembler& c) { c.raw({0x34, 'a', 0, 'b'}); },
         "reading 2 bytes"},
        {"parameters never end", [](ScriptAssembler& c) { c.raw({0x81, 0x25, 0x25}); },
         "reading 1 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Script s;
        c.write(s.code);
        const auto decoded =
            s.decode(static_cast<std::uint32_t>(4 * s.code.finish().stored.size()));
        ASSERT_FALSE(decoded);
        const auto* wrapped = decoded.error().get_if<Package>();
        ASSERT_TRUE(wrapped) << decoded.error().message();
        EXPECT_EQ(decoded.error().message(), wrapped->source.message());
        EXPECT_NE(decoded.error().message().find(c.fragment), std::string::npos)
            << decoded.error().message();
    }
}

TEST(Bytecode, DamagedScriptsFailCleanly) {
    Script s;
    const auto end = s.code.label();
    s.code.jump_if_not(end).native(261).local_variable(1).string_const("text").end_parms();
    s.code.let().instance_variable(2).virtual_function("Tick").vector_const(1, 2, 3).end_parms();
    s.code.switch_(1).byte_const(3);
    s.code.case_(end).int_const_byte(2);
    s.code.context([&] { s.code.self(); }, 4, [&] { s.code.instance_variable(3); });
    s.code.place(end).label_table({{"Begin", end}});
    s.code.return_().nothing();
    const auto script = s.code.finish();
    const auto size = static_cast<std::uint32_t>(script.memory_size);
    ASSERT_TRUE(s.decode());

    // The fresh package registers the names the script uses, so undamaged references still
    // resolve; a success must still have exactly the asked size.
    const auto decode_payload = [&](std::vector<std::byte> payload, std::uint32_t script_size) {
        support::PackageWriter writer{69};
        writer.name("Tick");
        writer.name("Begin");
        writer.name("None");
        writer.export_object({.name = "F", .payload = std::move(payload)});
        const auto package = support::open_written(writer);
        auto reader = support::reader_for(package, 0);
        const auto decoded = Bytecode::decode(reader, script_size);
        if (decoded) {
            EXPECT_EQ(decoded->code.size(), script_size);
        }
    };
    // Decode every truncation of the script.
    for (std::size_t cut = 1; cut < script.stored.size(); ++cut)
        decode_payload({script.stored.begin(), script.stored.begin() + static_cast<long>(cut)},
                       size);
    // Replace each byte in turn with each of these values.
    for (std::size_t i = 0; i < script.stored.size(); ++i) {
        for (const std::uint8_t value : {0x00, 0x03, 0x0C, 0x16, 0x40, 0x7F, 0x80, 0xFF}) {
            auto damaged = script.stored;
            damaged[i] = std::byte{value};
            decode_payload(damaged, size);
        }
    }
    // Decode the undamaged script against every size from 0 to 7 past the real one.
    for (std::uint32_t wrong = 0; wrong < size + 8; ++wrong) decode_payload(script.stored, wrong);
}

TEST(Bytecode, RandomStreamsFailCleanly) {
    // Arbitrary bytes over a small name table: every decode ends in a value of exactly the
    // asked size or in an error, whatever the tokens nest into.
    support::PackageWriter writer{64};
    for (const char* name : {"None", "Tick", "Begin"}) writer.name(name);
    std::vector<std::byte> payload(4096);
    // A fixed seed keeps the streams and rounds the same from run to run.
    std::mt19937 random{20261214};
    // About one byte in four is drawn below 0x39, and the rest from all 256 values.
    for (auto& b : payload) b = std::byte(random() % 4 == 0 ? random() % 0x39 : random() % 256);
    writer.export_object({.name = "F", .payload = payload});
    const auto package = support::open_written(writer);
    for (int round = 0; round < 2000; ++round) {
        auto reader = support::reader_for(package, 0);
        (void)reader.seek(random() % payload.size());
        const auto size = static_cast<std::uint32_t>(random() % 512);
        // A random start offset and a size under 512 give 2000 decodes, each of which must fail or
        // return code of the asked size.
        const auto decoded = Bytecode::decode(reader, size);
        if (decoded) {
            ASSERT_EQ(decoded->code.size(), size);
        }
    }
}

}  // namespace
}  // namespace quorvel::script
