// Runs any script code through a frame whose host answers every kind of request: the input
// form of fuzz/script_input.h, decoded as a function body; with bit 0 of the first byte's
// upper half set, the code bytes are run as they stand, without the decoder's checks, since
// the frame must survive any bytes. Bit 1 runs it as state code, resumed while it suspends.
// The frame's own limits (statements, expression depth, value nesting and memory) must stop
// every runaway with an error.

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <variant>

#include "fuzz/fuzz_input.h"
#include "fuzz/script_input.h"
#include "package/object.h"
#include "runtime/frame/frame.h"
#include "script/bytecode.h"

using namespace quorvel;
using runtime::FrameReply;
using runtime::FrameRequest;
using runtime::FrameResponse;
using runtime::Value;

namespace {

// Answers requests in a fixed rotation of reply shapes, so that one input meets values,
// out-parameters, latent replies, iterator lists and failures alike.
class RotatingHost final : public runtime::FrameHost {
public:
    FrameReply handle(FrameRequest request) override {
        const std::uint32_t turn = m_turn++;
        if (std::holds_alternative<FrameRequest::IteratorCall>(request.kind)) {
            if (turn % 4 == 3) return std::unexpected(std::string{"no iterator"});
            std::vector<runtime::IteratorValue> values;
            for (std::uint32_t i = 0; i < turn % 3; ++i)
                values.push_back({{{2, Value::integer(static_cast<std::int32_t>(i))}},
                                  Value::object(static_cast<std::int32_t>(i + 1))});
            return FrameResponse{FrameResponse::Iterator{std::move(values)}};
        }
        if (auto* write = std::get_if<FrameRequest::SetContextField>(&request.kind)) {
            m_field = std::move(write->value);
            return FrameResponse{FrameResponse::Value{Value{}}};
        }
        if (std::holds_alternative<FrameRequest::ContextField>(request.kind))
            return FrameResponse{FrameResponse::Value{m_field}};
        switch (turn % 6) {
            case 0: return FrameResponse{FrameResponse::Value{Value::integer(7)}};
            case 1: return FrameResponse{FrameResponse::Value{Value::array({Value::string("s")})}};
            case 2:
                return FrameResponse{FrameResponse::ValueWithOutputs{
                    {{0, Value::vector(1, 2, 3)}, {1, Value::name_text("Idle")}},
                    Value::boolean(true)}};
            case 3: return FrameResponse{FrameResponse::Latent{Value::object(1)}};
            case 4: return FrameResponse{FrameResponse::Iterator{}};
            default: return std::unexpected(std::string{"refused"});
        }
    }

private:
    std::uint32_t m_turn = 0;
    Value m_field;
};

void bind(runtime::Frame& frame) {
    using runtime::StructMember;
    frame.struct_members[0] = StructMember{StructMember::Kind::X};
    frame.struct_members[1] = StructMember{StructMember::Kind::Yaw};
    frame.struct_members[2] = StructMember::named("Inner", Value::integer(0));
    frame.zero_values[0] = Value::integer(0);
    frame.zero_values[1] = Value::array({Value::floating(0)});
    frame.default_values[0] = Value::vector(0, 0, 0);
    frame.locals[0] = Value::integer(200);  // the seeds count their loops down in L0
    frame.locals[3] = Value::array({Value::integer(1), Value::integer(2)});
}

void check(const runtime::Frame& frame) {
    if (frame.expression_depth() != 0) fuzz::fail("expression depth not restored");
    if (frame.value_bytes() > runtime::frame_value_budget) fuzz::fail("value budget passed");
    for (const auto& [reference, value] : frame.locals)
        if (value.depth() > runtime::max_value_depth) fuzz::fail("a local nests too deep");
}

void run(const script::Bytecode& bytecode, bool state_code) {
    RotatingHost host;
    runtime::Frame frame{bytecode};
    bind(frame);
    if (!state_code) {
        fuzz::settle(frame.execute_hosted(host));
        check(frame);
        return;
    }
    for (int round = 0; round < 3; ++round) {
        const auto outcome = frame.resume_hosted(host);
        check(frame);
        if (!fuzz::settle(outcome)) return;
        if (!std::holds_alternative<runtime::FrameRun::Suspended>(outcome->outcome)) return;
    }
    const auto snapshot = std::move(frame).into_snapshot();
    fuzz::keep(snapshot);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // One run may hold its 64 MiB value budget plus the frame and host around it.
    const fuzz::MemoryBound bound{size, 256, std::size_t{192} << 20};
    const auto input = fuzz::script_input(data, size);
    if (!input) return 0;
    const bool as_stored = (input->flags & 1) != 0;
    const bool state_code = (input->flags & 2) != 0;
    script::Bytecode bytecode;
    if (as_stored) {
        bytecode.package_version = input->version;
        for (const std::byte b : input->code) bytecode.code.push_back(static_cast<std::uint8_t>(b));
    } else {
        const package::PackageSummary summary = fuzz::script_summary(input->version);
        package::ObjectReader reader{input->code, summary, 0};
        auto decoded = script::Bytecode::decode(reader, input->memory_size);
        if (!fuzz::settle(decoded)) return 0;
        bytecode = std::move(*decoded);
    }
    run(bytecode, state_code);
    return 0;
}
