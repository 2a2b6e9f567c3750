/*
 * Checks how Opcode::from sorts all 256 code bytes into token kinds: plain tokens below 0x39,
 * conversions from 0x39 to 0x5F, extended natives from 0x60 to 0x6F, and natives from 0x70 up.
 * Other cases pin chosen plain bytes, the conversion table and the names from opcode_name and
 * conversion_name. The last case shows how native numbers are formed from the byte.
 */
#include "runtime/opcode.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace quorvel::runtime {
namespace {

TEST(Opcode, ClassifiesEveryByte) {
    // Holds one bit for each plain byte that decodes to a kind other than Unknown. It must equal
    // supported_plain_token_mask, so a byte added to one table but not the other is caught.
    std::uint64_t plain = 0;
    for (int b = 0; b < 256; ++b) {
        SCOPED_TRACE(b);
        const Opcode op = Opcode::from(static_cast<std::uint8_t>(b));
        if (b < 0x39) {
            // A byte below 0x39 may never land in the conversion or native kinds. It is either a
            // plain kind or Unknown.
            ASSERT_NE(op.kind, OpcodeKind::Conversion);
            ASSERT_NE(op.kind, OpcodeKind::Native);
            ASSERT_NE(op.kind, OpcodeKind::ExtendedNative);
            if (op.kind != OpcodeKind::Unknown) plain |= std::uint64_t{1} << b;
        } else if (b < 0x60) {
            EXPECT_EQ(op.kind, OpcodeKind::Conversion);
            EXPECT_EQ(op.conversion, conversion_from_byte(static_cast<std::uint8_t>(b)));
        } else if (b < 0x70) {
            EXPECT_EQ(op.kind, OpcodeKind::ExtendedNative);
            // The low nibble of the byte picks a block of 256 natives: 0x60 gives 0, 0x61 gives
            // 256 and 0x6F gives 3840.
            EXPECT_EQ(op.native, (b - 0x60) * 256);
        } else {
            EXPECT_EQ(op.kind, OpcodeKind::Native);
            // From 0x70 up, the byte itself is the native number, so 0x70 is 112 and 0xFF is 255.
            EXPECT_EQ(op.native, b);
        }
    }
    EXPECT_EQ(plain, 0x01C3FDFFFFFDFDF7u);
    EXPECT_EQ(supported_plain_token_mask(), plain);
}

TEST(Opcode, PlainTokensByByte) {
    struct Case {
        std::uint8_t byte;
        OpcodeKind kind;
    };
    const Case cases[] = {
        {0x00, OpcodeKind::LocalVariable}, {0x04, OpcodeKind::Return},
        {0x0A, OpcodeKind::Case},          {0x14, OpcodeKind::LetBool},
        {0x1B, OpcodeKind::VirtualFunction}, {0x2A, OpcodeKind::NoObject},
        {0x31, OpcodeKind::IteratorNext},  {0x36, OpcodeKind::StructMember},
        {0x37, OpcodeKind::Length},        {0x38, OpcodeKind::GlobalFunction},
        {0x03, OpcodeKind::Unknown},       {0x09, OpcodeKind::Unknown},
        {0x11, OpcodeKind::Unknown},       {0x29, OpcodeKind::Unknown},
        {0x32, OpcodeKind::Unknown},       {0x33, OpcodeKind::Unknown},
        {0x34, OpcodeKind::Unknown},       {0x35, OpcodeKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        // On failure this prints the decoded kind's name, so the wrong kind can be read directly.
        EXPECT_EQ(Opcode::from(c.byte).kind, c.kind) << opcode_name(Opcode::from(c.byte).kind);
    }
    EXPECT_EQ(opcode_name(OpcodeKind::GlobalFunction), "GlobalFunction");
}

TEST(Opcode, ConversionBytes) {
    struct Case {
        std::uint8_t byte;
        ConversionOpcode conversion;
    };
    const Case cases[] = {
        {0x39, ConversionOpcode::RotatorToVector}, {0x3A, ConversionOpcode::ByteToInt},
        {0x45, ConversionOpcode::FloatToBool},     {0x46, ConversionOpcode::Unsupported},
        {0x47, ConversionOpcode::ObjectToBool},    {0x56, ConversionOpcode::ObjectToString},
        {0x5A, ConversionOpcode::StringToName},    {0x5B, ConversionOpcode::Unsupported},
        {0x5F, ConversionOpcode::Unsupported},     {0x38, ConversionOpcode::Unsupported},
        {0x60, ConversionOpcode::Unsupported},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.byte);
        EXPECT_EQ(conversion_from_byte(c.byte), c.conversion);
    }
    // 33 named conversions, each on its own byte.
    int named = 0;
    // Bytes 0x39 through 0x5F make 39 bytes, so six of them stay Unsupported.
    for (int b = 0x39; b <= 0x5F; ++b)
        named +=
            conversion_from_byte(static_cast<std::uint8_t>(b)) != ConversionOpcode::Unsupported;
    EXPECT_EQ(named, 33);
    EXPECT_EQ(conversion_name(ConversionOpcode::VectorToRotator), "VectorToRotator");
}

TEST(Opcode, NativeNumbers) {
    // The interpreter completes an extended native with the next code byte.
    EXPECT_EQ(Opcode::from(0x61).native + 0x05, 261);
    // 0x6F gives 15 * 256 = 3840, and the largest next byte, 0xFF, brings it to 4095, the highest
    // extended native.
    EXPECT_EQ(Opcode::from(0x6F).native + 0xFF, 4095);
    EXPECT_EQ(Opcode::from(0x70).native, 112);
    EXPECT_EQ(Opcode::from(0xFF).native, 255);
}

}  // namespace
}  // namespace quorvel::runtime
