/*
 * Opens a PackageWriter's bytes as an in-memory package, and gives a reader over one export.
 * Either step throws std::runtime_error carrying the underlying error's message when it fails, so
 * tests need no error handling of their own.
 */
#include "support/package_fixture.h"

#include <stdexcept>

namespace quorvel::support {

package::Package open_written(const PackageWriter& writer, std::string display_name) {
    auto opened = package::Package::from_bytes(writer.bytes(), std::move(display_name));
    if (!opened) throw std::runtime_error{"written package does not open: " + opened.error().message()};
    return std::move(*opened);
}

package::ObjectReader reader_for(const package::Package& package, std::size_t index) {
    auto reader = package.export_reader(index);
    if (!reader) throw std::runtime_error{"no reader for export: " + reader.error().message()};
    return *reader;
}

}  // namespace quorvel::support
