#pragma once

#include <cstddef>

#include "package/resolver.h"
#include "runtime/frame/host.h"
#include "runtime/world/action.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

class ScriptRuntime;

// What the world captured when it started running script code: the actor it runs for, the
// class of the object whose code runs, the running function or state (whose package resolves
// the code's references), that object's property map (held by the run), the action list of the
// world operation and the call depth of the run.
struct ScriptContext {
    std::size_t actor = 0;
    const package::ResolvedObject& class_object;
    const package::ResolvedObject& script;
    PropertyMap& properties;
    ActorActions& actions;
    std::size_t depth = 0;
};

// The world as host of one run of a frame. A function body's calls run one level deeper than
// the body; state code calls at depth 1 and stops after a call that left a latent action
// pending or changed the actor's state. Failures reach the frame as their message text.
class WorldFrameHost final : public runtime::FrameHost {
public:
    enum class Mode { FunctionBody, StateCode };

    WorldFrameHost(ScriptRuntime& world, const ScriptContext& context, Mode mode)
        : m_world{&world}, m_context{&context}, m_mode{mode} {}

    [[nodiscard]] runtime::FrameReply handle(runtime::FrameRequest request) override;

private:
    ScriptRuntime* m_world;
    const ScriptContext* m_context;
    Mode m_mode;
};

}  // namespace quorvel::world
