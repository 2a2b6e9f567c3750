#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "audio/clip.h"
#include "runtime/value.h"
#include "runtime/world/action.h"
#include "runtime/world/object_id.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {

// The camera the host draws from, as the player's PlayerCalcView computed it. The actions of
// that script call travel with it; the host applies them like any batch.
struct PlayerView {
    std::size_t view_actor = 0;  // the player pawn when the script names no actor
    runtime::Vector location;
    runtime::Rotator rotation;
    float fov_angle = 90;                                  // 1 <= value < 179
    std::array<float, 4> flash_fog{0.0f, 0.0f, 0.0f, 1.0f};  // X, Y, Z, W
    ActorActions actions;
};

// One head of the three-headed boss: how far its sleep or listen timer has run, and which.
struct GorrakHeadUiState {
    float timer_fraction = 0;  // 0..1
    bool asleep = false;
    friend bool operator==(const GorrakHeadUiState&, const GorrakHeadUiState&) = default;
};

// The boss bar: one rule per boss class, each a fraction in 0..1 but the three-headed boss,
// which shows one gauge per head (head 2 first).
struct BossHealthUiState {
    struct GorrakHeads {
        std::array<GorrakHeadUiState, 3> heads;
        friend bool operator==(const GorrakHeads&, const GorrakHeads&) = default;
    };
    struct HealthPoints {
        float fraction = 0;
        friend bool operator==(const HealthPoints&, const HealthPoints&) = default;
    };
    struct HitCount {
        float fraction = 0;
        friend bool operator==(const HitCount&, const HitCount&) = default;
    };
    struct HitsToWin {
        float fraction = 0;
        friend bool operator==(const HitsToWin&, const HitsToWin&) = default;
    };
    std::variant<GorrakHeads, HealthPoints, HitCount, HitsToWin> kind;
    friend bool operator==(const BossHealthUiState&, const BossHealthUiState&) = default;
};

// The warning popup: its text, drawn only while `shown`.
struct WarningUiState {
    std::string text;
    bool shown = false;
    friend bool operator==(const WarningUiState&, const WarningUiState&) = default;
};

// The catch game drawn on the HUD while it runs.
struct HudGameUiState {
    std::int32_t target_position = 0;
    std::int32_t catch_position = 0;
    float grab_time = 0;
    bool flying_keys = false;
    bool grabbed = false;
    friend bool operator==(const HudGameUiState&, const HudGameUiState&) = default;
};

// Everything the HUD draws for the player in one frame: plain data, no references into the
// world. Counters are required; every panel is absent when its script data is.
struct PlayerUiState {
    static constexpr std::size_t card_slots = 25;

    float life_potion_fraction = 0;
    std::array<std::optional<std::int32_t>, card_slots> wizard_cards{};
    std::int32_t beans = 0;
    std::int32_t stars = 0;
    std::int32_t fire_seeds = 0;
    std::uint8_t wizard_card_count = 0;
    std::int32_t max_points_per_house = 0;
    std::int32_t player_house_points = 0;
    std::int32_t aldermark_house_points = 0;
    std::int32_t dunmire_house_points = 0;
    std::int32_t bramblecote_house_points = 0;
    std::int32_t corvethorn_house_points = 0;
    std::optional<float> countdown;
    std::optional<BossHealthUiState> boss_health;
    std::optional<HudGameUiState> hud_game;
    std::optional<WarningUiState> warning;
    std::optional<std::string> letter;
};

// The travel properties of the player pawn that leave with it for the next level, in the
// order the class lists them; only portable values (no object references).
using PlayerTravelState = std::vector<std::pair<std::string, StoredValue>>;

// A music request the scripts made through the pawn's Song, SongSection and Transition.
struct PlayerMusic {
    std::optional<audio::AudioClip> clip;  // none when Song is none
    std::uint8_t section = 0;
    std::uint8_t transition = 0;  // never 0
};

// A weapon mesh a pawn shows in its hand.
struct WeaponAttachment {
    ObjectId mesh;
    std::size_t owner = 0;   // the pawn
    std::size_t weapon = 0;  // the weapon actor
    float scale = 0;
};

// Whether a cutscene camera still travels: its state is "cutstate" (any case, exactly), or its
// tracking point moves more than half a unit along some axis.
[[nodiscard]] bool cutscene_camera_is_moving(std::optional<std::string_view> state,
                                             const std::optional<StoredValue>& tracking_point);

// The (lesson points, total) of a lesson's round scores: the sum of at least four integers in
// checked 32-bit arithmetic, the lesson points leaving out the fourth. Errors: the texts
// "iNumHousePoints is {}", "iNumHousePoints has only {} entries", "round score is {}",
// "round score total overflows i32".
[[nodiscard]] std::expected<std::pair<std::int32_t, std::int32_t>, std::string>
spell_lesson_points(const std::optional<StoredValue>& value);

}  // namespace quorvel::world
