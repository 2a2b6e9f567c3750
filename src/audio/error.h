#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>

#include "base/error.h"
#include "package/error.h"

namespace quorvel::audio {

// Why a sound clip could not be decoded from its package or for playback.

// A read of the package library failed; its message and source pass through unchanged.
struct Package {
    package::Error error;
    QUORVEL_FIELDS(error)
};
// The export is neither a Sound nor a Music object.
struct UnsupportedClass {
    package::SharedText package;
    std::size_t export_index = 0;
    std::string class_name;
    QUORVEL_LABELED_FIELDS("package, export, class", package, export_index, class_name)
};
struct NegativeDataSize {
    package::SharedText package;
    std::size_t export_index = 0;
    QUORVEL_LABELED_FIELDS("package, export", package, export_index)
};
// The sound library could not decode the clip's bytes; `message` is its own text.
struct Playback {
    std::string message;
    QUORVEL_FIELDS(message)
};
// The clip decodes to more samples than one clip may hold in memory.
struct ClipTooLong {
    std::uint64_t max_samples = 0;
    QUORVEL_FIELDS(max_samples)
};

// The audio library's error: one alternative per failure, in declaration order.
class Error
    : public base::ErrorBase<
          Error,
          std::variant<Package, UnsupportedClass, NegativeDataSize, Playback, ClipTooLong>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::audio

QUORVEL_DECLARE_ERROR(quorvel::audio::Error);
