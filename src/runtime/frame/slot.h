#pragma once

#include <cstdint>
#include <memory>
#include <variant>

#include "runtime/frame/host.h"
#include "runtime/frame/operations.h"
#include "runtime/value.h"

namespace quorvel::runtime {

struct Slot;

// Owns the place a nested place lies in; copying copies the whole chain.
class SlotBox {
public:
    explicit SlotBox(Slot slot);
    SlotBox(const SlotBox& other);
    SlotBox(SlotBox&&) noexcept = default;
    SlotBox& operator=(const SlotBox& other);
    SlotBox& operator=(SlotBox&&) noexcept = default;
    ~SlotBox();

    [[nodiscard]] const Slot& operator*() const { return *m_slot; }
    [[nodiscard]] Slot& operator*() { return *m_slot; }
    [[nodiscard]] const Slot* operator->() const { return m_slot.get(); }

private:
    std::unique_ptr<Slot> m_slot;
};

// A place script code can read and write. Chains of places nest no deeper than the
// expressions that built them (64).
struct Slot {
    // Holds its own value; writes are accepted and dropped (a null context's result).
    struct Temporary {
        Value value;
    };
    struct Local {
        std::int32_t reference = 0;
    };
    struct Instance {
        std::uint32_t object = self_handle;
        std::int32_t property = 0;
    };
    struct Default {
        std::uint32_t object = self_handle;
        std::int32_t property = 0;
    };
    struct StructMember {
        runtime::StructMember member;
        SlotBox container;
    };
    struct ArrayElement {
        SlotBox array;
        std::int32_t index = 0;
    };
    struct DynamicArrayElement {
        SlotBox array;
        std::int32_t index = 0;
    };

    std::variant<Temporary, Local, Instance, Default, StructMember, ArrayElement,
                 DynamicArrayElement>
        place;
};

// The result of one expression token: a value, or a place that can be read and written.
using Expression = std::variant<Value, Slot>;

}  // namespace quorvel::runtime
