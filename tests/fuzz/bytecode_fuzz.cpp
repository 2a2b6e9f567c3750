// Decodes any bytes as a script's stored code. The first input byte picks the package
// version (61 to 76: the forms of some tokens depend on it), the next four are the in-memory
// size the structure header would record, and the rest is the code, read against a fixed
// name table so that name references can be valid.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "fuzz/fuzz_input.h"
#include "package/object.h"
#include "package/summary.h"
#include "script/bytecode.h"

using namespace quorvel;

namespace {

package::PackageSummary summary_of_version(std::uint16_t version) {
    package::PackageSummary summary;
    summary.package = std::make_shared<const std::string>("Fuzz.u");
    summary.version = version;
    for (const char* name : {"None", "Core", "Engine", "Tick", "Touch", "Begin", "Loop", "Idle"})
        summary.names.push_back({name, 0});
    summary.name_count = summary.names.size();
    return summary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    if (size < 5) return 0;
    const auto version = static_cast<std::uint16_t>(61 + data[0] % 16);
    const std::uint32_t script_size = std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8 |
                                      std::uint32_t{data[3]} << 16 | std::uint32_t{data[4]} << 24;
    const package::PackageSummary summary = summary_of_version(version);
    const std::span code{reinterpret_cast<const std::byte*>(data + 5), size - 5};
    package::ObjectReader reader{code, summary, 0};
    const auto decoded = script::Bytecode::decode(reader, script_size);
    if (!fuzz::settle(decoded)) return 0;
    if (decoded->code.size() != script_size) fuzz::fail("decoded code is not the recorded size");
    if (decoded->raw_size != reader.position()) fuzz::fail("the script's stored size is wrong");
    for (const auto& token : decoded->tokens)
        if (token.offset >= decoded->code.size() || token.depth >= script::max_token_depth)
            fuzz::fail("a token lies outside the code or nests too deep");
    return 0;
}
