/*
 * Turns each scene-texture failure into its log text and debug name, and defines TextureError for
 * the error machinery. The two fault enums are mapped through the same X-macro lists that declare
 * them in the header, so a variant's name and fixed text come from one entry. Failures that carry
 * values format those values, while Decoder and Resolve pass their source's message through
 * unchanged.
 */
#include "scene/texture_error.h"

#include "base/error_define.h"
#include "base/text.h"

#include <fmt/format.h>

#include <string_view>

namespace quorvel::scene::texture_failure {

namespace {

// The variant name and the fixed text of a fault without values.
struct FaultInfo {
    std::string_view name, text;
};

// Each list entry expands to a case returning its stringised enumerator and its text. The trailing
// return only serves a value outside the list, such as an integer cast into the enum.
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

// The four bytes are taken as text whatever they hold, so a code with invalid UTF-8 still prints,
// lossily.
std::string code_text(const std::array<char, 4>& code) {
    return base::utf8_lossy(std::string_view{code.data(), code.size()});
}

std::string path_text(const std::filesystem::path& path) {
    return base::utf8_lossy(std::string_view{path.native()});
}

}  // namespace

std::string_view debug_text(TextureFault fault) { return info(fault).name; }
std::string_view debug_text(DdsFault fault) { return info(fault).name; }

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

// The image decoder's reason is the cause.
std::optional<std::string> error_source(const WindowMaskUndecodable& e) { return e.reason; }

}  // namespace quorvel::scene::texture_failure

// Pairs with the QUORVEL_DECLARE_ERROR at the end of the header.
QUORVEL_DEFINE_ERROR(quorvel::scene::TextureError);
