// Decodes any bytes as a script's stored code (the input form of fuzz/script_input.h).

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "fuzz/script_input.h"
#include "package/object.h"
#include "script/bytecode.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    // Inputs that script_input cannot split into version, sizes and code end the run here.
    const auto input = fuzz::script_input(data, size);
    if (!input) return 0;
    const package::PackageSummary summary = fuzz::script_summary(input->version);
    package::ObjectReader reader{input->code, summary, 0};
    const auto decoded = script::Bytecode::decode(reader, input->memory_size);
    if (!fuzz::settle(decoded)) return 0;
    if (decoded->code.size() != input->memory_size)
        fuzz::fail("decoded code is not the recorded size");
    // The stored size must equal the number of bytes the reader consumed.
    if (decoded->raw_size != reader.position()) fuzz::fail("the script's stored size is wrong");
    // Each token must start inside the decoded code and nest less deeply than max_token_depth.
    for (const auto& token : decoded->tokens)
        if (token.offset >= decoded->code.size() || token.depth >= script::max_token_depth)
            fuzz::fail("a token lies outside the code or nests too deep");
    return 0;
}
