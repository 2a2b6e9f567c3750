/*
 * Builds and drives the GPU side of one window. create_by_steps makes the instance, surface,
 * adapter and device in that order, each from the one before, then configures the swapchain once
 * so format() is known before the first frame. Each frame then calls acquire, draws, and ends with
 * present, or with give_back when the frame fails in between. Two flags link these calls: m_taken
 * marks an image that is out, and m_stale, set by present, give_back or a suboptimal image, makes
 * the next acquire configure the swapchain anew.
 */
#include "gui/window_surface.h"

#include "base/try.h"

namespace quorvel::gui {

std::expected<WindowSurface, Error> WindowSurface::create(const Window& window,
                                                          const WindowSurfaceOptions& options) {
    // create keeps only the error and drops the step that failed.
    auto surface = create_by_steps(window, options);
    if (!surface) return std::unexpected(std::move(surface.error().error));
    return std::move(*surface);
}

std::expected<WindowSurface, WindowSurfaceFailure> WindowSurface::create_by_steps(
    const Window& window, const WindowSurfaceOptions& options) {
    const auto failed = [](WindowSurfaceStep step, Error error) {
        return std::unexpected(WindowSurfaceFailure{step, std::move(error)});
    };
    // The native handles are read before any GPU object is made, so a window without them fails at
    // the Surface step with nothing built.
    const auto source = window.surface_source();
    if (!source) return failed(WindowSurfaceStep::Surface, source.error());
    WindowSurface out;
    auto instance = gpu::Instance::create({.validation = options.validation,
                                           .surface_support = true,
                                           .on_validation_message = options.on_validation_message});
    if (!instance) return failed(WindowSurfaceStep::Instance, std::move(instance.error()));
    out.m_instance = std::move(*instance);
    auto surface = gpu::Surface::create(*out.m_instance, *source);
    if (!surface) return failed(WindowSurfaceStep::Surface, std::move(surface.error()));
    out.m_surface = std::move(*surface);
    auto adapter = out.m_instance->request_adapter(
        {.software = options.software, .compatible_surface = &*out.m_surface});
    if (!adapter) return failed(WindowSurfaceStep::Adapter, std::move(adapter.error()));
    out.m_adapter = std::move(*adapter);
    auto device = out.m_adapter->request_device({.label = options.device_label});
    if (!device) return failed(WindowSurfaceStep::Device, std::move(device.error()));
    out.m_device = std::move(*device);
    out.m_vsync = options.vsync;
    out.m_acquire_timeout = options.acquire_timeout;
    // RenderAttachment is always added, so the images can be drawn into whatever extra_usage
    // holds.
    out.m_usage = options.extra_usage | gpu::TextureUsage::RenderAttachment;
    // The first configuration tells the format before anything is drawn.
    if (auto configured = out.configure(window.drawable_size()); !configured)
        return failed(WindowSurfaceStep::Configure, std::move(configured.error()));
    return out;
}

std::expected<bool, Error> WindowSurface::configure(Size drawable) {
    // A zero width or height means there is nothing to draw: report false and leave the swapchain,
    // m_size and m_stale as they were, so the next acquire tries again.
    if (drawable.width == 0 || drawable.height == 0) return false;
    const auto configured = m_surface->configure(
        *m_device,
        {.width = drawable.width,
         .height = drawable.height,
         .usage = m_usage,
         .vsync = m_vsync,
         .acquire_timeout = m_acquire_timeout});
    if (!configured) {
        // A window that has no area for the moment (being minimised) is not a failure.
        if (configured.error().is<gpu::SurfaceOutdated>()) return false;
        return std::unexpected(Error{configured.error()});
    }
    // m_size and m_stale change only after a configuration succeeds; an outdated result above
    // leaves both, so acquire keeps retrying until the window has area again.
    m_size = drawable;
    m_stale = false;
    return true;
}

std::expected<std::optional<gpu::SurfaceTexture>, Error> WindowSurface::acquire(Size drawable) {
    // An image still out was never shown: it goes back with the swapchain it came from.
    give_back();
    // The swapchain is remade when a present or give_back marked it stale or the drawable size
    // differs from the configured one; a configure that yields false makes this frame None.
    if (m_stale || drawable != m_size)
        if (!QUORVEL_TRY(configure(drawable))) return std::nullopt;
    // At most two tries: an outdated swapchain on the first try is configured anew and tried once
    // more; if the second is outdated too, it is configured again and the frame is None.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto texture = m_surface->get_current_texture();
        if (texture) {
            // Still drawable, but make the swapchain anew before the next frame.
            if (texture->suboptimal()) m_stale = true;
            m_taken = true;
            // A frame that got an image ends the run of missed acquires.
            m_missed_images = 0;
            return std::optional{std::move(*texture)};
        }
        const auto& error = texture.error();
        if (error.is<gpu::SurfaceTimeout>()) {
            // A timeout skips only this frame and is counted for missed_images; the swapchain is
            // kept.
            ++m_missed_images;
            return std::nullopt;
        }
        if (!error.is<gpu::SurfaceOutdated>()) return std::unexpected(Error{error});
        if (!QUORVEL_TRY(configure(drawable))) return std::nullopt;
    }
    return std::nullopt;
}

std::expected<void, Error> WindowSurface::present() {
    // Cleared before presenting, so a failed present is not later handled a second time by
    // give_back.
    m_taken = false;
    auto presented = m_surface->present();
    if (!presented) {
        if (presented.error().is<gpu::SurfaceOutdated>()) {
            m_stale = true;
            return {};
        }
        // Whatever became of the image, a new swapchain will not wait for it.
        m_stale = true;
        return std::unexpected(Error{presented.error()});
    }
    return {};
}

// Skipping when nothing is out keeps give_back safe to call on any failed frame, including one
// whose acquire returned None.
void WindowSurface::give_back() {
    if (!m_taken) return;
    m_taken = false;
    m_stale = true;
}

}  // namespace quorvel::gui
