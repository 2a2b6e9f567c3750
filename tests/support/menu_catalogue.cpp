/*
 * Builds the test menu game's assets: a fixed list of textures, story pictures, texts and
 * narration sounds, each flagged as needed to build or not, then draws and writes them under a
 * game root. The constructor fills the asset list in a set order. `omit`, `text` and
 * `thumbnails_for` adjust what a later `write` emits. `texture_packages` groups the pictures by
 * package, draws each through the menu_art canvas, gives it a palette from its colour ramp, and
 * keeps whole packages in a per-process cache. `write` lays down the texture packages, the `.int`
 * text files, a narration sound package and the BMP save pictures. `write_menu_game` adds the two
 * ini files first.
 */
#include "support/menu_catalogue.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <numbers>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "support/bmp_writer.h"
#include "support/game_files.h"
#include "support/menu_art.h"
#include "support/property_writer.h"
#include "support/sound_writer.h"
#include "support/texture_writer.h"

namespace quorvel::support {

namespace {

using namespace menu_art;

// ---- The catalogue's names -------------------------------------------------------------------

constexpr std::string_view icons = "PMMenu.Icons.";
// A texture's path is package, then group, then name, split at dots. `package_of` takes everything
// before the first dot as the package, so these two prefixes land in the packages "PMMenu" and
// "PMBase".
constexpr std::string_view base_icons = "PMBase.Icons.";

// The single pictures, in the order the menus keep them.
const std::vector<std::string>& single_textures() {
    // Built once, on the first call, by an immediately invoked lambda. The order matters beyond
    // the menus: `coded_colour` numbers pictures by their place in the asset list, so moving a
    // name here changes every later picture's coded colour.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        // Both helpers append a name under its prefix: `menu` under "PMMenu.Icons.", `base` under
        // "PMBase.Icons.".
        const auto menu = [&](std::string_view n) { out.push_back(std::string{icons} + n.data()); };
        const auto base = [&](std::string_view n) {
            out.push_back(std::string{base_icons} + n.data());
        };
        for (auto n : {"SaveSlotEmptyTexture", "FELeftReturnUpIcon", "FELeftReturnOverIcon",
                       "FEOverOption3Texture", "BroomstickPracticeLockedTexture",
                       "BroomstickPracticeTexture", "BrellLeagueLockedTexture",
                       "BrellLeagueTexture", "FELeftArrowUpIcon", "FELeftArrowOverIcon"})
            menu(n);
        // Four houses times three sizes gives twelve names such as "FEAldmLogoMed".
        // `single_picture` reads the house back as the four characters after "FE", and the size
        // from the suffix.
        for (auto house : {"Aldm", "Corv", "Bram", "Dmir"})
            for (auto size : {"Med", "Small", "Tiny"})
                menu(std::string{"FE"} + house + "Logo" + size);
        for (auto n : {"FEVSTexture", "FESmallVSTexture", "BeanBadgeTexture", "CardBadgeTexture",
                       "PointBadgeTexture", "BookReportBlueSand", "BookReportYellowSand",
                       "BookReportGreenSand", "BookReportRedSand"})
            menu(n);
        // Each colour gets an Up and an Over panel, six names in all, for example "BlueUpTexture"
        // and "BlueOverTexture".
        for (auto colour : {"Blue", "Green", "Purple"}) {
            menu(std::string{colour} + "UpTexture");
            menu(std::string{colour} + "OverTexture");
        }
        for (auto n : {"WizCardMissingBigTexture", "WizCardMissingSmallTexture",
                       "FERightArrowUpIcon", "FERightArrowOverIcon"})
            menu(n);
        // The PMBase icons are interleaved with the PMMenu ones at these points, which fixes their
        // place in the coded numbering.
        base("PelloranBarFull");
        base("PelloranBarEmpty");
        for (auto n : {"FireSeedIcon", "StarIcon", "pointsIcon", "beancounter", "beans1", "beans2",
                       "beans3", "beans4"})
            menu(n);
        base("TimerBarFull");
        base("TimerBarEmpty");
        for (auto n : {"EnemyBarEmpty", "OzmarecHead", "SkellitHead", "VesprinHead",
                       "GorrakHeadMAwake", "GorrakHeadMAsleep"})
            menu(n);
        for (auto n : {"HandBar", "BarTip", "ClosedHand", "ClosedHandKey", "ClosedHandGlimmet",
                       "HalfOpenHand", "OpenHand", "Key", "Glimmet"})
            base(n);
        for (auto n : {"qovLetter1", "qovLetter2", "FEOverSliderTexture", "FESliderKnobTexture",
                       "FEOptionTickUncheckedTex", "FEOptionTickCheckedTex"})
            menu(n);
        return out;
    }();
    return names;
}

// One background made of numbered tiles. Its textures are named prefix + 1 through prefix + count,
// with no padding.
struct Series {
    std::string_view prefix;
    int count;
};
// The six-tile series are cut from a 768 x 512 scene as three columns by two rows of 256. The two
// logo tiles are the halves of a 512 x 128 title. The "MenuArt." entries go to a package of their
// own.
constexpr Series background_series[] = {
    {"MenuArt.MoonTitle", 6},
    {"PMMenu.Icons.FESaveBackTexture", 6},
    {"PMMenu.Icons.FEBrellBackTexture", 6},
    {"PMMenu.Icons.PMStoryTextureBackground", 6},
    {"PMMenu.Icons.FEReportBackTexture", 6},
    {"PMMenu.Icons.FEFolioBackTexture", 6},
    {"PMMenu.Icons.FEFolioPelloranTexture", 6},
    {"PMMenu.Icons.FEOptionsBackTexture", 6},
    {"PMMenu.Icons.PMLevelInfoBackground", 6},
    {"MenuArt.Logo", 2},
};

// Card word, id, title key, and our title.
struct Card {
    // The word used in the card's texture names, "WizCard<name>BigTexture" and
    // "WizCard<name>SmallTexture". It also seeds the card's colour ramp.
    std::string_view name;
    // The key under which the card's title is written to PMMenu.int.
    std::string_view key;
    // The value written under that key unless `text` overrides it.
    std::string_view title;
};
// The table order is the order the card textures and the card titles are added to the asset list.
constexpr Card cards[] = {
    {"Thandrell", "wizard_card_new_04b", "Thandrell the Tall"},
    {"Bastrow", "wizard_card_new_10", "Bastrow of the Bridge"},
    {"Fennock", "wizard_card_new_23", "Fennock the Finder"},
    {"Ysmere", "wizard_card_new_07", "Ysmere of the Mists"},
    {"Tervald", "wizard_card_new_17", "Tervald the Tinker"},
    {"Saffra", "wizard_card_new_24", "Saffra Sunhand"},
    {"Pomerine", "wizard_card_new_20", "Pomerine the Gardener"},
    {"Askeld", "wizard_card_new_01", "Askeld the Old"},
    {"Grumwell", "wizard_card_new_02", "Grumwell Stonebrow"},
    {"Tibbald", "wizard_card_new_08", "Tibbald the Quick"},
    {"Dastrin", "wizard_card_new_21", "Dastrin of the Dunes"},
    {"Venmore", "wizard_card_new_27", "Venmore the Violet"},
    {"Pelloran", "wizard_card_new_03", "Pelloran the Wanderer"},
    {"Liessa", "wizard_card_new_26", "Liessa Lanternbearer"},
    {"Pipkell", "wizard_card_new_09", "Pipkell the Piper"},
    {"Morlain", "wizard_card_new_25", "Morlain of the Marsh"},
    {"Zevander", "wizard_card_new_19", "Zevander the Bold"},
    {"Forsby", "wizard_card_new_18", "Forsby Fernfoot"},
    {"Wrenna", "wizard_card_new_12", "Wrenna Wrenwing"},
    {"Ombrisa", "wizard_card_new_15", "Ombrisa of the Shade"},
    {"Fitzwold", "wizard_card_new_11", "Fitzwold the Fair"},
    {"Perrowyn", "wizard_card_new_22", "Perrowyn the Patient"},
    {"Brosk", "wizard_card_new_28", "Brosk Barrelbelly"},
    {"Orrimund", "wizard_card_new_14", "Orrimund the Wise"},
    {"Grelm", "wizard_card_new_05", "Grelm the Grim"},
};

// The storybook interludes: "art/narration" pairs in page order (no narration after a bare
// art name). Interlude 3 is the story before a new game.
constexpr std::string_view interludes[] = {
    "CommonRoom/storybook_new_7 CommonRoom/storybook_new_8",
    "PelloranGetsBroom/storybook_new_4",
    "PelloranStudy/storybook_new_3",
    "3_1_/StoryBook1 3_2_/StoryBook2 3_3_/StoryBook3 3_3_/StoryBook52 3_4_/StoryBook4 "
    "3_5_/StoryBook5 3_5_/storybook_new_20 3_6_/storybook50 6_6_/storybook_new_21 "
    "3_7_/StoryBook7 3_7_/StoryBook53 3_7_/StoryBook54 3_7_/StoryBook55 3_7_/StoryBook49",
    "4_1_/StoryBook9 4_1_/StoryBook10 4_2_/StoryBook11 4_2_/StoryBook12 4_1_/StoryBook13 "
    "4_1_/StoryBook14 4_2_/StoryBook15 4_2_/StoryBook16",
    "BrellballVictory/storybook_new_6 WennoryLibrary/storybook_new_9 "
    "PelloranGetsCloak/storybook_new_4 5_1_/StoryBook17 5_1_/StoryBook18 "
    "PelloranStudy/storybook_new_1",
    "6_1_/StoryBook29 6_1_/StoryBook30 6_1_/StoryBook31 6_2_/StoryBook44 6_3_/StoryBook45 "
    "6_4_/StoryBook46 6_5_/StoryBook34 6_5_/StoryBook35 6_6_/StoryBook37 8_0_/StoryBook38 "
    "6_6_/StoryBook39 6_7_/StoryBook40 6_8_/StoryBook41",
    "",
    "",
    "BrellballVictory/storybook_new_5",
    "",
    "",
    "",
    "5_3_/StoryBook21 5_4_/StoryBook23 5_5_/storybook_new_10 5_5_/storybook_new_11 "
    "5_6_/StoryBook24 5_6_/StoryBook25 5_6_/StoryBook26 5_6_/StoryBook28",
    "CommonRoom/storybook_new_2",
    "5_2_/StoryBook20",
    "TempCredits0_",
};
// The index into `interludes` whose narrations are needed to build. In the full catalogue it is
// also the only interlude whose pictures are drawn.
constexpr std::size_t new_game_interlude = 3;

}  // namespace

