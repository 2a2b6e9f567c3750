#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/package_writer.h"

namespace quorvel::support {

// A RIFF WAVE file of integer PCM samples.
struct WaveSpec {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 22050;
    std::uint16_t bits = 16;             // 8 (stored unsigned) or 16
    std::vector<std::int16_t> samples;   // interleaved; an 8-bit file keeps each top byte
    std::optional<std::uint32_t> data_size = {};  // written instead of the samples' size
};

[[nodiscard]] std::vector<std::byte> wave_bytes(const WaveSpec& desc);

// Interleaved samples of a sine tone at half scale, the same in every channel.
[[nodiscard]] std::vector<std::int16_t> sine_samples(std::size_t frames, std::uint16_t channels,
                                                     std::uint32_t sample_rate, double frequency);

// The body of one Sound or Music export in file order: property block, format name, skip
// offset, data size, data, trailing value. It starts out laid out the way `class_name` is
// stored at the package's version (skip offset for Sound from 63, Music from 62; a trailing
// value for Sound from 70); each setter changes one field.
class SoundWriter {
public:
    SoundWriter(PackageWriter& package, std::string_view class_name);

    SoundWriter& properties(std::vector<std::byte> block);  // default: an empty block
    SoundWriter& format(std::string_view name);              // default "WAV"
    SoundWriter& format_index(std::int32_t index);           // a raw name index instead
    SoundWriter& skip_offset(std::optional<std::uint32_t> value);  // nothing: not written
    SoundWriter& data(std::vector<std::byte> bytes);
    SoundWriter& data_size(std::int32_t size);               // written instead of the data's size
    SoundWriter& trailing(std::optional<std::uint32_t> value);  // nothing: not written
    SoundWriter& tail(std::vector<std::byte> bytes);         // extra bytes after everything

    [[nodiscard]] std::vector<std::byte> bytes() const;
    // Adds the body as export `name` whose class `class_name` is imported from Engine;
    // returns the export's index.
    std::size_t add(std::string_view name) const;

private:
    PackageWriter* m_package;
    std::string m_class_name;
    std::optional<std::vector<std::byte>> m_properties;
    std::int32_t m_none_index;
    std::int32_t m_format_index;
    std::optional<std::uint32_t> m_skip_offset;
    std::vector<std::byte> m_data;
    std::optional<std::int32_t> m_data_size;
    std::optional<std::uint32_t> m_trailing;
    std::vector<std::byte> m_tail;
};

}  // namespace quorvel::support
