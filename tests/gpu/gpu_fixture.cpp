/*
 * Implements the GpuTest fixture and the read-back helpers. SetUp builds a validating instance on
 * the software driver, then the adapter and the device, and routes every validation message into
 * m_messages. TearDown destroys the device before the instance and then requires that no message
 * arrived. Each read helper copies the GPU data into a MapRead buffer, submits, asks for a map,
 * and blocks in poll(Wait) so that the map callback has run before the mapped bytes are read.
 * Creation failures are turned into exceptions by must().
 */
#include "gpu_fixture.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace quorvel::gpu::testing {

// The channels are widened to int because a std::uint8_t would otherwise be printed as a
// character.
void PrintTo(const Rgba& c, std::ostream* out) {
    *out << "rgba(" << int{c.r} << ", " << int{c.g} << ", " << int{c.b} << ", " << int{c.a} << ")";
}

void use_software_driver() {
    // Only the software driver, never a hardware one, whatever the machine has.
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    for (const char* library : {"libvulkan_lvp.so", "libVkLayer_khronos_validation.so"})
        dlopen(library, RTLD_NOW | RTLD_NODELETE);
}

// Messages that arrive during SetUp always fail the test, because a test can only set
// m_expect_messages after SetUp has run.
void GpuTest::SetUp() {
    use_software_driver();
    auto instance = Instance::create({.validation = true,
                                      .on_validation_message = [this](std::string_view message) {
                                          m_messages.emplace_back(message);
                                          if (!m_expect_messages)
                                              ADD_FAILURE() << "validation: " << message;
                                      }});
    // GTEST_SKIP only returns from SetUp. A derived SetUp has to check IsSkipped() before it
    // touches device().
    if (!instance) GTEST_SKIP() << "no Vulkan: " << instance.error().message();
    m_instance.emplace(std::move(*instance));
    // Software is allowed here because use_software_driver has pinned the driver.
    auto adapter = m_instance->request_adapter({.software = SoftwareAdapter::Allow});
    ASSERT_TRUE(adapter) << adapter.error().message();
    auto device = adapter->request_device(
        {.label = "Quorvel test device",
         .required_features = {.texture_cube_array = true, .sampler_anisotropy = true}});
    ASSERT_TRUE(device) << device.error().message();
    m_device.emplace(std::move(*device));
}

// The device is destroyed before the instance it came from. Messages emitted during either
// destruction are still collected before the check below.
void GpuTest::TearDown() {
    m_device.reset();
    m_instance.reset();
    if (!m_expect_messages) {
        EXPECT_TRUE(m_messages.empty());
    }
}

ShaderModule GpuTest::shader(std::span<const std::uint32_t> spirv, std::string_view label) {
    return must(device().create_shader_module({.label = label, .spirv = spirv}));
}

// layers becomes the third size component. CopySrc is included so that read_texture can copy from
// the target.
Texture GpuTest::target(std::uint32_t width, std::uint32_t height, TextureFormat format,
                        std::uint32_t layers) {
    return must(device().create_texture(
        {.label = "Quorvel test target",
         .size = {width, height, layers},
         .format = format,
         .usage = TextureUsage::RenderAttachment | TextureUsage::TextureBinding |
                  TextureUsage::CopySrc}));
}

// finish() turns the encoder into a command buffer. A refused submit throws through must().
void GpuTest::submit(CommandEncoder& encoder) { must(queue().submit(encoder.finish())); }

std::vector<std::byte> GpuTest::read_buffer(const Buffer& source) {
    auto readback = must(device().create_buffer({.label = "Quorvel test readback",
                                                 .size = source.size(),
                                                 .usage = BufferUsage::MapRead |
                                                          BufferUsage::CopyDst}));
    auto encoder = device().create_command_encoder({.label = "Quorvel test readback"});
    encoder.copy_buffer_to_buffer(source, 0, readback, 0, source.size());
    submit(encoder);
    bool mapped = false;
    // The map callback writes the local flag by reference, so it must run before this function
    // returns. poll(Wait) guarantees that.
    readback.map_async(MapMode::Read, 0, whole_size, [&](MapStatus status) {
        EXPECT_EQ(status, MapStatus::Success);
        mapped = true;
    });
    device().poll(PollType::Wait);
    EXPECT_TRUE(mapped);
    const auto range = readback.mapped_range();
    std::vector<std::byte> out(range.begin(), range.end());
    readback.unmap();
    return out;
}

