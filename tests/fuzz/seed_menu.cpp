// Seeds of the menus' pictures: save-slot pictures of our BMP writer (both row orders, padded
// rows, a short and a full palette) and the texture packages of the menu catalogue, the small
// one with every parchment tile the options background is made of and the drawn one with its
// pictures at the sizes the menus lay out.

#include <cstdint>
#include <vector>

#include "fuzz/seed_corpus.h"
#include "support/bmp_writer.h"
#include "support/menu_catalogue.h"

namespace quorvel::fuzz {

void add_menu_seeds(Corpus& corpus) {
    using support::BmpWriter;
    const std::vector<BmpWriter::Color> four{{0, 0, 0}, {80, 90, 100}, {200, 10, 30}, {250, 250, 5}};
    std::vector<BmpWriter::Color> full;
    for (int i = 0; i < 256; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        full.push_back({v, static_cast<std::uint8_t>(255 - v), static_cast<std::uint8_t>(v / 2)});
    }
    std::vector<std::vector<std::uint8_t>> picture;
    for (std::uint8_t y = 0; y < 12; ++y) {
        std::vector<std::uint8_t> row;
        for (std::uint8_t x = 0; x < 17; ++x) row.push_back(static_cast<std::uint8_t>(x * 15 + y));
        picture.push_back(std::move(row));
    }
    corpus.add("menu_pictures", "bmp_bottom_up", BmpWriter{3, {{0, 1, 2}, {3, 2, 1}}, four}.bytes());
    corpus.add("menu_pictures", "bmp_top_down",
               BmpWriter{3, {{0, 1, 2}, {3, 2, 1}}, four}.top_down().bytes());
    corpus.add("menu_pictures", "bmp_17x12_full_palette", BmpWriter{17, picture, full}.bytes());
    corpus.add("menu_pictures", "bmp_colour_count_0",
               BmpWriter{17, picture, full}.color_count(0).top_down().bytes());

    // The menu package in two: its parchment tiles alone (the options background, large,
    // whose decoding makes an input slow), and everything else.
    support::MenuCatalogueWriter icons, tiles;
    for (const support::MenuAsset& asset : icons.assets()) {
        const bool tile = asset.name.starts_with("PMMenu.Icons.FEOptionsBackTexture") ||
                          asset.name.starts_with("PMMenu.Icons.PMLevelInfoBackground");
        (tile ? icons : tiles).omit(asset.name);
    }
    corpus.add("menu_pictures", "small_PMMenu_parchment", tiles.texture_packages().at("PMMenu"));
    for (const auto& [package, bytes] : icons.texture_packages())
        corpus.add("menu_pictures", "small_" + package, bytes);
    // The drawn pictures of one package, not the large backgrounds of the others.
    const auto drawn = support::MenuCatalogueWriter{support::MenuDetail::Full}.texture_packages();
    corpus.add("menu_pictures", "drawn_PMBase", drawn.at("PMBase"));
}

}  // namespace quorvel::fuzz
