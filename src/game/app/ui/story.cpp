/*
 * Maps each interlude number to a fixed table of pages, and turns such a table into loaded pages.
 * Each entry names a picture and an optional narration key. load_story_pages first loads every
 * distinct picture once through load_art, keyed by the art name. It then walks the lines again in
 * order and gives each page the picture loaded for its art name, plus what load_narration returned
 * for its key. Narration needs both a Sound clip, found through load_audio_clip, and localized
 * text; an empty key yields a silent page of fixed length. Every step goes through QUORVEL_TRY, so
 * an error abandons the whole load.
 */
#include "game/app/ui/story.h"

#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/try.h"

namespace quorvel::game {

namespace {

using Line = StoryLine;

// Each table lists one interlude's pages in showing order as {art, narration key}. An art name may
// repeat, and its pieces are then loaded only once per call of load_story_pages.
constexpr Line interlude_0[] = {{"CommonRoom", "storybook_new_7"},
                                {"CommonRoom", "storybook_new_8"}};
constexpr Line interlude_1[] = {{"PelloranGetsBroom", "storybook_new_4"}};
constexpr Line interlude_2[] = {{"PelloranStudy", "storybook_new_3"}};
constexpr Line interlude_3[] = {
    {"3_1_", "StoryBook1"},       {"3_2_", "StoryBook2"},  {"3_3_", "StoryBook3"},
    {"3_3_", "StoryBook52"},      {"3_4_", "StoryBook4"},  {"3_5_", "StoryBook5"},
    {"3_5_", "storybook_new_20"}, {"3_6_", "storybook50"}, {"6_6_", "storybook_new_21"},
    {"3_7_", "StoryBook7"},       {"3_7_", "StoryBook53"}, {"3_7_", "StoryBook54"},
    {"3_7_", "StoryBook55"},      {"3_7_", "StoryBook49"},
};
constexpr Line interlude_4[] = {
    {"4_1_", "StoryBook9"},  {"4_1_", "StoryBook10"}, {"4_2_", "StoryBook11"},
    {"4_2_", "StoryBook12"}, {"4_1_", "StoryBook13"}, {"4_1_", "StoryBook14"},
    {"4_2_", "StoryBook15"}, {"4_2_", "StoryBook16"},
};
constexpr Line interlude_5[] = {
    {"BrellballVictory", "storybook_new_6"},  {"WennoryLibrary", "storybook_new_9"},
    {"PelloranGetsCloak", "storybook_new_4"}, {"5_1_", "StoryBook17"},
    {"5_1_", "StoryBook18"},                  {"PelloranStudy", "storybook_new_1"},
};
constexpr Line interlude_6[] = {
    {"6_1_", "StoryBook29"}, {"6_1_", "StoryBook30"}, {"6_1_", "StoryBook31"},
    {"6_2_", "StoryBook44"}, {"6_3_", "StoryBook45"}, {"6_4_", "StoryBook46"},
    {"6_5_", "StoryBook34"}, {"6_5_", "StoryBook35"}, {"6_6_", "StoryBook37"},
    {"8_0_", "StoryBook38"}, {"6_6_", "StoryBook39"}, {"6_7_", "StoryBook40"},
    {"6_8_", "StoryBook41"},
};
constexpr Line interlude_9[] = {{"BrellballVictory", "storybook_new_5"}};
constexpr Line interlude_13[] = {
    {"5_3_", "StoryBook21"},      {"5_4_", "StoryBook23"},      {"5_5_", "storybook_new_10"},
    {"5_5_", "storybook_new_11"}, {"5_6_", "StoryBook24"},      {"5_6_", "StoryBook25"},
    {"5_6_", "StoryBook26"},      {"5_6_", "StoryBook28"},
};
constexpr Line interlude_14[] = {{"CommonRoom", "storybook_new_2"}};
constexpr Line interlude_15[] = {{"5_2_", "StoryBook20"}};
// A single page with an empty narration key. load_narration gives it no text, no clip and
// silent_page_duration, so the storybook shows it for 2 s + 3 s + 1 s = 6 s.
constexpr Line interlude_16[] = {{"TempCredits0_", ""}};

// Indexed directly by interlude number, so an entry's position is its number. The entries left as
// {} are empty spans, which interlude_pages returns without error.
constexpr std::span<const Line> interludes[interlude_count] = {
    interlude_0, interlude_1,  interlude_2,  interlude_3,  interlude_4,  interlude_5,
    interlude_6, {},           {},           interlude_9,  {},           {},
    {},          interlude_13, interlude_14, interlude_15, interlude_16,
};

using Art = std::array<std::optional<UiTexture>, 4>;

// Tries pieces 1 to 4, each named with its number after "00": art "X" gives
// "StoryBookTest.Default.X001" up to "X004". A missing piece stays empty, and an error returned by
// load_optional_texture ends the load.
std::expected<Art, Error> load_art(gui::TextureRegistry& registry, package::PackageStore& store,
                                   std::string_view name) {
    Art art;
    for (std::size_t piece = 0; piece < art.size(); ++piece)
        art[piece] = QUORVEL_TRY(load_optional_texture(
            registry, store, fmt::format("StoryBookTest.Default.{}00{}", name, piece + 1), true));
    return art;
}

// An empty key returns at once with no clip or text and the fixed silent duration. Otherwise the
// page lasts exactly as long as its clip.
std::expected<StoryPage, Error> load_narration(package::PackageStore& store,
                                               std::string_view key) {
    StoryPage page;
    if (key.empty()) {
        page.duration = silent_page_duration;
        return page;
    }
    const std::string path = fmt::format("AllDialog.{}", key);
    auto clip = QUORVEL_TRY(load_audio_clip(store, path));
    // The text is looked up only after the clip is found, so a key lacking both reports the
    // missing sound first.
    page.text = store.localize("PMDialog", "all", key);
    if (page.text.empty()) return fail(failure::MissingStoryText{std::string{key}});
    auto duration = clip.duration();
    // A clip that decoded but whose length cannot be measured is reported as a decode failure
    // under the same path.
    if (!duration) return fail(failure::StorySoundDecode{path, std::move(duration.error())});
    page.duration = *duration;
    page.narration = std::move(clip);
    return page;
}

}  // namespace

// Negative numbers and numbers from interlude_count up fail. A number in range with no pages gives
// an empty span, not an error, and start_storybook_interlude then ends the interlude at once.
std::expected<std::span<const StoryLine>, Error> interlude_pages(std::int32_t number) {
    if (number < 0 || number >= interlude_count)
        return fail(failure::InterludeOutOfRange{number});
    return interludes[number];
}

std::expected<audio::AudioClip, Error> load_audio_clip(package::PackageStore& store,
                                                       std::string_view path) {
    // Three outcomes: the search itself fails, wrapped as MenuPackages; it finds nothing, giving
    // MissingStorySound; or it finds an export, which is then decoded from its package.
    auto found = store.find_localized_object(path, "Sound");
    if (!found) return fail(failure::MenuPackages{std::move(found.error())});
    if (!*found) return fail(failure::MissingStorySound{std::string{path}});
    auto clip = audio::AudioClip::decode(*(*found)->package, (*found)->export_index);
    if (!clip) return fail(failure::StorySoundDecode{std::string{path}, std::move(clip.error())});
    return std::move(*clip);
}

std::expected<std::vector<StoryPage>, Error> load_story_pages(gui::TextureRegistry& registry,
                                                              package::PackageStore& store,
                                                              std::span<const StoryLine> lines) {
    // The first pass loads every distinct art before any narration, so a picture error is reported
    // before any sound error.
    std::unordered_map<std::string_view, Art> arts;
    for (const StoryLine& line : lines)
        if (!arts.contains(line.art))
            arts.emplace(line.art, QUORVEL_TRY(load_art(registry, store, line.art)));

    std::vector<StoryPage> pages;
    for (const StoryLine& line : lines) {
        StoryPage page = QUORVEL_TRY(load_narration(store, line.narration));
        // at() cannot miss here, because the first loop inserted every art name that appears in
        // `lines`.
        page.art = arts.at(line.art);
        pages.push_back(std::move(page));
    }
    return pages;
}

}  // namespace quorvel::game
