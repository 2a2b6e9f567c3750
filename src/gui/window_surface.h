#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "gpu/device.h"
#include "gui/error.h"
#include "gui/window.h"

namespace quorvel::gui {

struct WindowSurfaceOptions {
    std::string device_label = "Quorvel window device";
    // A software driver is taken only when no hardware adapter can present to the window
    // (the GPU layer logs it); Refuse fails instead.
    gpu::SoftwareAdapter software = gpu::SoftwareAdapter::Allow;
    bool validation = false;
    gpu::ValidationHandler on_validation_message;
    bool vsync = false;
    // Usages the window images need besides being drawn into (CopySrc to read frames back).
    gpu::TextureUsage extra_usage = gpu::TextureUsage::RenderAttachment;
    // How long acquire() waits for a window image before it skips the frame.
    std::chrono::nanoseconds acquire_timeout = std::chrono::seconds{1};
};

// The step of making a window's GPU side that failed: the instance, the window's surface, a
// GPU that can present to it, its device, or the first configuration of the surface.
enum class WindowSurfaceStep : std::uint8_t { Instance, Surface, Adapter, Device, Configure };

struct WindowSurfaceFailure {
    WindowSurfaceStep step = WindowSurfaceStep::Instance;
    Error error;
};

// The GPU side of one window: instance, surface, adapter, device and a swapchain that keeps
// the size of the window's drawable area. The window must outlive it.
class WindowSurface {
public:
    WindowSurface(WindowSurface&&) noexcept = default;
    WindowSurface& operator=(WindowSurface&&) noexcept = default;
    WindowSurface(const WindowSurface&) = delete;
    WindowSurface& operator=(const WindowSurface&) = delete;
    ~WindowSurface() = default;

    // Fails with WindowSystem, or the GPU layer's error (no adapter, no surface format).
    [[nodiscard]] static std::expected<WindowSurface, Error> create(
        const Window& window, const WindowSurfaceOptions& options);
    // The same, telling which step failed.
    [[nodiscard]] static std::expected<WindowSurface, WindowSurfaceFailure> create_by_steps(
        const Window& window, const WindowSurfaceOptions& options);

    [[nodiscard]] gpu::Device& device() { return *m_device; }
    [[nodiscard]] const gpu::Adapter& adapter() const { return *m_adapter; }
    [[nodiscard]] gpu::Surface& surface() { return *m_surface; }
    // The format frames are drawn in.
    [[nodiscard]] gpu::TextureFormat format() const { return m_surface->format(); }
    // The size of the swapchain's images, once configured.
    [[nodiscard]] Size size() const { return m_size; }

    // The window image to draw this frame into, with the swapchain made anew first when the
    // drawable area changed, the last frame found it out of date or left its image
    // unpresented. None when there is nothing to draw now: the window has no area (minimised)
    // or no image came in time (see missed_images). SurfaceLost, DeviceLost and the like are
    // errors.
    [[nodiscard]] std::expected<std::optional<gpu::SurfaceTexture>, Error> acquire(
        Size drawable);
    // Presents the acquired image once its commands were submitted; an outdated swapchain is
    // made anew at the next acquire.
    [[nodiscard]] std::expected<void, Error> present();
    // A frame that failed between acquire() and present() gives its image back: the swapchain
    // is made anew before the next image, so images taken and never shown cannot use it up.
    // Nothing when no image is out.
    void give_back();
    // How many acquires in a row found no image in time; 0 after one that got an image.
    [[nodiscard]] std::uint32_t missed_images() const { return m_missed_images; }

private:
    WindowSurface() = default;
    [[nodiscard]] std::expected<bool, Error> configure(Size drawable);

    std::optional<gpu::Instance> m_instance;
    std::optional<gpu::Surface> m_surface;
    std::optional<gpu::Adapter> m_adapter;
    std::optional<gpu::Device> m_device;
    Size m_size;
    bool m_stale = true;  // configure before the next acquire
    bool m_taken = false;  // an image was acquired and not yet presented
    std::uint32_t m_missed_images = 0;
    bool m_vsync = false;
    std::chrono::nanoseconds m_acquire_timeout = std::chrono::seconds{1};
    gpu::TextureUsage m_usage = gpu::TextureUsage::RenderAttachment;
};

}  // namespace quorvel::gui
