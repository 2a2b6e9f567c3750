#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "runtime/frame/host.h"

namespace quorvel::support {

// A frame host for tests: records every request and answers from a queue of replies, in
// order. Once the queue is empty, `otherwise` answers; by default field reads and writes go
// to `fields` (by context and property) and every other request is answered with None.
// Header-only so that the fixture library needs no runtime of its own.
class FakeFrameHost final : public runtime::FrameHost {
public:
    using Responder = std::function<runtime::FrameReply(const runtime::FrameRequest&)>;

    FakeFrameHost& reply(runtime::FrameReply reply) {
        m_replies.push_back(std::move(reply));
        return *this;
    }
    FakeFrameHost& reply_value(runtime::Value value) {
        return reply(runtime::FrameResponse{runtime::FrameResponse::Value{std::move(value)}});
    }
    FakeFrameHost& reply_latent(runtime::Value value) {
        return reply(runtime::FrameResponse{runtime::FrameResponse::Latent{std::move(value)}});
    }
    FakeFrameHost& reply_outputs(runtime::ArgumentOutputs outputs, runtime::Value value) {
        return reply(runtime::FrameResponse{
            runtime::FrameResponse::ValueWithOutputs{std::move(outputs), std::move(value)}});
    }
    FakeFrameHost& reply_iterator(std::vector<runtime::IteratorValue> values) {
        return reply(runtime::FrameResponse{runtime::FrameResponse::Iterator{std::move(values)}});
    }
    FakeFrameHost& fail(std::string text) { return reply(std::unexpected(std::move(text))); }
    FakeFrameHost& otherwise(Responder responder) {
        m_otherwise = std::move(responder);
        return *this;
    }
    // Benchmarks turn recording off so that long runs keep no history.
    FakeFrameHost& record(bool on) {
        m_record = on;
        return *this;
    }

    runtime::FrameReply handle(runtime::FrameRequest request) override {
        if (m_record) record_request(request);
        if (!m_replies.empty()) {
            auto next = std::move(m_replies.front());
            m_replies.pop_front();
            return next;
        }
        if (m_otherwise) return m_otherwise(request);
        return field_store(std::move(request));
    }

    // The request at `index` as alternative R; fails the test when it is another one.
    template <typename R>
    const R& request_as(std::size_t index) const {
        return std::get<R>(requests.at(index).kind);
    }

    std::vector<runtime::FrameRequest> requests;
    std::map<std::pair<std::uint32_t, std::int32_t>, runtime::Value> fields;
    std::map<std::pair<std::uint32_t, std::int32_t>, runtime::Value> default_fields;

private:
    // Requests span the frame's own argument storage: a recorded one keeps a copy of its own.
    void record_request(const runtime::FrameRequest& request) {
        requests.push_back(request);
        std::visit(
            [&](auto& kind) {
                if constexpr (requires { kind.arguments; }) {
                    const auto& kept = m_recorded_arguments.emplace_back(kind.arguments.begin(),
                                                                         kind.arguments.end());
                    kind.arguments = kept;
                }
            },
            requests.back().kind);
    }

    runtime::FrameReply field_store(runtime::FrameRequest request) {
        using R = runtime::FrameRequest;
        const auto value = [](runtime::Value v) {
            return runtime::FrameResponse{runtime::FrameResponse::Value{std::move(v)}};
        };
        const auto read = [&](const auto& store, std::uint32_t context, std::int32_t property) {
            const auto it = store.find({context, property});
            return value(it == store.end() ? runtime::Value{} : it->second);
        };
        if (auto* r = std::get_if<R::ContextField>(&request.kind))
            return read(fields, r->context, r->property);
        if (auto* r = std::get_if<R::ContextDefaultField>(&request.kind))
            return read(default_fields, r->context, r->property);
        if (auto* r = std::get_if<R::SetContextField>(&request.kind))
            fields[{r->context, r->property}] = std::move(r->value);
        if (auto* r = std::get_if<R::SetContextDefaultField>(&request.kind))
            default_fields[{r->context, r->property}] = std::move(r->value);
        return value({});
    }

    std::deque<runtime::FrameReply> m_replies;
    std::deque<std::vector<runtime::Value>> m_recorded_arguments;  // stable for the spans
    Responder m_otherwise;
    bool m_record = true;
};

}  // namespace quorvel::support