// Returns no pages for an index past the table, and also for an empty entry.
std::vector<MenuStoryLine> menu_story_interlude(std::size_t n) {
    std::vector<MenuStoryLine> pages;
    if (n >= std::size(interludes)) return pages;
    // Copies the entry into a stream so that `>>` splits it at whitespace, one word per page.
    std::istringstream words{std::string{interludes[n]}};
    std::string word;
    while (words >> word) {
        // Only the first slash splits a word. For example, "3_1_/StoryBook1" gives art "3_1_" and
        // narration "StoryBook1", while "TempCredits0_" gives art "TempCredits0_" with an empty
        // narration.
        const auto slash = word.find('/');
        if (slash == std::string::npos)
            pages.push_back({word, ""});
        else
            pages.push_back({word.substr(0, slash), word.substr(slash + 1)});
    }
    return pages;
}

namespace {

// ---- Our texts ----------------------------------------------------------------------------------

struct Text {
    // A key as it appears in the game's `.int` files.
    std::string_view key;
    // The value written for the key unless `text` overrides it.
    std::string_view value;
};
// These are written to PMMenu.int in this order, ahead of the card titles, and each key is needed
// to build.
constexpr Text menu_texts[] = {
    {"main_menu_03", "Play"},
    {"main_menu_04", "Options"},
    {"main_menu_05", "Brellball"},
    {"main_menu_06", "Exit"},
    {"select_game_01", "Choose a Game"},
    {"select_game_02", "New Game"},
    {"select_game_03", "Load"},
    {"select_game_04", "Replace"},
    {"select_game_05", "Start a new game in place of this one?"},
    {"main_menu_08", "Leave the Gatehouse?"},
    {"main_menu_09", "Yes"},
    {"main_menu_10", "No"},
    {"report_buttons_04", "Quit Game"},
    {"report_buttons_03", "Resume"},
    {"report_buttons_01", "Card Folio"},
    {"report_buttons_05", "Return to the main menu?"},
    {"options_01", "Options"},
    {"options_16", "Controls"},
    {"options_02", "Resolution"},
    {"options_03", "Colour Depth"},
    {"options_04", "Brightness"},
    {"options_17", "Mouse Speed"},
    {"options_06", "Detail"},
    {"options_07", "Fast"},
    {"options_08", "Sound Device"},
    {"options_10", "Slow"},
    {"options_11", "Texture Detail"},
    {"options_13", "Volume"},
    {"options_14", "Music"},
    {"options_15", "Sounds"},
    {"options_21", "Forward"},
    {"options_22", "Back"},
    {"options_23", "Left"},
    {"options_24", "Right"},
    {"options_25", "Jump"},
    {"options_26", "Cast a Spell"},
    {"flying_02", "Broom Boost"},
    {"flying_03", "Broom Brake"},
    {"flying_04", "Invert Broom Pitch"},
    {"brellball_02", "Broom Practice"},
    {"brellball_03", "The League"},
    {"brellball_07", "The Brellball League"},
    {"brellball_08",
     "Your house meets each of the other three houses twice. Win matches to earn points: the "
     "two best houses after six matchdays play the final."},
    {"brellball_09", "Matchday #"},
    // The results screen follows this with the number of the coming matchday.
    {"brellball_10", "Results. Up next: matchday"},
    {"brellball_11", "Won"},
    {"brellball_12", "Lost"},
    {"brellball_13", "Points"},
    {"brellball_14", "The Final"},
    {"brellball_15", "The Final Is Over"},
    {"brellball_16", "Champions!"},
};
// Written to Pickup.int.
constexpr Text pickup_texts[] = {{"videoText", "Video"}, {"AutoJumpText", "Jump by Itself"}};
// Written alone to Pickup2.int. The constructor marks it as not needed to build.
constexpr Text objective_text = {"pelloran_marrowby_card_objective",
                                 "Find the wizard cards hidden around the Gatehouse."};

// Narration of the story before a new game, page by page; the other interludes' pages are
// told in turn by the lines after it.
constexpr std::string_view story_lines[] = {
    "Long ago, at the edge of the northern woods, stood an old gatehouse.",
    "Nobody had opened its great door for a hundred winters.",
    "One autumn evening a wanderer came up the road with a lantern.",
    "The lantern flickered, and the wanderer heard the door creak.",
    "Inside, the hall was dusty, and the floor tiles were cold.",
    "A small green gem lay in a corner, glowing softly.",
    "When the wanderer picked it up, the old door began to rise.",
    "Beyond the door lay a court under an open sky.",
    "Stars came out one by one above the walls.",
    "The wanderer set down the lantern and listened.",
    "Far away, a bell rang once, then again.",
    "Somewhere in the gatehouse, more gems were waiting.",
    "And so the wanderer's story began.",
    "Turn the page, and follow the wanderer inside.",
    "The wanderer rested by the fire and counted the gems.",
    "A letter had been slipped under the door during the night.",
    "The houses were gathering for the brellball match.",
    "Brooms swept over the court, and the crowd cheered.",
    "In the library the candles burned late.",
    "An old map showed a stair nobody had climbed.",
    "The stair wound up and up into the tower.",
    "At the top, the wind smelled of rain.",
};

// ---- Pictures -----------------------------------------------------------------------------------

struct Picture {
    // Palette indices only. The colours come from `ramp` when the texture is written.
    Canvas canvas;
    // Supplies the 191 shades of the picture's palette; the accent colours are the same for every
    // picture.
    Ramp ramp;
};

// Each ramp lists its dark, middle and light colour. `palette` blends through them across the
// shading indices.
constexpr Ramp parchment{{150, 120, 80}, {214, 190, 140}, {246, 232, 196}};
constexpr Ramp night{{8, 10, 36}, {30, 40, 110}, {90, 80, 150}};
constexpr Ramp wood{{46, 28, 14}, {104, 66, 34}, {160, 112, 64}};
constexpr Ramp grass{{20, 60, 24}, {50, 120, 50}, {120, 180, 90}};
constexpr Ramp leather{{40, 10, 12}, {100, 30, 30}, {150, 70, 60}};
constexpr Ramp stone{{50, 50, 58}, {110, 110, 120}, {190, 190, 200}};
constexpr Ramp gold{{110, 70, 10}, {210, 160, 40}, {255, 236, 150}};
constexpr Ramp blue{{10, 30, 90}, {40, 90, 200}, {150, 190, 255}};
constexpr Ramp green{{10, 60, 20}, {40, 150, 60}, {150, 230, 150}};
constexpr Ramp purple{{40, 10, 60}, {110, 50, 160}, {200, 150, 240}};
constexpr Ramp red{{60, 8, 8}, {170, 30, 30}, {250, 140, 120}};
constexpr Ramp grey{{30, 30, 34}, {90, 90, 96}, {170, 170, 176}};

// A 32-bit FNV-1a hash: XOR in each byte, then multiply, wrapping modulo 2^32. The same text
// always gives the same value, so every "random" detail drawn from it repeats from run to run.
std::uint32_t name_hash(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (const char c : text) h = (h ^ static_cast<std::uint8_t>(c)) * 16777619u;
    return h;
}

// A panel with a shaded fill, a border and up to two lines of lettering.
Picture panel(int w, int h, const Ramp& ramp, std::string_view line1, std::string_view line2 = {},
              Accent ink = Accent::White, Accent border = Accent::Ink, int scale = 2) {
    // The canvas starts all `clear`, so pixels left undrawn stay transparent in a masked texture.
    Canvas c{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    // The shading runs from light at the top (0.85) to darker at the bottom (0.3). The border is
    // one 24th of the shorter side, with a minimum of 1. For example, 128 x 128 gives 5 and 134 x
    // 18 gives 1.
    c.gradient(0.85f, 0.3f).frame(0, 0, w, h, std::max(1, std::min(w, h) / 24), accent(border));
    // Lowers the scale one step at a time until both lines fit within the width less 4 texels.
    // Scale 1 is kept even when a line is still too wide. An empty `line2` is measured too.
    while (scale > 1 && (Canvas::text_width(line1, scale) > w - 4 ||
                         Canvas::text_width(line2, scale) > w - 4))
        --scale;
    // With one line, its centre sits on the middle row.
    if (line2.empty()) {
        c.centered_text(h / 2, scale, line1, accent(ink));
    } else {
        // Two lines are centred 5 * scale rows above and below the middle. At scale 2 on a
        // 128-high panel, that puts them at rows 54 and 74.
        c.centered_text(h / 2 - 5 * scale, scale, line1, accent(ink));
        c.centered_text(h / 2 + 5 * scale, scale, line2, accent(ink));
    }
    // The radius is one eighth of the shorter side: 128 x 128 gives 16, and 134 x 18 gives 2.
    c.round_corners(std::min(w, h) / 8);
    return {std::move(c), ramp};
}

// The slot page writes each slot's caption, red and white under the pointer, across the
// middle of its 128 x 96 picture. The slot pictures keep the rows caption_top to
// caption_bottom plain and dark for it, and tell what they are by their art, not by words.
constexpr int slot_width = 128, slot_height = 96;
// The 36-row band the slot caption is written in. The empty slot, the level picture and the
// default picture all keep their detail above or below it.
constexpr int caption_top = 30, caption_bottom = 66;

// Stone with a ramp that ends near black, for the empty slot's hollow.
constexpr Ramp hollow_stone{{14, 14, 18}, {112, 112, 122}, {196, 196, 206}};

// The empty slot: a riveted stone frame round a dark hollow.
Picture empty_slot() {
    // The stone face is shaded from 0.85 at the top to 0.35 at the bottom, with a 2-texel ink
    // border.
    Canvas c{slot_width, slot_height};
    c.gradient(0.85f, 0.35f).frame(0, 0, slot_width, slot_height, 2, accent(Accent::Ink));
    // Inside, darkest under the frame's upper lip.
    constexpr int inset = 12;
    // Both edges of the hollow (rows 12 and 84) must lie outside the caption band, so the caption
    // falls wholly on the dark hollow.
    static_assert(inset < caption_top && slot_height - inset > caption_bottom);
    // 96 - 2 * 12 = 72 rows of hollow.
    const int hollow_height = slot_height - 2 * inset;
    // Fills one row at a time, from shade 0.02 at the top to just under 0.10 at the bottom; row 36
    // gets 0.06. `hollow_stone`'s dark end is near black, so these shades read as a deep recess.
    for (int y = 0; y < hollow_height; ++y)
        c.rect(inset, inset + y, slot_width - 2 * inset, 1,
               shade(0.02f + 0.08f * static_cast<float>(y) / static_cast<float>(hollow_height)));
    // An ink rim drawn two texels outside the hollow: 108 x 76 at (10, 10).
    c.frame(inset - 2, inset - 2, slot_width - 2 * inset + 4, hollow_height + 4, 2,
            accent(Accent::Ink));
    // Four rivets, each 6.5 texels in from a corner with radius 2.5, sitting on the stone face
    // between the outer border and the rim.
    for (const float x : {6.5f, slot_width - 6.5f})
        for (const float y : {6.5f, slot_height - 6.5f})
            c.disc(x, y, 2.5f, accent(Accent::LightGrey));
    // A corner radius of 96 / 8 = 12.
    c.round_corners(slot_height / 8);
    return {std::move(c), hollow_stone};
}

// Draws a round badge: a full ink disc, then a smaller gradient disc on top of it, then centred
// lettering. The corners outside the disc stay `clear`.
Picture emblem(int size, const Ramp& ramp, std::string_view letters, Accent ink = Accent::White) {
    Canvas c{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size)};
    const float r = static_cast<float>(size) / 2.0f;
    // An outer disc of radius r - 0.5. What stays visible of it is the ink rim around the fill.
    c.disc(r, r, r - 0.5f, accent(Accent::Ink));
    // The gradient is painted on a separate canvas, so only its inner disc is copied over. The
    // copied pixels keep their gradient rows, measured from the top of the badge.
    Canvas fill{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size)};
    fill.gradient(0.9f, 0.35f);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Tests each texel's centre against 88% of the radius. For size 64, r = 32 and the
            // fill radius is about 28.2, leaving an ink rim of about 3.3 texels.
            const float dx = static_cast<float>(x) + 0.5f - r, dy = static_cast<float>(y) + 0.5f - r;
            if (dx * dx + dy * dy <= (r * 0.88f) * (r * 0.88f)) c.set(x, y, fill.at(x, y));
        }
    // The text scale starts at size / 16 (64 gives 4, 32 gives 2) and shrinks until the text fits
    // within three quarters of the width. Multi-letter labels such as "VS" or "O O" are the ones
    // that shrink.
    int scale = std::max(1, size / 16);
    while (scale > 1 && Canvas::text_width(letters, scale) > size * 3 / 4) --scale;
    // An empty string, as used for the bean icons, leaves a plain badge.
    c.centered_text(size / 2, scale, letters, accent(ink));
    return {std::move(c), ramp};
}

