#include "audio/playback/decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <sndfile.h>

#include "base/checked.h"
#include "base/try.h"

namespace quorvel::audio::playback {

namespace {

// A seekable read cursor over borrowed bytes, the user data of libsndfile's virtual I/O.
struct MemorySource {
    std::span<const std::byte> bytes;
    sf_count_t position = 0;
};

MemorySource& source_of(void* user_data) { return *static_cast<MemorySource*>(user_data); }

sf_count_t source_length(void* user_data) {
    return static_cast<sf_count_t>(source_of(user_data).bytes.size());
}

sf_count_t source_seek(sf_count_t offset, int whence, void* user_data) {
    auto& source = source_of(user_data);
    sf_count_t origin = 0;
    switch (whence) {
        case SEEK_SET: origin = 0; break;
        case SEEK_CUR: origin = source.position; break;
        case SEEK_END: origin = static_cast<sf_count_t>(source.bytes.size()); break;
        default: return -1;
    }
    const auto target = base::checked_add(origin, offset);
    // A position before the start is refused; one past the end simply reads nothing.
    if (!target || *target < 0) return -1;
    source.position = *target;
    return source.position;
}

sf_count_t source_read(void* destination, sf_count_t count, void* user_data) {
    auto& source = source_of(user_data);
    const auto size = static_cast<sf_count_t>(source.bytes.size());
    if (count <= 0 || source.position >= size) return 0;
    const sf_count_t n = std::min(count, size - source.position);
    std::memcpy(destination, source.bytes.data() + source.position, static_cast<std::size_t>(n));
    source.position += n;
    return n;
}

sf_count_t source_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t source_tell(void* user_data) { return source_of(user_data).position; }

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

// libsndfile reports a failed open through process-wide state, so opening and reading that
// state happen under one lock; reads on an opened handle report per handle.
std::mutex open_mutex;

std::expected<SndfileHandle, Error> open(SF_VIRTUAL_IO& io, SF_INFO& info, MemorySource& source) {
    std::lock_guard lock{open_mutex};
    SndfileHandle file{sf_open_virtual(&io, SFM_READ, &info, &source)};
    if (!file) return std::unexpected(Error{Playback{sf_strerror(nullptr)}});
    return file;
}

Error playback_error(std::string message) { return Error{Playback{std::move(message)}}; }

// The kinds of sound file a clip may hold. The sound library reads many more (FLAC, Ogg and
// others), some of which decode a few bytes into minutes of samples; the game's clips are
// only ever these two, so nothing else reaches it.
enum class Container { Wave, Mpeg };

bool starts_with(std::span<const std::byte> data, std::size_t at, std::string_view text) {
    if (data.size() < at + text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (data[at + i] != static_cast<std::byte>(text[i])) return false;
    return true;
}

std::optional<Container> recognise(std::span<const std::byte> data) {
    const bool riff = starts_with(data, 0, "RIFF") || starts_with(data, 0, "RIFX") ||
                      starts_with(data, 0, "RF64");
    if (riff && starts_with(data, 8, "WAVE")) return Container::Wave;
    // An ID3v2 tag, or the 11-bit frame sync followed by a layer other than the reserved 0.
    if (starts_with(data, 0, "ID3")) return Container::Mpeg;
    const auto second = data.size() >= 2 ? data[1] : std::byte{0};
    if (data.size() >= 2 && data[0] == std::byte{0xff} &&
        (second & std::byte{0xe0}) == std::byte{0xe0} && (second & std::byte{0x06}) != std::byte{0})
        return Container::Mpeg;
    return std::nullopt;
}

// The library skips tags and guesses again, so what it opened is checked as well.
bool opened_as(Container container, int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if (container == Container::Mpeg) return major == SF_FORMAT_MPEG;
    return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64;
}

struct ClipFormat {
    std::uint32_t sample_rate = 0;
    std::uint16_t channels = 0;
    sf_count_t claimed_frames = 0;  // the header's frame count: a hint, never trusted
};

constexpr std::size_t chunk_frames = 16384;

// Decodes every frame of `data` into `sink`: sink.start(format) once, then for each read
// sink.room(frames) says where up to that many frames go and sink.filled(frames) what came.
// Stops with ClipTooLong once more than `max_samples` samples have come.
template <typename Sink>
std::expected<ClipFormat, Error> decode_frames(std::span<const std::byte> data, Sink& sink,
                                               std::uint64_t max_samples) {
    const auto container = recognise(data);
    if (!container) return std::unexpected(playback_error("not a WAV or MPEG audio file"));
    MemorySource source{data};
    SF_VIRTUAL_IO io{source_length, source_seek, source_read, source_write, source_tell};
    SF_INFO info{};
    const auto file = QUORVEL_TRY(open(io, info, source));
    if (!opened_as(*container, info.format))
        return std::unexpected(playback_error("not a WAV or MPEG audio file"));

    const auto rate = base::checked_cast<std::uint32_t>(info.samplerate);
    const auto channels = base::checked_cast<std::uint16_t>(info.channels);
    if (!rate || *rate == 0) return std::unexpected(playback_error("invalid sample rate"));
    if (!channels || *channels == 0)
        return std::unexpected(playback_error("invalid channel count"));
    const ClipFormat format{*rate, *channels, info.frames};

    const std::uint64_t max_frames = max_samples / *channels;
    sink.start(format, std::min<std::uint64_t>(data.size(), max_samples));
    std::uint64_t frames = 0;
    for (;;) {
        // At most one frame past the limit is ever asked for: a clip that ends exactly at it
        // still decodes, and one longer is refused having held no more than that.
        const std::uint64_t left = max_frames - frames;
        const std::uint64_t wanted = left < chunk_frames ? left + 1 : chunk_frames;
        const std::span<float> room = sink.room(static_cast<std::size_t>(wanted));
        const sf_count_t got = sf_readf_float(file.get(), room.data(),
                                              static_cast<sf_count_t>(room.size() / *channels));
        sink.filled(static_cast<std::size_t>(std::max<sf_count_t>(got, 0)));
        if (got <= 0) break;
        frames += static_cast<std::uint64_t>(got);
        if (frames > max_frames) return std::unexpected(Error{ClipTooLong{max_samples}});
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return std::unexpected(playback_error(sf_strerror(file.get())));
    return format;
}

// Keeps every decoded sample, touching as little fresh memory as it can: a whole clip can be
// tens of megabytes, and growing one vector by doubling would copy and fault it in repeatedly.
class SampleStore {
public:
    void start(const ClipFormat& format, std::uint64_t encoded_bytes) {
        m_channels = format.channels;
        // The header's frame count sizes the buffer only up to one sample per encoded byte
        // (and the sample limit), so a false count costs at most four bytes of memory per input
        // byte. That covers PCM waves exactly; compressed clips continue in blocks as frames
        // actually decode.
        if (format.claimed_frames > 0) {
            const auto claimed = base::checked_mul(
                static_cast<std::uint64_t>(format.claimed_frames), std::uint64_t{m_channels});
            m_samples.reserve(
                std::min<std::uint64_t>(claimed.value_or(UINT64_MAX), encoded_bytes));
        }
    }

    std::span<float> room(std::size_t frames) {
        const std::size_t free_frames = (m_samples.capacity() - m_samples.size()) / m_channels;
        if (m_blocks.empty() && free_frames > 0) {
            m_start = m_samples.size();
            m_samples.resize(m_start + std::min(free_frames, frames) * m_channels);
            return std::span{m_samples}.subspan(m_start);
        }
        m_blocks.emplace_back(frames * m_channels);
        return m_blocks.back();
    }

    void filled(std::size_t frames) {
        const std::size_t count = frames * m_channels;
        if (m_blocks.empty()) {
            m_samples.resize(m_start + count);
            return;
        }
        m_blocks.back().resize(count);
        m_block_samples += count;
    }

    std::vector<float> take() {
        if (m_blocks.empty()) return std::move(m_samples);
        std::vector<float> all;
        all.reserve(m_samples.size() + m_block_samples);  // what actually decoded
        all.insert(all.end(), m_samples.begin(), m_samples.end());
        for (const auto& block : m_blocks) all.insert(all.end(), block.begin(), block.end());
        return all;
    }

private:
    std::uint16_t m_channels = 1;
    std::vector<float> m_samples;
    std::size_t m_start = 0;
    std::vector<std::vector<float>> m_blocks;
    std::size_t m_block_samples = 0;
};

// Counts frames, decoding each chunk into the same scratch buffer.
class FrameCounter {
public:
    void start(const ClipFormat& format, std::uint64_t) {
        m_scratch.resize(chunk_frames * format.channels);
    }
    std::span<float> room(std::size_t) { return m_scratch; }
    void filled(std::size_t frames) { m_frames += frames; }
    [[nodiscard]] std::uint64_t frames() const { return m_frames; }

private:
    std::vector<float> m_scratch;
    std::uint64_t m_frames = 0;
};

// frames / rate, truncated to whole nanoseconds.
std::chrono::nanoseconds play_length(std::uint64_t frames, std::uint32_t sample_rate) {
    if (sample_rate == 0) return std::chrono::nanoseconds{0};
    constexpr std::uint64_t nanos_per_second = 1'000'000'000;
    const std::uint64_t seconds = frames / sample_rate;
    // The remainder is below the rate (< 2^32), so the product stays far below 2^64.
    const std::uint64_t nanos = frames % sample_rate * nanos_per_second / sample_rate;
    return std::chrono::seconds{seconds} + std::chrono::nanoseconds{nanos};
}

}  // namespace

std::chrono::nanoseconds StaticSound::duration() const {
    return play_length(frames(), sample_rate);
}

std::expected<StaticSound, Error> decoder(std::span<const std::byte> data,
                                          std::uint64_t max_samples) {
    SampleStore store;
    const auto format = QUORVEL_TRY(decode_frames(data, store, max_samples));
    return StaticSound{
        .samples = store.take(), .sample_rate = format.sample_rate, .channels = format.channels};
}

std::expected<std::chrono::nanoseconds, Error> duration(const AudioClip& clip) {
    // The same full decode as decoder(), but the samples are dropped chunk by chunk instead of
    // being kept only to be counted: the menus ask this of every long story clip.
    FrameCounter counter;
    std::span<const std::byte> data;
    if (clip.data) data = *clip.data;
    const auto format = QUORVEL_TRY(decode_frames(data, counter, max_clip_samples));
    return play_length(counter.frames(), format.sample_rate);
}

}  // namespace quorvel::audio::playback
