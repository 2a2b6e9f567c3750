#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"
#include "gpu/error.h"

namespace quorvel::render {

// Why the renderer could not parse a setting or build what a scene asks for. Texts named
// `setting`, `expected` and `list` are static literals chosen by this library.

// A GPU object could not be made; the GPU layer's message passes through unchanged.
struct Gpu {
    gpu::Error source;
    QUORVEL_FIELDS(source)
};
// A settings word that names no value of the setting.
struct RendererSettingError {
    std::string_view setting;
    std::string value;  // as given, not lower-cased
    std::string_view expected;
    QUORVEL_FIELDS(setting, value, expected)
};
// The lightmaps do not fit one atlas within the device's 2-D texture limit.
struct AtlasOverflow {
    std::uint32_t limit;
    QUORVEL_FIELDS(limit)
};
// A lightmap whose pixel bytes are not width x height x 4.
struct InvalidLightmap {
    std::uint64_t index;
    std::uint32_t width, height;
    std::uint64_t bytes;
    QUORVEL_FIELDS(index, width, height, bytes)
};
// A light's authored visibility mask whose bytes are not width x height.
struct InvalidVisibilityMask {
    std::uint64_t light;
    std::uint32_t width, height;
    std::uint64_t bytes;
    QUORVEL_FIELDS(light, width, height, bytes)
};
// A texture image whose size, mip chain or pixel bytes do not make a valid texture.
struct InvalidTextureImage {
    std::uint32_t width, height;
    std::uint64_t mip_count;
    QUORVEL_FIELDS(width, height, mip_count)
};
// A per-vertex list of the scene that is shorter than its vertex list.
struct SceneListTooShort {
    std::string_view list;
    std::uint64_t size, wanted;
    QUORVEL_FIELDS(list, size, wanted)
};
// An index read from scene data that lies outside the list it indexes.
struct SceneIndexOutOfRange {
    std::string_view list;
    std::uint64_t index, size;
    QUORVEL_FIELDS(list, index, size)
};

// The renderer's error: one alternative per failure, in declaration order.
class Error
    : public base::ErrorBase<Error, std::variant<Gpu, RendererSettingError, AtlasOverflow,
                                                 InvalidLightmap, InvalidVisibilityMask,
                                                 InvalidTextureImage,
                                                 SceneListTooShort, SceneIndexOutOfRange>> {
public:
    using ErrorBase::ErrorBase;
};

// A GPU failure wrapped unchanged as this library's error.
[[nodiscard]] inline Error wrap(gpu::Error source) { return Error{Gpu{std::move(source)}}; }

// A GPU layer result as this library's: the value, or its error wrapped.
template <typename T>
[[nodiscard]] std::expected<T, Error> from_gpu(std::expected<T, gpu::Error> result) {
    if (!result) return std::unexpected(wrap(std::move(result.error())));
    return std::move(*result);
}

}  // namespace quorvel::render

QUORVEL_DECLARE_ERROR(quorvel::render::Error);
