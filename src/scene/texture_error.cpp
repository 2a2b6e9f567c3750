#include "scene/texture_error.h"

#include <fmt/format.h>

#include <string_view>

#include "base/text.h"

namespace quorvel::scene::texture_failure {

namespace {

using base::DebugStruct;

// The variant name and the fixed text of a fault without values.
struct FaultInfo {
    std::string_view name, text;
};

FaultInfo info(TextureFault fault) {
    switch (fault) {
#define QUORVEL_X(name, text) \
    case TextureFault::name:  \
        return {#name, text};
        QUORVEL_SCENE_TEXTURE_FAULTS(QUORVEL_X)
#undef QUORVEL_X
    }
    return {"?", "unknown texture fault"};
}

FaultInfo info(DdsFault fault) {
    switch (fault) {
#define QUORVEL_X(name, text) \
    case DdsFault::name:      \
        return {#name, text};
        QUORVEL_SCENE_DDS_FAULTS(QUORVEL_X)
#undef QUORVEL_X
    }
    return {"?", "unknown DDS fault"};
}

std::string code_text(const std::array<char, 4>& code) {
    return base::utf8_lossy(std::string_view{code.data(), code.size()});
}

std::string path_text(const std::filesystem::path& path) {
    return base::utf8_lossy(std::string_view{path.native()});
}

}  // namespace

std::string failure_text(const Decoder& e) { return e.source.message(); }
std::string failure_text(const Resolve& e) { return e.source.message(); }
std::string failure_text(const BadTexture& e) { return std::string{info(e.fault).text}; }
std::string failure_text(const BadDds& e) { return std::string{info(e.fault).text}; }

std::string failure_text(const UnsupportedDdsFormat& e) {
    // The code in double quotes with escapes, so control bytes stay visible in a log line.
    return fmt::format("unsupported DDS format {:?}", code_text(e.code));
}

std::string failure_text(const DdsUnreadable& e) {
    return fmt::format("could not read `{}`", path_text(e.path));
}

std::string failure_text(const WindowMaskUndecodable& e) {
    return fmt::format("decoding embedded window mask {}", e.name);
}

std::string failure_text(const WindowMaskSize& e) {
    return fmt::format("window mask {} is {}x{}, expected {}x{}", e.name, e.width, e.height,
                       e.expected_width, e.expected_height);
}

std::string failure_debug(const Decoder& e) { return fmt::format("Decoder({})", e.source.debug()); }
std::string failure_debug(const Resolve& e) { return fmt::format("Resolve({})", e.source.debug()); }
std::string failure_debug(const BadTexture& e) {
    return fmt::format("BadTexture({})", info(e.fault).name);
}
std::string failure_debug(const BadDds& e) {
    return fmt::format("BadDds({})", info(e.fault).name);
}
std::string failure_debug(const UnsupportedDdsFormat& e) {
    return DebugStruct{"UnsupportedDdsFormat"}.field("code", code_text(e.code)).finish();
}
std::string failure_debug(const DdsUnreadable& e) {
    return DebugStruct{"DdsUnreadable"}
        .field("path", path_text(e.path))
        .field("source", e.source.message())
        .finish();
}
std::string failure_debug(const WindowMaskUndecodable& e) {
    return DebugStruct{"WindowMaskUndecodable"}
        .field("name", e.name)
        .field("reason", e.reason)
        .finish();
}
std::string failure_debug(const WindowMaskSize& e) {
    return DebugStruct{"WindowMaskSize"}
        .field("name", e.name)
        .field("width", e.width)
        .field("height", e.height)
        .field("expected_width", e.expected_width)
        .field("expected_height", e.expected_height)
        .finish();
}

std::optional<std::string> error_source(const Decoder& e) { return e.source.source(); }
std::optional<std::string> error_source(const Resolve& e) { return e.source.source(); }
std::optional<std::string> error_source(const DdsUnreadable& e) { return e.source.message(); }
std::optional<std::string> error_source(const WindowMaskUndecodable& e) { return e.reason; }

}  // namespace quorvel::scene::texture_failure
