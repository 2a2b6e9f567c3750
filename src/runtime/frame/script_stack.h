#pragma once

#include <cstddef>
#include <functional>

namespace quorvel::runtime {

// Script code recurses on the machine stack: every nested expression is a few C++ frames, and
// every script call made through the host runs the callee's frame below the caller's. With 64
// nested calls of 64 nested expressions each that is more than a default thread stack can be
// trusted with (sanitizer builds need several times the release figure), so the world runs
// script code on a stack whose size it chooses. The worst case measures about 18 MiB
// in a sanitizer build without optimisation and well under that in a release build.
inline constexpr std::size_t script_stack_size = std::size_t{64} << 20;

// Runs `work` to completion on the calling thread's script stack of `script_stack_size`
// bytes, reserved on the thread's first call and reused by every later one (an entry costs a
// switch of stacks, not a new thread); called from work already on it, runs `work` in place.
// Pages are committed only as the stack grows. Returns false, without running `work`, when
// the system refuses the stack.
[[nodiscard]] bool run_on_script_stack(const std::function<void()>& work);

}  // namespace quorvel::runtime
