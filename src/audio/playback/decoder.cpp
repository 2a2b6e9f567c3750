#include "audio/playback/decoder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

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

}  // namespace

std::chrono::nanoseconds StaticSound::duration() const {
    if (sample_rate == 0) return std::chrono::nanoseconds{0};
    constexpr std::uint64_t nanos_per_second = 1'000'000'000;
    const std::uint64_t count = frames();
    const std::uint64_t seconds = count / sample_rate;
    // The remainder is below the rate (< 2^32), so the product stays far below 2^64.
    const std::uint64_t nanos = count % sample_rate * nanos_per_second / sample_rate;
    return std::chrono::seconds{seconds} + std::chrono::nanoseconds{nanos};
}

std::expected<StaticSound, Error> decoder(std::span<const std::byte> data) {
    MemorySource source{data};
    SF_VIRTUAL_IO io{source_length, source_seek, source_read, source_write, source_tell};
    SF_INFO info{};
    const auto file = QUORVEL_TRY(open(io, info, source));

    const auto rate = base::checked_cast<std::uint32_t>(info.samplerate);
    const auto channels = base::checked_cast<std::uint16_t>(info.channels);
    if (!rate || *rate == 0) return std::unexpected(playback_error("invalid sample rate"));
    if (!channels || *channels == 0) return std::unexpected(playback_error("invalid channel count"));

    StaticSound sound{.samples = {}, .sample_rate = *rate, .channels = *channels};
    // The header's frame count is not trusted for sizing: the buffer grows as frames decode.
    constexpr sf_count_t chunk_frames = 4096;
    std::vector<float> chunk(static_cast<std::size_t>(chunk_frames) * *channels);
    for (;;) {
        const sf_count_t got = sf_readf_float(file.get(), chunk.data(), chunk_frames);
        if (got <= 0) break;
        sound.samples.insert(sound.samples.end(), chunk.begin(),
                             chunk.begin() + static_cast<std::ptrdiff_t>(got) * *channels);
    }
    if (sf_error(file.get()) != SF_ERR_NO_ERROR)
        return std::unexpected(playback_error(sf_strerror(file.get())));
    return sound;
}

std::expected<std::chrono::nanoseconds, Error> duration(const AudioClip& clip) {
    static const std::vector<std::byte> none;
    const auto sound = QUORVEL_TRY(decoder(clip.data ? std::span{*clip.data} : std::span{none}));
    return sound.duration();
}

}  // namespace quorvel::audio::playback
