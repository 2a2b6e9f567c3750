/*
 * Builds test audio data. wave_bytes lays out a RIFF WAVE file with a 16-byte fmt chunk and a PCM
 * data chunk, and sine_samples makes a half-scale tone to fill it. SoundWriter assembles one Sound
 * or Music export body: the constructor decides from the case-folded class name and the package
 * version whether a skip offset and a trailing value are written, and the setters then override
 * single fields. bytes() emits the fields in file order, and add() imports the class from Engine
 * and exports the body.
 */
#include "support/sound_writer.h"

#include <cmath>
#include <numbers>

#include "support/byte_writer.h"

namespace quorvel::support {

namespace {

// Lowercases ASCII letters only and leaves every other byte as it is, so "Sound" and "SOUND" both
// compare equal to "sound".
std::string folded(std::string_view text) {
    std::string out{text};
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

std::vector<std::byte> wave_bytes(const WaveSpec& desc) {
    const std::uint16_t sample_bytes = desc.bits / 8;
    // Unless overridden, this is the number of samples times the bytes per sample; for example,
    // 100 samples at 16 bits give 200.
    const auto data_size = desc.data_size.value_or(
        static_cast<std::uint32_t>(desc.samples.size() * sample_bytes));
    ByteWriter out;
    // The RIFF size counts everything after its own 8-byte header: 4 for "WAVE", 24 for the fmt
    // chunk and 8 for the data chunk header, which makes 36, plus the data.
    out.bytes({'R', 'I', 'F', 'F'}).u32(36 + data_size).bytes({'W', 'A', 'V', 'E'});
    out.bytes({'f', 'm', 't', ' '}).u32(16);
    out.u16(1)  // integer PCM
        .u16(desc.channels)
        .u32(desc.sample_rate)
        .u32(desc.sample_rate * desc.channels * sample_bytes)
        .u16(static_cast<std::uint16_t>(desc.channels * sample_bytes))
        .u16(desc.bits);
    out.bytes({'d', 'a', 't', 'a'}).u32(data_size);
    for (const std::int16_t s : desc.samples) {
        // 8-bit output keeps the top byte and shifts it to unsigned: -32768 becomes 0, 0 becomes
        // 128, and 32767 becomes 255.
        if (desc.bits == 8)
            out.u8(static_cast<std::uint8_t>((s >> 8) + 128));
        else
            out.u16(static_cast<std::uint16_t>(s));
    }
    return out.take();
}

std::vector<std::int16_t> sine_samples(std::size_t frames, std::uint16_t channels,
                                       std::uint32_t sample_rate, double frequency) {
    std::vector<std::int16_t> out;
    out.reserve(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
        const double phase = 2 * std::numbers::pi * frequency * static_cast<double>(i) / sample_rate;
        // 16383 is about half the int16 range, and every channel of a frame gets the same rounded
        // value.
        const auto value = static_cast<std::int16_t>(std::lround(16383.0 * std::sin(phase)));
        for (std::uint16_t c = 0; c < channels; ++c) out.push_back(value);
    }
    return out;
}

SoundWriter::SoundWriter(PackageWriter& package, std::string_view class_name)
    : m_package{&package}, m_class_name{class_name}, m_none_index{package.name("None")},
      m_format_index{package.name("WAV")} {
    const auto kind = folded(class_name);
    const auto version = package.version();
    // A value of 0 makes the u32 present with a zero value; leaving it empty omits the field
    // entirely.
    if ((kind == "sound" && version >= 63) || (kind == "music" && version >= 62))
        m_skip_offset = 0;
    if (kind == "sound" && version >= 70) m_trailing = 0;
}

SoundWriter& SoundWriter::properties(std::vector<std::byte> block) {
    m_properties = std::move(block);
    return *this;
}
SoundWriter& SoundWriter::format(std::string_view name) {
    m_format_index = m_package->name(name);
    return *this;
}
SoundWriter& SoundWriter::format_index(std::int32_t index) {
    m_format_index = index;
    return *this;
}
SoundWriter& SoundWriter::skip_offset(std::optional<std::uint32_t> value) {
    m_skip_offset = value;
    return *this;
}
SoundWriter& SoundWriter::data(std::vector<std::byte> bytes) {
    m_data = std::move(bytes);
    return *this;
}
SoundWriter& SoundWriter::data_size(std::int32_t size) {
    m_data_size = size;
    return *this;
}
SoundWriter& SoundWriter::trailing(std::optional<std::uint32_t> value) {
    m_trailing = value;
    return *this;
}
SoundWriter& SoundWriter::tail(std::vector<std::byte> bytes) {
    m_tail = std::move(bytes);
    return *this;
}

std::vector<std::byte> SoundWriter::bytes() const {
    ByteWriter out;
    // Without an explicit block, the single compact "None" name index stands for an empty property
    // block.
    if (m_properties)
        out.bytes(*m_properties);
    else
        out.compact(m_none_index);
    out.compact(m_format_index);
    // The size comes from data_size() when set, otherwise from the data. It is written compact
    // after the optional skip offset, which is emitted as given and never computed.
    const auto data_size = m_data_size.value_or(static_cast<std::int32_t>(m_data.size()));
    if (m_skip_offset) out.u32(*m_skip_offset);
    out.compact(data_size);
    out.bytes(m_data);
    if (m_trailing) out.u32(*m_trailing);
    out.bytes(m_tail);
    return out.take();
}

std::size_t SoundWriter::add(std::string_view name) const {
    const auto class_ref = m_package->import_class(m_class_name, "Engine");
    const auto stored = m_package->export_object(
        {.name = std::string{name}, .class_ref = class_ref, .payload = bytes()});
    // export_object returns a stored reference n > 0 for export n-1, so subtracting 1 gives the
    // zero-based export index.
    return static_cast<std::size_t>(stored - 1);
}

}  // namespace quorvel::support
