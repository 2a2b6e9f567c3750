/*
 * Builds the message text for each alternative of the audio Error, naming the package and export
 * where a failure carries them; a Package failure reuses the package error's own message and
 * cause.
 */
#include "audio/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::audio {

namespace {

// An absent package name prints as empty; returning the static keeps the reference valid after the
// call instead of pointing at a temporary.
const std::string& name(const package::SharedText& package) {
    static const std::string empty;
    return package ? *package : empty;
}

}  // namespace

std::string failure_text(const Package& e) { return e.error.message(); }

std::string failure_text(const UnsupportedClass& e) {
    return fmt::format("`{}` export {} is {}, expected Sound or Music", name(e.package),
                       e.export_index, e.class_name);
}

std::string failure_text(const NegativeDataSize& e) {
    return fmt::format("`{}` audio export {} has a negative data size", name(e.package),
                       e.export_index);
}

std::string failure_text(const Playback& e) {
    return fmt::format("audio playback failed: {}", e.message);
}

std::string failure_text(const ClipTooLong& e) {
    return fmt::format("audio clip decodes to more than {} samples", e.max_samples);
}

// The package error's own cause: this failure keeps the error as `error`, not `source`.
std::optional<std::string> error_source(const Package& e) { return e.error.source(); }

}  // namespace quorvel::audio

QUORVEL_DEFINE_ERROR(quorvel::audio::Error);
