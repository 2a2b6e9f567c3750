#pragma once

#include <chrono>
#include <cstddef>
#include <expected>

#include "audio/error.h"
#include "package/package.h"

namespace quorvel::audio {

// One Sound or Music export: the complete encoded sound file it carries and the name of its
// format. Both buffers are shared and never changed after decoding, so copies are cheap and
// every holder (script requests, the player, the menus) shares one copy of the bytes.
struct AudioClip {
    package::SharedText format;  // the export's format name as stored, case kept
    package::SharedBytes data;   // the whole encoded file
    bool trailing_flag = false;  // a Sound of version 70 or above ended in a non-zero u32

    // Decodes export `export_index` of `package`. Errors: Package (any read of the export,
    // an index past the table), UnsupportedClass, NegativeDataSize.
    [[nodiscard]] static std::expected<AudioClip, Error> decode(const package::Package& package,
                                                                std::size_t export_index);

    // The play length, found by decoding the whole clip. Errors: Playback.
    [[nodiscard]] std::expected<std::chrono::nanoseconds, Error> duration() const;

    // Equal format names, bytes and flags (an absent buffer is an empty one); copies that
    // share their buffers compare without reading them.
    friend bool operator==(const AudioClip& a, const AudioClip& b);
};

}  // namespace quorvel::audio
