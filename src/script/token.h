#pragma once

#include <cstdint>
#include <string_view>

namespace quorvel::script {

// Every plain script token, one line each: byte, name, operands as stored, whether the
// interpreter runs it (Run) or the decoder only loads it (Load), and its effect. Bytes
// 0x39-0x5F are conversions, 0x60-0x6F extended natives, 0x70-0xFF natives; 0x03 and 0x35
// are no token at all.
//
// Operands: i index, o object reference, V/N/G name (virtual function, name constant, global
// function), b u8, w u16, d u32, e one sub-expression, p parameters up to EndFunctionParms,
// z bytes to a 0 byte, u 16-bit units to a 0 unit, c case link (u16, then an expression unless
// 0xFFFF), L label table, r return value (from version 62), f LetBool operands from version 64,
// a size-and-flag list before, x the low byte of an extended native number.
#define QUORVEL_SCRIPT_TOKENS(X)                                                             \
    X(0x00, LocalVariable, "i", Run, "L[i]")                                                 \
    X(0x01, InstanceVariable, "i", Run, "self.P[i]")                                         \
    X(0x02, DefaultVariable, "i", Run, "class default P[i]")                                 \
    X(0x04, Return, "r", Run, "return e")                                                    \
    X(0x05, Switch, "be", Run, "switch (e), value size b")                                   \
    X(0x06, Jump, "w", Run, "pc := w")                                                       \
    X(0x07, JumpIfNot, "we", Run, "if !e: pc := w")                                          \
    X(0x08, Stop, "", Run, "stop state code")                                                \
    X(0x09, Assert, "we", Load, "assert e at line w")                                        \
    X(0x0A, Case, "c", Run, "case e, next case at w")                                        \
    X(0x0B, Nothing, "", Run, "no-op")                                                       \
    X(0x0C, LabelTable, "L", Run, "state labels (name, offset)... None")                     \
    X(0x0D, GotoLabel, "e", Run, "goto label e")                                             \
    X(0x0E, EatString, "e", Run, "evaluate e, drop it")                                      \
    X(0x0F, Let, "ee", Run, "e1 := e2")                                                      \
    X(0x10, DynArrayElement, "ee", Run, "e2[e1] of a dynamic array")                         \
    X(0x11, New, "eeee", Load, "new object")                                                 \
    X(0x12, ClassContext, "ewbe", Run, "class(e1).e2, skip w, size b")                       \
    X(0x13, MetaCast, "ie", Run, "class<i>(e)")                                              \
    X(0x14, LetBool, "f", Run, "bool e1 := e2")                                              \
    X(0x15, Empty, "", Run, "empty argument")                                                \
    X(0x16, EndFunctionParms, "", Run, "end of arguments")                                   \
    X(0x17, Self, "", Run, "self")                                                           \
    X(0x18, Skip, "we", Run, "e, skippable w bytes")                                         \
    X(0x19, Context, "ewbe", Run, "e1.e2, skip w when e1 is none, size b")                   \
    X(0x1A, ArrayElement, "ee", Run, "e2[e1]")                                               \
    X(0x1B, VirtualFunction, "Vp", Run, "call by name V")                                    \
    X(0x1C, FinalFunction, "op", Run, "call function o")                                     \
    X(0x1D, IntConst, "d", Run, "int d")                                                     \
    X(0x1E, FloatConst, "d", Run, "float with bits d")                                       \
    X(0x1F, StringConst, "z", Run, "string z")                                               \
    X(0x20, ObjectConst, "i", Run, "object i")                                               \
    X(0x21, NameConst, "N", Run, "name N")                                                   \
    X(0x22, RotationConst, "ddd", Run, "rotator (d, d, d)")                                  \
    X(0x23, VectorConst, "ddd", Run, "vector of float bits (d, d, d)")                       \
    X(0x24, ByteConst, "b", Run, "byte b")                                                   \
    X(0x25, IntZero, "", Run, "int 0")                                                       \
    X(0x26, IntOne, "", Run, "int 1")                                                        \
    X(0x27, True, "", Run, "bool true")                                                      \
    X(0x28, False, "", Run, "bool false")                                                    \
    X(0x29, NativeParm, "i", Load, "native parameter i")                                     \
    X(0x2A, NoObject, "", Run, "object none")                                                \
    X(0x2B, SizedExpression, "be", Run, "e of size b")                                       \
    X(0x2C, IntConstByte, "b", Run, "int b")                                                 \
    X(0x2D, BoolVariable, "e", Run, "bool variable e")                                       \
    X(0x2E, DynamicCast, "ie", Run, "Class i (e)")                                           \
    X(0x2F, Iterator, "ew", Run, "foreach e, loop end w")                                    \
    X(0x30, IteratorPop, "", Run, "leave foreach")                                           \
    X(0x31, IteratorNext, "", Run, "next foreach round")                                     \
    X(0x32, StructCmpEq, "iee", Load, "struct i: e1 == e2")                                  \
    X(0x33, StructCmpNe, "iee", Load, "struct i: e1 != e2")                                  \
    X(0x34, UnicodeStringConst, "u", Load, "string u")                                       \
    X(0x36, StructMember, "ie", Run, "e.member i")                                           \
    X(0x37, Length, "e", Run, "length of dynamic array e")                                   \
    X(0x38, GlobalFunction, "Gp", Run, "call global G")

inline constexpr std::uint8_t first_conversion_token = 0x39;
inline constexpr std::uint8_t last_conversion_token = 0x5F;
inline constexpr std::uint8_t first_extended_native_token = 0x60;
inline constexpr std::uint8_t first_native_token = 0x70;
inline constexpr std::uint8_t end_function_parms_token = 0x16;

// How a token byte reads, for the decoder and for disassembly.
struct TokenInfo {
    std::string_view name;      // empty for the bytes that are no token
    std::string_view operands;  // in the notation above
};

// Conversions read "e", extended natives "xp", natives "p".
[[nodiscard]] const TokenInfo& token_info(std::uint8_t byte);

}  // namespace quorvel::script
