#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gpu/device.h"

namespace quorvel::gpu::testing {

// Unwraps a creation result; a failure ends the test with the error's message.
template <typename T>
T must(std::expected<T, Error> result) {
    if (!result) throw std::runtime_error(result.error().message());
    return std::move(*result);
}

inline void must(std::expected<void, Error> result) {
    if (!result) throw std::runtime_error(result.error().message());
}

template <typename T>
std::span<const std::byte> bytes_of(const std::vector<T>& values) {
    return std::as_bytes(std::span{values});
}

struct Rgba {
    std::uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

void PrintTo(const Rgba& c, std::ostream* out);

// An instance with the validation layer and a device on the software driver. Every validation
// message fails the running test.
class GpuTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Device& device() { return *m_device; }
    Queue& queue() { return m_device->queue(); }
    Instance& instance() { return *m_instance; }

    ShaderModule shader(std::span<const std::uint32_t> spirv, std::string_view label);
    // A sampled, copyable colour or depth target.
    Texture target(std::uint32_t width, std::uint32_t height,
                   TextureFormat format = TextureFormat::Rgba8Unorm, std::uint32_t layers = 1);
    // Copies one mip level of one layer into a map-read buffer, submits, waits and returns the
    // texels packed tightly, row 0 first.
    std::vector<std::byte> read_texture(const Texture& texture, std::uint32_t mip = 0,
                                        std::uint32_t layer = 0);
    std::vector<Rgba> read_rgba(const Texture& texture, std::uint32_t mip = 0,
                                std::uint32_t layer = 0);
    std::vector<float> read_floats(const Texture& texture, std::uint32_t mip = 0,
                                   std::uint32_t layer = 0);
    std::vector<std::byte> read_buffer(const Buffer& buffer);
    void submit(CommandEncoder& encoder);

    std::vector<std::string> m_messages;
    // Set by tests of misuse: messages are collected for the test to check, not failures.
    bool m_expect_messages = false;

private:
    std::optional<Instance> m_instance;
    std::optional<Device> m_device;
};

// Pins the software driver to this process and keeps the driver and the validation layer
// loaded after their instance is gone, so that LeakSanitizer can name (and suppress) what they
// keep until exit.
void use_software_driver();

// Half-precision bits to float, for reading rgba16float targets.
float half_to_float(std::uint16_t bits);

}  // namespace quorvel::gpu::testing
