#include "runtime/console/error.h"

#include <fmt/format.h>

namespace quorvel::console {

std::string failure_text(const Store& e) { return e.source.message(); }

std::string failure_debug(const Store& e) { return fmt::format("Store({})", e.source.debug()); }

std::optional<std::string> error_source(const Store& e) { return e.source.source(); }

}  // namespace quorvel::console
