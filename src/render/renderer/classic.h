#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>

#include "gpu/device.h"
#include "render/error.h"
#include "render/renderer/fullscreen.h"

namespace quorvel::render {

// Finishes a frame of the classic look: the level is drawn into the scene target, then
// `render` applies the classic brightness curve into the output, and with the CRT effect a
// model of a 1024 x 768 monitor (halation, curvature, scanlines, aperture grille, vignette).
class ClassicDisplay {
public:
    // `format` is the output format, also that of the scene and CRT targets; a zero side of
    // `size` counts as 1. Errors: Gpu.
    [[nodiscard]] static std::expected<ClassicDisplay, Error> create(gpu::Device& device,
                                                                     gpu::TextureFormat format,
                                                                     gpu::Extent3d size, bool crt);

    ClassicDisplay(ClassicDisplay&&) noexcept;
    ClassicDisplay& operator=(ClassicDisplay&&) noexcept;
    ~ClassicDisplay();

    // The target the level (and the viewport flash) is drawn into.
    [[nodiscard]] const gpu::TextureView& scene_view() const;
    [[nodiscard]] const gpu::Texture& scene_texture() const;

    // Records the finishing passes into `output` and returns their number (1, or 4 with the
    // CRT effect). Brightness is limited to 0.2..1 here, so 0 never makes an infinite exponent.
    std::uint32_t render(gpu::Queue& queue, gpu::CommandEncoder& encoder,
                         const gpu::TextureView& output, float brightness);

    // Follows a change of the output size; targets of an unchanged size are kept. Errors: Gpu.
    [[nodiscard]] std::expected<void, Error> resize(gpu::Device& device, gpu::Extent3d size);

    // The exponent the display applies for a brightness: 1 / (2.5 x brightness).
    [[nodiscard]] static float gamma(float brightness);

private:
    struct Impl;
    explicit ClassicDisplay(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace quorvel::render
