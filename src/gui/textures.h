#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "gui/error.h"

namespace quorvel::gui {

namespace detail {
struct TextureEntry;
struct RegistryState;
}  // namespace detail

// RGBA8 pixels, straight (not premultiplied) alpha, rows from the top, tightly packed.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

enum class TextureFilter : std::uint8_t { Nearest, Linear };

// How a texture is sampled (the same filter for magnification and minification; edges clamp;
// no mipmaps) and the size pages lay it out with, when that is not its pixel size (a larger
// replacement picture keeps the logical size of the one it replaces).
struct TextureOptions {
    TextureFilter filter = TextureFilter::Nearest;
    float logical_width = 0.0f;  // 0: the pixel width
    float logical_height = 0.0f;
};

// A texture registered with the GUI, shared: the GPU texture lives while any handle does and
// is freed by the painter after the last frame that could draw it was submitted.
class TextureHandle {
public:
    TextureHandle() = default;

    // The id draw commands carry (ImTextureID); null for an empty handle.
    [[nodiscard]] void* id() const;
    [[nodiscard]] const std::string& name() const;
    [[nodiscard]] float width() const;   // logical
    [[nodiscard]] float height() const;  // logical
    [[nodiscard]] std::uint32_t pixel_width() const;
    [[nodiscard]] std::uint32_t pixel_height() const;
    [[nodiscard]] TextureFilter filter() const;
    explicit operator bool() const { return static_cast<bool>(m_entry); }

private:
    friend class TextureRegistry;
    explicit TextureHandle(std::shared_ptr<const detail::TextureEntry> entry)
        : m_entry{std::move(entry)} {}
    std::shared_ptr<const detail::TextureEntry> m_entry;
};

// What one registered texture is, for the painter and for tests that read draw lists.
struct TextureInfo {
    std::string name;
    std::uint32_t pixel_width = 0;
    std::uint32_t pixel_height = 0;
    TextureFilter filter = TextureFilter::Nearest;
};

// A texture waiting to be uploaded; holding it keeps the texture alive.
struct TextureUpload {
    void* id = nullptr;
    std::shared_ptr<const detail::TextureEntry> entry;
    [[nodiscard]] const RgbaImage& image() const;
    [[nodiscard]] TextureFilter filter() const;
    [[nodiscard]] const std::string& name() const;
    // Frees the pixels once the GPU has its copy.
    void discard_pixels() const;
};

// The GUI's named textures. Registering needs no GPU: draw lists that use a texture can be
// laid out and read without one; the painter uploads what was registered when it paints.
class TextureRegistry {
public:
    TextureRegistry();
    TextureRegistry(TextureRegistry&&) noexcept;
    TextureRegistry& operator=(TextureRegistry&&) noexcept;
    TextureRegistry(const TextureRegistry&) = delete;
    TextureRegistry& operator=(const TextureRegistry&) = delete;
    ~TextureRegistry();

    // Registers a picture under a name (names need not be unique). InvalidImage when its
    // pixels do not fill its size or it is empty; TextureTooLarge past the GPU's limit.
    [[nodiscard]] std::expected<TextureHandle, Error> add(std::string name, RgbaImage image,
                                                          const TextureOptions& options = {});
    // The texture a draw command's id stands for, while it is registered; none otherwise.
    [[nodiscard]] const TextureInfo* find(void* id) const;
    // Textures registered and not yet released.
    [[nodiscard]] std::size_t size() const;
    // The largest side the GPU takes (the painter sets it from its device).
    void set_max_texture_size(std::uint32_t texels);

    // For the painter: the textures registered since the last call, in order, and the ids
    // released since the last call.
    [[nodiscard]] std::vector<TextureUpload> take_uploads();
    [[nodiscard]] std::vector<void*> take_releases();

private:
    std::shared_ptr<detail::RegistryState> m_state;
};

}  // namespace quorvel::gui
