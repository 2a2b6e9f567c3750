/*
 * Tests the parsers that turn setting words into renderer enums. ASCII letters are compared
 * without case, and several words can map to one value. Any other word fails, and the error
 * message quotes the word as given, with control characters escaped, then lists the accepted
 * words. The failure also carries a RendererSettingError holding the word unchanged.
 */
#include "render/settings.h"

#include <gtest/gtest.h>

namespace quorvel::render {
namespace {

TEST(RendererSettings, ParsesWordsAndAliasesIgnoringAsciiCase) {
    EXPECT_EQ(parse_renderer_mode("MODERN").value(), RendererMode::Modern);
    EXPECT_EQ(parse_renderer_mode("classic").value(), RendererMode::Classic);
    // Both GtAo and xegtao yield XeGtao, so one value accepts two words.
    EXPECT_EQ(parse_ambient_occlusion("GtAo").value(), AmbientOcclusion::XeGtao);
    EXPECT_EQ(parse_ambient_occlusion("xegtao").value(), AmbientOcclusion::XeGtao);
    EXPECT_EQ(parse_ambient_occlusion("Off").value(), AmbientOcclusion::Off);
    // The word classic is accepted for Reinhard, although the error lists reinhard.
    EXPECT_EQ(parse_tone_mapper("classic").value(), ToneMapper::Reinhard);
    EXPECT_EQ(parse_tone_mapper("AgX").value(), ToneMapper::AgX);
    EXPECT_EQ(parse_tone_mapper("aces").value(), ToneMapper::Aces);
    EXPECT_EQ(parse_antialiasing("SMAA").value(), Antialiasing::Smaa);
    EXPECT_EQ(parse_antialiasing("fxaa").value(), Antialiasing::Fxaa);
}

TEST(RendererSettings, RejectsOtherWordsWithTheWordAsGiven) {
    // Each pair holds the message produced and the one expected. A leading space is not trimmed,
    // so " modern" fails, and empty input always fails.
    const std::pair<std::string, std::string> cases[] = {
        {parse_renderer_mode(" modern").error().message(),
         "unsupported renderer \" modern\"; expected one of classic, modern"},
        {parse_renderer_mode("").error().message(),
         "unsupported renderer \"\"; expected one of classic, modern"},
        {parse_tone_mapper("").error().message(),
         "unsupported tone mapper \"\"; expected one of agx, reinhard, aces"},
        {parse_ambient_occlusion("").error().message(),
         "unsupported ambient occlusion \"\"; expected one of off, ssao, xegtao"},
        {parse_antialiasing("").error().message(),
         "unsupported anti-aliasing \"\"; expected one of off, fxaa, smaa"},
        {parse_antialiasing("MSAA").error().message(),
         "unsupported anti-aliasing \"MSAA\"; expected one of off, fxaa, smaa"},
        // Only A-Z fold: a non-ASCII capital never matches, and the value shows escaped.
        {parse_renderer_mode("Mod\xc3\x89rn").error().message(),
         "unsupported renderer \"Mod\xc3\x89rn\"; expected one of classic, modern"},
        {parse_tone_mapper("agx\n").error().message(),
         "unsupported tone mapper \"agx\\n\"; expected one of agx, reinhard, aces"},
    };
    for (const auto& [got, want] : cases) EXPECT_EQ(got, want);
    const auto error = parse_tone_mapper("Filmic").error();
    // get_if gives null unless the error holds a RendererSettingError, and the test stops there if
    // it is null.
    const auto* failure = error.get_if<RendererSettingError>();
    ASSERT_NE(failure, nullptr);
    // The payload keeps the word exactly as passed, capital F included.
    EXPECT_EQ(failure->value, "Filmic");
}

}  // namespace
}  // namespace quorvel::render
