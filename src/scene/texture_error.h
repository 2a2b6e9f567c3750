#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/error.h"
#include "package/resolve_error.h"
#include "texture/error.h"

// The failures of scene textures: decoding a texture export with everything it needs to be
// shown and animated, replacement DDS files, built-in window masks and the per-frame stepping.
// They live in their own namespace because several would otherwise share a name with the
// decoder libraries they wrap.
namespace quorvel::scene::texture_failure {

// A texture or palette decoder failed; its message passes through unchanged.
struct Decoder {
    texture::Error source;
    QUORVEL_FIELDS(source)
};
// An object reference could not be followed; the store's message passes through unchanged.
struct Resolve {
    package::ResolveError source;
    QUORVEL_FIELDS(source)
};

// Faults of a texture, its frame chain or its procedural inputs that carry no value of their
// own. The list gives each its fixed text.
#define QUORVEL_SCENE_TEXTURE_FAULTS(X)                                            \
    X(NoMipLevels, "texture has no mip levels")                                    \
    X(ZeroMipDimensions, "texture mip has zero dimensions")                        \
    X(NoPaletteReference, "texture has no palette reference")                      \
    X(IceWithoutSource, "ice texture has no source texture")                       \
    X(IceWithoutGlass, "ice texture has no glass texture")                         \
    X(WetWithoutSource, "wet texture has no source texture")                       \
    X(WetSourceWithoutMips, "wet texture source has no mip levels")                \
    X(WetSourceWithoutPalette, "wet texture source has no palette reference")      \
    X(FrameWithoutMips, "texture animation frame has no mip levels")               \
    X(FrameSizeDiffers, "texture animation frame dimensions differ from the root") \
    X(FrameWithoutPalette, "texture animation frame has no palette reference")     \
    X(ChainTooLong, "texture animation chain is too long")                         \
    X(RecursiveIce, "recursive IceTexture dependencies are not supported")         \
    X(IceDependencyWithoutMips, "ice dependency has no mip levels")                \
    X(IceDependencyWithoutPalette, "ice dependency has no palette reference")      \
    X(IceWaterWithoutSource, "ice water dependency has no source texture")         \
    X(IceWaterSourceWithoutMips, "ice water dependency source has no mip levels")  \
    X(IceSourcePixelsMissing, "ice source runtime pixels are missing")             \
    X(IceGlassPixelsMissing, "ice glass runtime pixels are missing")

enum class TextureFault {
#define QUORVEL_X(name, text) name,
    QUORVEL_SCENE_TEXTURE_FAULTS(QUORVEL_X)
#undef QUORVEL_X
};
[[nodiscard]] std::string_view debug_text(TextureFault fault);  // the variant name
struct BadTexture {
    TextureFault fault;
    QUORVEL_FIELDS(fault)
};

// A replacement DDS file that cannot be used, for a reason that carries no value. The list
// gives each its fixed text; the header checks come first, in the order they are made.
#define QUORVEL_SCENE_DDS_FAULTS(X)                                  \
    X(HeaderTruncated, "DDS header is truncated")                    \
    X(SignatureMissing, "DDS signature is missing")                  \
    X(HeaderSizeInvalid, "DDS header size is invalid")               \
    X(PixelFormatSizeInvalid, "DDS pixel format size is invalid")    \
    X(ArraysUnsupported, "DDS arrays and cube maps are unsupported") \
    X(ZeroDimensions, "DDS dimensions are zero")                     \
    X(MipCountInvalid, "DDS mip count is invalid")                   \
    X(MipSizeOverflows, "DDS mip size overflows")                    \
    X(MipOffsetOverflows, "DDS mip offset overflows")                \
    X(MipTruncated, "DDS mip data is truncated")                     \
    X(PaddedWidthOverflows, "DDS padded width overflows")            \
    X(PaddedHeightOverflows, "DDS padded height overflows")          \
    X(MipTooLarge, "DDS mip is too large")                           \
    X(ImageSizeOverflows, "DDS image size overflows")                \
    X(NoImageLevels, "DDS has no image levels")

enum class DdsFault {
#define QUORVEL_X(name, text) name,
    QUORVEL_SCENE_DDS_FAULTS(QUORVEL_X)
#undef QUORVEL_X
};
[[nodiscard]] std::string_view debug_text(DdsFault fault);  // the variant name
struct BadDds {
    DdsFault fault;
    QUORVEL_FIELDS(fault)
};
// The four-character code of a DDS file that is neither DXT1 nor DXT5.
struct UnsupportedDdsFormat {
    std::array<char, 4> code;
    QUORVEL_FIELDS(code)
};
struct DdsUnreadable {
    std::filesystem::path path;
    std::error_code source;
    QUORVEL_FIELDS(path, source)
};

// A built-in window mask whose picture does not decode; `reason` is the image decoder's.
struct WindowMaskUndecodable {
    std::string name;
    std::string reason;
    QUORVEL_FIELDS(name, reason)
};
struct WindowMaskSize {
    std::string name;
    std::uint32_t width, height, expected_width, expected_height;
    QUORVEL_FIELDS(name, width, height, expected_width, expected_height)
};

}  // namespace quorvel::scene::texture_failure

namespace quorvel::scene {

// Why a scene texture could not be decoded, replaced, masked or stepped: one alternative per
// failure, in declaration order.
class TextureError
    : public base::ErrorBase<
          TextureError,
          std::variant<texture_failure::Decoder, texture_failure::Resolve,
                       texture_failure::BadTexture, texture_failure::BadDds,
                       texture_failure::UnsupportedDdsFormat, texture_failure::DdsUnreadable,
                       texture_failure::WindowMaskUndecodable, texture_failure::WindowMaskSize>> {
public:
    using ErrorBase::ErrorBase;
};

[[nodiscard]] inline TextureError texture_fault(texture_failure::TextureFault fault) {
    return TextureError{texture_failure::BadTexture{fault}};
}
[[nodiscard]] inline TextureError dds_fault(texture_failure::DdsFault fault) {
    return TextureError{texture_failure::BadDds{fault}};
}
[[nodiscard]] inline TextureError texture_error(texture::Error source) {
    return TextureError{texture_failure::Decoder{std::move(source)}};
}
[[nodiscard]] inline TextureError texture_error(package::ResolveError source) {
    return TextureError{texture_failure::Resolve{std::move(source)}};
}

}  // namespace quorvel::scene

QUORVEL_DECLARE_ERROR(quorvel::scene::TextureError);
