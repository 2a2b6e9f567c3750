/*
 * Implements hashing, debug printing and the reserved identities for ObjectId. The hash mixes the
 * hash of the package text with the hash of the export index. Each reserved builder wraps a new
 * shared copy of a fixed package name around an index.
 */
#include "runtime/world/object_id.h"

#include <functional>

#include <fmt/format.h>

namespace quorvel::world {

// Hashes the package by its text, not its pointer, so two ids with separate but equal texts hash
// alike, as operator== requires.
std::size_t ObjectIdHash::operator()(const ObjectId& id) const {
    const std::size_t text = std::hash<std::string_view>{}(id.package_name());
    return text ^ (std::hash<std::uint64_t>{}(id.export_index) + 0x9e3779b97f4a7c15ULL +
                   (text << 6) + (text >> 2));
}

std::string debug_text(const ObjectId& id) {
    return fmt::format("ObjectId {{ package: {:?}, export_index: {} }}", id.package_name(),
                       id.export_index);
}

namespace {

ObjectId reserved(std::string_view package, std::uint64_t index) {
    return ObjectId{package::make_shared_text(std::string{package}), index};
}

}  // namespace

ObjectId runtime_actor_id(std::uint64_t actor) { return reserved(runtime_package, actor); }
ObjectId host_player_id() { return reserved("<host-player>", 0); }
ObjectId host_console_id() { return reserved("<host-console>", 0); }
ObjectId host_menu_book_id() { return reserved("<host-menu-book>", 0); }
ObjectId host_brellball_page_id() { return reserved("<host-brellball-page>", 0); }

}  // namespace quorvel::world
