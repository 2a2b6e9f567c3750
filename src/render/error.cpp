/*
 * Turns each alternative of the renderer's Error into its one-line message, one failure_text
 * overload per alternative, followed by the library's error definition for Error.
 */
#include "render/error.h"

#include "base/error_define.h"

#include <fmt/format.h>

namespace quorvel::render {

std::string failure_text(const Gpu& e) { return e.source.message(); }

std::string failure_text(const RendererSettingError& e) {
    // {:?} writes the value quoted and escaped, so an empty or blank word still shows.
    return fmt::format("unsupported {} {:?}; expected one of {}", e.setting, e.value, e.expected);
}

std::string failure_text(const AtlasOverflow& e) {
    return fmt::format("lightmaps exceed the GPU's {}px texture limit", e.limit);
}

std::string failure_text(const InvalidLightmap& e) {
    // The expected size is computed in 64 bits: 65,536 × 65,536 × 4 is 17,179,869,184, which
    // 32-bit arithmetic would overflow.
    return fmt::format("lightmap {} of {}x{} texels holds {} bytes instead of {}", e.index,
                       e.width, e.height, e.bytes, std::uint64_t{e.width} * e.height * 4);
}

std::string failure_text(const InvalidVisibilityMask& e) {
    // One byte per texel here, against four for a lightmap.
    return fmt::format("visibility mask of light {} of {}x{} texels holds {} bytes instead of {}",
                       e.light, e.width, e.height, e.bytes, std::uint64_t{e.width} * e.height);
}

std::string failure_text(const InvalidTextureImage& e) {
    return fmt::format("texture image of {}x{} pixels with {} mip images has a size, mip chain "
                       "or pixel data that does not fit",
                       e.width, e.height, e.mip_count);
}

std::string failure_text(const SceneListTooShort& e) {
    return fmt::format("scene {} list holds {} entries, {} needed", e.list, e.size, e.wanted);
}

std::string failure_text(const SceneIndexOutOfRange& e) {
    return fmt::format("scene {} index {} is outside the list of {}", e.list, e.index, e.size);
}

}  // namespace quorvel::render

QUORVEL_DEFINE_ERROR(quorvel::render::Error);
