/*
 * Loads every menu and HUD picture into one UiTextures, in a fixed order that mixes single masked
 * pictures, numbered tile series and two special loaders. single_paths gives each single picture's
 * object path and single_fields gives the UiTextures member that receives it. Both tables are
 * indexed by record number minus one, so the two must list the pictures in the same order. Loader
 * holds the registry, the store and the UiTextures being filled. load_ui_textures calls its
 * singles and series helpers over consecutive ranges of record numbers and returns the filled
 * catalogue.
 */
#include "game/app/ui/catalogue.h"

#include <cstddef>
#include <string_view>
#include <utility>

#include "base/try.h"
#include "game/app/ui/options_background.h"

namespace quorvel::game {

namespace {

// The number of single pictures. Both tables are sized by it, and the last load.singles call ends
// at it, so adding a picture means raising it and appending to both tables at the same position.
constexpr std::size_t single_count = 74;

// The single pictures' object paths, in the record's order; single_fields lists the same
// pictures' places in the record.
constexpr std::string_view single_paths[single_count] = {
    "PMMenu.Icons.SaveSlotEmptyTexture",
    "PMMenu.Icons.FELeftReturnUpIcon",
    "PMMenu.Icons.FELeftReturnOverIcon",
    "PMMenu.Icons.FEOverOption3Texture",
    "PMMenu.Icons.BroomstickPracticeLockedTexture",
    "PMMenu.Icons.BroomstickPracticeTexture",
    "PMMenu.Icons.BrellLeagueLockedTexture",
    "PMMenu.Icons.BrellLeagueTexture",
    "PMMenu.Icons.FELeftArrowUpIcon",
    "PMMenu.Icons.FELeftArrowOverIcon",
    "PMMenu.Icons.FEAldmLogoMed",
    "PMMenu.Icons.FEAldmLogoSmall",
    "PMMenu.Icons.FEAldmLogoTiny",
    "PMMenu.Icons.FECorvLogoMed",
    "PMMenu.Icons.FECorvLogoSmall",
    "PMMenu.Icons.FECorvLogoTiny",
    "PMMenu.Icons.FEBramLogoMed",
    "PMMenu.Icons.FEBramLogoSmall",
    "PMMenu.Icons.FEBramLogoTiny",
    "PMMenu.Icons.FEDmirLogoMed",
    "PMMenu.Icons.FEDmirLogoSmall",
    "PMMenu.Icons.FEDmirLogoTiny",
    "PMMenu.Icons.FEVSTexture",
    "PMMenu.Icons.FESmallVSTexture",
    "PMMenu.Icons.BeanBadgeTexture",
    "PMMenu.Icons.CardBadgeTexture",
    "PMMenu.Icons.PointBadgeTexture",
    "PMMenu.Icons.BookReportBlueSand",
    "PMMenu.Icons.BookReportYellowSand",
    "PMMenu.Icons.BookReportGreenSand",
    "PMMenu.Icons.BookReportRedSand",
    "PMMenu.Icons.BlueUpTexture",
    "PMMenu.Icons.BlueOverTexture",
    "PMMenu.Icons.GreenUpTexture",
    "PMMenu.Icons.GreenOverTexture",
    "PMMenu.Icons.PurpleUpTexture",
    "PMMenu.Icons.PurpleOverTexture",
    "PMMenu.Icons.WizCardMissingBigTexture",
    "PMMenu.Icons.WizCardMissingSmallTexture",
    "PMMenu.Icons.FERightArrowUpIcon",
    "PMMenu.Icons.FERightArrowOverIcon",
    "PMBase.Icons.PelloranBarFull",
    "PMBase.Icons.PelloranBarEmpty",
    "PMMenu.Icons.FireSeedIcon",
    "PMMenu.Icons.StarIcon",
    "PMMenu.Icons.pointsIcon",
    "PMMenu.Icons.beancounter",
    "PMMenu.Icons.beans1",
    "PMMenu.Icons.beans2",
    "PMMenu.Icons.beans3",
    "PMMenu.Icons.beans4",
    "PMBase.Icons.TimerBarFull",
    "PMBase.Icons.TimerBarEmpty",
    "PMMenu.Icons.EnemyBarEmpty",
    "PMMenu.Icons.OzmarecHead",
    "PMMenu.Icons.SkellitHead",
    "PMMenu.Icons.VesprinHead",
    "PMMenu.Icons.GorrakHeadMAwake",
    "PMMenu.Icons.GorrakHeadMAsleep",
    "PMBase.Icons.HandBar",
    "PMBase.Icons.BarTip",
    "PMBase.Icons.ClosedHand",
    "PMBase.Icons.ClosedHandKey",
    "PMBase.Icons.ClosedHandGlimmet",
    "PMBase.Icons.HalfOpenHand",
    "PMBase.Icons.OpenHand",
    "PMBase.Icons.Key",
    "PMBase.Icons.Glimmet",
    "PMMenu.Icons.qovLetter1",
    "PMMenu.Icons.qovLetter2",
    "PMMenu.Icons.FEOverSliderTexture",
    "PMMenu.Icons.FESliderKnobTexture",
    "PMMenu.Icons.FEOptionTickUncheckedTex",
    "PMMenu.Icons.FEOptionTickCheckedTex",
};

// Returns the address of each single picture's member of t, in single_paths' order. Entry n - 1
// receives path n - 1. The pointers are valid only while t stays at the same address.
std::array<UiTexture*, single_count> single_fields(UiTextures& t) {
    // Each member appears once here, so a record number never writes two members and no member is
    // written twice.
    return {
        &t.save_slot_empty,
        &t.return_up,
        &t.return_over,
        &t.option_hover,
        &t.broom_locked,
        &t.broom,
        &t.league_locked,
        &t.league,
        &t.left_arrow_up,
        &t.left_arrow_over,
        &t.house_logos[0][0],
        &t.house_logos[0][1],
        &t.house_logos[0][2],
        &t.house_logos[1][0],
        &t.house_logos[1][1],
        &t.house_logos[1][2],
        &t.house_logos[2][0],
        &t.house_logos[2][1],
        &t.house_logos[2][2],
        &t.house_logos[3][0],
        &t.house_logos[3][1],
        &t.house_logos[3][2],
        &t.versus,
        &t.versus_small,
        &t.badges[0],
        &t.badges[1],
        &t.badges[2],
        &t.sands[0],
        &t.sands[1],
        &t.sands[2],
        &t.sands[3],
        &t.buttons[0][0],
        &t.buttons[0][1],
        &t.buttons[1][0],
        &t.buttons[1][1],
        &t.buttons[2][0],
        &t.buttons[2][1],
        &t.card_missing_big,
        &t.card_missing_small,
        &t.right_arrow_up,
        &t.right_arrow_over,
        &t.health_full,
        &t.health_empty,
        &t.counter_icons[0],
        &t.counter_icons[1],
        &t.counter_icons[2],
        &t.counter_icons[3],
        &t.beans[0],
        &t.beans[1],
        &t.beans[2],
        &t.beans[3],
        &t.timer_full,
        &t.timer_empty,
        &t.enemy_bar_empty,
        &t.ozmarec_head,
        &t.skellit_head,
        &t.vesprin_head,
        &t.gorrak_awake,
        &t.gorrak_asleep,
        &t.hand_bar,
        &t.bar_tip,
        &t.closed_hand,
        &t.closed_hand_key,
        &t.closed_hand_glimmet,
        &t.half_open_hand,
        &t.open_hand,
        &t.key,
        &t.glimmet,
        &t.letters[0],
        &t.letters[1],
        &t.slider_hover,
        &t.slider_knob,
        &t.tick_off,
        &t.tick_on,
    };
}

// The loading order interleaves the singles (by record number, from 1) with the lists.
struct Loader {
    // Both references are passed unchanged to every texture loader this struct calls.
    gui::TextureRegistry& registry;
    package::PackageStore& store;
    // Must be declared before fields: members are initialised in declaration order, so fields
    // takes the addresses of an already constructed textures. A copied or moved Loader would keep
    // pointers into the original, so it is built in place and never copied.
    UiTextures textures;
    // Maps record number n to the member at fields[n - 1], as in single_paths.
    std::array<UiTexture*, single_count> fields = single_fields(textures);

