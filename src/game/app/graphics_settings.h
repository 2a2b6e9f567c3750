#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/error.h"
#include "package/resolver.h"
#include "render/settings.h"
#include "runtime/console/action.h"
#include "runtime/console/console_commands.h"
#include "runtime/console/error.h"

namespace quorvel::game {

// How the classic look stores colour: full colour, or quantised to 5-6-5 bits by the
// presentation pass.
enum class ColorDepth : std::uint8_t { TrueColor, Rgb565 };

// "TrueColor", "Rgb565".
[[nodiscard]] std::string_view name(ColorDepth value);

// The engine console's name for the game's own settings file, Quorvel.ini.
inline constexpr std::string_view quorvel_config = "Quorvel";

// A size in pixels: of the internal frame, of the window.
using Resolution = console::Resolution;

// What the game accepts for the internal frame and the window: each side 320 to 8192 pixels
// and at most 3840 x 2160 pixels in all.
inline constexpr std::uint32_t min_resolution_side = 320;
inline constexpr std::uint32_t max_resolution_side = 8192;
inline constexpr std::uint64_t max_resolution_pixels = 8'294'400;
[[nodiscard]] bool supported_resolution(Resolution size);
// A resolution asked for at run time, checked. Errors: UnsupportedResolution.
[[nodiscard]] std::expected<Resolution, Error> checked_resolution(Resolution size);
// The window size within what the surface can present: each side at most the GPU's largest
// presentable extent (and at least 1).
[[nodiscard]] Resolution fit_to_surface(Resolution size, Resolution max_extent);

// The resolutions offered to the engine console's "setres", in this order.
inline constexpr Resolution resolution_presets[] = {
    {512, 384},   {640, 480},   {800, 600},   {1024, 768},  {1280, 960},  {1600, 1200},
    {1920, 1440}, {2560, 1920}, {1280, 720},  {1920, 1080}, {2560, 1440}, {3840, 2160},
};

// The renderer settings a run starts from when nothing says otherwise, also the base of a
// command-line override: classic, every switch off, Reinhard, XeGTAO, SMAA.
inline constexpr render::RendererSettings default_renderer_settings{
    .mode = render::RendererMode::Classic,
    .detail_textures = false,
    .crt = false,
    .bloom = false,
    .volumetric = false,
    .tone_mapper = render::ToneMapper::Reinhard,
    .ambient_occlusion = render::AmbientOcclusion::XeGtao,
    .antialiasing = render::Antialiasing::Smaa,
};

// The brightness and contrast the renderer draws a frame with.
struct DisplayTone {
    float brightness = 0;
    float contrast = 0;
    friend bool operator==(const DisplayTone&, const DisplayTone&) = default;
};

// Reads one value of Quorvel.ini: (section, key) -> its first value, or none.
using QuorvelIniReader =
    std::function<std::optional<std::string>(std::string_view section, std::string_view key)>;

// How the game draws: the renderer's look and options, the internal frame size, the window
// size at start, brightness and contrast per look and tone mapper, the classic look's colour
// depth and whether screen flashes show. A plain value kept in Quorvel.ini; defaults are what
// an empty file loads.
struct GraphicsSettings {
    render::RendererSettings renderer = default_renderer_settings;
    Resolution resolution{1024, 768};
    Resolution window_size{1280, 800};
    float classic_brightness = 0.5f;
    float classic_contrast = 1.0f;
    float agx_brightness = 0.6f;
    float agx_contrast = 0.9f;
    float reinhard_brightness = 0.66f;
    float reinhard_contrast = 1.05f;
    float aces_brightness = 0.64f;
    float aces_contrast = 0.75f;
    ColorDepth color_depth = ColorDepth::TrueColor;
    bool screen_flashes = true;

    friend bool operator==(const GraphicsSettings&, const GraphicsSettings&) = default;

    // Reads the settings leniently: a missing, unparsable or out-of-range value gives its
    // default (brightness and contrast are clamped), values of the older [Quorvel.Graphics]
    // section stand in for missing ones. `override` replaces the eight renderer values.
    [[nodiscard]] static GraphicsSettings load(
        const console::ConsoleCommands& console,
        std::optional<render::RendererSettings> override = std::nullopt);
    [[nodiscard]] static GraphicsSettings load(
        const QuorvelIniReader& read,
        std::optional<render::RendererSettings> override = std::nullopt);

    // Writes every value in the current layout (four writes of Quorvel.ini), then removes the
    // older section. Stops at the first failure: what was written stays. Errors: the console's.
    [[nodiscard]] std::expected<void, console::Error> save(
        const console::ConsoleCommands& console) const;

    // In the modern look the selected tone mapper's pair, in the classic look the classic one.
    [[nodiscard]] DisplayTone display_tone() const;
};

// "1", "true", "on" and "0", "false", "off" in any ASCII case; nothing for any other text.
[[nodiscard]] std::optional<bool> parse_bool(std::string_view text);

// The window size to create the window with, read before any level is played: WindowSizeX and
// WindowSizeY of [Quorvel.Renderer] (no older section), 1280 x 800 unless both are valid.
[[nodiscard]] Resolution window_size(const package::PackageStore& store);

// What making a new settings record current must do. Resizing the renderer happens only when
// it is not rebuilt anyway; a rebuilt renderer takes the presentation's new size.
struct GraphicsChange {
    bool resize_presentation = false;
    bool resize_renderer = false;
    bool rebuild_renderer = false;
    friend bool operator==(const GraphicsChange&, const GraphicsChange&) = default;
};
[[nodiscard]] GraphicsChange graphics_change(const GraphicsSettings& current,
                                             const GraphicsSettings& next);

// The GPU side of making a graphics settings record current: the level's internal frame and
// renderer. Each step answers its failure's text, none when it worked; a step that fails
// leaves what was there before, except that a renderer may be left half resized.
class GraphicsTarget {
public:
    virtual ~GraphicsTarget() = default;
    // The largest side of a 2-D texture the GPU makes.
    [[nodiscard]] virtual std::uint32_t max_texture_side() const = 0;
    [[nodiscard]] virtual std::optional<std::string> resize_frame(Resolution size) = 0;
    [[nodiscard]] virtual std::optional<std::string> resize_renderer(Resolution size) = 0;
    // A new renderer with `settings` at `size` in place of the current one.
    [[nodiscard]] virtual std::optional<std::string> rebuild_renderer(
        const render::RendererSettings& settings, Resolution size) = 0;
};

// What apply_graphics made current, and the failures that kept parts of the record asked for
// from being made, in order.
struct AppliedGraphics {
    GraphicsSettings settings;
    std::vector<std::string> failures;
};

// Makes `next` current over `target`, from `current`, the record drawn now. A new resolution
// must pass checked_resolution (else it is refused with its message) and is kept within the
// GPU's largest texture side (fit_to_surface); then the internal frame and the renderer are
// resized, or the renderer rebuilt, as graphics_change says. What could not be made keeps its
// current value in the result, so that the record stays what is drawn and asking for the same
// value again tries again; a renderer that fails to resize is rebuilt at the size it had, and
// the internal frame goes back to that size.
[[nodiscard]] AppliedGraphics apply_graphics(const GraphicsSettings& current,
                                             GraphicsSettings next, GraphicsTarget& target);

}  // namespace quorvel::game
