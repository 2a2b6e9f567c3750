#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <vector>

#include "audio/clip.h"
#include "audio/error.h"
#include "audio/playback/decoder.h"

namespace quorvel::audio {

// Decoded samples of the clips played lately, so that a sound played again is not decoded
// again. Clips are told apart by their encoded bytes: the world hands each request a fresh
// copy of a clip. At most `budget_bytes` of samples are kept, the least recently used dropped
// first (the newest always stays); a dropped clip still playing lives on in its voices.
class ClipCache {
public:
    static constexpr std::size_t default_budget_bytes = std::size_t{256} << 20;

    explicit ClipCache(std::size_t budget_bytes = default_budget_bytes)
        : m_budget_bytes{budget_bytes} {}

    // The clip's samples, decoded on first use. Errors: those of playback::decoder.
    [[nodiscard]] std::expected<std::shared_ptr<const playback::StaticSound>, Error> get(
        const AudioClip& clip);

    [[nodiscard]] std::size_t size() const { return m_entries.size(); }
    [[nodiscard]] std::size_t sample_bytes() const { return m_sample_bytes; }
    [[nodiscard]] std::uint64_t decodes() const { return m_decodes; }

private:
    struct Entry {
        package::SharedBytes data;  // the encoded bytes it was decoded from
        std::shared_ptr<const playback::StaticSound> sound;
        std::size_t bytes = 0;
        std::uint64_t last_use = 0;
    };

    std::size_t m_budget_bytes;
    std::vector<Entry> m_entries;
    std::size_t m_sample_bytes = 0;
    std::uint64_t m_uses = 0;
    std::uint64_t m_decodes = 0;
};

}  // namespace quorvel::audio
