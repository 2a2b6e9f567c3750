/*
 * Builds, at compile time, a 256-entry table that gives each token byte its name and operand
 * layout.
 */
#include "script/token.h"

#include <array>

namespace quorvel::script {

namespace {

constexpr std::array<TokenInfo, 256> make_table() {
    std::array<TokenInfo, 256> table{};
// Only the byte, name and operands columns of each row are used; support and effect are ignored
// here.
#define QUORVEL_TOKEN_ROW(byte, name, operands, support, effect) table[byte] = {#name, operands};
    QUORVEL_SCRIPT_TOKENS(QUORVEL_TOKEN_ROW)
#undef QUORVEL_TOKEN_ROW
    for (int b = first_conversion_token; b <= last_conversion_token; ++b)
        table[b] = {"Conversion", "e"};
    for (int b = first_extended_native_token; b < first_native_token; ++b)
        table[b] = {"ExtendedNative", "xp"};
    for (int b = first_native_token; b <= 0xFF; ++b) table[b] = {"Native", "p"};
    return table;
}

constexpr std::array<TokenInfo, 256> table = make_table();

}  // namespace

// Every uint8_t value is a valid index, so no bounds check is needed.
const TokenInfo& token_info(std::uint8_t byte) { return table[byte]; }

}  // namespace quorvel::script
