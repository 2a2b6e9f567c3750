#include "script/bytecode.h"

#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "base/ascii.h"
#include "base/try.h"
#include "script/token.h"

namespace quorvel::script {

namespace {

// Return carries its value from this version on; before it, it has no operand.
constexpr std::uint16_t return_value_version = 62;
// From this version on byte 0x14 is LetBool; before it, it opens a function's parameter list.
constexpr std::uint16_t let_bool_version = 64;

constexpr std::uint8_t return_token = 0x04;
constexpr std::uint8_t let_bool_token = 0x14;
constexpr std::uint16_t default_case = 0xFFFF;

// Operands are copied and widened as host integers.
static_assert(std::endian::native == std::endian::little);

// Reads one script in a single pass. Tokens nest at most max_token_depth deep, so the tokens
// still reading operands sit on a fixed stack rather than on the call stack.
class Parser {
public:
    Parser(package::ObjectReader& in, std::uint32_t limit) : m_in{in}, m_limit{limit} {
        m_version = in.summary().version;
    }

    std::expected<Bytecode, Error> run() {
        const std::size_t start = m_in.position();
        if (std::uint64_t{m_in.remaining()} * 4 < m_limit)
            return std::unexpected(Error{BytecodeSize{m_in.package(), m_in.offset(), m_limit,
                                                      m_in.remaining() * 4}});
        // Each stored byte widens to at most four, so this is bounded by the export's size.
        // Every write checks the limit, so when the loop ends the code is exactly full.
        m_code.resize(m_limit);
        while (m_length < m_limit) {
            QUORVEL_TRY(start_token(0));
            while (m_depth > 0) QUORVEL_TRY(next_operand(m_stack[m_depth - 1]));
        }
        Bytecode out;
        out.code = std::move(m_code);
        out.tokens = std::move(m_tokens);
        out.raw_size = m_in.position() - start;
        out.package_version = m_version;
        return out;
    }

private:
    // A token whose operands are still being read.
    struct Pending {
        std::string_view operands;
        std::size_t token = 0;
        std::uint8_t depth = 0;
    };

    std::expected<void, Error> append(const void* bytes, std::size_t n) {
        const std::size_t reached = m_length + n;
        if (reached > m_limit)
            return std::unexpected(
                Error{BytecodeSize{m_in.package(), m_in.offset(), m_limit, reached}});
        std::memcpy(m_code.data() + m_length, bytes, n);
        m_length = reached;
        return {};
    }

    std::expected<void, Error> append_i32(std::int32_t value) {
        return append(&value, sizeof value);
    }

    // Reads a token byte and queues its operands; returns the byte.
    std::expected<std::uint8_t, Error> start_token(std::size_t depth) {
        if (depth >= max_token_depth)
            return std::unexpected(
                Error{RecursionLimit{m_in.package(), m_in.offset(), m_length}});
        const std::size_t raw_offset = m_in.offset();
        const std::uint8_t byte = QUORVEL_TRY(take<std::uint8_t>());
        const std::size_t offset = m_length;
        QUORVEL_TRY(append(&byte, 1));
        const TokenInfo& info = token_info(byte);
        if (info.name.empty())
            return std::unexpected(Error{UnknownToken{m_in.package(), byte, raw_offset, offset}});
        std::string_view operands = info.operands;
        if (byte == return_token) operands = m_version >= return_value_version ? "e" : "";
        if (byte == let_bool_token) operands = m_version >= let_bool_version ? "ee" : "f";
        // Filled in place: building a Token aside and copying it in is measurably slower.
        Token& token = m_tokens.emplace_back();
        token.offset = offset;
        token.depth = static_cast<std::uint8_t>(depth);
        token.opcode = byte;
        if (byte >= first_native_token) token.call = NativeTarget{byte};
        if (!operands.empty())
            m_stack[m_depth++] = {operands, m_tokens.size() - 1, static_cast<std::uint8_t>(depth)};
        return byte;
    }