// Draws a triangle head with a square shaft behind it, in Gold, or Yellow when `over` is set. No
// fill is painted, so everything else stays transparent.
Picture arrow(int size, bool left, bool over) {
    Canvas c{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size)};
    const auto s = static_cast<float>(size);
    const std::uint8_t ink = accent(over ? Accent::Yellow : Accent::Gold);
    // For a size-48 left arrow, the tip is at (4.8, 24) and the base at x = 28.8. The shaft covers
    // x 27..40 and rows 16..29, overlapping the base so there is no gap.
    if (left)
        c.triangle(s * 0.1f, s * 0.5f, s * 0.6f, s * 0.12f, s * 0.6f, s * 0.88f, ink)
            .rect(size * 6 / 10 - 1, size * 35 / 100, size * 3 / 10, size * 3 / 10, ink);
    else
        c.triangle(s * 0.9f, s * 0.5f, s * 0.4f, s * 0.12f, s * 0.4f, s * 0.88f, ink)
            .rect(size / 10 + 1, size * 35 / 100, size * 3 / 10 + 1, size * 3 / 10, ink);
    return {std::move(c), gold};
}

// A full bar shows the ramp's shading; an empty bar is solid ink. Both get a DarkGold frame.
Picture bar(int w, int h, const Ramp& ramp, bool full) {
    Canvas c{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    if (full)
        c.gradient(0.95f, 0.4f);
    else
        c.rect(0, 0, w, h, accent(Accent::Ink));
    // The frame is one eighth of the shorter side, at least 1: 24 x 96 gives 3, 256 x 32 gives 4
    // and 16 x 32 gives 2.
    c.frame(0, 0, w, h, std::max(1, std::min(w, h) / 8), accent(Accent::DarkGold));
    return {std::move(c), ramp};
}

// Draws a hand: a pink palm with four fingers above it, optionally holding a coloured stone.
Picture hand(int size, int fingers_open, Accent holding) {
    Canvas c{static_cast<std::uint32_t>(size), static_cast<std::uint32_t>(size)};
    const auto s = static_cast<float>(size);
    const std::uint8_t skin = accent(Accent::Pink);
    c.disc(s * 0.5f, s * 0.62f, s * 0.26f, skin);
    // Fingers are placed at 28%, 41%, 54% and 67% of the width. For size 64 that is x = 17, 26, 34
    // and 42, each 6 texels wide.
    for (int f = 0; f < 4; ++f) {
        const int x = size * (28 + f * 13) / 100;
        // 0 means closed, 1 half open, and anything else fully open. For size 64 the lengths are
        // 8, 16 and 25, and each finger ends at row 28, inside the top of the palm.
        const int length = fingers_open == 0 ? size / 8 : fingers_open == 1 ? size / 4 : size * 2 / 5;
        c.rect(x, size * 45 / 100 - length, size / 10, length, skin);
    }
    // `Accent::Count` is not a colour here. It means the hand holds nothing, so no stone is drawn.
    if (holding != Accent::Count) c.disc(s * 0.5f, s * 0.6f, s * 0.12f, accent(holding));
    return {std::move(c), parchment};
}

// A 768 x 512 scene (in texels of `scale` per unit) of which each tile shows its 256 x 256.
using Scene = std::function<void(Canvas&, int)>;

// Draws the whole 768 x 512 scene for one background series, chosen by the prefix's suffix.
// Coordinates are in scene units multiplied by `scale`.
Canvas scene_canvas(std::string_view prefix, int scale) {
    const int w = 768 * scale, h = 512 * scale;
    Canvas c{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    // Seeds the grain from the series name, so each series has its own grain that is the same on
    // every run.
    const std::uint32_t seed = name_hash(prefix);
    // Star positions hash only the index, so the same 120 stars appear wherever this is used. They
    // fall anywhere across the width and in the top half of the height.
    const auto star = [&](int i) {
        const std::uint32_t hx = name_hash(std::to_string(i) + "x"), hy = name_hash(std::to_string(i));
        return std::pair{static_cast<int>(hx % static_cast<std::uint32_t>(w)),
                         static_cast<int>(hy % static_cast<std::uint32_t>(h / 2))};
    };
    if (prefix.ends_with("MoonTitle")) {
        // With the night ramp, the sky shades from darkest at the top to 0.75 at the bottom.
        c.gradient(0.0f, 0.75f);
        for (int i = 0; i < 120; ++i) {
            const auto [x, y] = star(i);
            c.rect(x, y, scale, scale, accent(Accent::White));
        }
        c.disc(560.0f * scale, 140.0f * scale, 80.0f * scale, accent(Accent::Moon));
        // A second disc, shaded close to the sky behind it, covers most of the moon and leaves a
        // crescent.
        c.disc(590.0f * scale, 125.0f * scale, 70.0f * scale, shade(0.2f));
        // Fills each column below a hill line at 400 + 30 sin(u/90) + 18 sin(u/37) units, which
        // always lies between rows 352 and 448.
        for (int x = 0; x < w; ++x) {
            const double u = static_cast<double>(x) / scale;
            const int top = static_cast<int>((400 + 30 * std::sin(u / 90.0) + 18 * std::sin(u / 37.0)) *
                                             scale);
            c.rect(x, top, 1, h - top, accent(Accent::Ink));
        }
        // The castle block covers 120..260 x 300..420. Five merlons, 18 units wide and 30 apart,
        // sit along row 285, and an orange lit door stands at 172..208 x 360..420.
        c.rect(120 * scale, 300 * scale, 140 * scale, 120 * scale, accent(Accent::Ink));
        for (int t = 0; t < 5; ++t)
            c.rect((120 + t * 30) * scale, 285 * scale, 18 * scale, 16 * scale, accent(Accent::Ink));
        c.rect(172 * scale, 360 * scale, 36 * scale, 60 * scale, accent(Accent::Orange));
    } else if (prefix.ends_with("FESaveBackTexture")) {
        // Wood planks: grained wood with a dark seam every 48 units, starting at row 40, inside a
        // gold frame at 8..632 x 8..472.
        c.gradient(0.3f, 0.7f, 0.25f, seed);
        for (int y = 40; y < 512; y += 48) c.rect(0, y * scale, w, 2 * scale, shade(0.1f));
        c.frame(8 * scale, 8 * scale, 624 * scale, 464 * scale, 6 * scale, accent(Accent::Gold));
    } else if (prefix.ends_with("FEBrellBackTexture")) {
        // A brellball pitch: a halfway line at 318..322, a centre ring of radius 70, two gold goal
        // rings at x 60 and 580, and a white boundary.
        c.gradient(0.8f, 0.3f, 0.15f, seed);
        c.rect(318 * scale, 40 * scale, 4 * scale, 400 * scale, accent(Accent::White));
        c.ring(320.0f * scale, 240.0f * scale, 70.0f * scale, 4.0f * scale, accent(Accent::White));
        c.ring(60.0f * scale, 240.0f * scale, 36.0f * scale, 6.0f * scale, accent(Accent::Gold));
        c.ring(580.0f * scale, 240.0f * scale, 36.0f * scale, 6.0f * scale, accent(Accent::Gold));
        c.frame(20 * scale, 40 * scale, 600 * scale, 400 * scale, 4 * scale, accent(Accent::White));
    } else if (prefix.ends_with("PMStoryTextureBackground")) {
        // A gilt frame where the page's picture is drawn (pieces at 92..604 x 42..298) and a
        // dark panel below it for the page's white text, which starts at (108, 381).
        const std::uint8_t gilt = accent(Accent::DarkGold);
        // The frame's inner edge is 86 + 6 = 92 by 36 + 6 = 42 through 604 x 298, matching the
        // piece area. The text panel fills 92..604 x 362..454, just inside its own frame.
        c.gradient(0.35f, 0.15f, 0.1f, seed);
        c.frame(86 * scale, 36 * scale, 524 * scale, 268 * scale, 6 * scale, gilt);
        c.rect(92 * scale, 362 * scale, 512 * scale, 92 * scale, accent(Accent::Ink));
        c.frame(86 * scale, 356 * scale, 524 * scale, 104 * scale, 6 * scale, gilt);
    } else if (prefix.ends_with("FEReportBackTexture")) {
        // Ruled report paper: a brown line one unit thick every 32 units, from row 120 to row 448.
        c.gradient(0.75f, 0.55f, 0.2f, seed);
        for (int y = 120; y < 460; y += 32) c.rect(40 * scale, y * scale, 560 * scale, scale, accent(Accent::Brown));
    } else if (prefix.ends_with("PMLevelInfoBackground") || prefix.ends_with("FEOptionsBackTexture")) {
        // One grain for both series: the options tiles are the plain parchment with the option
        // pages' own marks, none of them in the two bands the menus fade to plain parchment
        // (rows 65..115 and 193..275, columns 132..320), so the fade leaves no seam and
        // nothing half painted over.
        c.gradient(0.75f, 0.55f, 0.2f, name_hash("parchment"));
        if (prefix.ends_with("FEOptionsBackTexture")) {
            c.frame(12 * scale, 12 * scale, 616 * scale, 456 * scale, 3 * scale, accent(Accent::Brown));
            // A leather plate behind the pages' titles, dark enough for the gold ones and
            // light enough for the purple one.
            c.rect(220 * scale, 6 * scale, 200 * scale, 33 * scale, accent(Accent::Leather));
            c.frame(220 * scale, 6 * scale, 200 * scale, 33 * scale, 2 * scale, accent(Accent::DarkGold));
            // The grooves the options page's sliders run in (it paints a track only under the
            // pointer): 134 units from x = 159, 8 to 17 units below each slider's top. Their
            // shades stay near the parchment's, since the other pages' panels let a little of
            // the background through.
            for (int y : {271, 352, 389}) {
                c.rect(159 * scale, (y + 8) * scale, 134 * scale, 9 * scale, shade(0.0f));
                c.rect(161 * scale, (y + 11) * scale, 130 * scale, 3 * scale, accent(Accent::Brown));
            }
        }
    } else if (prefix.ends_with("FEFolioBackTexture") || prefix.ends_with("FEFolioPelloranTexture")) {
        // Grained leather inside a gold frame for both folio series.
        c.gradient(0.5f, 0.2f, 0.25f, seed);
        c.frame(10 * scale, 10 * scale, 620 * scale, 460 * scale, 5 * scale, accent(Accent::Gold));
        if (prefix.ends_with("FEFolioBackTexture")) {
            // Eight card outlines in two rows of four: columns at x 70, 200, 330 and 460, rows at
            // 80 and 270, each 110 x 160.
            for (int row = 0; row < 2; ++row)
                for (int col = 0; col < 4; ++col)
                    c.frame((70 + col * 130) * scale, (80 + row * 190) * scale, 110 * scale,
                            160 * scale, 2 * scale, accent(Accent::DarkGold));
        } else {
            // A portrait: a DarkGold ring 10 units wide around a pink head, a blue body below, and
            // gold lettering at scale 4 per unit near the bottom.
            c.disc(320.0f * scale, 200.0f * scale, 70.0f * scale, accent(Accent::DarkGold));
            c.disc(320.0f * scale, 200.0f * scale, 60.0f * scale, accent(Accent::Pink));
            c.rect(240 * scale, 280 * scale, 160 * scale, 140 * scale, accent(Accent::Blue));
            c.centered_text(440 * scale, 4 * scale, "  PELLORAN", accent(Accent::Gold));
        }
    }
    // A prefix that matches no branch returns a canvas that is all index 0, transparent where the
    // texture is masked.
    return c;
}

// Whole pictures that are cut into several textures (a background's six tiles, a story
// picture's pieces), by name: each is drawn once, however many of its pieces are written.
using WholePictures = std::map<std::string, Canvas, std::less<>>;

// Looks the name up with a transparent comparator, so a string_view needs no allocation. `draw`
// runs only when the name is missing. The returned reference points into the map and stays valid
// when later names are inserted.
template <class Draw>
const Canvas& drawn_once(WholePictures& wholes, std::string_view name, Draw draw) {
    auto it = wholes.find(name);
    if (it == wholes.end()) it = wholes.emplace(std::string{name}, draw()).first;
    return it->second;
}

// `n` is the 1-based tile number taken from the texture's name. The ramp is chosen by suffix, so
// the two folio series share leather and the story series shares wood with the save screen. The
// report, options and level-info series fall through to parchment.
Picture series_tile(std::string_view prefix, int n, MenuDetail detail, WholePictures& wholes) {
    const Ramp& ramp = prefix.ends_with("MoonTitle")                   ? night
                       : prefix.ends_with("FESaveBackTexture")         ? wood
                       : prefix.ends_with("FEBrellBackTexture")        ? grass
                       : prefix.ends_with("PMStoryTextureBackground")  ? wood
                       : prefix.ends_with("FEFolioBackTexture")        ? leather
                       : prefix.ends_with("FEFolioPelloranTexture")    ? leather
                       : prefix.ends_with("Logo")                      ? gold
                                                                       : parchment;
    const bool parchment_tile = prefix.ends_with("FEOptionsBackTexture") ||
                                prefix.ends_with("PMLevelInfoBackground");
    if (detail == MenuDetail::Small) {
        // Every other series in the small catalogue becomes a 4 x 4 flat texture with no drawing
        // at all.
        if (!parchment_tile) return {Canvas{4, 4, shade(0.5f)}, ramp};
        // The tiles the menus blend must keep their size; two flat shades tell them apart.
        return {Canvas{256, 256, shade(prefix.ends_with("FEOptionsBackTexture") ? 0.25f : 0.75f)},
                ramp};
    }
    if (prefix.ends_with("Logo")) {
        // The title's two halves, side by side: masked, so only the lettering shows.
        const Canvas& logo = drawn_once(wholes, prefix, [] {
            // The logo is masked: only the lettering is drawn on a clear canvas.
            Canvas c{512, 128};
            // The DarkGold pass sits four rows below the Gold pass and shows as a shadow under it.
            c.centered_text(66, 9, "GATEHOUSE", accent(Accent::DarkGold));
            c.centered_text(62, 9, "GATEHOUSE", accent(Accent::Gold));
            return c;
        });
        // Tile 1 is the left half (x 0..255) and tile 2 the right half (x 256..511).
        return {logo.crop((n - 1) * 256, 0, 256, 128), ramp};
    }
    // The scene is drawn at scale 1, so it is exactly 768 x 512 texels.
    const Canvas& scene = drawn_once(wholes, prefix, [&] { return scene_canvas(prefix, 1); });
    // Tile n takes column (n - 1) % 3 and row (n - 1) / 3. For example, tile 5 is column 1, row 1,
    // cropped from (256, 256).
    return {scene.crop(((n - 1) % 3) * 256, ((n - 1) / 3) * 256, 256, 256), ramp};
}

Picture card_picture(const Card& card, bool big, MenuDetail detail) {
    // The card's name picks one of six ramps, so a card keeps its colour from run to run.
    const std::uint32_t h = name_hash(card.name);
    const Ramp ramps[] = {blue, green, purple, red, gold, stone};
    const Ramp& ramp = ramps[h % std::size(ramps)];
    if (detail == MenuDetail::Small) return {Canvas{4, 4, shade(0.5f)}, ramp};
    // Big cards are 128 x 192 and small ones 48 x 64, the same sizes as the "missing card" panels
    // in `single_picture`.
    const int w = big ? 128 : 48, hgt = big ? 192 : 64;
    Canvas c{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(hgt)};
    c.gradient(0.8f, 0.25f).frame(0, 0, w, hgt, big ? 4 : 2, accent(Accent::Gold));
    const float cx = static_cast<float>(w) / 2;
    // The head is centred at 36% of the height with radius 20% of the width. On a big card that is
    // (64, 69.1) with radius 25.6.
    c.disc(cx, static_cast<float>(hgt) * 0.36f, static_cast<float>(w) * 0.2f, accent(Accent::Pink));
    // The body starts at 52% of the height and is half the width wide. On a big card it is 64 x 38
    // at (32, 99).
    c.rect(w / 4, static_cast<int>(static_cast<float>(hgt) * 0.52f), w / 2, hgt / 5,
           accent(Accent::DarkBlue));
    // A purple hat band at 20% of the height. On a big card it is 51 x 9 at (38, 38).
    c.rect(w * 3 / 10, static_cast<int>(static_cast<float>(hgt) * 0.2f), w * 2 / 5, hgt / 20,
           accent(Accent::Purple));
    // Big cards carry the whole name at scale 2, twenty rows from the bottom. Small cards show
    // only its first letter at scale 1.
    if (big)
        c.centered_text(hgt - 20, 2, card.name, accent(Accent::White));
    else
        c.centered_text(hgt - 10, 1, card.name.substr(0, 1), accent(Accent::White));
    c.round_corners(big ? 8 : 4);
    return {std::move(c), ramp};
}

// One piece (1..4) of a story picture. The pieces are drawn at their own size in the cells of
// a 2 x 2 grid of 256 units, so each is 256 x 256 texels, and one byte a texel whatever it
// shows. The full catalogue's pictures fill the grid's top row (pieces 1 and 2): a sky, a
// moon, hills and towers told apart by the art's name, with the name written beneath.
Picture story_piece(std::string_view art, int piece, MenuDetail detail, WholePictures& wholes) {
    // The art name picks one of four sky ramps.
    const std::uint32_t h = name_hash(art);
    const Ramp skies[] = {night, blue, purple, red};
    const Ramp& ramp = skies[h % std::size(skies)];
    // The small catalogue returns a flat 4 x 4 before anything is drawn or cropped, which is why
    // pieces 3 and 4 are only ever requested there.
    if (detail == MenuDetail::Small) return {Canvas{4, 4, shade(0.5f)}, ramp};
    const Canvas& picture = drawn_once(wholes, art, [&] {
        // Only the grid's top row is drawn, 512 x 256.
        Canvas c{512, 256};
        c.gradient(0.1f, 0.8f);
        // The moon's x runs from 100 to 399, depending on the hash.
        c.disc(100.0f + static_cast<float>(h % 300), 60.0f, 30.0f, accent(Accent::Moon));
        // The hash gives one to three towers. Each is 70 x 110 at rows 110..219, with a red roof
        // peaking at row 60 and a lit door 20 x 50.
        const int towers = 1 + static_cast<int>(h % 3);
        for (int t = 0; t < towers; ++t) {
            // Towers are 150 apart, shifted together by 0 to 39 texels taken from hash bits above
            // the lowest four.
            const int x = 60 + t * 150 + static_cast<int>((h >> 4) % 40);
            c.rect(x, 110, 70, 110, accent(Accent::Grey));
            c.triangle(static_cast<float>(x - 8), 110.0f, static_cast<float>(x + 78), 110.0f,
                       static_cast<float>(x + 35), 60.0f, accent(Accent::DarkRed));
            c.rect(x + 25, 170, 20, 50, accent(Accent::Orange));
        }
        // A green hillside whose top rises and falls by up to 10 rows around row 196. It is phased
        // by the hash so each art's hills differ.
        for (int x = 0; x < 512; ++x) {
            const int top =
                196 + static_cast<int>(10 * std::sin((x + static_cast<int>(h % 97)) / 60.0));
            c.rect(x, top, 1, 256 - top, accent(Accent::DarkGreen));
        }
        // A small figure stands at x 410..430.
        c.disc(420.0f, 186.0f, 12.0f, accent(Accent::Pink));
        c.rect(410, 196, 20, 30, accent(Accent::Blue));
        // Underscores become spaces, so "3_1_" is captioned "3 1 ".
        std::string caption{art};
        for (char& ch : caption)
            if (ch == '_') ch = ' ';
        // A dark strip over rows 232..255 that the caption is centred on.
        c.rect(0, 232, 512, 24, accent(Accent::Ink));
        c.centered_text(244, 2, caption, accent(Accent::Cream));
        return c;
    });
    // Piece 1 is (0, 0), piece 2 is (256, 0), and pieces 3 and 4 take the grid's second row.
    return {picture.crop((piece - 1) % 2 * 256, (piece - 1) / 2 * 256, 256, 256), ramp};
}

Picture single_picture(std::string_view path, MenuDetail detail) {
    // Takes everything after the last dot. For a path with no dot, `rfind` gives npos and npos + 1
    // wraps to 0, so the whole path is used.
    const std::string_view name = path.substr(path.rfind('.') + 1);
    // Every single picture in the small catalogue is the same flat 4 x 4 in the stone ramp.
    if (detail == MenuDetail::Small) return {Canvas{4, 4, shade(0.5f)}, stone};
    const auto is = [&](std::string_view n) { return name == n; };
    if (is("SaveSlotEmptyTexture")) return empty_slot();
    if (is("FELeftReturnUpIcon")) return arrow(64, true, false);
    if (is("FELeftReturnOverIcon")) return arrow(64, true, true);
    // The widgets' pictures at the sizes of the boxes they are drawn into (a larger picture
    // would be cut to its top-left corner).
    if (is("FEOverOption3Texture")) return panel(134, 18, gold, "", "", Accent::Ink, Accent::DarkGold);
    if (is("BroomstickPracticeLockedTexture")) return panel(128, 128, grey, "BROOM", "LOCKED");
    if (is("BroomstickPracticeTexture")) return panel(128, 128, green, "BROOM", "PRACTICE");
    if (is("BrellLeagueLockedTexture")) return panel(128, 128, grey, "LEAGUE", "LOCKED");
    if (is("BrellLeagueTexture")) return panel(128, 128, gold, "THE", "LEAGUE", Accent::Ink);
    if (is("FELeftArrowUpIcon")) return arrow(48, true, false);
    if (is("FELeftArrowOverIcon")) return arrow(48, true, true);
    if (is("FERightArrowUpIcon")) return arrow(48, false, false);
    if (is("FERightArrowOverIcon")) return arrow(48, false, true);
    if (name.starts_with("FE") && name.find("Logo") != std::string_view::npos) {
        // Characters 2..5 of a name such as "FEBramLogoSmall" give "Bram", which picks a green
        // ramp. A house name outside the four listed gets purple.
        const std::string_view house = name.substr(2, 4);
        const Ramp& ramp = house == "Aldm" ? red : house == "Corv" ? blue : house == "Bram" ? green : purple;
        // "Med" is 128, "Small" is 64, and anything else, meaning "Tiny", is 32. The badge shows
        // the house's first letter.
        const int size = name.ends_with("Med") ? 128 : name.ends_with("Small") ? 64 : 32;
        return emblem(size, ramp, house.substr(0, 1));
    }
    if (is("FEVSTexture")) return emblem(96, red, "VS");
    if (is("FESmallVSTexture")) return emblem(48, red, "VS");
    if (is("BeanBadgeTexture")) return emblem(64, green, "B");
    if (is("CardBadgeTexture")) return emblem(64, blue, "C");
    if (is("PointBadgeTexture")) return emblem(64, gold, "P", Accent::Ink);
    if (name.starts_with("BookReport")) {
        // The colour word in the name picks the ramp. A name with none of the first three words
        // gets red.
        const Ramp& ramp = name.find("Blue") != std::string_view::npos     ? blue
                           : name.find("Yellow") != std::string_view::npos ? gold
                           : name.find("Green") != std::string_view::npos  ? green
                                                                           : red;
        return bar(32, 128, ramp, true);
    }
    // The Over panel differs from the Up panel only by its Yellow border.
    for (const auto& [colour, ramp] : {std::pair{"Blue", blue}, std::pair{"Green", green},
                                       std::pair{"Purple", purple}}) {
        if (name == std::string{colour} + "UpTexture") return panel(128, 40, ramp, "");
        if (name == std::string{colour} + "OverTexture")
            return panel(128, 40, ramp, "", "", Accent::White, Accent::Yellow);
    }
    // Sized like the big and small card pictures, with a single "?" at scale 6 or 3.
    if (is("WizCardMissingBigTexture")) return panel(128, 192, stone, "?", "", Accent::White, Accent::Ink, 6);
    if (is("WizCardMissingSmallTexture")) return panel(48, 64, stone, "?", "", Accent::White, Accent::Ink, 3);
    // The health and countdown bars stand upright: the HUD empties them from the top.
    if (is("PelloranBarFull")) return bar(24, 96, red, true);
    if (is("PelloranBarEmpty")) return bar(24, 96, red, false);
    if (is("TimerBarFull")) return bar(24, 128, blue, true);
    if (is("TimerBarEmpty")) return bar(24, 128, blue, false);
    // The other bars in this group are upright, but the enemy bar lies flat and has no full
    // version drawn here.
    if (is("EnemyBarEmpty")) return bar(256, 32, purple, false);
    if (is("FireSeedIcon")) return emblem(32, red, "F");
    if (is("StarIcon")) return emblem(32, gold, "S", Accent::Ink);
    if (is("pointsIcon")) return emblem(32, purple, "P");
    if (is("beancounter")) return emblem(32, green, "B");
    if (name.starts_with("beans")) {
        const Ramp ramps[] = {red, green, blue, gold};
        // The last character picks the ramp: "beans1" is red and "beans4" is gold. The `& 3` keeps
        // any other final character inside the four-entry table.
        return emblem(32, ramps[(name.back() - '1') & 3], "");
    }
    if (is("OzmarecHead")) return emblem(64, green, "O");
    if (is("SkellitHead")) return emblem(64, grey, "S");
    if (is("VesprinHead")) return emblem(64, purple, "V");
    if (is("GorrakHeadMAwake")) return emblem(64, red, "O O");
    if (is("GorrakHeadMAsleep")) return emblem(64, red, "- -");
    if (is("HandBar")) return bar(256, 32, wood, true);
    if (is("BarTip")) return bar(16, 32, gold, true);
    if (is("ClosedHand")) return hand(64, 0, Accent::Count);
    if (is("ClosedHandKey")) return hand(64, 0, Accent::Silver);
    if (is("ClosedHandGlimmet")) return hand(64, 0, Accent::Gold);
    if (is("HalfOpenHand")) return hand(64, 1, Accent::Count);
    if (is("OpenHand")) return hand(64, 2, Accent::Count);
    if (is("Key")) return emblem(32, stone, "K");
    if (is("Glimmet")) return emblem(32, gold, "G", Accent::Ink);
    if (name.starts_with("qovLetter")) {
        Canvas c{256, 192};
        c.gradient(0.9f, 0.7f, 0.15f, name_hash(name)).frame(0, 0, 256, 192, 3, accent(Accent::Brown));
        c.centered_text(24, 2, "A LETTER", accent(Accent::Ink));
        // Ruled lines every 16 rows from 50 to 146, their widths set by y % 3. Row 50 gives 168,
        // row 66 gives 208 and row 82 gives 188, for a ragged handwritten edge.
        for (int y = 50; y < 160; y += 16) c.rect(24, y, 208 - (y % 3) * 20, 3, accent(Accent::Brown));
        c.disc(210.0f, 162.0f, 14.0f, accent(Accent::Red));
        return {std::move(c), parchment};
    }
    if (is("FEOverSliderTexture")) return panel(134, 9, gold, "", "", Accent::Ink, Accent::DarkGold);
    if (is("FESliderKnobTexture")) return panel(9, 25, gold, "", "", Accent::Ink, Accent::DarkGold);
    // A 12 x 12 cream box with a brown border. The checked form adds a green tick of 2 x 2
    // squares: a short stroke down from (2, 5) to (4, 7), then a longer one up from (5, 6) to (9,
    // 2).
    if (is("FEOptionTickUncheckedTex") || is("FEOptionTickCheckedTex")) {
        Canvas c{12, 12};
        c.rect(0, 0, 12, 12, accent(Accent::Cream)).frame(0, 0, 12, 12, 1, accent(Accent::Brown));
        if (is("FEOptionTickCheckedTex")) {
            for (int i = 0; i < 3; ++i) c.rect(2 + i, 5 + i, 2, 2, accent(Accent::DarkGreen));
            for (int i = 0; i < 5; ++i) c.rect(5 + i, 6 - i, 2, 2, accent(Accent::DarkGreen));
        }
        return {std::move(c), parchment};
    }
    // Any other name becomes a 64 x 64 stone panel labelled with its first three characters.
    return panel(64, 64, stone, name.substr(0, 3));
}

// The text before the first dot. A path with no dot is its own package.
std::string package_of(std::string_view path) { return std::string{path.substr(0, path.find('.'))}; }

// ---- Files ----------------------------------------------------------------------------------------


// A narration clip: a few soft notes, as long as the page's text suggests.
std::vector<std::byte> narration_clip(std::string_view key, std::size_t words,
                                      MenuDetail detail) {
    // Builds a short WAV clip of notes chosen by hashing the narration key, with its length set by
    // the sentence's word count.
    WaveSpec wave;
    // The small catalogue gives every narration the same fixed tone, whatever the key or length.
    if (detail == MenuDetail::Small) {
        wave.sample_rate = 8000;
        wave.samples = sine_samples(40, 1, 8000, 440.0);
        return wave_bytes(wave);
    }
    // A low rate and 8-bit mono samples keep the clips small; the notes stay far below the
    // rate's limit, and the length in hundredths of a second is a whole number of frames.
    wave.sample_rate = 4000;
    wave.bits = 8;
    // 1.5 s plus 0.18 s per word. For 8 words that is 2.94 s, or 11760 frames at 4000 Hz.
    const double seconds = 1.5 + 0.18 * static_cast<double>(words);
    const auto frames = static_cast<std::size_t>(std::llround(seconds * wave.sample_rate));
    const double notes[] = {392.0, 440.0, 523.25, 587.33, 659.25};
    const std::uint32_t h = name_hash(key);
    // Each note lasts half a second, 2000 frames.
    const std::size_t note_frames = wave.sample_rate / 2;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t n = i / note_frames;
        // Note n reads three hash bits starting at bit 3 * (n % 8), so the tune repeats after
        // eight notes. The bits, taken modulo 5, pick one of five pitches.
        const double f = notes[(h >> (n % 8 * 3)) % std::size(notes)];
        const double t = static_cast<double>(i % note_frames) / wave.sample_rate;
        // The volume rises over the first 5 ms of each note (t * 200 reaches 1 at t = 0.005), then
        // decays exponentially. This keeps the notes from clicking where they join.
        const double envelope = std::exp(-3.0 * t) * std::min(1.0, t * 200.0);
        wave.samples.push_back(static_cast<std::int16_t>(
            9000.0 * envelope * std::sin(2 * std::numbers::pi * f * static_cast<double>(i) /
                                         wave.sample_rate)));
    }
    return wave_bytes(wave);
}

// The saved level's picture: the gatehouse at night, its gate lit by the fire in the court
// behind it and lamps burning either side, under a moon and stars kept above the caption.
Canvas level_snapshot() {
    // The night ramp is used, with the gradient running from 0.5 at the top down to its darkest at
    // the bottom.
    Canvas c{slot_width, slot_height};
    c.gradient(0.5f, 0.0f);
    // Eighteen stars with hashed positions in x 4..91 and rows 4..25, all above `caption_top`.
    for (int i = 0; i < 18; ++i) {
        const std::uint32_t h = name_hash("star " + std::to_string(i));
        c.set(4 + static_cast<int>(h % 88), 4 + static_cast<int>((h >> 8) % (caption_top - 8)),
              accent(Accent::White));
    }
    // The moon covers rows 7..23, clear of the caption band.
    c.disc(108.0f, 15.0f, 8.0f, accent(Accent::Moon));
    const std::uint8_t wall = accent(Accent::Ink);
    // The towers start at row 69 and the curtain wall at row 77, both below `caption_bottom`.
    constexpr int towers_top = caption_bottom + 3, wall_top = towers_top + 8;
    c.rect(0, slot_height - 6, slot_width, 6, accent(Accent::DarkGreen));
    c.rect(26, wall_top, 76, slot_height - wall_top, wall);
    // Two towers, at x 12..31 and x 96..115. Each has three 4 x 3 merlons on rows 66..68 and a
    // yellow window at x + 8.
    for (const int x : {12, 96}) {
        c.rect(x, towers_top, 20, slot_height - towers_top, wall);
        for (int merlon = 0; merlon < 3; ++merlon)
            c.rect(x + merlon * 8, towers_top - 3, 4, 3, wall);
        c.rect(x + 8, towers_top + 6, 4, 6, accent(Accent::Yellow));
    }
    const std::uint8_t firelight = accent(Accent::Orange);
    // The gate's glow is a disc above a strip running from row 83 to the bottom, drawn over the
    // wall.
    c.disc(64.0f, 83.0f, 7.0f, firelight);
    c.rect(57, 83, 14, slot_height - 83, firelight);
    // Two lamps either side of the gate, at x 46 and 82: a gold ring around a yellow flame.
    for (const float x : {46.0f, 82.0f}) {
        c.ring(x, 84.0f, 4.5f, 1.0f, accent(Accent::Gold));
        c.disc(x, 84.0f, 2.0f, accent(Accent::Yellow));
    }
    c.frame(0, 0, slot_width, slot_height, 2, accent(Accent::Gold));
    return c;
}

// The picture of a save whose level has none: a stone plaque with a dark panel and a sealed
// ribbon below it.
Canvas default_snapshot() {
    // Stone face shaded from 0.8 to 0.35 inside a gold border.
    Canvas c{slot_width, slot_height};
    c.gradient(0.8f, 0.35f).frame(0, 0, slot_width, slot_height, 2, accent(Accent::Gold));
    // The dark panel covers the caption band with four rows to spare on each side (rows 26..69),
    // so the caption sits on it.
    c.rect(12, caption_top - 4, slot_width - 24, caption_bottom - caption_top + 8,
           accent(Accent::Ink));
    c.frame(11, caption_top - 5, slot_width - 22, caption_bottom - caption_top + 10, 1,
            accent(Accent::DarkGold));
    const std::uint8_t ribbon = accent(Accent::DarkRed);
    // Two ribbon tails hang below the seal, one slanting left and one right.
    c.triangle(60.0f, 84.0f, 53.0f, 93.0f, 59.0f, 92.0f, ribbon)
        .triangle(68.0f, 84.0f, 75.0f, 93.0f, 69.0f, 92.0f, ribbon);
    // The seal is a DarkRed disc of radius 7 with a Red centre of radius 5.
    c.disc(64.0f, 81.0f, 7.0f, ribbon).disc(64.0f, 81.0f, 5.0f, accent(Accent::Red));
    return c;
}

// Turns a canvas into an 8-bit BMP: the picture's 256-colour palette with alpha dropped, and the
// canvas rows passed top row first.
std::vector<std::byte> thumbnail_bmp(const Canvas& c, const Ramp& ramp) {
    std::vector<BmpWriter::Color> bmp_palette;
    for (const auto& colour : palette(ramp))
        bmp_palette.push_back({colour[0], colour[1], colour[2]});
    std::vector<std::vector<std::uint8_t>> rows;
    for (std::uint32_t y = 0; y < c.height(); ++y)
        rows.emplace_back(c.pixels().begin() + y * c.width(),
                          c.pixels().begin() + (y + 1) * c.width());
    return BmpWriter{static_cast<std::int32_t>(c.width()), std::move(rows), bmp_palette}.bytes();
}

}  // namespace

