#include "game/app/ui/images.h"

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

std::expected<package::ResolvedObject, Error> find_texture(package::PackageStore& store,
                                                           std::string_view path) {
    auto found = store.find_localized_object(path, "Texture");
    if (!found) return fail(failure::MenuPackages{std::move(found.error())});
    if (!*found) return fail(failure::MissingUiTexture{std::string{path}});
    return std::move(**found);
}

std::unexpected<Error> decode_failure(std::string_view path, texture::Error error) {
    return fail(failure::UiTextureDecode{std::string{path}, std::move(error)});
}

}  // namespace

std::expected<LoadedColorImage, Error> load_color_image(package::PackageStore& store,
                                                        std::string_view path, bool masked) {
    const auto object = QUORVEL_TRY(find_texture(store, path));
    auto decoded = texture::Texture::decode(*object.package, object.export_index);
    if (!decoded) return decode_failure(path, std::move(decoded.error()));
    if (decoded->mips.empty()) return fail(failure::UiTextureWithoutMip{std::string{path}});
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

    if (!decoded->palette.is_export())
        return fail(failure::NonLocalPalette{std::string{path}});
    auto palette = texture::Palette::decode(*object.package, decoded->palette.index);
    if (!palette) return decode_failure(path, std::move(palette.error()));
    auto pixels = decoded->rgba(0, *palette, masked);
    if (!pixels) return decode_failure(path, std::move(pixels.error()));
    return LoadedColorImage{{top.width, top.height, std::move(*pixels)}, top.width, top.height};
}

std::expected<UiTexture, Error> upload_picture(gui::TextureRegistry& registry, std::string name,
                                               LoadedColorImage picture) {
    const gui::RgbaImage& image = picture.image;
    if (image.width == 0 || image.height == 0)
        return fail(failure::EmptyUiPicture{std::move(name), image.width, image.height});
    const std::uint32_t limit = registry.max_texture_size();
    if (image.width > limit || image.height > limit)
        return fail(failure::UiPictureTooLarge{std::move(name), image.width, image.height, limit});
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
    for (const WizardCard& card : wizard_cards)
        names.insert_or_assign(card.id, QUORVEL_TRY(menu_label(store, card.text_key)));
    return names;
}

}  // namespace quorvel::game
