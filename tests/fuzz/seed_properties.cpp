// Seeds of property blocks: one tag of every kind in packages of every string and table layout.

#include "fuzz/seed_corpus.h"

#include <cstdint>
#include <string>

#include "support/byte_writer.h"
#include "support/package_writer.h"
#include "support/property_writer.h"

namespace quorvel::fuzz {
namespace {

using support::ByteWriter;
using support::PackageWriter;
using support::PropertyKind;
using support::PropertyWriter;
using support::compact_bytes;

constexpr std::uint32_t has_stack = 0x02000000;

// One tag of every kind, with array indexes and each explicit size code, then class data.
Bytes every_tag_block(PackageWriter& package) {
    PropertyWriter p{package};
    p.byte_value("Physics", 2)
        .int_value("Count", -7)
        .bool_value("bHidden", true)
        .bool_value("bUnlit", false)
        .float_value("DrawScale", 1.5f)
        .object_value("Mesh", -1)
        .object_value("MultiSkins", 1, {.array_index = 3})
        .object_value("MultiSkins", -1, {.array_index = 200})
        .name_value("AnimSequence", "Walk")
        .string_value("Tag", "door")
        .vector_value("Location", 1.0f, 2.0f, 3.0f)
        .rotator_value("Rotation", 16384, -32768, 5)
        .color_value("LightColor", 1, 2, 3, 4)
        .int_value("Wide", 9, {.array_index = 20000})
        .int_value("Wider", 9, {.array_index = 3000000})
        .int_value("SizeByte", 1, {.size_code = 5})
        .int_value("SizeWord", 2, {.size_code = 6})
        .int_value("SizeLong", 3, {.size_code = 7})
        .tag("Items", PropertyKind::Array, compact_bytes(2))
        .tag("Text", PropertyKind::Str, ByteWriter{}.string("hello").data());
    return p.bytes_then(ByteWriter{}.string("after").compact(-300).u32(7).data());
}

}  // namespace

void add_property_seeds(Corpus& corpus) {
    for (const std::uint16_t version : {61, 63, 64, 68, 69, 76}) {
        PackageWriter w{version};
        const auto actor = w.import_class("Actor");
        const auto first = w.export_object({.name = "Thing", .class_ref = actor});
        w.payload(static_cast<std::size_t>(first - 1), every_tag_block(w));
        // An object with a script frame before its properties: a state node, then a block.
        ByteWriter stack;
        stack.compact(first).compact(0).u64(0x10).u32(3).compact(12);
        const auto block = PropertyWriter{w}.float_value("Opacity", 0.5f).bytes();
        stack.bytes(block);
        w.export_object({.name = "Scripted", .class_ref = actor, .flags = has_stack,
                         .payload = stack.take()});
        w.export_object({.name = "Empty", .class_ref = actor});
        corpus.add_package("object_tags", "properties_v" + std::to_string(version), w.bytes());
    }
}

}  // namespace quorvel::fuzz
