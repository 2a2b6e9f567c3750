/*
 * Hashes the world's lookup-cache keys, folding each field into the previous hash with
 * hash_combine in field order.
 */
#include "runtime/world/lookup.h"

#include <functional>
#include <string_view>

namespace quorvel::world {

std::size_t FunctionLookupHash::operator()(const FunctionLookup& key) const {
    std::size_t h = std::hash<std::string_view>{}(key.function);
    // A search without a state mixes in a fixed constant instead of a string hash. Equality still
    // decides any collision.
    h = hash_combine(h, key.state ? std::hash<std::string_view>{}(*key.state) : 0x51ed27);
    h = hash_combine(h, ObjectIdHash{}(key.class_id));
    return hash_combine(h, std::hash<std::uint64_t>{}(key.start_depth));
}

std::size_t StateLookupHash::operator()(const StateLookup& key) const {
    return hash_combine(ObjectIdHash{}(key.class_id), std::hash<std::string_view>{}(key.state));
}

std::size_t PropertyLookupHash::operator()(const PropertyLookup& key) const {
    return hash_combine(ObjectIdHash{}(key.class_id), std::hash<std::string_view>{}(key.name));
}

std::size_t ReferenceLookupHash::operator()(const ReferenceLookup& key) const {
    // The package is hashed through an ObjectId with export index 0, which matches the way
    // operator== compares it.
    return hash_combine(ObjectIdHash{}(ObjectId{key.package, 0}),
                        std::hash<std::int32_t>{}(key.reference));
}

}  // namespace quorvel::world
