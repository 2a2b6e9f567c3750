/*
 * Turns Quorvel.ini into a GraphicsSettings record and back, and makes a new record current on the
 * GPU. Reading goes through a QuorvelIniReader callback, built from the console in load and from
 * the package store in window_size. Each value is looked up in its current section, then in the
 * older single section, parsed, and replaced by its default when absent or bad. Saving writes the
 * four current sections in a fixed order and deletes the older one last. apply_graphics checks a
 * requested resolution, lets graphics_change choose between resizing the frame, resizing the
 * renderer and rebuilding it, and reverts each part of the record whose step fails.
 */
#include "game/app/graphics_settings.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "base/ascii.h"
#include "base/float_text.h"
#include "base/try.h"

namespace quorvel::game {

namespace {

// The current layout: renderer-wide values here, look-specific ones in the Classic and Modern
// sections, screen flashes in the engine's window client section; save writes exactly these four.
constexpr std::string_view renderer_section = "Quorvel.Renderer";
constexpr std::string_view classic_section = "Quorvel.Renderer.Classic";
constexpr std::string_view modern_section = "Quorvel.Renderer.Modern";
constexpr std::string_view window_client_section = "WinDrv.WindowsClient";
// The single section of an older layout: read where the current sections have no value and
// removed by every save.
constexpr std::string_view legacy_section = "Quorvel.Graphics";

// Bounds that clamped_or forces on loaded brightness and contrast; a value read outside them is
// clamped, not replaced by the default.
constexpr float min_brightness = 0.2f, max_brightness = 1.0f;
constexpr float min_contrast = 0.5f, max_contrast = 2.0f;

// The value of (section, key), else of the older section's `legacy_key` when there is one.
std::optional<std::string> lookup(const QuorvelIniReader& read, std::string_view section,
                                  std::string_view key,
                                  std::optional<std::string_view> legacy_key) {
    // A present value wins even if it later fails to parse; the older section is then not
    // consulted for that key.
    if (auto value = read(section, key)) return value;
    if (legacy_key) return read(legacy_section, *legacy_key);
    return std::nullopt;
}

// An unsigned 32-bit decimal with an optional leading "+"; nothing else.
std::optional<std::uint32_t> parse_size(std::string_view text) {
    // from_chars takes no leading '+', so it is stripped here; the digit check below then refuses
    // empty text, spaces, '-' and a second sign.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(),
                                     [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Overflow makes from_chars report result_out_of_range, so "4294967296" gives nothing rather
    // than a wrapped value.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// A finite decimal float: optional sign, digits, optional fraction and exponent.
std::optional<float> parse_float(std::string_view text) {
    // from_chars accepts a '-' but not a '+'; once '+' is stripped, a following '-' would
    // otherwise pass, so "+-1" is refused here.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    float value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value,
                                              std::chars_format::general);
    // Trailing text and empty input are refused; "inf" and "nan" parse but fail the isfinite
    // check.
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(value))
        return std::nullopt;
    return value;
}

// Both sides of a size, taken together or not at all.
Resolution read_size(const QuorvelIniReader& read, std::string_view x_key, std::string_view y_key,
                     bool legacy, Resolution fallback) {
    // With `legacy` the older section is searched under the same key names; window_size passes
    // false, so only the current section counts there.
    const auto width = lookup(read, renderer_section, x_key,
                              legacy ? std::optional{x_key} : std::nullopt);
    const auto height = lookup(read, renderer_section, y_key,
                               legacy ? std::optional{y_key} : std::nullopt);
    // A half-given size, such as ResolutionX without ResolutionY, falls back whole instead of
    // mixing a read side with a default side.
    if (!width || !height) return fallback;
    const auto w = parse_size(*width);
    const auto h = parse_size(*height);
    if (!w || !h) return fallback;
    const Resolution size{*w, *h};
    // A parsed size outside supported_resolution, such as 100 x 100, also gives the fallback.
    return supported_resolution(size) ? size : fallback;
}

// Works with any parser returning std::expected; the parser's error is dropped and the caller's
// fallback stays.
template <typename T, typename E>
T parsed_or(const std::optional<std::string>& value,
            std::expected<T, E> (*parse)(std::string_view), T fallback) {
    if (!value) return fallback;
    const auto parsed = parse(*value);
    return parsed ? *parsed : fallback;
}

bool bool_or(const std::optional<std::string>& value, bool fallback) {
    if (!value) return fallback;
    return parse_bool(*value).value_or(fallback);
}

// An unparsable value keeps the fallback; a parsable one out of range is pulled to the nearest
// bound, so "3" as brightness gives 1.0 and "-1" gives 0.2.
float clamped_or(const std::optional<std::string>& value, float fallback, float low, float high) {
    if (!value) return fallback;
    const auto parsed = parse_float(*value);
    return parsed ? std::clamp(*parsed, low, high) : fallback;
}

// Ties each tone mapper to its key prefix and to the two GraphicsSettings fields it owns; load and
// display_tone both walk this table through the member pointers.
struct ToneMapperKeys {
    render::ToneMapper tone_mapper;
    std::string_view name;  // prefix of its keys: "AgX", "Reinhard", "ACES"
    float GraphicsSettings::*brightness;
    float GraphicsSettings::*contrast;
};
constexpr ToneMapperKeys tone_mapper_keys[] = {
    {render::ToneMapper::AgX, "AgX", &GraphicsSettings::agx_brightness,
     &GraphicsSettings::agx_contrast},
    {render::ToneMapper::Reinhard, "Reinhard", &GraphicsSettings::reinhard_brightness,
     &GraphicsSettings::reinhard_contrast},
    {render::ToneMapper::Aces, "ACES", &GraphicsSettings::aces_brightness,
     &GraphicsSettings::aces_contrast},
};

// A tone mapper's own key; for the selected tone mapper only, the older layout's single
// modern brightness or contrast in its place.
std::optional<std::string> tone_mapper_value(const QuorvelIniReader& read,
                                             const ToneMapperKeys& keys, std::string_view suffix,
                                             bool selected) {
    // Example for AgX brightness: [Quorvel.Renderer.Modern] AgXBrightness; if absent and AgX is
    // selected, that section's Brightness, then ModernBrightness of the older section.
    if (auto value = read(modern_section, std::string{keys.name} + std::string{suffix}))
        return value;
    // An unselected tone mapper never takes the shared older value, so one old brightness fills
    // only the tone mapper selected in the record.
    if (!selected) return std::nullopt;
    if (auto value = read(modern_section, suffix)) return value;
    return read(legacy_section, "Modern" + std::string{suffix});
}

// Text save writes for each enum; load reads it back through the matching render parse function,
// so the words here and those parsers must agree.
std::string_view mode_word(render::RendererMode mode) {
    return mode == render::RendererMode::Modern ? "Modern" : "Classic";
}
std::string_view tone_mapper_word(render::ToneMapper tone_mapper) {
    switch (tone_mapper) {
    case render::ToneMapper::AgX: return "AgX";
    case render::ToneMapper::Reinhard: return "Reinhard";
    case render::ToneMapper::Aces: return "ACES";
    }
    // Reached only for a value outside the listed enumerators; save then writes the default tone
    // mapper's word, as the two functions below do for their defaults.
    return "Reinhard";
}
std::string_view ambient_occlusion_word(render::AmbientOcclusion ambient_occlusion) {
    switch (ambient_occlusion) {
    case render::AmbientOcclusion::Off: return "Off";
    case render::AmbientOcclusion::Ssao: return "SSAO";
    case render::AmbientOcclusion::XeGtao: return "XeGTAO";
    }
    return "XeGTAO";
}
std::string_view antialiasing_word(render::Antialiasing antialiasing) {
    switch (antialiasing) {
    case render::Antialiasing::Off: return "Off";
    case render::Antialiasing::Fxaa: return "FXAA";
    case render::Antialiasing::Smaa: return "SMAA";
    }
    return "SMAA";
}
std::string bool_word(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string_view name(ColorDepth value) {
    return value == ColorDepth::Rgb565 ? "Rgb565" : "TrueColor";
}

// Both sides may be in range while the area is not: 8192 x 1024 = 8,388,608 pixels is refused,
// 3840 x 2160 = 8,294,400 is exactly the limit and passes.
bool supported_resolution(Resolution size) {
    const auto side_ok = [](std::uint32_t side) {
        return side >= min_resolution_side && side <= max_resolution_side;
    };
    return side_ok(size.width) && side_ok(size.height) &&
           std::uint64_t{size.width} * size.height <= max_resolution_pixels;
}

std::expected<Resolution, Error> checked_resolution(Resolution size) {
    if (!supported_resolution(size))
        return fail(failure::UnsupportedResolution{size.width, size.height});
    return size;
}

// Each side is clamped on its own, so the aspect ratio is not kept: 4000 x 3000 within 2048 x 2048
// gives 2048 x 2048; a zero extent still yields 1.
Resolution fit_to_surface(Resolution size, Resolution max_extent) {
    return {std::max(std::min(size.width, max_extent.width), 1u),
            std::max(std::min(size.height, max_extent.height), 1u)};
}

// The match is exact apart from case, so " true" with a space or "yes" gives nothing.
std::optional<bool> parse_bool(std::string_view text) {
    for (const std::string_view word : {"1", "true", "on"})
        if (base::ascii_iequals(text, word)) return true;
    for (const std::string_view word : {"0", "false", "off"})
        if (base::ascii_iequals(text, word)) return false;
    return std::nullopt;
}

GraphicsSettings GraphicsSettings::load(const console::ConsoleCommands& console,
                                        std::optional<render::RendererSettings> override) {
    // Adapts the console's config lookup to a QuorvelIniReader; the lambda borrows `console` only
    // for the duration of this call.
    return load(
        [&](std::string_view section, std::string_view key) {
            return console.config_value(quorvel_config, section, key);
        },
        override);
}

GraphicsSettings GraphicsSettings::load(const QuorvelIniReader& read,
                                        std::optional<render::RendererSettings> override) {
    // Starts from every default, so each read below can pass the field's own current value as its
    // fallback.
    GraphicsSettings out;
    auto& r = out.renderer;
    r.mode = parsed_or(lookup(read, renderer_section, "Renderer", "Renderer"),
                       &render::parse_renderer_mode, r.mode);
    r.detail_textures = bool_or(lookup(read, renderer_section, "DetailTextures", "DetailTextures"),
                                r.detail_textures);
    r.crt = bool_or(lookup(read, classic_section, "CRTEffect", "CRTEffect"), r.crt);
    r.tone_mapper = parsed_or(lookup(read, modern_section, "ToneMapper", "ToneMapper"),
                              &render::parse_tone_mapper, r.tone_mapper);
    r.ambient_occlusion =
        parsed_or(lookup(read, modern_section, "AmbientOcclusion", "AmbientOcclusion"),
                  &render::parse_ambient_occlusion, r.ambient_occlusion);
    r.antialiasing = parsed_or(lookup(read, modern_section, "AntiAliasing", "AntiAliasing"),
                               &render::parse_antialiasing, r.antialiasing);
    r.bloom = bool_or(lookup(read, modern_section, "Bloom", "Bloom"), r.bloom);
    r.volumetric = bool_or(lookup(read, modern_section, "VolumetricLighting", "VolumetricLighting"),
                           r.volumetric);
    // The override replaces all eight renderer values after they were read but before the tone
    // mapper loop, so `selected` below follows the overridden tone mapper; resolution and window
    // size are not overridden.
    if (override) r = *override;

    out.resolution = read_size(read, "ResolutionX", "ResolutionY", true, out.resolution);
    out.window_size = read_size(read, "WindowSizeX", "WindowSizeY", true, out.window_size);

    // Any present ColorMode (or older ColorDepth) not spelling 16-bit gives TrueColor rather than
    // keeping the default; save's "RGB565" reads back as Rgb565 and "32Bit" as TrueColor.
    if (const auto mode = lookup(read, classic_section, "ColorMode", "ColorDepth")) {
        const bool rgb565 = base::ascii_iequals(*mode, "16") ||
                            base::ascii_iequals(*mode, "16bit") ||
                            base::ascii_iequals(*mode, "rgb565");
        out.color_depth = rgb565 ? ColorDepth::Rgb565 : ColorDepth::TrueColor;
    }
    // Only the engine's window client section is read; there is no older key to fall back on.
    out.screen_flashes =
        bool_or(lookup(read, window_client_section, "ScreenFlashes", std::nullopt), true);

    out.classic_brightness =
        clamped_or(lookup(read, classic_section, "Brightness", "ClassicBrightness"),
                   out.classic_brightness, min_brightness, max_brightness);
    // Classic contrast is never read from the file and always loads as 1.0; save writes no key for
    // it.
    out.classic_contrast = 1.0f;

    // Every tone mapper keeps its own pair whether selected or not, so switching tone mappers
    // later shows the values stored for that one.
    for (const auto& keys : tone_mapper_keys) {
        const bool selected = r.tone_mapper == keys.tone_mapper;
        out.*keys.brightness =
            clamped_or(tone_mapper_value(read, keys, "Brightness", selected), out.*keys.brightness,
                       min_brightness, max_brightness);
        out.*keys.contrast =
            clamped_or(tone_mapper_value(read, keys, "Contrast", selected), out.*keys.contrast,
                       min_contrast, max_contrast);
    }
    return out;
}

// QUORVEL_TRY returns the first write's error, so the older section is removed only after all four
// current sections were written.
std::expected<void, console::Error> GraphicsSettings::save(
    const console::ConsoleCommands& console) const {
    const auto number = [](std::uint32_t value) { return std::to_string(value); };
    const std::vector<console::ConfigPair> renderer_pairs = {
        {"ResolutionX", number(resolution.width)},
        {"ResolutionY", number(resolution.height)},
        {"WindowSizeX", number(window_size.width)},
        {"WindowSizeY", number(window_size.height)},
        {"Renderer", std::string{mode_word(renderer.mode)}},
        {"DetailTextures", bool_word(renderer.detail_textures)},
    };
    const std::vector<console::ConfigPair> classic_pairs = {
        {"Brightness", base::float_text(classic_brightness)},
        {"ColorMode", color_depth == ColorDepth::Rgb565 ? "RGB565" : "32Bit"},
        {"CRTEffect", bool_word(renderer.crt)},
    };
    const std::vector<console::ConfigPair> window_client_pairs = {
        {"ScreenFlashes", bool_word(screen_flashes)},
    };
    const std::vector<console::ConfigPair> modern_pairs = {
        {"ToneMapper", std::string{tone_mapper_word(renderer.tone_mapper)}},
        {"ReinhardBrightness", base::float_text(reinhard_brightness)},
        {"ReinhardContrast", base::float_text(reinhard_contrast)},
        {"ACESBrightness", base::float_text(aces_brightness)},
        {"ACESContrast", base::float_text(aces_contrast)},
        {"AgXBrightness", base::float_text(agx_brightness)},
        {"AgXContrast", base::float_text(agx_contrast)},
        {"AmbientOcclusion", std::string{ambient_occlusion_word(renderer.ambient_occlusion)}},
        {"AntiAliasing", std::string{antialiasing_word(renderer.antialiasing)}},
        {"Bloom", bool_word(renderer.bloom)},
        {"VolumetricLighting", bool_word(renderer.volumetric)},
    };
    QUORVEL_TRY(console.save_config_values(quorvel_config, renderer_section, renderer_pairs));
    QUORVEL_TRY(console.save_config_values(quorvel_config, classic_section, classic_pairs));
    QUORVEL_TRY(
        console.save_config_values(quorvel_config, window_client_section, window_client_pairs));
    QUORVEL_TRY(console.save_config_values(quorvel_config, modern_section, modern_pairs));
    return console.remove_config_section(quorvel_config, legacy_section);
}

DisplayTone GraphicsSettings::display_tone() const {
    // In the classic look the selected tone mapper is ignored.
    if (renderer.mode == render::RendererMode::Classic)
        return {classic_brightness, classic_contrast};
    for (const auto& keys : tone_mapper_keys)
        if (keys.tone_mapper == renderer.tone_mapper) return {this->*keys.brightness,
                                                              this->*keys.contrast};
    // Reached only for a tone mapper missing from the table; Reinhard's pair is used then.
    return {reinhard_brightness, reinhard_contrast};
}

Resolution window_size(const package::PackageStore& store) {
    // Reads through the package store rather than the console: of several values for a key the
    // first counts, and no older section is searched.
    return read_size(
        [&](std::string_view section, std::string_view key) -> std::optional<std::string> {
            auto values = store.config_values(quorvel_config, section, key);
            if (values.empty()) return std::nullopt;
            return std::move(values.front());
        },
        "WindowSizeX", "WindowSizeY", false, GraphicsSettings{}.window_size);
}

// Example: only the resolution changes gives resize_presentation and resize_renderer; resolution
// and renderer both change gives resize_presentation and rebuild_renderer, the rebuild taking the
// new size itself.
GraphicsChange graphics_change(const GraphicsSettings& current, const GraphicsSettings& next) {
    const bool rebuild = current.renderer != next.renderer;
    const bool resize = current.resolution != next.resolution;
    return {.resize_presentation = resize,
            .resize_renderer = resize && !rebuild,
            .rebuild_renderer = rebuild};
}

AppliedGraphics apply_graphics(const GraphicsSettings& current, GraphicsSettings next,
                               GraphicsTarget& target) {
    AppliedGraphics out{std::move(next), {}};
    auto& applied = out.settings;
    // Records a step's failure text and answers true; no text means the step worked.
    const auto failed = [&](std::optional<std::string> error) {
        if (!error) return false;
        out.failures.push_back(std::move(*error));
        return true;
    };

    // An unchanged resolution is not checked again, so a current size is kept as it is.
    if (applied.resolution != current.resolution) {
        if (auto checked = checked_resolution(applied.resolution); !checked) {
            failed(checked.error().message());
            applied.resolution = current.resolution;
        } else {
            // The internal frame is a texture: no side beyond what the GPU makes.
            const auto side = target.max_texture_side();
            // Example: 3840 x 2160 on a GPU whose largest texture side is 2048 becomes 2048 x
            // 2048; a clamped size equal to the current one resizes nothing.
            applied.resolution = fit_to_surface(*checked, {side, side});
        }
    }
    auto change = graphics_change(current, applied);
    // A refused frame resize restores the old resolution and recomputes the change, so a following
    // rebuild uses the old size and no renderer resize is tried.
    if (change.resize_presentation && failed(target.resize_frame(applied.resolution))) {
        applied.resolution = current.resolution;
        change = graphics_change(current, applied);
    }
    // A renderer that cannot be rebuilt stays, and must follow the frame's new size.
    if (change.rebuild_renderer &&
        failed(target.rebuild_renderer(applied.renderer, applied.resolution))) {
        // With the renderer reverted, a changed resolution now yields resize_renderer, which the
        // next step handles.
        applied.renderer = current.renderer;
        change = graphics_change(current, applied);
    }
    // When the renderer cannot follow, the frame goes back to the renderer's size, and a
    // renderer half resized is made anew there.
    if (change.resize_renderer && failed(target.resize_renderer(applied.resolution))) {
        // Failures of these recovery steps are recorded too; the rebuild uses applied.renderer,
        // which equals current.renderer whenever resize_renderer was chosen.
        failed(target.resize_frame(current.resolution));
        failed(target.rebuild_renderer(applied.renderer, current.resolution));
        applied.resolution = current.resolution;
    }
    return out;
}

}  // namespace quorvel::game
