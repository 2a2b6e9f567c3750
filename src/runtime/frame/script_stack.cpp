#include "runtime/frame/script_stack.h"

#include <sys/mman.h>
#include <unistd.h>

#include <exception>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

namespace quorvel::runtime {

namespace {

// Tells AddressSanitizer which stack the code runs on across a switch, so that it neither
// reports the switch nor loses track of the stack it left.
struct SanitizerStack {
#if defined(__SANITIZE_ADDRESS__)
    void* fake_stack = nullptr;
    const void* bottom = nullptr;
    std::size_t size = 0;

    void leave_for(const void* to_bottom, std::size_t to_size) {
        __sanitizer_start_switch_fiber(&fake_stack, to_bottom, to_size);
    }
    void arrived() { __sanitizer_finish_switch_fiber(fake_stack, nullptr, nullptr); }
    void arrived_from(SanitizerStack& from) {
        __sanitizer_finish_switch_fiber(nullptr, &from.bottom, &from.size);
    }
    static void leave_for_good(const SanitizerStack& to) {
        __sanitizer_start_switch_fiber(nullptr, to.bottom, to.size);
    }
#else
    void leave_for(const void*, std::size_t) {}
    void arrived() {}
    void arrived_from(SanitizerStack&) {}
    static void leave_for_good(const SanitizerStack&) {}
#endif
};

// Calls `entry(argument)` with the stack pointer at `top` (16-byte aligned) and returns on
// the caller's stack. Only the stack pointer changes hands, so the switch makes no system
// call: the callee keeps the registers the calling convention has it keep, and the ones it
// may change are declared clobbered.
[[gnu::noinline]] void call_on_stack(std::byte* top, void (*entry)(void*), void* argument) {
    asm volatile(
        "movq %%rsp, %%rbx\n\t"
        "movq %[top], %%rsp\n\t"
        "callq *%[entry]\n\t"
        "movq %%rbx, %%rsp"
        : "+D"(argument), [entry] "+r"(entry)
        : [top] "r"(top)
        : "rbx", "rax", "rcx", "rdx", "rsi", "r8", "r9", "r10", "r11", "xmm0", "xmm1", "xmm2",
          "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11", "xmm12",
          "xmm13", "xmm14", "xmm15", "memory", "cc");
}

// The calling thread's script stack: reserved once, on first use, and reused by every entry
// into script on that thread, so that an entry costs a switch of stacks rather than a new
// thread. Pages are committed only as the stack grows; a guard page below it turns an
// overflow into a fault rather than a write into other memory.
struct ScriptStack {
    std::byte* mapping = nullptr;
    std::size_t mapping_size = 0;
    const std::function<void()>* work = nullptr;
    // An exception cannot unwind across the switch of stacks: it is caught on the script
    // stack and thrown again on the caller's.
    std::exception_ptr failure;
    bool running = false;
    SanitizerStack caller_stack;

    ScriptStack() = default;
    ScriptStack(const ScriptStack&) = delete;
    ScriptStack& operator=(const ScriptStack&) = delete;
    ~ScriptStack() {
        if (mapping) munmap(mapping, mapping_size);
    }

    bool reserve() {
        if (mapping) return true;
        const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        const std::size_t size = script_stack_size + page;
        void* at = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
        if (at == MAP_FAILED) return false;
        if (mprotect(at, page, PROT_NONE) != 0) {
            munmap(at, size);
            return false;
        }
        mapping = static_cast<std::byte*>(at);
        mapping_size = size;
        return true;
    }
    [[nodiscard]] std::byte* bottom() const { return mapping + (mapping_size - script_stack_size); }
};

thread_local ScriptStack script_stack;

// Runs on the script stack and returns to the caller's.
void script_entry(void*) {
    ScriptStack& stack = script_stack;
    SanitizerStack script_side;
    script_side.arrived_from(stack.caller_stack);
    try {
        (*stack.work)();
    } catch (...) {
        stack.failure = std::current_exception();
    }
    SanitizerStack::leave_for_good(stack.caller_stack);
}

}  // namespace

bool run_on_script_stack(const std::function<void()>& work) {
    ScriptStack& stack = script_stack;
    if (stack.running) {  // already on it: the stack has room for the whole script run
        work();
        return true;
    }
    if (!stack.reserve()) return false;
    stack.work = &work;
    stack.running = true;
    stack.caller_stack.leave_for(stack.bottom(), script_stack_size);
    call_on_stack(stack.bottom() + script_stack_size, script_entry, nullptr);
    stack.caller_stack.arrived();
    stack.running = false;
    stack.work = nullptr;
    if (stack.failure) std::rethrow_exception(std::exchange(stack.failure, nullptr));
    return true;
}

}  // namespace quorvel::runtime
