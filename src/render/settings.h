#pragma once

#include <cstdint>
#include <expected>
#include <string_view>

#include "render/error.h"

namespace quorvel::render {

// The look a renderer draws in; the numeric values are what settings store.
enum class RendererMode : std::uint8_t { Classic, Modern };
enum class ToneMapper : std::uint8_t { AgX, Reinhard, Aces };
enum class AmbientOcclusion : std::uint8_t { Off, Ssao, XeGtao };
enum class Antialiasing : std::uint8_t { Off, Fxaa, Smaa };

// The eight settings a renderer is built with, passed by value. A change of any of them
// rebuilds the renderer; the values come from the game shell's graphics settings.
struct RendererSettings {
    RendererMode mode;
    bool detail_textures;
    bool crt;
    bool bloom;
    bool volumetric;
    ToneMapper tone_mapper;
    AmbientOcclusion ambient_occlusion;
    Antialiasing antialiasing;

    bool operator==(const RendererSettings&) const = default;
};

// Parse a settings word, ignoring ASCII case only (no trimming). Errors: RendererSettingError
// with the word as given. "gtao" is accepted for XeGtao and "classic" for Reinhard.
[[nodiscard]] std::expected<RendererMode, Error> parse_renderer_mode(std::string_view text);
[[nodiscard]] std::expected<ToneMapper, Error> parse_tone_mapper(std::string_view text);
[[nodiscard]] std::expected<AmbientOcclusion, Error> parse_ambient_occlusion(
    std::string_view text);
[[nodiscard]] std::expected<Antialiasing, Error> parse_antialiasing(std::string_view text);

// The value's name as written in code ("AgX", "XeGtao"), for logs and debugging.
[[nodiscard]] std::string_view name(RendererMode value);
[[nodiscard]] std::string_view name(ToneMapper value);
[[nodiscard]] std::string_view name(AmbientOcclusion value);
[[nodiscard]] std::string_view name(Antialiasing value);

}  // namespace quorvel::render
