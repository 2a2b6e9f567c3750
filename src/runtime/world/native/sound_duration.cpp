/*
 * Measures how long sound data lasts, either by walking the chunks of a RIFF/WAVE stream or by
 * scanning an MPEG Layer I/II byte stream frame by frame. Each helper bounds every read by the
 * span it is given. A separate name test decides whether a package name fits a mesh name.
 */
#include "runtime/world/native/sound_duration.h"

#include <array>
#include <cstdint>
#include <optional>

#include "base/ascii.h"

namespace quorvel::world {

namespace {

// Reads a little-endian 32-bit value; the caller makes sure four bytes exist at `at`.
std::uint32_t u32_le(std::span<const std::byte> bytes, std::size_t at) {
    return std::to_integer<std::uint32_t>(bytes[at]) |
           std::to_integer<std::uint32_t>(bytes[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(bytes[at + 2]) << 16 |
           std::to_integer<std::uint32_t>(bytes[at + 3]) << 24;
}

// Reads a big-endian 32-bit value, the byte order of MPEG frame headers; four bytes must exist at
// `at`.
std::uint32_t u32_be(std::span<const std::byte> bytes, std::size_t at) {
    return std::to_integer<std::uint32_t>(bytes[at]) << 24 |
           std::to_integer<std::uint32_t>(bytes[at + 1]) << 16 |
           std::to_integer<std::uint32_t>(bytes[at + 2]) << 8 |
           std::to_integer<std::uint32_t>(bytes[at + 3]);
}

// Compares four bytes against the first four characters of `tag`; both must have at least four.
bool tag_at(std::span<const std::byte> bytes, std::size_t at, std::string_view tag) {
    for (std::size_t i = 0; i < 4; ++i)
        if (std::to_integer<char>(bytes[at + i]) != tag[i]) return false;
    return true;
}

// Bitrates in kbit/s by bitrate index: MPEG-1 Layer I and II, then the lower sampling
// frequencies' Layer I and II (MPEG-2 and MPEG-2.5).
constexpr std::array<std::array<std::uint32_t, 15>, 4> bitrates{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
// Indexed by the two-bit sampling-frequency field; these are the MPEG-1 rates, which lower
// versions divide.
constexpr std::array<std::uint32_t, 3> sample_rates{44100, 48000, 32000};

// `length` is the whole frame in bytes including its header, `samples` is samples per frame and
// `sample_rate` is in Hz.
struct FrameHeader {
    std::uint32_t length = 0;
    std::uint32_t samples = 0;
    std::uint32_t sample_rate = 0;
};

// The frame a 4-byte header announces; none for anything but a Layer I or II header.
std::optional<FrameHeader> frame_header(std::uint32_t h) {
    // The top 11 bits must all be set: the frame sync.
    if (h < 0xFFE00000u) return std::nullopt;
    const std::uint32_t version = (h >> 19) & 3;
    const std::uint32_t layer = (h >> 17) & 3;
    const std::uint32_t bitrate_index = (h >> 12) & 15;
    const std::uint32_t rate_index = (h >> 10) & 3;
    const std::uint32_t padding = (h >> 9) & 1;
    // Version 1 and sampling index 3 are reserved; bitrate index 0 (free format) and 15 have no
    // table entry.
    if (version == 1 || rate_index == 3 || bitrate_index == 0 || bitrate_index == 15) return {};
    if (layer != 3 && layer != 2) return std::nullopt;
    const bool layer1 = layer == 3;
    // Version 3 (MPEG-1) uses rows 0 and 1; MPEG-2 and MPEG-2.5 use rows 2 and 3.
    const std::size_t table = (version == 3 ? 0 : 2) + (layer1 ? 0 : 1);
    const std::uint32_t bitrate = bitrates[table][bitrate_index];
    // Version 2 (MPEG-2) halves the MPEG-1 rate and 0 (MPEG-2.5) quarters it.
    const std::uint32_t divisor = version == 3 ? 1 : version == 2 ? 2 : 4;
    const std::uint32_t f = sample_rates[rate_index] / divisor;
    if (layer1) return FrameHeader{(12000 * bitrate / f + padding) * 4, 384, f};
    // Example: MPEG-1 Layer II at 128 kbit/s and 44100 Hz gives 18432000 / 44100 = 417 bytes, 418
    // with padding.
    return FrameHeader{144000 * bitrate / f + padding, 1152, f};
}

}  // namespace

std::expected<float, std::string> wav_duration(std::span<const std::byte> bytes) {
    if (bytes.size() < 12 || !tag_at(bytes, 0, "RIFF") || !tag_at(bytes, 8, "WAVE"))
        return std::unexpected(std::string{"sound data is not a RIFF/WAVE stream"});
    std::optional<float> byte_rate;
    std::optional<float> data_length;
    // Each step moves on by at least the 8-byte header, so the walk ends within size/8 steps.
    std::uint64_t offset = 12;
    // Streams shorter than 20 bytes skip the walk and fail as missing their chunks.
    while (bytes.size() >= 20 && offset + 8 <= bytes.size()) {
        const std::uint64_t size = u32_le(bytes, offset + 4);
        const std::uint64_t data = offset + 8;
        // The subtraction cannot underflow, because the loop guarantees offset + 8 fits within the
        // bytes.
        if (size > bytes.size() - data)
            return std::unexpected(std::string{"WAV chunk exceeds sound data"});
        // The byte rate sits 8 bytes into the "fmt " chunk, hence the 12-byte minimum; a later
        // chunk with the same tag overwrites an earlier one.
        if (tag_at(bytes, offset, "fmt ") && size >= 12)
            byte_rate = static_cast<float>(u32_le(bytes, data + 8));
        else if (tag_at(bytes, offset, "data"))
            data_length = static_cast<float>(size);
        // Odd-sized chunks are followed by one pad byte.
        offset = data + size + (size & 1);
    }
    // Example: a data chunk of 176400 bytes at a byte rate of 88200 gives 2 seconds; a zero byte
    // rate fails.
    if (byte_rate && data_length && *byte_rate > 0) return *data_length / *byte_rate;
    return std::unexpected(std::string{"WAV sound is missing its format or data chunk"});
}

std::expected<float, std::string> mpeg_duration(std::span<const std::byte> bytes) {
    std::size_t frames = 0;
    float seconds = 0;
    // Each step moves on by at least one byte, so the scan ends within size steps.
    std::size_t offset = 0;
    while (bytes.size() - offset >= 4) {
        const auto header = frame_header(u32_be(bytes, offset));
        if (!header) {
            // With fewer than 5 bytes left, a one-byte step would leave fewer than 4, so the scan
            // stops here.
            if (bytes.size() - offset < 5) break;
            ++offset;
            continue;
        }
        // A frame running past the end stops the scan, so only complete frames are counted.
        if (header->length < 4 || header->length > bytes.size() - offset) break;
        ++frames;
        // Example: a Layer II frame at 44100 Hz adds 1152 / 44100, about 0.026 seconds.
        seconds += static_cast<float>(header->samples) / static_cast<float>(header->sample_rate);
        offset += header->length;
    }
    if (frames == 0)
        return std::unexpected(std::string{"MP2 sound has no complete Layer I or Layer II frames"});
    return seconds;
}

bool skin_package_is_compatible(std::string_view package, std::string_view mesh) {
    // Example: "SoldierSkins" with mesh "soldier" contains "soldierskins" and passes. An empty
    // mesh needs only "skins", so any name containing it other than "skins" itself passes.
    const std::string name = base::ascii_lower(package);
    if (name.empty() || name == "skins" || name.find("skins") == std::string::npos) return false;
    return name.find(base::ascii_lower(mesh) + "skins") != std::string::npos;
}

}  // namespace quorvel::world