    // Loads the single pictures numbered first..last inclusive, counted from 1. For example,
    // singles(4, 4) loads only single_paths[3] into option_hover. The first failing load ends the
    // loop with that error, and later records in the range stay as they were.
    std::expected<void, Error> singles(std::size_t first, std::size_t last) {
        for (std::size_t n = first; n <= last; ++n)
            *fields[n - 1] = QUORVEL_TRY(load_texture(registry, store, single_paths[n - 1], true));
        return {};
    }
    // Fills list with the numbered series prefix, asking load_texture_series for numbers 1 through
    // last. The defaults (6, unmasked) suit the background tiles. The replaced vector is
    // overwritten only when the load succeeds.
    std::expected<void, Error> series(std::vector<UiTexture>& list, std::string_view prefix,
                                      int last = 6, bool masked = false) {
        list = QUORVEL_TRY(load_texture_series(registry, store, prefix, 1, last, masked));
        return {};
    }
};

}  // namespace

// The ranges passed to singles are 1-3, 4, 5-24, 25-37 and 38-single_count. Together they cover
// every record exactly once. The series and the two special loaders sit between them in this
// order.
std::expected<UiTextures, Error> load_ui_textures(gui::TextureRegistry& registry,
                                                  package::PackageStore& store) {
    // The empty braces value-initialise textures. fields is then built by its default initialiser
    // from this object's own textures.
    Loader load{registry, store, {}};
    // An alias for the Loader's catalogue, so the series results and the special loaders write
    // into the same object that fields points into.
    UiTextures& t = load.textures;
    QUORVEL_TRY(load.series(t.main_background, "MenuArt.MoonTitle"));
    QUORVEL_TRY(load.series(t.slot_background, "PMMenu.Icons.FESaveBackTexture"));
    QUORVEL_TRY(load.singles(1, 3));
    // The options background comes from its own loader, between single records 3 and 4.
    t.options_background = QUORVEL_TRY(load_options_background(registry, store));
    QUORVEL_TRY(load.singles(4, 4));
    QUORVEL_TRY(load.series(t.league_background, "PMMenu.Icons.FEBrellBackTexture"));
    QUORVEL_TRY(load.singles(5, 24));
    QUORVEL_TRY(load.series(t.story_background, "PMMenu.Icons.PMStoryTextureBackground"));
    QUORVEL_TRY(load.series(t.report_background, "PMMenu.Icons.FEReportBackTexture"));
    QUORVEL_TRY(load.singles(25, 37));
    QUORVEL_TRY(load.series(t.folio_background, "PMMenu.Icons.FEFolioBackTexture"));
    QUORVEL_TRY(load.series(t.folio_hero_background, "PMMenu.Icons.FEFolioPelloranTexture"));
    // Card pictures are loaded between single records 37 and 38. Record 38 is card_missing_big.
    t.card_pictures = QUORVEL_TRY(load_card_pictures(registry, store));
    QUORVEL_TRY(load.singles(38, single_count));
    // The title logo is the only series loaded masked, and it has two tiles instead of six.
    QUORVEL_TRY(load.series(t.title_logo, "MenuArt.Logo", 2, true));
    // Moves the catalogue out. fields is not used after this, so its pointers into the moved-from
    // object are never dereferenced.
    return std::move(load.textures);
}

}  // namespace quorvel::game
