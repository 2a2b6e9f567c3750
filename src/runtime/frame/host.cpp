/*
 * Unwraps a host's FrameResponse into the shape the caller expects, turning a reply of the wrong
 * shape into error text rather than a value.
 */
#include "runtime/frame/host.h"

namespace quorvel::runtime {

// Value, ValueWithOutputs and Latent replies all yield their value; this path discards the outputs
// and the Latent marker.
std::expected<Value, std::string> FrameResponse::into_value() && {
    if (auto* v = std::get_if<Value>(&kind)) return std::move(v->value);
    if (auto* v = std::get_if<ValueWithOutputs>(&kind)) return std::move(v->value);
    if (auto* v = std::get_if<Latent>(&kind)) return std::move(v->value);
    return std::unexpected(std::string{"regular call returned an iterator"});
}

std::expected<std::vector<IteratorValue>, std::string> FrameResponse::into_iterator() && {
    if (auto* list = std::get_if<Iterator>(&kind)) return std::move(list->values);
    return std::unexpected(std::string{"iterator call returned a regular value"});
}

}  // namespace quorvel::runtime
