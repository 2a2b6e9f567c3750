#include "render/error.h"

#include <fmt/format.h>

namespace quorvel::render {

std::string failure_text(const Gpu& e) { return e.source.message(); }

std::string failure_text(const RendererSettingError& e) {
    return fmt::format("unsupported {} {:?}; expected one of {}", e.setting, e.value, e.expected);
}

std::string failure_text(const AtlasOverflow& e) {
    return fmt::format("lightmaps exceed the GPU's {}px texture limit", e.limit);
}

std::string failure_text(const InvalidLightmap& e) {
    return fmt::format("lightmap {} of {}x{} texels holds {} bytes instead of {}", e.index,
                       e.width, e.height, e.bytes, std::uint64_t{e.width} * e.height * 4);
}

std::string failure_text(const InvalidVisibilityMask& e) {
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

using base::DebugStruct;

std::string failure_debug(const Gpu& e) { return fmt::format("Gpu({})", e.source.debug()); }

std::string failure_debug(const RendererSettingError& e) {
    return DebugStruct{"RendererSettingError"}
        .field("setting", e.setting)
        .field("value", e.value)
        .field("expected", e.expected)
        .finish();
}

std::string failure_debug(const AtlasOverflow& e) {
    return DebugStruct{"AtlasOverflow"}.field("limit", e.limit).finish();
}

std::string failure_debug(const InvalidLightmap& e) {
    return DebugStruct{"InvalidLightmap"}
        .field("index", e.index)
        .field("width", e.width)
        .field("height", e.height)
        .field("bytes", e.bytes)
        .finish();
}

std::string failure_debug(const InvalidVisibilityMask& e) {
    return DebugStruct{"InvalidVisibilityMask"}
        .field("light", e.light)
        .field("width", e.width)
        .field("height", e.height)
        .field("bytes", e.bytes)
        .finish();
}

std::string failure_debug(const InvalidTextureImage& e) {
    return DebugStruct{"InvalidTextureImage"}
        .field("width", e.width)
        .field("height", e.height)
        .field("mip_count", e.mip_count)
        .finish();
}

std::string failure_debug(const SceneListTooShort& e) {
    return DebugStruct{"SceneListTooShort"}
        .field("list", e.list)
        .field("size", e.size)
        .field("wanted", e.wanted)
        .finish();
}

std::string failure_debug(const SceneIndexOutOfRange& e) {
    return DebugStruct{"SceneIndexOutOfRange"}
        .field("list", e.list)
        .field("index", e.index)
        .field("size", e.size)
        .finish();
}

std::optional<std::string> error_source(const Gpu& e) { return e.source.source(); }

}  // namespace quorvel::render
