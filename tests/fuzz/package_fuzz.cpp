// Opens any bytes as a package and walks every table entry the summary offers: names,
// imports, exports, their references and the readers over export data.

#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_input.h"
#include "package/package.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const auto package = fuzz::open_package(data, size);
    if (!package) return 0;
    const auto& summary = package->summary;
    for (std::size_t i = 0; i < summary.names.size(); ++i) fuzz::keep(summary.name(i));
    for (const auto& entry : summary.imports) {
        fuzz::keep(summary.name(entry.class_package));
        fuzz::keep(summary.name(entry.class_name));
        fuzz::keep(summary.object_name(entry.package));
        fuzz::keep(package::to_string(entry.package));
    }
    for (std::size_t i = 0; i < fuzz::export_limit(*package); ++i) {
        const auto& entry = summary.exports[i];
        fuzz::keep(summary.export_name(entry));
        fuzz::keep(summary.class_name(entry));
        fuzz::keep(summary.object_name(entry.super_class));
        fuzz::keep(summary.object_name(entry.package));
        // The summary promises that every export's data lies inside the file.
        const std::size_t file_size = package->bytes->size();
        if (entry.serial_offset && (*entry.serial_offset > file_size ||
                                    entry.serial_size > file_size - *entry.serial_offset))
            fuzz::fail("an export's data lies outside the file");
        const auto reader = package->export_reader(i);
        if (!fuzz::settle(reader)) continue;
        if (reader->remaining() != entry.serial_size)
            fuzz::fail("an export reader does not span the export's serial size");
    }
    return 0;
}
