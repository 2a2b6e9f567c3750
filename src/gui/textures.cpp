/*
 * Keeps the GUI's registered textures as shared entries behind handles, with a RegistryState owned
 * by the registry and held weakly by each entry. add checks the picture, gives it a fresh numeric
 * id, records it in the live map and queues it for upload; the painter drains uploads and releases
 * with take_uploads and take_releases. When the last handle or pending upload drops an entry, its
 * destructor removes the id from live and queues it as released, if the registry still exists. Ids
 * count up from 1 and are never handed out twice, so a released id never names a newer texture.
 */
#include "gui/textures.h"

#include <unordered_map>

#include "base/checked.h"

namespace quorvel::gui {

namespace detail {

struct RegistryState {
    // Starts at 1 so no registered texture gets the null id that marks an empty handle.
    std::uint64_t next_id = 1;
    // Default side limit until the painter calls set_max_texture_size.
    std::uint32_t max_size = 8192;
    // What find and size answer from; entries leave it when their last owner lets go.
    std::unordered_map<void*, TextureInfo> live;
    // Each pending upload holds its entry, keeping the texture alive until the painter takes it.
    std::vector<TextureUpload> uploads;
    std::vector<void*> releases;
};

// One registered texture. When the last handle (or pending upload) lets go, it reports its id
// as released; the registry may be gone by then.
struct TextureEntry {
    void* id = nullptr;
    std::string name;
    float width = 0.0f, height = 0.0f;
    std::uint32_t pixel_width = 0, pixel_height = 0;
    TextureFilter filter = TextureFilter::Nearest;
    // Mutable so discard_pixels can free the pixels through the const pointers handles and uploads
    // hold.
    mutable RgbaImage image;  // until uploaded
    std::weak_ptr<RegistryState> registry;

    TextureEntry() = default;
    TextureEntry(const TextureEntry&) = delete;
    TextureEntry& operator=(const TextureEntry&) = delete;
    ~TextureEntry() {
        // If the registry is already gone, the lock fails and nothing is recorded.
        if (auto state = registry.lock()) {
            state->live.erase(id);
            state->releases.push_back(id);
        }
    }
};

}  // namespace detail

void* TextureHandle::id() const { return m_entry ? m_entry->id : nullptr; }
const std::string& TextureHandle::name() const {
    // A static empty string, so an empty handle can still return a reference that stays valid.
    static const std::string none;
    return m_entry ? m_entry->name : none;
}
float TextureHandle::width() const { return m_entry ? m_entry->width : 0.0f; }
float TextureHandle::height() const { return m_entry ? m_entry->height : 0.0f; }
std::uint32_t TextureHandle::pixel_width() const { return m_entry ? m_entry->pixel_width : 0; }
std::uint32_t TextureHandle::pixel_height() const { return m_entry ? m_entry->pixel_height : 0; }
TextureFilter TextureHandle::filter() const {
    return m_entry ? m_entry->filter : TextureFilter::Nearest;
}

const RgbaImage& TextureUpload::image() const { return entry->image; }
TextureFilter TextureUpload::filter() const { return entry->filter; }
const std::string& TextureUpload::name() const { return entry->name; }
// Replacing the image frees its pixel vector; image() then returns an empty image.
void TextureUpload::discard_pixels() const { entry->image = {}; }

TextureRegistry::TextureRegistry() : m_state{std::make_shared<detail::RegistryState>()} {}
TextureRegistry::TextureRegistry(TextureRegistry&&) noexcept = default;
TextureRegistry& TextureRegistry::operator=(TextureRegistry&&) noexcept = default;
TextureRegistry::~TextureRegistry() = default;

std::expected<TextureHandle, Error> TextureRegistry::add(std::string name, RgbaImage image,
                                                         const TextureOptions& options) {
    // Any overflow of width×height×4 yields none and is reported as InvalidImage. Example: 2×3
    // needs exactly 24 bytes; a 0×5 image needs 0 and is rejected as empty.
    const auto texels = base::checked_mul<std::size_t>(image.width, image.height);
    const auto bytes = texels ? base::checked_mul<std::size_t>(*texels, 4) : std::nullopt;
    if (!bytes || *bytes == 0 || *bytes != image.pixels.size())
        return std::unexpected(Error{failure::InvalidImage{std::move(name), image.width,
                                                           image.height, image.pixels.size()}});
    // Either side over the limit is refused. Example: with the default 8192, a picture 8193 wide
    // and 1 high is too large.
    if (image.width > m_state->max_size || image.height > m_state->max_size)
        return std::unexpected(Error{failure::TextureTooLarge{std::move(name), image.width,
                                                              image.height, m_state->max_size}});
    auto entry = std::make_shared<detail::TextureEntry>();
    // The counter value itself becomes the pointer-sized id; it is a key, not an address.
    entry->id = reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_state->next_id++));
    entry->name = std::move(name);
    entry->pixel_width = image.width;
    entry->pixel_height = image.height;
    // A logical size of zero or below falls back to the pixel size.
    entry->width = options.logical_width > 0.0f ? options.logical_width
                                                : static_cast<float>(image.width);
    entry->height = options.logical_height > 0.0f ? options.logical_height
                                                  : static_cast<float>(image.height);
    entry->filter = options.filter;
    entry->image = std::move(image);
    entry->registry = m_state;
    // live keeps its own copy of the name and sizes for find.
    m_state->live.emplace(entry->id, TextureInfo{entry->name, entry->pixel_width,
                                                 entry->pixel_height, entry->filter});
    // Queued even if the caller drops the handle at once; the entry then dies when the painter is
    // done with the upload, and its id shows up in the releases.
    m_state->uploads.push_back({entry->id, entry});
    return TextureHandle{std::move(entry)};
}

const TextureInfo* TextureRegistry::find(void* id) const {
    const auto it = m_state->live.find(id);
    return it == m_state->live.end() ? nullptr : &it->second;
}

std::size_t TextureRegistry::size() const { return m_state->live.size(); }

void TextureRegistry::set_max_texture_size(std::uint32_t texels) { m_state->max_size = texels; }

std::vector<TextureUpload> TextureRegistry::take_uploads() {
    // Leaves an empty list behind, so each upload is handed out once.
    return std::exchange(m_state->uploads, {});
}

std::vector<void*> TextureRegistry::take_releases() { return std::exchange(m_state->releases, {}); }

}  // namespace quorvel::gui
