#pragma once

#include <array>
#include <cstddef>

namespace quorvel::physics::detail {

// The walk stack of one query, held in the query's own frame so that queries allocate
// nothing. The build refuses trees deeper than the walks can hold, so a full stack means a
// broken invariant; push then refuses rather than writing past the end.
template <typename T, std::size_t Capacity>
class FixedStack {
public:
    [[nodiscard]] bool push(const T& item) {
        if (m_size == Capacity) return false;
        m_items[m_size++] = item;
        return true;
    }
    [[nodiscard]] bool empty() const { return m_size == 0; }
    T pop() { return m_items[--m_size]; }

private:
    std::array<T, Capacity> m_items;
    std::size_t m_size = 0;
};

}  // namespace quorvel::physics::detail
