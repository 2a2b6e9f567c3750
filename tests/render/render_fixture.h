#pragma once

#include <expected>
#include <stdexcept>
#include <utility>

#include "gpu_fixture.h"
#include "render/error.h"

namespace quorvel::render::testing {

using gpu::testing::GpuTest;
using gpu::testing::Rgba;

// Unwraps a renderer result; a failure ends the test with the error's message.
template <typename T>
T ok(std::expected<T, Error> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}

}  // namespace quorvel::render::testing
