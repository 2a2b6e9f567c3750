/*
 * Keeps an optional, bounded log of mover sweep lines. Enabling starts an empty log, disabling
 * drops it, and a full log loses its oldest line.
 */
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

void ScriptRuntime::record_mover_trace(std::string line) {
    if (!mover_trace) return;
    if (mover_trace->size() >= max_mover_trace_lines) mover_trace->pop_front();
    mover_trace->push_back(std::move(line));
}

void ScriptRuntime::set_mover_trace_enabled(bool enabled) {
    if (enabled)
        mover_trace.emplace();
    else
        mover_trace.reset();
}

}  // namespace quorvel::world
