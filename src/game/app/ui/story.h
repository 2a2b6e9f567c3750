#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/clip.h"
#include "game/app/ui/images.h"
#include "game/error.h"
#include "gui/textures.h"
#include "package/resolver.h"

namespace quorvel::game {

// The storybook's illustrated pages: a picture in up to four pieces, the narration's text and
// clip, and how long the narration lasts.

// One page. Pages of one load that name the same art share its textures.
struct StoryPage {
    std::array<std::optional<UiTexture>, 4> art;  // pieces 1..4; a missing piece is absent
    std::string text;                             // empty without narration
    std::chrono::nanoseconds duration{};          // 3 s without narration
    std::optional<audio::AudioClip> narration;
};

// One page of an interlude: the art's name and the narration's key (empty: none).
struct StoryLine {
    std::string_view art;
    std::string_view narration;
};

inline constexpr std::chrono::nanoseconds silent_page_duration = std::chrono::seconds{3};

// The interludes the played game's scripts can ask for: 0 to 16.
inline constexpr std::int32_t interlude_count = 17;
// The interlude shown before a new game starts.
inline constexpr std::int32_t new_game_interlude = 3;

// The pages of interlude `number`; 7, 8, 10, 11 and 12 have none. Errors: InterludeOutOfRange.
[[nodiscard]] std::expected<std::span<const StoryLine>, Error> interlude_pages(
    std::int32_t number);

// The clip of Sound `path`. Errors: MenuPackages, MissingStorySound, StorySoundDecode.
[[nodiscard]] std::expected<audio::AudioClip, Error> load_audio_clip(
    package::PackageStore& store, std::string_view path);

// The pages of `lines`, in order. Each art name's pieces "StoryBookTest.Default.<art>00<n>"
// are uploaded once (masked; a missing piece is absent); a narration key k needs the Sound
// "AllDialog.<k>", a non-empty text k in section "all" of PMDialog.<language>, and a clip
// whose length can be measured. On failure nothing survives. Errors: those of
// load_optional_texture and load_audio_clip, MissingStoryText, StorySoundDecode.
[[nodiscard]] std::expected<std::vector<StoryPage>, Error> load_story_pages(
    gui::TextureRegistry& registry, package::PackageStore& store,
    std::span<const StoryLine> lines);

}  // namespace quorvel::game