// Fills `m_assets` in a fixed order: background tiles, single pictures, each card's big then small
// picture, menu texts, card titles, pickup texts and the objective. Story assets come last. Every
// entry is needed except the objective and the story ones, apart from the new-game story's sounds
// and texts.
MenuCatalogueWriter::MenuCatalogueWriter(MenuDetail detail) : m_detail{detail} {
    const auto add = [&](MenuAssetKind kind, std::string name, bool needed) {
        m_assets.push_back({kind, std::move(name), needed});
    };
    for (const auto& series : background_series)
        for (int n = 1; n <= series.count; ++n)
            add(MenuAssetKind::Texture, std::string{series.prefix} + std::to_string(n), true);
    for (const auto& path : single_textures()) add(MenuAssetKind::Texture, path, true);
    for (const Card& card : cards) {
        add(MenuAssetKind::Texture, std::string{icons} + "WizCard" + card.name.data() + "BigTexture",
            true);
        add(MenuAssetKind::Texture,
            std::string{icons} + "WizCard" + card.name.data() + "SmallTexture", true);
    }
    for (const Text& t : menu_texts) add(MenuAssetKind::MenuText, std::string{t.key}, true);
    for (const Card& card : cards) add(MenuAssetKind::MenuText, std::string{card.key}, true);
    for (const Text& t : pickup_texts) add(MenuAssetKind::PickupText, std::string{t.key}, true);
    add(MenuAssetKind::ObjectiveText, std::string{objective_text.key}, false);

    // Story pieces are 64 KiB each whatever they show, and the sample game tells no story but
    // the new-game one: the full catalogue holds only its pictures, each the top row of its
    // page. The small one holds every piece of every interlude.
    const int pieces = m_detail == MenuDetail::Small ? 4 : 2;
    // Remembers which arts and narrations are already listed, so a name used on several pages or
    // in several interludes is added only once.
    std::set<std::string, std::less<>> arts, narrations;
    for (std::size_t n = 0; n < std::size(interludes); ++n)
        for (const auto& page : menu_story_interlude(n)) {
            // The small catalogue draws every interlude; the full and coded ones draw only the
            // new-game story.
            const bool drawn = m_detail == MenuDetail::Small || n == new_game_interlude;
            // `insert(...).second` is true only the first time an art is seen. For example, "3_7_"
            // appears on five pages but gets its pieces once, named
            // "StoryBookTest.Default.3_7_001" and "StoryBookTest.Default.3_7_002" in the full
            // catalogue.
            if (drawn && arts.insert(page.art).second)
                for (int piece = 1; piece <= pieces; ++piece)
                    add(MenuAssetKind::StoryArt,
                        "StoryBookTest.Default." + page.art + "00" + std::to_string(piece), false);
            // Pages with no narration add no sound or text.
            if (!page.narration.empty() && narrations.insert(page.narration).second) {
                // The first interlude that tells a narration decides its flag; the loop below
                // raises it afterwards when needed.
                const bool needed = n == new_game_interlude;
                add(MenuAssetKind::StorySound, "AllDialog." + page.narration, needed);
                add(MenuAssetKind::StoryText, page.narration, needed);
            }
        }
    // A narration told in the new-game story and another interlude alike is needed all the same.
    for (const auto& page : menu_story_interlude(new_game_interlude))
        for (auto& asset : m_assets)
            if (asset.name == page.narration || asset.name == "AllDialog." + page.narration)
                asset.needed_to_build = true;
}

