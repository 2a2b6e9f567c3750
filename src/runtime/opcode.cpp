/*
 * Classifies every token byte at compile time into one 256-entry table. It also builds a table of
 * conversions by byte and a bit mask of the plain tokens the interpreter runs. The name tables
 * expand the same row macros as the enums, so they line up with them by position. Opcode::from
 * reads the constinit copy, which is filled before any dynamic initialization, so classifying
 * works even from other static initializers.
 */
#include "runtime/opcode.h"

namespace quorvel::runtime {

namespace {

// Bytes that no row or range reaches keep the default Opcode, whose kind is Unknown.
struct Tables {
    std::array<Opcode, 256> opcodes{};
    std::array<ConversionOpcode, 256> conversions{};
    std::uint64_t plain_mask = 0;
};

// Conversions are filled first because the conversion range loop copies t.conversions[b]. Token
// rows marked Load expand to nothing and stay Unknown. Each Run row gets its own kind and a bit in
// plain_mask, which only fits bytes below 64.
constexpr Tables make_tables() {
    Tables t;
    t.conversions.fill(ConversionOpcode::Unsupported);
#define QUORVEL_CONVERSION_ROW(byte, name, input, effect) \
    t.conversions[byte] = ConversionOpcode::name;
    QUORVEL_CONVERSIONS(QUORVEL_CONVERSION_ROW)
#undef QUORVEL_CONVERSION_ROW

#define QUORVEL_OPCODE_IF_Run(byte, name)              \
    t.opcodes[byte] = Opcode{.kind = OpcodeKind::name}; \
    t.plain_mask |= std::uint64_t{1} << (byte);
#define QUORVEL_OPCODE_IF_Load(byte, name)
#define QUORVEL_OPCODE_ROW(byte, name, operands, support, effect) \
    QUORVEL_OPCODE_IF_##support(byte, name)
    QUORVEL_SCRIPT_TOKENS(QUORVEL_OPCODE_ROW)
#undef QUORVEL_OPCODE_ROW
#undef QUORVEL_OPCODE_IF_Load
#undef QUORVEL_OPCODE_IF_Run

    for (int b = script::first_conversion_token; b <= script::last_conversion_token; ++b)
        t.opcodes[b] = Opcode{.kind = OpcodeKind::Conversion, .conversion = t.conversions[b]};
    // Example: the third byte of this range, first_extended_native_token + 2, gets native 512; the
    // interpreter adds the next code byte as the low part.
    for (int b = script::first_extended_native_token; b < script::first_native_token; ++b)
        t.opcodes[b] = Opcode{.kind = OpcodeKind::ExtendedNative,
                              .native = static_cast<std::uint16_t>(
                                  (b - script::first_extended_native_token) * 256)};
    for (int b = script::first_native_token; b <= 0xFF; ++b)
        t.opcodes[b] = Opcode{.kind = OpcodeKind::Native, .native = static_cast<std::uint16_t>(b)};
    return t;
}

constexpr Tables tables = make_tables();

// Index k of each name table names enum value k, since both expand the same macro; the trailing
// literals match the enum members that follow the rows.
constexpr std::string_view conversion_names[] = {
#define QUORVEL_CONVERSION_NAME(byte, name, input, effect) #name,
    QUORVEL_CONVERSIONS(QUORVEL_CONVERSION_NAME)
#undef QUORVEL_CONVERSION_NAME
    "Unsupported",
};

constexpr std::string_view opcode_names[] = {
#define QUORVEL_OPCODE_IF_Run(name) #name,
#define QUORVEL_OPCODE_IF_Load(name)
#define QUORVEL_OPCODE_NAME(byte, name, operands, support, effect) QUORVEL_OPCODE_IF_##support(name)
    QUORVEL_SCRIPT_TOKENS(QUORVEL_OPCODE_NAME)
#undef QUORVEL_OPCODE_NAME
#undef QUORVEL_OPCODE_IF_Load
#undef QUORVEL_OPCODE_IF_Run
    "Conversion", "ExtendedNative", "Native", "Unknown",
};

// A row added to a macro without a matching name fails the build here instead of shifting every
// later name.
static_assert(std::size(opcode_names) == static_cast<std::size_t>(OpcodeKind::Unknown) + 1);
static_assert(std::size(conversion_names) ==
              static_cast<std::size_t>(ConversionOpcode::Unsupported) + 1);

}  // namespace

ConversionOpcode conversion_from_byte(std::uint8_t byte) { return tables.conversions[byte]; }

std::string_view conversion_name(ConversionOpcode conversion) {
    return conversion_names[static_cast<std::size_t>(conversion)];
}

std::string_view opcode_name(OpcodeKind kind) {
    return opcode_names[static_cast<std::size_t>(kind)];
}

namespace detail {
constinit const std::array<Opcode, 256> opcode_table = tables.opcodes;
}  // namespace detail

std::uint64_t supported_plain_token_mask() { return tables.plain_mask; }

}  // namespace quorvel::runtime
