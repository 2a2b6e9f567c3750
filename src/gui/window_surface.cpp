#include "gui/window_surface.h"

#include "base/try.h"

namespace quorvel::gui {

std::expected<WindowSurface, Error> WindowSurface::create(const Window& window,
                                                          const WindowSurfaceOptions& options) {
    const auto source = QUORVEL_TRY(window.surface_source());
    WindowSurface out;
    out.m_instance = QUORVEL_TRY(lift(gpu::Instance::create(
        {.validation = options.validation,
         .surface_support = true,
         .on_validation_message = options.on_validation_message})));
    out.m_surface = QUORVEL_TRY(lift(gpu::Surface::create(*out.m_instance, source)));
    out.m_adapter = QUORVEL_TRY(lift(out.m_instance->request_adapter(
        {.software = options.software, .compatible_surface = &*out.m_surface})));
    out.m_device =
        QUORVEL_TRY(lift(out.m_adapter->request_device({.label = options.device_label})));
    out.m_vsync = options.vsync;
    out.m_usage = options.extra_usage | gpu::TextureUsage::RenderAttachment;
    // The first configuration tells the format before anything is drawn.
    QUORVEL_TRY(out.configure(window.drawable_size()));
    return out;
}

std::expected<bool, Error> WindowSurface::configure(Size drawable) {
    if (drawable.width == 0 || drawable.height == 0) return false;
    const auto configured = m_surface->configure(
        *m_device,
        {.width = drawable.width, .height = drawable.height, .usage = m_usage, .vsync = m_vsync});
    if (!configured) {
        // A window that has no area for the moment (being minimised) is not a failure.
        if (configured.error().is<gpu::SurfaceOutdated>()) return false;
        return std::unexpected(Error{configured.error()});
    }
    m_size = drawable;
    m_stale = false;
    return true;
}

std::expected<std::optional<gpu::SurfaceTexture>, Error> WindowSurface::acquire(Size drawable) {
    if (m_stale || drawable != m_size)
        if (!QUORVEL_TRY(configure(drawable))) return std::nullopt;
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto texture = m_surface->get_current_texture();
        if (texture) {
            // Still drawable, but make the swapchain anew before the next frame.
            if (texture->suboptimal()) m_stale = true;
            return std::optional{std::move(*texture)};
        }
        const auto& error = texture.error();
        if (error.is<gpu::SurfaceTimeout>()) return std::nullopt;
        if (!error.is<gpu::SurfaceOutdated>()) return std::unexpected(Error{error});
        if (!QUORVEL_TRY(configure(drawable))) return std::nullopt;
    }
    return std::nullopt;
}

std::expected<void, Error> WindowSurface::present() {
    auto presented = m_surface->present();
    if (!presented) {
        if (presented.error().is<gpu::SurfaceOutdated>()) {
            m_stale = true;
            return {};
        }
        return std::unexpected(Error{presented.error()});
    }
    return {};
}

}  // namespace quorvel::gui