// Records a name for leaving out. It can be a texture path, a text key, or "AllDialog." plus a
// narration to drop just that sound. A name that is in no catalogue list has no effect.
MenuCatalogueWriter& MenuCatalogueWriter::omit(std::string_view name) {
    m_omitted.emplace(name);
    return *this;
}

// A later call for the same key replaces the earlier value. The value is used only when `write`
// emits that key.
MenuCatalogueWriter& MenuCatalogueWriter::text(std::string_view key, std::string value) {
    m_texts.insert_or_assign(std::string{key}, std::move(value));
    return *this;
}

// Replaces any earlier list, so the last call decides which maps get a save picture.
MenuCatalogueWriter& MenuCatalogueWriter::thumbnails_for(std::vector<std::string> maps) {
    m_thumbnail_maps = std::move(maps);
    return *this;
}

// Returns the colour that the coded catalogue uses for one picture, found by the picture's
// position among the textures and story art in `m_assets`. Omitted assets still count, so leaving
// one out does not shift the others' colours.
std::optional<std::array<std::uint8_t, 3>> MenuCatalogueWriter::coded_colour(
    std::string_view path) const {
    std::size_t picture = 0;
    for (const MenuAsset& asset : m_assets) {
        if (asset.kind != MenuAssetKind::Texture && asset.kind != MenuAssetKind::StoryArt)
            continue;
        if (asset.name == path) {
            // Eight levels a channel, 512 colours, none of them black or white.
            const std::size_t c = picture + 1;
            const auto level = [](std::size_t n) {
                return static_cast<std::uint8_t>(24 + 29 * (n % 8));
            };
            // The three channels are the base-8 digits of c, lowest first.
            return std::array{level(c), level(c / 8), level(c / 64)};
        }
        ++picture;
    }
    // A path that is not a picture in this catalogue has no coded colour.
    return std::nullopt;
}

