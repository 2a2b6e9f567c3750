// Decodes every export as each script record: structure (class, struct, function, state with
// their bytecode), property, field header and enumeration, and walks a class's default
// properties from where the class record leaves its reader.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "package/package.h"
#include "script/metadata.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        if (const auto decoded = script::ScriptExport::decode(*package, i); fuzz::settle(decoded))
            if (decoded->bytecode.code.size() < decoded->bytecode.tokens.size())
                fuzz::fail("a script has more tokens than bytes");
        fuzz::settle(script::PropertyMetadata::decode(*package, i));
        fuzz::settle(script::FieldMetadata::decode(*package, i));
        fuzz::settle(script::enum_names(*package, i));
        auto defaults = script::class_defaults_reader(*package, i);
        if (!fuzz::settle(defaults)) continue;
        auto& reader = defaults->reader;
        while (true) {
            const std::size_t before = reader.position();
            const auto tag = reader.next_property();
            if (!fuzz::settle(tag) || !*tag) break;
            if (reader.position() <= before) fuzz::fail("a default property consumed no bytes");
        }
    }
    return 0;
}
