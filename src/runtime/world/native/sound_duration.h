#pragma once

#include <cstddef>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quorvel::world {

// Seconds of sample data in a RIFF/WAVE stream: the "data" chunk's size over the "fmt "
// chunk's byte rate, whatever their order. Every chunk is checked against the bytes given.
// Errors: "sound data is not a RIFF/WAVE stream", "WAV chunk exceeds sound data",
// "WAV sound is missing its format or data chunk".
[[nodiscard]] std::expected<float, std::string> wav_duration(std::span<const std::byte> bytes);

// Seconds of MPEG-1, MPEG-2 and MPEG-2.5 audio, Layer I and II: the complete frames found,
// each counted once; bytes that hold no valid header are skipped one at a time.
// Errors: "MP2 sound has no complete Layer I or Layer II frames".
[[nodiscard]] std::expected<float, std::string> mpeg_duration(std::span<const std::byte> bytes);

// Whether a package of that name can hold skins for the mesh: it names "skins" after the
// mesh name somewhere (ASCII letter case ignored) and is not just "skins".
[[nodiscard]] bool skin_package_is_compatible(std::string_view package, std::string_view mesh);

}  // namespace quorvel::world
