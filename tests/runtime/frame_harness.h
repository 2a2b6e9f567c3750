#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include <gtest/gtest.h>

#include "runtime/error.h"
#include "runtime/frame/frame.h"
#include "runtime/value.h"
#include "script/bytecode.h"
#include "support/fake_frame_host.h"
#include "support/script_fixture.h"

namespace quorvel::runtime {

// One assembled script, the frame that runs it and the fake host it talks to. Assemble with
// `code`, then `frame()` decodes once and gives the frame for binding and inspection.
struct FrameHarness {
    explicit FrameHarness(std::uint16_t version = 69) : script{version} {}

    support::AssembledScript script;
    support::FakeFrameHost host;
    support::ScriptAssembler& code = script.code;
    bool undecoded = false;  // run the assembled bytes without the decoder's checks

    Frame& frame() {
        if (!m_frame) {
            m_bytecode = undecoded ? script.undecoded() : script.decode();
            m_frame.emplace(*m_bytecode);
        }
        return *m_frame;
    }
    std::expected<Value, Error> execute() { return frame().execute_hosted(host); }
    std::expected<FrameRun, Error> resume() { return frame().resume_hosted(host); }
    const script::Bytecode& bytecode() {
        frame();
        return *m_bytecode;
    }
    Value local(std::int32_t reference) {
        const auto it = frame().locals.find(reference);
        return it == frame().locals.end() ? Value{} : it->second;
    }

private:
    std::optional<script::Bytecode> m_bytecode;
    std::optional<Frame> m_frame;
};

// A copy of the error's alternative F, or a test failure.
template <typename F, typename T>
std::optional<F> failure(const std::expected<T, Error>& result) {
    if (result) {
        ADD_FAILURE() << "expected a failure, got a result";
        return std::nullopt;
    }
    const F* f = result.error().template get_if<F>();
    if (!f) {
        ADD_FAILURE() << "unexpected failure: " << result.error().message();
        return std::nullopt;
    }
    return *f;
}

}  // namespace quorvel::runtime