std::map<std::string, std::vector<std::byte>> MenuCatalogueWriter::texture_packages() const {
    // The coded catalogue draws what the full one does, in other colours.
    const MenuDetail drawing = m_detail == MenuDetail::Small ? MenuDetail::Small : MenuDetail::Full;
    // Looks a card texture's full path up to its card.
    std::map<std::string, const Card*> card_of;
    for (const Card& card : cards) {
        card_of[std::string{icons} + "WizCard" + card.name.data() + "BigTexture"] = &card;
        card_of[std::string{icons} + "WizCard" + card.name.data() + "SmallTexture"] = &card;
    }
    WholePictures wholes;
    // Sends each picture asset to the drawer that fits it: story pieces, then cards, then
    // background tiles, then everything else by name.
    const auto picture_of = [&](const MenuAsset& asset) {
        const std::string_view path = asset.name;
        if (asset.kind == MenuAssetKind::StoryArt) {
            // The last segment of a story path, such as "3_7_002", is the art plus "00" plus the
            // piece number. Dropping three characters leaves "3_7_", and the final digit gives
            // piece 2.
            const std::string_view last = path.substr(path.rfind('.') + 1);
            return story_piece(last.substr(0, last.size() - 3), last.back() - '0', drawing,
                               wholes);
        }
        if (const auto card = card_of.find(asset.name); card != card_of.end())
            return card_picture(*card->second, path.ends_with("BigTexture"), drawing);
        // A series tile's path must be the prefix followed by digits only, and those digits give
        // the tile number.
        for (const auto& series : background_series)
            if (path.starts_with(series.prefix) &&
                path.find_first_not_of("0123456789", series.prefix.size()) == std::string_view::npos)
                return series_tile(series.prefix,
                                   std::stoi(std::string{path.substr(series.prefix.size())}),
                                   drawing, wholes);
        return single_picture(path, drawing);
    };

    // `std::map` keeps packages in name order. Within a package, assets keep their `m_assets`
    // order, which is also the order textures are written.
    std::map<std::string, std::vector<const MenuAsset*>> by_package;
    for (const MenuAsset& asset : m_assets)
        if (asset.kind == MenuAssetKind::Texture || asset.kind == MenuAssetKind::StoryArt)
            by_package[package_of(asset.name)].push_back(&asset);

    // Whole packages are kept once per run: tests write many copies of the catalogue that
    // differ in one asset.
    static std::map<std::pair<MenuDetail, std::string>, std::vector<std::byte>> whole_packages;
    std::map<std::string, std::vector<std::byte>> out;
    for (const auto& [package, assets] : by_package) {
        const bool whole = std::ranges::none_of(
            assets, [&](const MenuAsset* a) { return m_omitted.contains(a->name); });
        if (whole)
            if (const auto it = whole_packages.find({m_detail, package}); it != whole_packages.end()) {
                out.emplace(package, it->second);
                continue;
            }
        // A fresh writer per package, so groups and palettes are numbered within each package.
        TextureWriter writer;
        std::map<std::string, std::int32_t, std::less<>> groups;
        // Pictures of one colour ramp share its palette; the small catalogue's pictures all
        // take the first one.
        std::map<std::vector<std::array<std::uint8_t, 4>>, std::int32_t> palettes;
        for (const MenuAsset* asset : assets) {
            if (m_omitted.contains(asset->name)) continue;
            // `wholes` lives for the whole call, so a scene or story picture shared by several
            // assets is drawn once, even across packages.
            const Picture picture = picture_of(*asset);
            const std::string_view path = asset->name;
            const std::size_t first_dot = path.find('.'), last_dot = path.rfind('.');
            std::int32_t outer = 0;
            // A path with a middle segment puts the texture in a group of that name, created once
            // per package. For example, "PMMenu.Icons.StarIcon" goes into "Icons". A path with one
            // dot, such as "MenuArt.Logo1", stays at the top level (group 0).
            if (first_dot != last_dot) {
                const std::string group{path.substr(first_dot + 1, last_dot - first_dot - 1)};
                auto it = groups.find(group);
                if (it == groups.end()) it = groups.emplace(group, writer.group(group)).first;
                outer = it->second;
            }
            const std::string name{path.substr(last_dot + 1)};
            auto colours = palette(picture.ramp);
            if (m_detail == MenuDetail::Coded) {
                // Every index but the transparent 0 shows the picture's own colour.
                const auto coded = *coded_colour(asset->name);
                // Index 0 keeps its colour from `palette`.
                for (std::size_t i = 1; i < colours.size(); ++i)
                    colours[i] = {coded[0], coded[1], coded[2], 255};
            }
            // Other catalogues share a palette only when two pictures' colour lists are identical,
            // which in practice means the same ramp. Coded pictures each get their own palette.
            auto shared = m_detail == MenuDetail::Small && !palettes.empty()
                              ? palettes.begin()
                              : palettes.find(colours);
            if (shared == palettes.end()) {
                // Numbered by creation order within the package: the first distinct palette is
                // "MenuPalette1", the next "MenuPalette2".
                const std::string palette_name =
                    m_detail == MenuDetail::Small
                        ? "MenuPalette"
                        : "MenuPalette" + std::to_string(palettes.size() + 1);
                const std::int32_t ref = writer.palette(palette_name, colours);
                // `colours` is moved into the map only after `writer.palette` has used it.
                shared = palettes.emplace(std::move(colours), ref).first;
            }
            const std::int32_t palette_ref = shared->second;
            const Canvas& canvas = picture.canvas;
            PropertyWriter props = writer.properties();
            props.object_value("Palette", palette_ref)
                .int_value("USize", static_cast<std::int32_t>(canvas.width()))
                .int_value("VSize", static_cast<std::int32_t>(canvas.height()));
            MipSpec mip;
            mip.width = canvas.width();
            mip.height = canvas.height();
            // The bit counts are floor(log2) of each side: 256 gives 8 and 128 gives 7. A side
            // that is not a power of two is rounded down, so 134 gives 7.
            mip.u_bits = static_cast<std::uint8_t>(std::bit_width(canvas.width()) - 1);
            mip.v_bits = static_cast<std::uint8_t>(std::bit_width(canvas.height()) - 1);
            mip.pixels = canvas.pixels();
            // Each texture is written with exactly one mip level, at full size.
            writer.texture(name, "Texture", props, {.mips = {std::move(mip)}}, outer);
        }
        // The bytes are copied into the cache, if this is a whole package, before being moved into
        // the result.
        auto bytes = writer.bytes();
        if (whole) whole_packages.emplace(std::pair{m_detail, package}, bytes);
        out.emplace(package, std::move(bytes));
    }
    return out;
}

