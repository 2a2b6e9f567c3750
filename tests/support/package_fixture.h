#pragma once

#include <string>

#include "package/package.h"
#include "support/package_writer.h"

namespace quorvel::support {

// Opens what the writer wrote as an in-memory package; fails the test when it does not open.
[[nodiscard]] package::Package open_written(const PackageWriter& writer,
                                            std::string display_name = "Test.u");

// A reader over export `index` of a package opened with open_written.
[[nodiscard]] package::ObjectReader reader_for(const package::Package& package, std::size_t index);

}  // namespace quorvel::support
