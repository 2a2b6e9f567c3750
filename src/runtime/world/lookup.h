#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/world/object_id.h"

namespace quorvel::world {

// The key of the world's function lookup cache, which remembers misses as well as hits.
struct FunctionLookup {
    std::string function;             // lower-cased by the caller
    std::optional<std::string> state; // lower-cased; none: a search without a state
    ObjectId class_id;                // where the search starts
    std::uint64_t start_depth = 0;    // in the class chain, 0 to 63

    friend bool operator==(const FunctionLookup&, const FunctionLookup&) = default;
};

// The key of the world's state lookup cache.
struct StateLookup {
    ObjectId class_id;
    std::string state;  // lower-cased by the caller

    friend bool operator==(const StateLookup&, const StateLookup&) = default;
};

struct FunctionLookupHash {
    [[nodiscard]] std::size_t operator()(const FunctionLookup& key) const;
};
struct StateLookupHash {
    [[nodiscard]] std::size_t operator()(const StateLookup& key) const;
};

// A property looked up by name from a class: the class and the name lower-cased.
struct PropertyLookup {
    ObjectId class_id;
    std::string name;

    friend bool operator==(const PropertyLookup&, const PropertyLookup&) = default;
};
struct PropertyLookupHash {
    [[nodiscard]] std::size_t operator()(const PropertyLookup& key) const;
};

// A raw object reference of a package's data: the package name and the stored reference.
struct ReferenceLookup {
    package::SharedText package;
    std::int32_t reference = 0;

    friend bool operator==(const ReferenceLookup& a, const ReferenceLookup& b) {
        return a.reference == b.reference &&
               ObjectId{a.package, 0} == ObjectId{b.package, 0};
    }
};
struct ReferenceLookupHash {
    [[nodiscard]] std::size_t operator()(const ReferenceLookup& key) const;
};

// Two unordered values combined into one hash.
[[nodiscard]] inline std::size_t hash_combine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

}  // namespace quorvel::world