void MenuCatalogueWriter::write(const std::filesystem::path& root) const {
    // The coded catalogue's clips and save pictures are the small ones.
    const MenuDetail drawing = m_detail == MenuDetail::Full ? MenuDetail::Full : MenuDetail::Small;
    for (const auto& [package, bytes] : texture_packages())
        write_game_file(root / "Textures" / (package + ".utx"), bytes);

    // An override from `text` wins; otherwise our value is used.
    const auto value_of = [&](std::string_view key, std::string_view ours) {
        const auto it = m_texts.find(key);
        return it != m_texts.end() ? it->second : std::string{ours};
    };
    const auto line = [&](std::string& out, std::string_view key, std::string_view ours) {
        // An omitted key produces no line at all, not an empty value.
        if (!m_omitted.contains(key)) out += std::string{key} + "=" + value_of(key, ours) + "\n";
    };

    // PMMenu.int has a "[text]" section; the other text files use "[all]".
    std::string menu = "[text]\n";
    for (const Text& t : menu_texts) line(menu, t.key, t.value);
    for (const Card& card : cards) line(menu, card.key, card.title);
    write_game_text(root / "System" / "PMMenu.int", menu);
    std::string pickup = "[all]\n";
    for (const Text& t : pickup_texts) line(pickup, t.key, t.value);
    write_game_text(root / "System" / "Pickup.int", pickup);
    std::string objective = "[all]\n";
    line(objective, objective_text.key, objective_text.value);
    write_game_text(root / "System" / "Pickup2.int", objective);

    PackageWriter sounds;
    std::string dialog = "[all]\n";
    // Each story text asset takes the next sentence in `m_assets` order, wrapping after the 22
    // lines.
    std::size_t told = 0;
    for (const MenuAsset& asset : m_assets) {
        if (asset.kind != MenuAssetKind::StoryText) continue;
        // The counter advances even for an omitted key, so omitting one narration does not change
        // the sentences given to the rest.
        const std::string_view sentence = story_lines[told++ % std::size(story_lines)];
        line(dialog, asset.name, sentence);
        // The text line is written or omitted separately from the sound, so the two can be dropped
        // independently.
        if (m_omitted.contains("AllDialog." + asset.name)) continue;
        // Counts words as spaces plus one. "Far away, a bell rang once, then again." has 7 spaces,
        // giving 8 words.
        const auto words = static_cast<std::size_t>(std::count(sentence.begin(), sentence.end(), ' ')) + 1;
        // Each clip is named by its narration key and added to the one shared sound package.
        SoundWriter{sounds, "Sound"}.data(narration_clip(asset.name, words, drawing)).add(asset.name);
    }
    write_game_text(root / "System" / "PMDialog.int", dialog);
    // The package is written even when every sound is omitted.
    write_game_file(root / "Sounds" / "AllDialog.uax", sounds.bytes());

    const bool small = drawing == MenuDetail::Small;
    // The small and coded catalogues use this 4 x 3 flat picture for both save pictures.
    const Canvas flat{4, 3, shade(0.5f)};
    write_game_file(root / "Save" / "defaultgamesnap.bmp",
                    thumbnail_bmp(small ? flat : default_snapshot(), stone));
    // Each map asked for shows the gatehouse: the sample game has one level, under two names.
    const auto level_picture = thumbnail_bmp(small ? flat : level_snapshot(), night);
    for (const std::string& map : m_thumbnail_maps) {
        std::string lower = map;
        // Only ASCII capitals are lowered. For example, a map named "Gatehouse" gives the file
        // "sgs gatehouse.bmp".
        for (char& c : lower)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        write_game_file(root / "Save" / ("sgs " + lower + ".bmp"), level_picture);
    }
}

// Writes the two ini files, then the catalogue. Default.ini sets the language to "int" and adds
// search paths for the System, Textures and Sounds folders. User.ini holds only an empty
// PlayerPawn section.
void write_menu_game(const std::filesystem::path& root, const MenuCatalogueWriter& catalogue) {
    write_game_text(root / "System" / "Default.ini",
               "[Engine.Engine]\nLanguage=int\n\n[Core.System]\nPaths=../System/*.u\n"
               "Paths=../Textures/*.utx\nPaths=../Sounds/*.uax\n");
    write_game_text(root / "System" / "User.ini", "[Engine.PlayerPawn]\n");
    catalogue.write(root);
}

}  // namespace quorvel::support
