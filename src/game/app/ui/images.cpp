/*
 * Turns packaged menu textures into pictures registered with the GUI. find_texture locates the
 * localized Texture object. load_color_image decodes that object's top mip, then either takes a
 * replacement file's pixels or expands the palette indices through opaque_rgba. upload_picture
 * checks the pixel size and registers the RGBA image with its logical size. load_texture chains
 * the two, and the optional, series and wizard-card loaders call it in turn, stopping at the first
 * error through QUORVEL_TRY.
 */
#include "game/app/ui/images.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "base/try.h"
#include "game/app/ui/labels.h"
#include "scene/object.h"
#include "scene/texture_overrides.h"
#include "texture/palette.h"
#include "texture/texture.h"

namespace quorvel::game {

namespace {

// A failed lookup becomes MenuPackages, while a lookup that succeeds but finds nothing becomes
// MissingUiTexture, so a broken package set is reported differently from an absent picture.
std::expected<package::ResolvedObject, Error> find_texture(package::PackageStore& store,
                                                           std::string_view path) {
    auto found = store.find_localized_object(path, "Texture");
    if (!found) return fail(failure::MenuPackages{std::move(found.error())});
    if (!*found) return fail(failure::MissingUiTexture{std::string{path}});
    return std::move(**found);
}

// Shared by the texture, palette and pixel-expansion steps, so each of their decoder errors is
// reported with the texture's path.
std::unexpected<Error> decode_failure(std::string_view path, texture::Error error) {
    return fail(failure::UiTextureDecode{std::string{path}, std::move(error)});
}

// Menu pictures are opaque but for a masked index 0, whatever the palette's fourth byte says
// (the level textures, which keep it, go through the decoder's own conversion).
std::expected<std::vector<std::uint8_t>, texture::Error> opaque_rgba(
    const texture::MipLevel& mip, const texture::Palette& palette, bool masked) {
    // One table lookup a texel; an index past the palette is found on the way.
    std::array<std::array<std::uint8_t, 4>, 256> colors{};
    // A palette may hold more or fewer than 256 colours; only the first 256 fit the table, and
    // slots past `count` stay zero but are never read, because such indices fail below first.
    const std::size_t count = palette.colors.size();
    for (std::size_t i = 0; i < std::min<std::size_t>(count, colors.size()); ++i) {
        const texture::Color& c = palette.colors[i];
        colors[i] = {c.r, c.g, c.b, 255};
    }
    // Applied after the fill, so index 0 turns transparent even when the palette gives it a
    // colour.
    if (masked) colors[0] = {0, 0, 0, 0};
    // One index byte per texel in, four bytes out: a 64x32 mip gives 2048 bytes in and 8192 out.
    std::vector<std::uint8_t> out(mip.data.size() * 4);
    const std::uint8_t* in = mip.data.data();
    std::uint8_t* to = out.data();
    for (std::size_t i = 0, n = mip.data.size(); i < n; ++i, to += 4) {
        const std::uint8_t index = in[i];
        // For example, a 16-colour palette and a texel of 20 give PaletteIndexOutOfRange{20, 16},
        // and the partly written output is dropped.
        if (index >= count)
            return std::unexpected(texture::Error{texture::PaletteIndexOutOfRange{index, count}});
        std::memcpy(to, colors[index].data(), 4);
    }
    return out;
}

}  // namespace

std::expected<LoadedColorImage, Error> load_color_image(package::PackageStore& store,
                                                        std::string_view path, bool masked) {
    const auto object = QUORVEL_TRY(find_texture(store, path));
    auto decoded = texture::Texture::decode(*object.package, object.export_index);
    if (!decoded) return decode_failure(path, std::move(decoded.error()));
    // Without a mip there is neither a size nor pixels, so this is an error rather than an empty
    // picture.
    if (decoded->mips.empty()) return fail(failure::UiTextureWithoutMip{std::string{path}});
    // Only mip 0 is used; its width and height become the logical size on both paths below.
    const texture::MipLevel& top = decoded->mips.front();

    // A replacement brings its own pixels and alpha; the pages still lay it out at the packaged
    // size, and its palette is never needed.
    if (auto replacement = scene::texture_overrides::load_texture_override(
            store, scene::SceneObject{object.package, object.export_index}, top.width,
            top.height))
        return LoadedColorImage{
            {replacement->width, replacement->height, std::move(replacement->rgba)},
            top.width,
            top.height};

    // Checked only after the replacement, so a texture with a palette from another package still
    // loads when a replacement file exists.
    if (!decoded->palette.is_export())
        return fail(failure::NonLocalPalette{std::string{path}});
    auto palette = texture::Palette::decode(*object.package, decoded->palette.index);
    if (!palette) return decode_failure(path, std::move(palette.error()));
    auto pixels = opaque_rgba(top, *palette, masked);
    if (!pixels) return decode_failure(path, std::move(pixels.error()));
    // On this path the pixel size and the logical size are the same.
    return LoadedColorImage{{top.width, top.height, std::move(*pixels)}, top.width, top.height};
}

std::expected<UiTexture, Error> upload_picture(gui::TextureRegistry& registry, std::string name,
                                               LoadedColorImage picture) {
    const gui::RgbaImage& image = picture.image;
    // A zero dimension is rejected before the registry ever sees the image.
    if (image.width == 0 || image.height == 0)
        return fail(failure::EmptyUiPicture{std::move(name), image.width, image.height});
    // The limit applies to the pixel size, so a replacement larger than the limit fails even when
    // the packaged size would fit.
    const std::uint32_t limit = registry.max_texture_size();
    if (image.width > limit || image.height > limit)
        return fail(failure::UiPictureTooLarge{std::move(name), image.width, image.height, limit});
    // The logical size, not the pixel size, goes to the registry and to callers: a 512x512
    // replacement for a 128x128 texture is laid out at 128x128.
    const auto width = static_cast<float>(picture.width);
    const auto height = static_cast<float>(picture.height);
    auto handle = registry.add(std::move(name), std::move(picture.image),
                               {.filter = menu_texture_filter,
                                .logical_width = width,
                                .logical_height = height});
    if (!handle) return fail(failure::UiUpload{std::move(handle.error())});
    return UiTexture{std::move(*handle), width, height};
}

std::expected<UiTexture, Error> load_texture(gui::TextureRegistry& registry,
                                             package::PackageStore& store, std::string_view path,
                                             bool masked) {
    auto picture = QUORVEL_TRY(load_color_image(store, path, masked));
    return upload_picture(registry, std::string{path}, std::move(picture));
}

std::expected<std::optional<UiTexture>, Error> load_optional_texture(
    gui::TextureRegistry& registry, package::PackageStore& store, std::string_view path,
    bool masked) {
    // The lookup repeats the one inside load_texture; here it only decides absence, and a package
    // error is still an error.
    auto found = store.find_localized_object(path, "Texture");
    if (!found) return fail(failure::MenuPackages{std::move(found.error())});
    if (!*found) return std::optional<UiTexture>{};
    return QUORVEL_TRY(load_texture(registry, store, path, masked));
}

std::expected<std::vector<UiTexture>, Error> load_texture_series(gui::TextureRegistry& registry,
                                                                 package::PackageStore& store,
                                                                 std::string_view prefix,
                                                                 int first, int last,
                                                                 bool masked) {
    std::vector<UiTexture> series;
    // Inclusive bounds: prefix "X" with 1..3 loads X1, X2, X3, and first > last gives an empty
    // series. QUORVEL_TRY returns at the first failure, dropping the vector and the textures
    // already in it.
    for (int n = first; n <= last; ++n)
        series.push_back(
            QUORVEL_TRY(load_texture(registry, store, fmt::format("{}{}", prefix, n), masked)));
    return series;
}

std::expected<std::vector<LoadedColorImage>, Error> load_color_image_series(
    package::PackageStore& store, std::string_view prefix, int first, int last, bool masked) {
    std::vector<LoadedColorImage> series;
    for (int n = first; n <= last; ++n)
        series.push_back(
            QUORVEL_TRY(load_color_image(store, fmt::format("{}{}", prefix, n), masked)));
    return series;
}

std::expected<std::map<std::int32_t, CardTextures>, Error> load_card_pictures(
    gui::TextureRegistry& registry, package::PackageStore& store) {
    std::map<std::int32_t, CardTextures> pictures;
    // Two masked uploads per card, big then small, keyed by the card's id.
    for (const WizardCard& card : wizard_cards) {
        auto big = QUORVEL_TRY(load_texture(
            registry, store, fmt::format("PMMenu.Icons.WizCard{}BigTexture", card.name), true));
        auto small = QUORVEL_TRY(load_texture(
            registry, store, fmt::format("PMMenu.Icons.WizCard{}SmallTexture", card.name), true));
        pictures.insert_or_assign(card.id, CardTextures{std::move(big), std::move(small)});
    }
    return pictures;
}

std::expected<std::map<std::int32_t, std::string>, Error> load_card_names(
    const package::PackageStore& store) {
    std::map<std::int32_t, std::string> names;
    // The titles come from PMMenu text keys rather than textures, and the first missing key ends
    // the loading.
    for (const WizardCard& card : wizard_cards)
        names.insert_or_assign(card.id, QUORVEL_TRY(menu_label(store, card.text_key)));
    return names;
}

}  // namespace quorvel::game
