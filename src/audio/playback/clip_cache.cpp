#include "audio/playback/clip_cache.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include "base/try.h"

namespace quorvel::audio {

namespace {

std::span<const std::byte> encoded_bytes(const AudioClip& clip) {
    if (!clip.data) return {};
    return *clip.data;
}

// A shared buffer is the same clip; another of the same size is compared whole, which stops
// at the first difference (for two clips, soon after their headers).
bool same_bytes(std::span<const std::byte> a, std::span<const std::byte> b) {
    if (a.size() != b.size()) return false;
    return a.empty() || a.data() == b.data() || std::memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace

std::expected<std::shared_ptr<const playback::StaticSound>, Error> ClipCache::get(
    const AudioClip& clip) {
    const auto bytes = encoded_bytes(clip);
    ++m_uses;
    for (Entry& entry : m_entries) {
        if (same_bytes(*entry.data, bytes)) {
            entry.last_use = m_uses;
            return entry.sound;
        }
    }

    ++m_decodes;
    auto decoded = QUORVEL_TRY(playback::decoder(bytes));
    auto sound = std::make_shared<const playback::StaticSound>(std::move(decoded));
    const std::size_t size = sound->samples.size() * sizeof(float);
    // Make room, oldest first, keeping at least the clip just decoded.
    while (!m_entries.empty() && m_sample_bytes + size > m_budget_bytes) {
        const auto oldest = std::ranges::min_element(m_entries, {}, &Entry::last_use);
        m_sample_bytes -= oldest->bytes;
        *oldest = std::move(m_entries.back());
        m_entries.pop_back();
    }
    m_sample_bytes += size;
    // Only a clip with bytes decodes, so every entry has some to compare.
    m_entries.push_back(Entry{.data = clip.data,
                              .sound = sound,
                              .bytes = size,
                              .last_use = m_uses});
    return sound;
}

}  // namespace quorvel::audio
