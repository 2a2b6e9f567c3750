#pragma once

#include <string>
#include <variant>

#include "base/error.h"
#include "package/resolve_error.h"

namespace quorvel::console {

// Why the console could not be built or could not write a configuration.

// The package store failed (the scan of the game folder, or an ini read or write); its
// message and cause pass through unchanged.
struct Store {
    package::ResolveError source;
    QUORVEL_FIELDS(source)
};

// The engine console's error: one alternative per failure, in declaration order.
class Error : public base::ErrorBase<Error, std::variant<Store>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::console

QUORVEL_DECLARE_ERROR(quorvel::console::Error);
