#include "audio/error.h"

#include <fmt/format.h>

namespace quorvel::audio {

namespace {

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

using base::DebugStruct;

std::string failure_debug(const Package& e) { return fmt::format("Package({})", e.error.debug()); }

std::string failure_debug(const UnsupportedClass& e) {
    return DebugStruct{"UnsupportedClass"}
        .field("package", name(e.package))
        .field("export", e.export_index)
        .field("class", e.class_name)
        .finish();
}

std::string failure_debug(const NegativeDataSize& e) {
    return DebugStruct{"NegativeDataSize"}
        .field("package", name(e.package))
        .field("export", e.export_index)
        .finish();
}

std::string failure_debug(const Playback& e) { return fmt::format("Playback({:?})", e.message); }

std::string failure_debug(const ClipTooLong& e) {
    return DebugStruct{"ClipTooLong"}.field("max_samples", e.max_samples).finish();
}

std::optional<std::string> error_source(const Package& e) { return e.error.source(); }

}  // namespace quorvel::audio
