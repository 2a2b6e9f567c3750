/*
 * Checks how story book interludes become pages through `interlude_pages` and `load_story_pages`,
 * using the small menu catalogue from the test fixture. Art is uploaded into a
 * `gui::TextureRegistry` once per art name, in four pieces each. Each narrated page takes its
 * length from its measured clip. A missing narration text or sound fails the whole book.
 */
#include "game/app/ui/story.h"

#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "menu_fixture.h"

namespace quorvel::game {
namespace {

using support::MenuCatalogueWriter;

TEST(StoryPages, TheNewGameStoryUploadsEachArtOnce) {
    auto store = test::shared_menu_game().store();
    gui::TextureRegistry registry;
    const auto lines = interlude_pages(new_game_interlude);
    ASSERT_TRUE(lines);
    const auto pages = load_story_pages(registry, store, *lines);
    ASSERT_TRUE(pages) << pages.error().message();
    ASSERT_EQ(pages->size(), 14u);
    // 14 pages share 8 art names, so 32 textures are registered, not 14 × 4.
    EXPECT_EQ(registry.size(), 8u * 4) << "eight art names, four pieces each, once";
    // Pages 3 and 4 both show "3_3_": the same textures.
    for (std::size_t piece = 0; piece < 4; ++piece) {
        ASSERT_TRUE((*pages)[2].art[piece]);
        EXPECT_EQ((*pages)[2].art[piece]->texture.id(), (*pages)[3].art[piece]->texture.id());
    }
    EXPECT_EQ((*pages)[0].art[0]->texture.name(), "StoryBookTest.Default.3_1_001");
    // The small catalogue's clips are 40 samples at 8000 Hz: the measured length is used.
    for (const StoryPage& page : *pages) {
        EXPECT_TRUE(page.narration);
        EXPECT_FALSE(page.text.empty());
        // 40 samples at 8000 Hz last 5 ms.
        EXPECT_EQ(page.duration, std::chrono::milliseconds{5});
    }
}

TEST(StoryPages, InterludesOutsideTheTableAreRefused) {
    for (const std::int32_t n : {17, -1}) {
        const auto lines = interlude_pages(n);
        ASSERT_FALSE(lines);
        EXPECT_EQ(lines.error().message(),
                  fmt::format("story book interlude {} is outside the shipped 0..16 range", n));
    }
    // These interludes lie inside the range but have no pages.
    for (const std::int32_t empty : {7, 8, 10, 11, 12}) EXPECT_TRUE(interlude_pages(empty)->empty());

    // The last interlude has one page without narration: no text and three seconds. Without
    // any piece of its art the page has four absent pieces, and no error.
    MenuCatalogueWriter catalogue;
    for (int piece = 1; piece <= 4; ++piece)
        catalogue.omit("StoryBookTest.Default.TempCredits0_00" + std::to_string(piece));
    const test::MenuGame game{catalogue};
    auto store = game.store();
    gui::TextureRegistry registry;
    const auto pages = load_story_pages(registry, store, *interlude_pages(16));
    ASSERT_TRUE(pages) << pages.error().message();
    ASSERT_EQ(pages->size(), 1u);
    EXPECT_FALSE((*pages)[0].narration);
    EXPECT_EQ((*pages)[0].text, "");
    EXPECT_EQ((*pages)[0].duration, std::chrono::seconds{3});
    for (const auto& piece : (*pages)[0].art) EXPECT_FALSE(piece);
    // An empty list of lines gives no pages and no error.
    EXPECT_TRUE(load_story_pages(registry, store, {})->empty());
}

TEST(StoryPages, ANarrationWithoutItsTextFailsTheWholeBook) {
    const test::MenuGame game{MenuCatalogueWriter{}.text("StoryBook20", "")};
    auto store = game.store();
    gui::TextureRegistry registry;
    const auto pages = load_story_pages(registry, store, *interlude_pages(15));
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().message(), "PMDialog.int is missing [all] StoryBook20");
    (void)registry.take_uploads();
    EXPECT_EQ(registry.size(), 0u) << "no page of the failed book survives";

    const test::MenuGame silent{MenuCatalogueWriter{}.omit("AllDialog.storybook_new_2")};
    auto silent_store = silent.store();
    // A missing narration sound fails the book just as a missing text does.
    const auto unvoiced = load_story_pages(registry, silent_store, *interlude_pages(14));
    ASSERT_FALSE(unvoiced);
    EXPECT_EQ(unvoiced.error().message(), "shipped story sound AllDialog.storybook_new_2 is missing");
}

}  // namespace
}  // namespace quorvel::game
