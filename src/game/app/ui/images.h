#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/error.h"
#include "gui/textures.h"
#include "package/resolver.h"

namespace quorvel::game {

// Every packaged menu picture takes one path to the GUI: found in the packages (the language's
// first), decoded from its palette, or replaced by a DDS file of the same name, then uploaded.

// A decoded menu picture before upload: straight-alpha pixels, rows from the top, and its
// logical size, the packaged texture's mip-0 size even when a larger replacement file brought
// the pixels.
struct LoadedColorImage {
    gui::RgbaImage image;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A menu picture registered with the GUI and the size pages lay it out by (the logical size).
// Copies share the texture; it is freed after the last copy is dropped.
struct UiTexture {
    gui::TextureHandle texture;
    float width = 0.0f;
    float height = 0.0f;
};

// The two pictures of one wizard card.
struct CardTextures {
    UiTexture big;
    UiTexture small;
};

// How every menu picture is sampled: nearest texel both ways, clamped at the edges, no mips.
inline constexpr gui::TextureFilter menu_texture_filter = gui::TextureFilter::Nearest;

// The picture of texture `path` (Package.Group.Name). With `masked`, palette index 0 becomes
// (0, 0, 0, 0); every other index is its palette colour, opaque. A replacement file
// <game>/Textures/<Package>/<Group>/<Name>.dds brings its own pixels and alpha and is taken
// before the palette is looked at. Errors: MenuPackages, MissingUiTexture, UiTextureDecode,
// UiTextureWithoutMip, NonLocalPalette.
[[nodiscard]] std::expected<LoadedColorImage, Error> load_color_image(
    package::PackageStore& store, std::string_view path, bool masked);

// Registers a decoded picture under `name`, after checking that it has pixels and fits the
// GPU. Errors: EmptyUiPicture, UiPictureTooLarge, UiUpload.
[[nodiscard]] std::expected<UiTexture, Error> upload_picture(gui::TextureRegistry& registry,
                                                             std::string name,
                                                             LoadedColorImage picture);

// load_color_image, then upload under the path. Its errors and upload_picture's.
[[nodiscard]] std::expected<UiTexture, Error> load_texture(gui::TextureRegistry& registry,
                                                           package::PackageStore& store,
                                                           std::string_view path, bool masked);

// Nothing when no texture of that path exists; otherwise exactly load_texture (a texture that
// exists but cannot be shown is an error, not nothing).
[[nodiscard]] std::expected<std::optional<UiTexture>, Error> load_optional_texture(
    gui::TextureRegistry& registry, package::PackageStore& store, std::string_view path,
    bool masked);

// A numbered series: `prefix` followed by each number first..=last in decimal, in that order.
// The first failure ends the series; what it had uploaded is released.
[[nodiscard]] std::expected<std::vector<UiTexture>, Error> load_texture_series(
    gui::TextureRegistry& registry, package::PackageStore& store, std::string_view prefix,
    int first, int last, bool masked);
// The same series decoded, not uploaded.
[[nodiscard]] std::expected<std::vector<LoadedColorImage>, Error> load_color_image_series(
    package::PackageStore& store, std::string_view prefix, int first, int last, bool masked);

// One wizard card: the word its pictures are named by, its id, the key of its title in the
// menu's texts.
struct WizardCard {
    std::string_view name;
    std::int32_t id;
    std::string_view text_key;
};

// The 25 wizard cards, in the order the HUD state lists the player's card slots.
inline constexpr std::array<WizardCard, 25> wizard_cards{{
    {"Thandrell", 101, "wizard_card_new_04b"}, {"Bastrow", 2, "wizard_card_new_10"},
    {"Fennock", 69, "wizard_card_new_23"},     {"Ysmere", 17, "wizard_card_new_07"},
    {"Tervald", 41, "wizard_card_new_17"},     {"Saffra", 72, "wizard_card_new_24"},
    {"Pomerine", 49, "wizard_card_new_20"},    {"Askeld", 1, "wizard_card_new_01"},
    {"Grumwell", 10, "wizard_card_new_02"},    {"Tibbald", 18, "wizard_card_new_08"},
    {"Dastrin", 57, "wizard_card_new_21"},     {"Venmore", 83, "wizard_card_new_27"},
    {"Pelloran", 100, "wizard_card_new_03"},   {"Liessa", 82, "wizard_card_new_26"},
    {"Pipkell", 19, "wizard_card_new_09"},     {"Morlain", 8, "wizard_card_new_25"},
    {"Zevander", 48, "wizard_card_new_19"},    {"Forsby", 47, "wizard_card_new_18"},
    {"Wrenna", 28, "wizard_card_new_12"},      {"Ombrisa", 37, "wizard_card_new_15"},
    {"Fitzwold", 24, "wizard_card_new_11"},    {"Perrowyn", 62, "wizard_card_new_22"},
    {"Brosk", 96, "wizard_card_new_28"},       {"Orrimund", 35, "wizard_card_new_14"},
    {"Grelm", 11, "wizard_card_new_05"},
}};

// "PMMenu.Icons.WizCard<name>BigTexture" and "...SmallTexture" of every card, masked, keyed by
// card id. The first failure ends the loading.
[[nodiscard]] std::expected<std::map<std::int32_t, CardTextures>, Error> load_card_pictures(
    gui::TextureRegistry& registry, package::PackageStore& store);

// Every card's title, keyed by card id. Errors: MissingMenuLabel.
[[nodiscard]] std::expected<std::map<std::int32_t, std::string>, Error> load_card_names(
    const package::PackageStore& store);

}  // namespace quorvel::game