std::vector<std::byte> GpuTest::read_texture(const Texture& texture, std::uint32_t mip,
                                             std::uint32_t layer) {
    // Each mip level halves the size, clamped to 1: a width of 64 at mip 7 gives 0, which becomes
    // 1.
    const std::uint32_t width = std::max(texture.size().width >> mip, 1u);
    const std::uint32_t height = std::max(texture.size().height >> mip, 1u);
    const std::uint32_t texel = texel_size(texture.format());
    // Deliberately not 256-aligned: the layer accepts any multiple of the texel size.
    const std::uint32_t row = width * texel + texel;
    auto buffer = must(device().create_buffer({.label = "Quorvel test texture readback",
                                               .size = std::uint64_t{row} * height,
                                               .usage = BufferUsage::MapRead |
                                                        BufferUsage::CopyDst}));
    auto encoder = device().create_command_encoder({.label = "Quorvel test texture readback"});
    encoder.copy_texture_to_buffer({.texture = &texture, .mip_level = mip, .origin = {0, 0, layer}},
                                   {.buffer = &buffer, .layout = {.bytes_per_row = row}},
                                   {width, height, 1});
    submit(encoder);
    bool mapped = false;
    buffer.map_async(MapMode::Read, 0, whole_size, [&](MapStatus status) {
        EXPECT_EQ(status, MapStatus::Success);
        mapped = true;
    });
    device().poll(PollType::Wait);
    EXPECT_TRUE(mapped);
    std::vector<std::byte> out;
    const auto range = buffer.mapped_range();
    // Only width * texel bytes of each row are copied, which drops the padding texel.
    for (std::uint32_t y = 0; y < height; ++y) {
        const auto begin = range.begin() + std::ptrdiff_t{y} * row;
        out.insert(out.end(), begin, begin + std::ptrdiff_t{width} * texel);
    }
    buffer.unmap();
    return out;
}

std::vector<Rgba> GpuTest::read_rgba(const Texture& texture, std::uint32_t mip,
                                     std::uint32_t layer) {
    const auto bytes = read_texture(texture, mip, layer);
    // Four bytes per Rgba, so out has one entry per 4-byte texel.
    std::vector<Rgba> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}

std::vector<float> GpuTest::read_floats(const Texture& texture, std::uint32_t mip,
                                        std::uint32_t layer) {
    const auto bytes = read_texture(texture, mip, layer);
    std::vector<float> out;
    // For rgba16float, each 2-byte channel is widened to a float. Every other format is copied as
    // 32-bit floats. The i + 1 guard skips any odd trailing byte.
    if (texture.format() == TextureFormat::Rgba16Float) {
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::uint16_t bits = 0;
            std::memcpy(&bits, bytes.data() + i, 2);
            out.push_back(half_to_float(bits));
        }
    } else {
        out.resize(bytes.size() / 4);
        std::memcpy(out.data(), bytes.data(), out.size() * 4);
    }
    return out;
}

// Bit layout: 1 sign bit, 5 exponent bits and 10 mantissa bits. Normal values are (1024 + m) *
// 2^(e - 25). For example, 0x3c00 has e = 15 and m = 0, giving 1024 * 2^-10 = 1.0.
float half_to_float(std::uint16_t bits) {
    const int exponent = (bits >> 10) & 0x1f;
    const int mantissa = bits & 0x3ff;
    const float sign = (bits & 0x8000) ? -1.0f : 1.0f;
    // A zero exponent marks a subnormal value, m * 2^-24.
    if (exponent == 0) return sign * std::ldexp(static_cast<float>(mantissa), -24);
    // The maximum exponent marks infinity when the mantissa is zero and NaN otherwise.
    if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
    return sign * std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
}

}  // namespace quorvel::gpu::testing
