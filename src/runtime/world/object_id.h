#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/error.h"

namespace quorvel::world {

// The identity of every object the world knows: an export of a loaded package (the package's
// name as the store gives it and the export's index), an actor spawned at run time (package
// "<runtime>", its actor index) or one of the host's pseudo objects (index 0). Cheap to copy:
// the package text is shared and never changed. Script code never sees it; it holds handles.
struct ObjectId {
    package::SharedText package;
    std::uint64_t export_index = 0;

    [[nodiscard]] std::string_view package_name() const {
        return package ? std::string_view{*package} : std::string_view{};
    }

    // Same package text byte for byte (case matters) and the same index.
    friend bool operator==(const ObjectId& a, const ObjectId& b) {
        return a.export_index == b.export_index &&
               (a.package == b.package || a.package_name() == b.package_name());
    }
};

struct ObjectIdHash {
    [[nodiscard]] std::size_t operator()(const ObjectId& id) const;
};

// `ObjectId { package: "Engine", export_index: 12 }`, the form messages print.
[[nodiscard]] std::string debug_text(const ObjectId& id);

inline constexpr std::string_view runtime_package = "<runtime>";

// Reserved identities; each call builds a fresh text, and identities of two calls are equal.
[[nodiscard]] ObjectId runtime_actor_id(std::uint64_t actor);
[[nodiscard]] ObjectId host_player_id();
[[nodiscard]] ObjectId host_console_id();
[[nodiscard]] ObjectId host_menu_book_id();
[[nodiscard]] ObjectId host_brellball_page_id();

}  // namespace quorvel::world
