#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::support {

// The menu catalogue of a game folder: every picture, text and narration clip the front-end
// menus and the HUD read, in the played game's packages and localisation files:
//   Textures/PMMenu.utx, PMBase.utx, MenuArt.utx, StoryBookTest.utx (palettised textures),
//   Sounds/AllDialog.uax (narration clips), System/PMMenu.int, Pickup.int, Pickup2.int and
//   PMDialog.int (texts), Save/defaultgamesnap.bmp and one "sgs <map>.bmp" per map asked for.
// The names are the format's; the pictures, lettering, texts and clips are our own.

// What kind of thing an asset is, and so how it is named: a texture by its object path, a
// text by its key, a clip by its object path.
enum class MenuAssetKind : std::uint8_t {
    Texture,      // required by the menus
    StoryArt,     // a piece of a story picture: may be missing
    StorySound,   // Sound AllDialog.<key>
    MenuText,     // PMMenu.int [text]
    PickupText,   // Pickup.int [all]
    ObjectiveText,  // Pickup2.int [all]: may be missing
    StoryText,    // PMDialog.int [all]
};

struct MenuAsset {
    MenuAssetKind kind;
    std::string name;
    // Whether the menus cannot be built without it; the rest is optional or needed only by
    // the storybook interludes the scripts ask for later.
    bool needed_to_build = false;
};

// How the pictures are drawn: `Small` makes every picture a few texels (the parchment tiles
// keep the 256 x 256 the menus require) and every clip a few milliseconds, for tests; `Full`
// makes the sample game's pictures, lettering and narration at the sizes the menus lay out,
// with simple shapes, one mip, one palette per colour ramp and package, 8-bit mono clips at
// 4000 Hz, and story pictures for the new-game story alone, each the top row of its page
// (pieces 1 and 2). `Coded` draws the pictures of `Full` at their sizes and shapes, each in
// one colour of its own (coded_colour), with the clips of `Small`: a test finds which picture
// is shown where by its colour.
enum class MenuDetail : std::uint8_t { Small, Full, Coded };

class MenuCatalogueWriter {
public:
    explicit MenuCatalogueWriter(MenuDetail detail = MenuDetail::Small);

    // Every asset the catalogue holds, whatever omit() says, in a fixed order (the story art
    // depends on the detail).
    [[nodiscard]] const std::vector<MenuAsset>& assets() const { return m_assets; }
    // The one colour (red, green, blue) of a picture of the `Coded` catalogue, by its object
    // path; no two pictures share one, and none is black. Nothing for a name that is no
    // picture of the catalogue.
    [[nodiscard]] std::optional<std::array<std::uint8_t, 3>> coded_colour(
        std::string_view path) const;

    // Leaves out the asset of that name (object path or text key) when writing.
    MenuCatalogueWriter& omit(std::string_view name);
    // Writes `value` for a text key instead of ours (an empty value too).
    MenuCatalogueWriter& text(std::string_view key, std::string value);
    // Adds a picture for each of these map names: "sgs <name lower-cased>.bmp".
    MenuCatalogueWriter& thumbnails_for(std::vector<std::string> maps);

    // Writes the catalogue's files below `root` (folders made as needed; files there are
    // replaced). Throws std::runtime_error when a file cannot be written.
    void write(const std::filesystem::path& root) const;

    // The package bytes alone, for benchmarks: Textures/<name>.utx by package name.
    [[nodiscard]] std::map<std::string, std::vector<std::byte>> texture_packages() const;

private:
    MenuDetail m_detail;
    std::vector<MenuAsset> m_assets;
    std::set<std::string, std::less<>> m_omitted;
    std::map<std::string, std::string, std::less<>> m_texts;
    std::vector<std::string> m_thumbnail_maps;
};

// One page of a storybook interlude as the catalogue writes it: the name of its picture's art
// and the key of its narration (empty: none).
struct MenuStoryLine {
    std::string art;
    std::string narration;
};
// The pages of storybook interlude `number` (0..16) in order; none for the five empty ones.
[[nodiscard]] std::vector<MenuStoryLine> menu_story_interlude(std::size_t number);

// A game folder with nothing but the menus' needs: System/Default.ini naming the package
// folders, an empty User.ini, and the catalogue.
void write_menu_game(const std::filesystem::path& root, const MenuCatalogueWriter& catalogue);

}  // namespace quorvel::support
