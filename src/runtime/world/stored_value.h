#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "runtime/value.h"
#include "runtime/world/object_id.h"

namespace quorvel::world {

class StoredValue;
using StoredArray = std::vector<StoredValue>;

// A property value as the world keeps it between calls. Unlike a script `Value` it holds no
// name indexes (they only mean something inside one package) and no handles: names are texts
// and objects are identities. A reference that did not resolve keeps the resolver's message,
// so reading it fails later with that message instead of silently giving none.
class StoredValue {
public:
    struct Name {
        std::string text;
    };
    struct Object {
        std::optional<ObjectId> id;  // none: the null reference
    };
    struct UnresolvedObject {
        std::string message;
    };
    struct SelfObject {};
    using Storage = std::variant<runtime::Value, StoredArray, Name, Object, UnresolvedObject,
                                 SelfObject>;

    StoredValue() = default;  // Value(None)
    StoredValue(runtime::Value value) : m_storage{std::move(value)} {}  // NOLINT: implicit
    StoredValue(StoredArray elements) : m_storage{std::move(elements)} {}  // NOLINT
    StoredValue(Name name) : m_storage{std::move(name)} {}  // NOLINT
    StoredValue(Object object) : m_storage{std::move(object)} {}  // NOLINT
    StoredValue(UnresolvedObject unresolved) : m_storage{std::move(unresolved)} {}  // NOLINT
    StoredValue(SelfObject self) : m_storage{self} {}  // NOLINT

    [[nodiscard]] static StoredValue name(std::string text) { return Name{std::move(text)}; }
    [[nodiscard]] static StoredValue object(std::optional<ObjectId> id) {
        return Object{std::move(id)};
    }

    template <typename T>
    [[nodiscard]] const T* get_if() const {
        return std::get_if<T>(&m_storage);
    }
    template <typename T>
    [[nodiscard]] T* get_if() {
        return std::get_if<T>(&m_storage);
    }
    [[nodiscard]] const Storage& storage() const { return m_storage; }

    // A deep copy (the same as copying; identities share their package text).
    [[nodiscard]] StoredValue clone() const { return *this; }

    // Different variants never match; values compare as script values (NaN is not equal to
    // itself), texts byte for byte with case, identities as identities.
    friend bool operator==(const StoredValue& a, const StoredValue& b);

private:
    Storage m_storage;
};

// `Value(Int(3))`, `Array([Value(Byte(1)), Name("Begin")])`, `Object(None)`, `SelfObject`.
[[nodiscard]] std::string debug_text(const StoredValue& value);
void PrintTo(const StoredValue& value, std::ostream* out);

// The values an object holds, by property identity: actors, object instances and class
// defaults each keep one. A property absent from the map has no value of its own.
using PropertyMap = std::unordered_map<ObjectId, StoredValue, ObjectIdHash>;

}  // namespace quorvel::world
