/*
 * Implements equality and debug printing for StoredValue by visiting its variant with an overload
 * set of lambdas, one per alternative. debug_text recurses into arrays and into object identities,
 * and PrintTo lets GoogleTest print values through it. Equality compares the variant index first,
 * then the alternative's payload.
 */
#include "runtime/world/stored_value.h"

#include <ostream>

#include <fmt/format.h>

namespace quorvel::world {

namespace {

// Merges the lambdas' call operators into one visitor for std::visit.
template <typename... F>
struct Overloaded : F... {
    using F::operator()...;
};

}  // namespace

bool operator==(const StoredValue& a, const StoredValue& b) {
    // Matching indexes guarantee that each std::get on `b` below finds the same alternative and
    // cannot throw.
    if (a.m_storage.index() != b.m_storage.index()) return false;
    return std::visit(
        Overloaded{
            [&](const runtime::Value& v) { return v == std::get<runtime::Value>(b.m_storage); },
            [&](const StoredArray& v) { return v == std::get<StoredArray>(b.m_storage); },
            [&](const StoredValue::Name& v) {
                return v.text == std::get<StoredValue::Name>(b.m_storage).text;
            },
            [&](const StoredValue::Object& v) {
                // Compares optional identities, so two null references are equal.
                return v.id == std::get<StoredValue::Object>(b.m_storage).id;
            },
            [&](const StoredValue::UnresolvedObject& v) {
                return v.message == std::get<StoredValue::UnresolvedObject>(b.m_storage).message;
            },
            [](const StoredValue::SelfObject&) { return true; },
        },
        a.m_storage);
}

std::string debug_text(const StoredValue& value) {
    return std::visit(
        Overloaded{
            [](const runtime::Value& v) {
                return fmt::format("Value({})", runtime::debug_text(v));
            },
            [](const StoredArray& v) {
                std::string out = "Array([";
                // Elements print through debug_text recursively, so nested arrays show in full.
                for (std::size_t i = 0; i < v.size(); ++i) {
                    if (i > 0) out += ", ";
                    out += debug_text(v[i]);
                }
                return out + "])";
            },
            [](const StoredValue::Name& v) { return fmt::format("Name({:?})", v.text); },
            [](const StoredValue::Object& v) {
                // A null reference prints as Object(None) rather than as an identity.
                return v.id ? fmt::format("Object(Some({}))", debug_text(*v.id))
                            : std::string{"Object(None)"};
            },
            [](const StoredValue::UnresolvedObject& v) {
                return fmt::format("UnresolvedObject({:?})", v.message);
            },
            [](const StoredValue::SelfObject&) { return std::string{"SelfObject"}; },
        },
        value.storage());
}

void PrintTo(const StoredValue& value, std::ostream* out) { *out << debug_text(value); }

}  // namespace quorvel::world
