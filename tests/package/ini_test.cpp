/*
 * Covers the ini text functions: ini_values collects every value of a section and key, update_ini
 * rewrites a text from a list of entries, and remove_ini_section drops a section. Table cases fix
 * the dialect and the exact output of updates. A refusal test checks that no entry can write extra
 * lines or a header. A damage test feeds cut and bit-flipped texts through all three functions.
 */
#include "package/ini.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quorvel::package {
namespace {

using Values = std::vector<std::string>;

TEST(IniValues, ReadsTheDialect) {
    struct Case {
        const char* name;
        std::string text;
        const char* section;
        const char* key;
        Values expected;
    };
    // Section and key match ignoring ASCII case only, so É and é differ. A header must be the
    // whole trimmed line: a trailing comment, a byte-order mark before it, or a lone CR (which
    // does not end a line) keeps it from opening a section. Values from every block of the section
    // come back in text order. Only a pair of quotes around the whole value is removed, so ""a""
    // yields "a". Lines before the first header are unreadable, and [] names the empty section.
    const Case cases[] = {
        {"CRLF, spaces around =, quotes, ASCII case",
         "[Engine.Engine]\r\nLanguage = \"int\"\r\n", "engine.engine", "LANGUAGE", {"int"}},
        {"white space inside brackets is part of the name", "[ Engine.Engine ]\nLanguage=int\n",
         "Engine.Engine", "Language", {}},
        {"a header followed by a comment is no header",
         "[Other]\nA=0\n[Engine.Engine] ;note\nA=2\n", "Engine.Engine", "A", {}},
        {"repeats in a block and in later blocks, text order",
         "[S]\nk=1\nk=2\n[T]\nk=x\n[s]\nK=3\n", "S", "k", {"1", "2", "3"}},
        {"one pair of quotes is removed",
         "[S]\nk=\"\nk=\"\"\nk=\"a\nk=a\"\nk=\"\"a\"\"\n", "S", "k",
         {"\"", "", "\"a", "a\"", "\"a\""}},
        {"lines before the first header are never read", "k=0\n[S]\nk=1\n", "", "k", {}},
        {"[] names the empty section", "k=0\n[]\nk=1\n", "", "k", {"1"}},
        {"a byte-order mark spoils the first header",
         "\xEF\xBB\xBF[S]\nk=1\n[S]\nk=2\n", "S", "k", {"2"}},
        {"; comments, # does not", "[S]\n;k=1\n#k=2\n k = 3 \n", "S", "k", {"3"}},
        {"# starts an ordinary key", "[S]\n#k=2\n", "S", "#k", {"2"}},
        {"split at the first =", "[S]\na==b\n", "S", "a", {"=b"}},
        {"Unicode White_Space is trimmed",
         "[S]\n\u00A0k\u3000=\u2003v\u0085\n", "S", "k", {"v"}},
        {"a lone CR does not end a line", "[S]\rk=1\n", "S", "k", {}},
        {"last line without LF", "[S]\nk=1", "S", "k", {"1"}},
        {"only ASCII letters fold", "[\u00C9]\nk=1\n", "\u00E9", "k", {}},
        {"key match is exact apart from case", "[S]\nkey=1\nke=2\n", "S", "ke", {"2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ini_values(c.text, c.section, c.key), c.expected);
    }
}

// Reports a failed update through EXPECT and returns an empty text, so the loop moves on to the
// next case.
std::string updated(std::string_view text, const std::vector<ConfigEntry>& entries) {
    auto result = update_ini(text, entries);
    EXPECT_TRUE(result) << result.error().message();
    return result ? *result : std::string{};
}

TEST(UpdateIni, GoldenTexts) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<ConfigEntry> entries;
        std::string expected;
    };
    // Line ends become LF and a missing final LF is added, but an empty result stays empty. An
    // entry's values replace the key at its first occurrence, spelled as in the entry, and later
    // occurrences are dropped. An empty value list removes the key from every block of the
    // section. A new key goes at the end of the section's first block, after its trailing blank
    // and comment lines. A new section follows exactly one blank line, and entries for it share
    // one header.
    const Case cases[] = {
        {"empty text, one entry", "", {{"S", "k", {"v"}}}, "[S]\nk=v\n"},
        {"no change still normalises line ends", "[S]\r\na=1\r\nb=2", {}, "[S]\na=1\nb=2\n"},
        {"first occurrence takes every value, later ones drop",
         "[S]\nk=1\nx=0\nk=2\n", {{"S", "K", {"a", "b"}}}, "[S]\nK=a\nK=b\nx=0\n"},
        {"no values removes the key in every block of the section",
         "[S]\nk=1\nx=0\n[S]\nk=2\n[T]\nk=3\n", {{"S", "k", {}}},
         "[S]\nx=0\n[S]\n[T]\nk=3\n"},
        {"a new key ends the first block, after its blank and comment lines",
         "[S]\na=1\n\n;end\n[T]\nb=2\n[S]\nc=3\n", {{"s", "k", {"v"}}},
         "[S]\na=1\n\n;end\nk=v\n[T]\nb=2\n[S]\nc=3\n"},
        {"a key only in the second block moves to the first",
         "[S]\na=1\n[T]\n[S]\nk=old\n", {{"S", "k", {"new"}}}, "[S]\na=1\nk=new\n[T]\n[S]\n"},
        {"a new section follows one empty line", "[S]\na=1\n", {{"N", "k", {"v"}}},
         "[S]\na=1\n\n[N]\nk=v\n"},
        {"no second empty line before a new section", "[S]\na=1\n\n", {{"N", "k", {"v"}}},
         "[S]\na=1\n\n[N]\nk=v\n"},
        {"entries of one new section share its header, spelled as the first",
         "[S]\na=1\n", {{"N", "x", {"1"}}, {"S", "b", {"2"}}, {"n", "y", {"2"}}},
         "[S]\na=1\nb=2\n\n[N]\nx=1\ny=2\n"},
        {"lines before the first header are the empty-named section", "k=1\n[S]\nk=2\n",
         {{"", "k", {"9"}}}, "k=9\n[S]\nk=2\n"},
        {"a new key of the empty-named section goes before the first header",
         "; top\n[S]\n", {{"", "k", {"9"}}}, "; top\nk=9\n[S]\n"},
        {"untouched lines keep their white space", "[S]\r\n  a = 1 \r\nk=1",
         {{"S", "k", {"2"}}}, "[S]\n  a = 1 \nk=2\n"},
        {"removing from an absent section adds nothing", "[S]\na=1", {{"N", "k", {}}},
         "[S]\na=1\n"},
        {"removing from the empty text stays empty", "", {{"S", "k", {}}}, ""},
        {"values are written unchanged, never quoted", "", {{"S", "k", {" spaced ", "\"q\""}}},
         "[S]\nk= spaced \nk=\"q\"\n"},
        {"comment lines survive", "[S]\n;k=1\nk=2\n", {{"S", "k", {"3"}}}, "[S]\n;k=1\nk=3\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(updated(c.text, c.entries), c.expected);
    }
}

TEST(UpdateIni, RefusesEntriesThatWouldWriteMoreThanTheirOwnLines) {
    using resolve::EntryFault;
    struct Case {
        ConfigEntry entry;
        EntryFault fault;
    };
    // A section holding a line break or ] would end its header early. A key holding a line break
    // or = would split differently when read back, which is refused even for a removal. A value
    // may not hold a line break. A key starting with [ whose value ends in ], allowing for white
    // space, would write a line that reads as a header.
    const Case cases[] = {
        {{"A\nB", "k", {"v"}}, EntryFault::SectionBreaksLine},
        {{"A\r", "k", {"v"}}, EntryFault::SectionBreaksLine},
        {{"A]", "k", {"v"}}, EntryFault::SectionBreaksLine},
        {{"S", "k\n[Evil]", {"v"}}, EntryFault::KeyBreaksLine},
        {{"S", "k\r", {"v"}}, EntryFault::KeyBreaksLine},
        {{"S", "k=v", {"v"}}, EntryFault::KeyBreaksLine},
        {{"S", "a=b", {}}, EntryFault::KeyBreaksLine},
        {{"S", "k", {"ok", "v\nPaths=../Evil/*.u"}}, EntryFault::ValueBreaksLine},
        {{"S", "k", {"v\r"}}, EntryFault::ValueBreaksLine},
        {{"S", "[Evil", {"x]"}}, EntryFault::LineReadsAsHeader},
        {{"S", " [Evil", {"]\t"}}, EntryFault::LineReadsAsHeader},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry.section + "/" + c.entry.key);
        // The faulty entry follows a valid one, and the whole update is refused. The error names
        // the faulty entry's key even when the fault is in its section.
        const std::vector<ConfigEntry> entries{{"S", "good", {"1"}}, c.entry};
        const auto result = update_ini("[S]\nk=1\n", entries);
        ASSERT_FALSE(result);
        const auto* refused = result.error().get_if<resolve::InvalidConfigEntry>();
        ASSERT_NE(refused, nullptr) << result.error().debug();
        EXPECT_EQ(refused->fault, c.fault);
        EXPECT_EQ(refused->key, c.entry.key);
    }

    const std::vector<ConfigEntry> injection{{"S", "k\n[Evil]", {"v"}}};
    EXPECT_EQ(update_ini("", injection).error().message(),
              "refusing to write ini key \"k\\n[Evil]\" in section \"S\": a key may not contain "
              "a line break or \"=\"");

    // Near misses stay writable and read back as written.
    const std::vector<ConfigEntry> near{{"[a", "[k", {"x"}}, {"S", "k", {"x]", "a=b", "[y"}}};
    // These are near misses: [k=x does not end in ], k=x] does not start with [, and a line splits
    // at its first =, so a=b reads back whole.
    const auto text = updated("", near);
    EXPECT_EQ(ini_values(text, "[a", "[k"), Values{"x"});
    EXPECT_EQ(ini_values(text, "S", "k"), (Values{"x]", "a=b", "[y"}));
}

TEST(RemoveIniSection, RemovesEveryBlock) {
    struct Case {
        const char* name;
        std::string text;
        const char* section;
        std::string expected;
        bool found;
    };
    // Every block of the section is removed together with the blank and comment lines that follow
    // it, while lines before the first header stay. found tells whether any block matched.
    const Case cases[] = {
        {"both blocks with their blank and comment lines",
         "a=0\n[S]\nk=1\n\n;c\n[T]\nx=1\n[s]\nk=2\n", "S", "a=0\n[T]\nx=1\n", true},
        {"the only section leaves the empty text", "[S]\r\nk=1\r\n", "S", "", true},
        {"an absent section is reported", "[T]\nx=1\n", "S", "[T]\nx=1\n", false},
        {"white space inside brackets is part of the name", "[ S ]\nk=1\n", "S",
         "[ S ]\nk=1\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto removal = remove_ini_section(c.text, c.section);
        EXPECT_EQ(removal.text, c.expected);
        EXPECT_EQ(removal.found, c.found);
    }
}

// Ini files come from the user and the played game: any bytes must read without harm, and an
// update must always leave exactly the new values readable, however odd the text around them,
// and saving the same settings again must not change the file (no blank lines piling up). A
// lone CR ending the text only becomes a line end on the first rewrite, hence three rounds.
TEST(IniText, DamagedTextsStayHarmlessAndUpdatesReadBack) {
    // The sample mixes a byte-order mark, CRLF and LF, quoted values, a header with inner white
    // space, Unicode white space, a repeat of a section in another case, and a lone CR before a
    // header split over two lines.
    const std::string sample =
        "\xEF\xBB\xBF; top\r\n[Engine.Engine]\r\nLanguage = \"int\"\r\n\r\n[Core.System]\n"
        "Paths=../System/*.u\nPaths=../Maps/*.unr\n[ Odd ]\n\u00A0k\u3000=\u2003v\n"
        "[Engine.Engine]\nlanguage=\"\"\nx==y\r[S\n]\n";
    const std::vector<ConfigEntry> entries{{"Engine.Engine", "Language", {"fre", "deu"}},
                                           {"Core.System", "Paths", {}},
                                           {"New", "k", {"v"}}};
    // ini_values and remove_ini_section only have to return. update_ini must succeed on every
    // input.
    const auto check = [&](const std::string& text) {
        (void)ini_values(text, "Core.System", "Paths");
        (void)remove_ini_section(text, "Engine.Engine");
        const auto once = update_ini(text, entries);
        ASSERT_TRUE(once);
        EXPECT_EQ(ini_values(*once, "engine.engine", "language"), (Values{"fre", "deu"}));
        EXPECT_EQ(ini_values(*once, "Core.System", "Paths"), Values{});
        EXPECT_EQ(ini_values(*once, "New", "k"), Values{"v"});
        const auto twice = update_ini(*once, entries);
        ASSERT_TRUE(twice);
        const auto thrice = update_ini(*twice, entries);
        ASSERT_TRUE(thrice);
        EXPECT_EQ(*thrice, *twice);
    };
    // Every prefix, from empty to whole, cuts the sample at each point, including inside a CRLF or
    // a multi-byte character.
    for (std::size_t length = 0; length <= sample.size(); ++length) {
        SCOPED_TRACE(length);
        check(sample.substr(0, length));
    }
    for (std::size_t i = 0; i < sample.size(); ++i) {
        // Each byte is flipped with four masks: the low bit, 0x20 (which swaps an ASCII letter's
        // case), the top bit (which moves a byte between ASCII and non-ASCII) and all bits.
        for (const unsigned char flip : {0x01u, 0x20u, 0x80u, 0xFFu}) {
            SCOPED_TRACE(i);
            std::string damaged = sample;
            damaged[i] = static_cast<char>(static_cast<unsigned char>(damaged[i]) ^ flip);
            check(damaged);
        }
    }
}

}  // namespace
}  // namespace quorvel::package