    // Reads the next operand of the innermost pending token.
    std::expected<void, Error> next_operand(Pending& top) {
        const Pending self = top;
        const char op = self.operands.front();
        if (op == 'p') {
            // Parameters run up to and including EndFunctionParms, which has no operands of
            // its own: until it comes, 'p' stays pending and each argument nests above it.
            const std::uint8_t byte = QUORVEL_TRY(start_token(self.depth + 1u));
            if (byte == end_function_parms_token) finish_operand(top);
            return {};
        }
        // Done with its operands, the token leaves the stack before a sub-token takes its slot.
        finish_operand(top);
        switch (op) {
            case 'e': QUORVEL_TRY(start_token(self.depth + 1u)); break;
            case 'c': {
                const auto link = QUORVEL_TRY(copy<std::uint16_t>());
                if (link != default_case) QUORVEL_TRY(start_token(self.depth + 1u));
                break;
            }
            case 'i': QUORVEL_TRY(append_i32(QUORVEL_TRY(lift(m_in.read_compact_index())))); break;
            case 'o': {
                const auto ref = QUORVEL_TRY(lift(m_in.read_object_reference()));
                QUORVEL_TRY(append_i32(stored(ref)));
                m_tokens[self.token].call = FinalTarget{ref};
                break;
            }
            case 'V': {
                const std::size_t name = QUORVEL_TRY(name_operand("virtual function"));
                m_tokens[self.token].call = VirtualTarget{name};
                break;
            }
            case 'G': {
                const std::size_t name = QUORVEL_TRY(name_operand("global function"));
                m_tokens[self.token].call = GlobalTarget{name};
                break;
            }
            case 'N': QUORVEL_TRY(name_operand("name constant")); break;
            case 'b': QUORVEL_TRY(copy<std::uint8_t>()); break;
            case 'w': QUORVEL_TRY(copy<std::uint16_t>()); break;
            case 'd': QUORVEL_TRY(copy<std::uint32_t>()); break;
            case 'z': QUORVEL_TRY(terminated(1)); break;
            case 'u': QUORVEL_TRY(terminated(2)); break;
            case 'L': QUORVEL_TRY(label_table()); break;
            case 'f': QUORVEL_TRY(parameter_sizes()); break;
            case 'x': {
                const auto low = QUORVEL_TRY(copy<std::uint8_t>());
                const auto high = m_tokens[self.token].opcode - first_extended_native_token;
                m_tokens[self.token].call =
                    NativeTarget{static_cast<std::uint16_t>(high * 256 + low)};
                break;
            }
            default: break;  // the token table holds no other letters
        }
        return {};
    }

    // Drops the operand just handled; a token with none left leaves the stack.
    void finish_operand(Pending& top) {
        top.operands.remove_prefix(1);
        if (top.operands.empty()) --m_depth;
    }

    static std::int32_t stored(const package::ObjectReference& ref) {
        const auto n = static_cast<std::int32_t>(ref.index) + 1;
        if (ref.is_export()) return n;
        if (ref.is_import()) return -n;
        return 0;
    }

    template <typename T>
    std::expected<T, Error> copy() {
        const T value = QUORVEL_TRY(take<T>());
        QUORVEL_TRY(append(&value, sizeof value));
        return value;
    }

    // A fixed-width little-endian read straight from the export's bytes: the hot path of
    // decoding, with the reader's own end-of-data error.
    template <typename T>
    std::expected<T, Error> take() {
        if (m_in.remaining() < sizeof(T))
            return std::unexpected(Error{m_in.unexpected_end(sizeof(T))});
        T value{};
        std::memcpy(&value, m_in.data().data() + m_in.position(), sizeof(T));
        (void)m_in.seek(m_in.position() + sizeof(T));
        return value;
    }

    std::expected<std::size_t, Error> name_operand(std::string_view field) {
        const std::size_t index = QUORVEL_TRY(lift(m_in.read_name_index(field)));
        QUORVEL_TRY(append_i32(static_cast<std::int32_t>(index)));
        return index;
    }

    // Units of `width` bytes up to and including a zero unit, copied whole.
    std::expected<void, Error> terminated(std::size_t width) {
        const auto rest = m_in.data().subspan(m_in.position());
        std::size_t n = 0;
        for (;; n += width) {
            if (rest.size() - n < width) {
                const std::size_t at = m_in.offset() + n;
                return std::unexpected(Error{package::Error{
                    package::UnexpectedEnd{m_in.package(), at, width, m_in.end_offset()}}});
            }
            bool zero = true;
            for (std::size_t k = 0; k < width; ++k) zero = zero && rest[n + k] == std::byte{0};
            if (zero) break;
        }
        const auto bytes = QUORVEL_TRY(lift(m_in.read_bytes(n + width)));
        return append(bytes.data(), bytes.size());
    }

    // (name, u32) entries up to and including the one named "None".
    std::expected<void, Error> label_table() {
        for (;;) {
            const std::size_t name = QUORVEL_TRY(name_operand("label"));
            QUORVEL_TRY(copy<std::uint32_t>());
            if (base::ascii_iequals(m_in.summary().names[name].name, "None")) return {};
        }
    }

    // A size byte, then (flag, size) pairs while the last size is not 0.
    std::expected<void, Error> parameter_sizes() {
        auto size = QUORVEL_TRY(copy<std::uint8_t>());
        while (size != 0) {
            QUORVEL_TRY(copy<std::uint8_t>());
            size = QUORVEL_TRY(copy<std::uint8_t>());
        }
        return {};
    }

    package::ObjectReader& m_in;
    std::uint32_t m_limit;
    std::uint16_t m_version = 0;
    std::vector<std::uint8_t> m_code;  // m_limit bytes, the first m_length written
    std::size_t m_length = 0;
    std::vector<Token> m_tokens;
    std::array<Pending, max_token_depth> m_stack{};
    std::size_t m_depth = 0;  // pending tokens on m_stack
};

}  // namespace

std::expected<Bytecode, Error> Bytecode::decode(package::ObjectReader& in,
                                                std::uint32_t script_size) {
    return Parser{in, script_size}.run();
}

}  // namespace quorvel::script
