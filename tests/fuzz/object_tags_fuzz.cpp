// Walks the tagged property block of every export the way the decoders do: the optional
// script frame, then each tag with its value read back by kind, then a few reads of whatever
// data follows the block.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "package/object.h"
#include "package/package.h"

using namespace quorvel;

namespace {

// Reads a tag's value the way its kind says it is stored; any error is fine, a crash is not.
void read_value(package::ObjectReader value, const package::PropertyTag& tag) {
    switch (tag.kind) {
        case 1: fuzz::settle(value.read_u8()); break;
        case 2: fuzz::settle(value.read_i32()); break;
        case 4: fuzz::settle(value.read_f32()); break;
        case 5:
        case 8: fuzz::settle(value.read_object_reference()); break;
        case 6: fuzz::settle(value.read_name("property value")); break;
        case 7:
        case 13: fuzz::settle(value.read_string()); break;
        case 9: fuzz::settle(value.read_compact_index()); break;
        case 10:
        case 11:
        case 12:
            while (value.remaining() >= 4) fuzz::settle(value.read_f32());
            break;
        default: fuzz::settle(value.read_bytes(value.remaining())); break;
    }
    if (value.position() > tag.size()) fuzz::fail("a value reader ran past its tag");
}

void walk(const package::Package& package, std::size_t index) {
    auto reader = package.export_reader(index);
    if (!fuzz::settle(reader)) return;
    if (!fuzz::settle(reader->read_object_stack(package.summary.exports[index].object_flags)))
        return;
    while (true) {
        const std::size_t before = reader->position();
        const auto tag = reader->next_property();
        if (!fuzz::settle(tag) || !*tag) break;
        if (reader->position() <= before) fuzz::fail("a property tag consumed no bytes");
        if ((*tag)->value_start > (*tag)->value_end || (*tag)->value_end > reader->position())
            fuzz::fail("a property tag's value lies outside the bytes it was read from");
        fuzz::keep(reader->tag_name(**tag));
        read_value(reader->property_reader(**tag), **tag);
    }
    // What follows a block is class data; the generic reads must cope with any of it.
    auto rest = *reader;
    fuzz::settle(rest.read_string());
    rest = *reader;
    fuzz::settle(rest.read_array_index());
    rest = *reader;
    fuzz::settle(rest.read_name_index("data"));
    rest = *reader;
    fuzz::settle(rest.read_length_prefixed_string());
    rest = *reader;
    fuzz::settle(rest.read_c_string());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) walk(*package, i);
    return 0;
}
