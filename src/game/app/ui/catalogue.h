#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <map>
#include <vector>

#include "game/app/ui/images.h"
#include "game/error.h"
#include "gui/textures.h"
#include "package/resolver.h"

namespace quorvel::game {

// Every picture the menus and the HUD draw, from the game's menu packages (PMMenu, PMBase,
// MenuArt), loaded once when the menu is built and never changed. All are required; single
// pictures are masked (palette index 0 is transparent). The comments give the object paths
// under PMMenu.Icons unless they name another package.
struct UiTextures {
    UiTexture save_slot_empty;  // SaveSlotEmptyTexture
    UiTexture return_up;        // FELeftReturnUpIcon
    UiTexture return_over;      // FELeftReturnOverIcon
    UiTexture option_hover;     // FEOverOption3Texture
    UiTexture broom_locked;     // BroomstickPracticeLockedTexture
    UiTexture broom;            // BroomstickPracticeTexture
    UiTexture league_locked;    // BrellLeagueLockedTexture
    UiTexture league;           // BrellLeagueTexture
    UiTexture left_arrow_up;    // FELeftArrowUpIcon
    UiTexture left_arrow_over;  // FELeftArrowOverIcon
    // [team in the league's order: Aldermark, Corvethorn, Bramblecote, Dunmire]
    // [medium, small, tiny]: FE<Aldm|Corv|Bram|Dmir>Logo<Med|Small|Tiny>
    std::array<std::array<UiTexture, 3>, 4> house_logos;
    UiTexture versus;                 // FEVSTexture
    UiTexture versus_small;           // FESmallVSTexture
    std::array<UiTexture, 3> badges;  // Bean, Card, PointBadgeTexture
    std::array<UiTexture, 4> sands;   // BookReport<Blue|Yellow|Green|Red>Sand
    // [blue, green, purple][up, over]: <Colour>UpTexture, <Colour>OverTexture
    std::array<std::array<UiTexture, 2>, 3> buttons;
    UiTexture card_missing_big;              // WizCardMissingBigTexture
    UiTexture card_missing_small;            // WizCardMissingSmallTexture
    UiTexture right_arrow_up;                // FERightArrowUpIcon
    UiTexture right_arrow_over;              // FERightArrowOverIcon
    UiTexture health_full;                   // PMBase.Icons.PelloranBarFull
    UiTexture health_empty;                  // PMBase.Icons.PelloranBarEmpty
    std::array<UiTexture, 4> counter_icons;  // FireSeedIcon, StarIcon, pointsIcon, beancounter
    std::array<UiTexture, 4> beans;          // beans1..beans4
    UiTexture timer_full;                    // PMBase.Icons.TimerBarFull
    UiTexture timer_empty;                   // PMBase.Icons.TimerBarEmpty
    UiTexture enemy_bar_empty;               // EnemyBarEmpty
    UiTexture ozmarec_head;                  // OzmarecHead
    UiTexture skellit_head;                  // SkellitHead
    UiTexture vesprin_head;                  // VesprinHead
    UiTexture gorrak_awake;                  // GorrakHeadMAwake
    UiTexture gorrak_asleep;                 // GorrakHeadMAsleep
    UiTexture hand_bar;                      // PMBase.Icons.HandBar
    UiTexture bar_tip;                       // PMBase.Icons.BarTip
    UiTexture closed_hand;                   // PMBase.Icons.ClosedHand
    UiTexture closed_hand_key;               // PMBase.Icons.ClosedHandKey
    UiTexture closed_hand_glimmet;           // PMBase.Icons.ClosedHandGlimmet
    UiTexture half_open_hand;                // PMBase.Icons.HalfOpenHand
    UiTexture open_hand;                     // PMBase.Icons.OpenHand
    UiTexture key;                           // PMBase.Icons.Key
    UiTexture glimmet;                       // PMBase.Icons.Glimmet
    std::array<UiTexture, 2> letters;        // qovLetter1, qovLetter2
    UiTexture slider_hover;                  // FEOverSliderTexture
    UiTexture slider_knob;                   // FESliderKnobTexture
    UiTexture tick_off;                      // FEOptionTickUncheckedTex
    UiTexture tick_on;                       // FEOptionTickCheckedTex

    // The page backgrounds, tiles drawn three to a row, and the title.
    std::vector<UiTexture> main_background;        // MenuArt.MoonTitle1..6
    std::vector<UiTexture> title_logo;             // MenuArt.Logo1..2, masked
    std::vector<UiTexture> slot_background;        // FESaveBackTexture1..6
    std::vector<UiTexture> options_background;     // the six parchment tiles
    std::vector<UiTexture> league_background;      // FEBrellBackTexture1..6
    std::vector<UiTexture> story_background;       // PMStoryTextureBackground1..6
    std::vector<UiTexture> report_background;      // FEReportBackTexture1..6
    std::vector<UiTexture> folio_background;       // FEFolioBackTexture1..6
    std::vector<UiTexture> folio_hero_background;  // FEFolioPelloranTexture1..6

    // Both pictures of every wizard card, by card id.
    std::map<std::int32_t, CardTextures> card_pictures;
};

// Loads the whole catalogue in the menu's loading order; the first failure ends it and every
// picture uploaded so far is released. Errors: those of the image loaders and of
// load_options_background.
[[nodiscard]] std::expected<UiTextures, Error> load_ui_textures(gui::TextureRegistry& registry,
                                                                package::PackageStore& store);

}  // namespace quorvel::game
