/*
 * Gives the console's Store error the package store error's own message.
 */
#include "runtime/console/error.h"

#include "base/error_define.h"

namespace quorvel::console {

std::string failure_text(const Store& e) { return e.source.message(); }

}  // namespace quorvel::console

QUORVEL_DEFINE_ERROR(quorvel::console::Error);
