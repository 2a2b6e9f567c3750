/*
 * Tests PackageStore: scanning a game root for its System folder, Default.ini, languages and
 * package paths, then loading packages by name or path, resolving imports across packages, finding
 * objects by dotted path and reading localized strings. scan builds the store from a GameFolder
 * laid out on disk; later calls go through that store, which caches loaded packages by lowercase
 * stem so that each package is opened once. Import resolution walks the import's outer chain up to
 * a root package, loads it by name and matches the export by class, name and group path.
 */
#include "package/resolver.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/byte_writer.h"
#include "support/game_folder.h"
#include "support/package_writer.h"

namespace quorvel::package {
namespace {

using support::GameFolder;
using support::PackageWriter;

// A valid package with no exports, used wherever only a package's presence matters.
PackageWriter empty_package() { return PackageWriter{69}; }

// Without a language the store chooses a default; a given language is matched case-insensitively
// against those found.
std::expected<PackageStore, ResolveError> scan(const GameFolder& game,
                                               std::optional<std::string_view> language = {}) {
    return PackageStore::scan_game_root_with_language(game.root(), game.settings(), language);
}

// The System folder is named SYSTEM here to check the lookup ignores case. The ini's patterns mix
// backslash and slash separators and name a folder that does not exist, which is skipped rather
// than failing the scan.
TEST(Scan, FindsSystemPackagesAndLanguageFolders) {
    GameFolder game{"SYSTEM"};
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u", "..\\Maps\\*.unr",
                                                                 "../Missing/*.u"}))
        .system_file("fre/Default.ini", GameFolder::default_ini("fre", {"*.u", "../Maps/*.unr"}))
        .package("SYSTEM/Engine.u", empty_package())
        .package("SYSTEM/engine.U", empty_package())
        .package("SYSTEM/Notes.txt", empty_package())
        .file("SYSTEM/Broken.u", "not a package")
        .file("SYSTEM/Tiny.u", "\xC1\x83")
        .package("Maps/Entry.unr", empty_package())
        .package("Maps/fre/Entry.unr", empty_package())
        .symlink("SYSTEM/Engine.u", "SYSTEM/Linked.u");

    // Lookups are by stem without extension, ignoring case. Notes.txt is accepted although its
    // extension is not .u, while contents that are not a package, a file holding only two bytes
    // and a symlink are all left out, giving three packages in all.
    const auto store = scan(game);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(store->system_dir().filename(), "SYSTEM");
    EXPECT_EQ(store->game_root(), game.root());
    EXPECT_EQ(store->language(), "int");
    EXPECT_EQ(store->languages(), (std::vector<std::string>{"int", "fre"}));
    EXPECT_EQ(store->package_path("ENGINE"), game.root() / "SYSTEM/Engine.u");
    EXPECT_FALSE(store->package_path("Engine.u"));
    EXPECT_TRUE(store->package_path("notes"));
    EXPECT_FALSE(store->package_path("broken"));
    EXPECT_FALSE(store->package_path("tiny"));
    EXPECT_FALSE(store->package_path("linked"));
    // A pattern's folder is made canonical: one name per package however the ini spells it.
    EXPECT_EQ(store->package_path("entry"),
              std::filesystem::canonical(game.root() / "Maps/Entry.unr"));
    EXPECT_EQ(store->package_paths().size(), 3u);
    // Only the chosen language's subfolders fill the language map.
    EXPECT_TRUE(store->localized_packages().empty());

    // The French scan fills the language map from the Maps/fre subfolder, keyed by lowercase stem.
    const auto french = scan(game, "FRE");
    ASSERT_TRUE(french) << french.error().message();
    EXPECT_EQ(french->language(), "fre");
    EXPECT_EQ(french->localized_packages().at("entry"),
              std::filesystem::canonical(game.root() / "Maps/fre/Entry.unr"));
}

// With no Default.ini at the System root, languages come from the subfolders that hold one, sorted
// by name, and the first (deu) becomes the default even though its ini spells it Deu.
TEST(Scan, LanguageVariantsInNameOrder) {
    GameFolder game;
    game.system_file("fre/Default.ini", GameFolder::default_ini("fre", {"*.u"}))
        .system_file("deu/Default.ini", GameFolder::default_ini("Deu", {"*.u"}))
        .system_file("int/Default.ini", GameFolder::default_ini("", {"*.u"}));
    const auto store = scan(game);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(store->languages(), (std::vector<std::string>{"deu", "fre", "int"}));
    EXPECT_EQ(store->language(), "deu");
    const auto missing = scan(game, "esp");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(),
              "language `esp` is not available; available languages: deu, fre, int");
}

// Codes are lowercased and stripped of quotes; a dot or an empty quoted value is rejected, and the
// message shows the value without quotes.
TEST(Scan, LanguageCodes) {
    struct Case { std::string value; std::optional<std::string> code; };
    const Case cases[] = {
        {"FRE", "fre"}, {"\"en-US\"", "en-us"}, {"x_1", "x_1"}, {"fr.ca", std::nullopt},
        {"\"\"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        GameFolder game;
        game.system_file("Default.ini", "[Engine.Engine]\nLanguage=" + c.value +
                                            "\n[Core.System]\nPaths=*.u\n");
        const auto store = scan(game);
        if (c.code) {
            ASSERT_TRUE(store) << store.error().message();
            EXPECT_EQ(store->language(), *c.code);
        } else {
            ASSERT_FALSE(store);
            const auto* bad = store.error().get_if<resolve::InvalidLanguageCode>();
            ASSERT_NE(bad, nullptr) << store.error().message();
            EXPECT_EQ(store.error().message(),
                      fmt::format("Default.ini `{}` has invalid language code `{}`",
                                  (game.system() / "Default.ini").string(),
                                  c.value == "\"\"" ? "" : "fr.ca"));
        }
    }
}

// Only Paths keys inside a [Core.System] header are used. Keys before any header and commented
// lines are ignored, a header with spaces inside the brackets does not match, while a lowercase
// header, a lowercase key, spaces around the equals sign and CRLF endings are accepted. So only
// Maps/Maps.u is found.
TEST(Scan, PathsEntriesFollowTheirOwnRules) {
    GameFolder game;
    game.system_file("Default.ini",
                     "Paths=../Early/*.u\n"
                     "[Core.System]\n"
                     "# Paths=../Hash/*.u\n"
                     "; Paths=../Semicolon/*.u\n"
                     "Paths=\"../Quoted/*.u\"\n"
                     "[ Core.System ]\n"
                     "Paths=../Spaced/*.u\n"
                     "[core.system]\r\n"
                     "  paths = ../Maps/*.unr  \r\n");
    for (const char* folder : {"Early", "Hash", "Semicolon", "Spaced", "Maps"})
        game.package(std::string{folder} + "/" + folder + ".u", empty_package());
    const auto store = scan(game);
    ASSERT_TRUE(store) << store.error().message();
    EXPECT_EQ(store->package_paths(), std::vector<std::filesystem::path>{
                                          std::filesystem::canonical(game.root() / "Maps/Maps.u")});
}

// A System folder that is a symlink counts as missing; a missing Default.ini, no Paths entries, a
// pattern whose folder is really a file, and an ini with a byte that is not UTF-8 each fail with
// their own error.
TEST(Scan, Failures) {
    {
        GameFolder game;
        std::filesystem::remove_all(game.system());
        game.file("Real/Default.ini", GameFolder::default_ini("", {"*.u"}));
        game.symlink("Real", "System");
        const auto store = scan(game);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(),
                  fmt::format("game root `{}` has no System directory", game.root().string()));
    }
    {
        GameFolder game;
        const auto store = scan(game);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(), fmt::format("System directory `{}` has no Default.ini",
                                                       game.system().string()));
    }
    {
        GameFolder game;
        game.system_file("Default.ini", "[Engine.Engine]\nLanguage=int\n");
        const auto store = scan(game);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(), "Default.ini has no [Core.System] Paths entries");
    }
    {
        GameFolder game;
        game.system_file("Default.ini", GameFolder::default_ini("", {"../Maps.txt/*.u"}))
            .file("Maps.txt", "a file, not a folder");
        const auto store = scan(game);
        ASSERT_FALSE(store);
        EXPECT_TRUE(store.error().is<resolve::Io>()) << store.error().message();
    }
    {
        GameFolder game;
        game.system_file("Default.ini", "[Core.System]\nPaths=*.u\n\xFF\n");
        const auto store = scan(game);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().message(),
                  fmt::format("failed to read `{}`", (game.system() / "Default.ini").string()));
    }
}

// A game with Engine.u (a texture inside group Icons and one at top level) and a map that
// imports them.
struct Installed {
    // Engine's exports get indices 0 Icons, 1 Logo (inside Icons), 2 Default texture, 3 Default
    // sound and 4 Actor, which the tests below expect.
    Installed() {
        PackageWriter engine{69};
        const auto texture_class = engine.import_class("Texture");
        const auto icons = engine.export_object({.name = "Icons", .class_ref = engine.import_class("Package", "Core")});
        engine.export_object({.name = "Logo", .class_ref = texture_class, .package = icons});
        engine.export_object({.name = "Default", .class_ref = texture_class});
        engine.export_object({.name = "Default", .class_ref = engine.import_class("Sound")});
        engine.export_object({.name = "Actor"});  // a class object: no class reference
        game.system_file("Default.ini", GameFolder::default_ini("", {"*.u", "../Maps/*.unr"}))
            .system_file("Engine.int", "[Menu]\nTitle=\"Main Menu\"\n")
            .package("System/Engine.u", engine);
        auto found = scan(game);
        // A test fixture cannot return an error, so a failed scan throws and fails the test that
        // built it.
        if (!found) throw std::runtime_error{found.error().message()};
        store.emplace(std::move(*found));
    }
    GameFolder game;
    std::optional<PackageStore> store;
};

// Both spellings return the same shared package, proving a single cached load; a name with an
// extension is not a package name.
TEST(Store, LoadsEachPackageOnce) {
    Installed g;
    const auto a = g.store->load("ENGINE");
    const auto b = g.store->load("engine");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    const auto missing = g.store->load("Engine.u");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "could not find package `Engine.u` in the configured paths");
}

// A package loaded by path is cached under its lowercase stem, so load("Entry") and a different
// path with the same stem return it without opening anything, even a path that does not exist. A
// path with no stem is rejected before any file access, and a missing file is reported as a
// Package error.
TEST(Store, LoadPathCachesByStem) {
    Installed g;
    g.game.package("Elsewhere/Entry.unr", empty_package());
    const auto path = g.game.root() / "Elsewhere/Entry.unr";
    const auto opened = g.store->load_path(path);
    ASSERT_TRUE(opened) << opened.error().message();
    EXPECT_EQ(*(*opened)->name(), path.string());
    EXPECT_EQ(g.store->load("Entry").value().get(), opened->get());
    EXPECT_EQ(g.store->load_path("/other/ENTRY.unr").value().get(), opened->get());
    const auto root = g.store->load_path("/");
    ASSERT_FALSE(root);
    EXPECT_EQ(root.error().message(), "`/` is not a valid package path");
    const auto broken = g.store->load_path(g.game.root() / "Nothing.u");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is<resolve::Package>());
}

// Imports are numbered 0 to 8 in the order added. A stored value of -n names import n-1, so the
// outer -8 points loop_a at import 7, whose outer is loop_a again, and -40 names import 39 of 9.
TEST(Store, ResolvesImportsAcrossPackages) {
    Installed g;
    PackageWriter map{69};
    const auto engine = map.import_object({.class_package = "Core", .class_name = "Package", .object_name = "Engine"});
    const auto icons = map.import_object({.class_package = "Core", .class_name = "Package", .package = engine, .object_name = "Icons"});
    const auto logo = map.import_object({.class_package = "Engine", .class_name = "Texture", .package = icons, .object_name = "logo"});
    const auto flat = map.import_object({.class_package = "Engine", .class_name = "Texture", .package = engine, .object_name = "Logo"});
    const auto sound = map.import_object({.class_package = "Engine", .class_name = "Sound", .package = engine, .object_name = "Default"});
    const auto self_package = engine;
    const auto loop_a = map.import_object({.class_name = "Package", .package = -8, .object_name = "A"});
    map.import_object({.class_name = "Package", .package = loop_a, .object_name = "B"});
    const auto looped = map.import_object({.class_name = "Texture", .package = loop_a, .object_name = "T"});
    const auto past = map.import_object({.class_name = "Texture", .package = -40, .object_name = "T"});
    g.game.package("Maps/Entry.unr", map);
    auto package = g.store->load_path(g.game.root() / "Maps/Entry.unr").value();

    const auto ref = [](std::int32_t stored) { return *ObjectReference::from_stored(stored); };
    // The object name is matched ignoring case, since the import says logo and the export is Logo.
    const auto found = g.store->resolve(package, ref(logo));
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().message());
    EXPECT_EQ(g.store->qualified_object_name(**found).value(), "Engine.Icons.Logo");
    EXPECT_EQ((*found)->package.get(), g.store->load("engine").value().get());
    EXPECT_EQ(g.store->resolve(package, ref(sound)).value()->export_index, 3u);

    // A none reference resolves to no object, and an export reference resolves within the map
    // package itself to that index.
    EXPECT_FALSE(g.store->resolve(package, ObjectReference::none()).value());
    EXPECT_EQ(g.store->resolve(package, ObjectReference::export_at(7)).value()->export_index, 7u);

    const auto message = [&](std::int32_t stored) {
        const auto r = g.store->resolve(package, ref(stored));
        return r ? std::string{"resolved"} : r.error().message();
    };
    // Engine has Logo only inside Icons, so an import placing it directly under Engine finds
    // nothing. The Engine import is itself the root of its chain, so it has no package to load.
    EXPECT_EQ(message(flat), "package `Engine` has no Texture export named `Logo`");
    EXPECT_EQ(message(self_package), "import 0 has no package at the root of its outer chain");
    EXPECT_EQ(message(looped), "import 7 has a cyclic outer chain");
    EXPECT_EQ(message(past), "import index 39 is outside the 9 imports");
    EXPECT_EQ(message(-30), "import index 29 is outside the 9 imports");
}

// The map puts Icons under an extra Sub group that Engine lacks; the match still succeeds because
// exactly one export's group path ends the import's.
TEST(Store, ImportUnderExtraPackageGroupsNeedsOneMatch) {
    Installed g;
    PackageWriter map{69};
    const auto engine = map.import_object({.class_name = "Package", .object_name = "Engine"});
    const auto sub = map.import_object({.class_name = "Package", .package = engine, .object_name = "Sub"});
    const auto icons = map.import_object({.class_name = "Package", .package = sub, .object_name = "Icons"});
    const auto logo = map.import_object({.class_name = "Texture", .package = icons, .object_name = "Logo"});
    g.game.package("Maps/A.unr", map);
    auto package = g.store->load_path(g.game.root() / "Maps/A.unr").value();
    const auto found = g.store->resolve(package, *ObjectReference::from_stored(logo));
    ASSERT_TRUE(found && *found) << (found ? "" : found.error().message());
    EXPECT_EQ((*found)->export_index, 1u);
}

// The second pass takes the one export whose groups end the import's; when a second export
// also qualifies (here one in group Icons and one at top level), the import resolves to
// nothing rather than to whichever came first.
TEST(Store, AmbiguousSecondPassFindsNothing) {
    PackageWriter engine{69};
    const auto texture_class = engine.import_class("Texture");
    const auto icons = engine.export_object(
        {.name = "Icons", .class_ref = engine.import_class("Package", "Core")});
    engine.export_object({.name = "Logo", .class_ref = texture_class, .package = icons});
    engine.export_object({.name = "Logo", .class_ref = texture_class});
    GameFolder game;
    game.system_file("Default.ini", GameFolder::default_ini("", {"*.u", "../Maps/*.unr"}))
        .package("System/Engine.u", engine);
    PackageWriter map{69};
    const auto outer = map.import_object({.class_name = "Package", .object_name = "Engine"});
    const auto sub =
        map.import_object({.class_name = "Package", .package = outer, .object_name = "Sub"});
    const auto group =
        map.import_object({.class_name = "Package", .package = sub, .object_name = "Icons"});
    const auto logo =
        map.import_object({.class_name = "Texture", .package = group, .object_name = "Logo"});
    game.package("Maps/A.unr", map);
    auto store = scan(game);
    ASSERT_TRUE(store) << store.error().message();
    auto package = store->load_path(game.root() / "Maps/A.unr").value();

    // Both Logo exports qualify once Sub is dropped, so resolution reports MissingObject.
    const auto found = store->resolve(package, *ObjectReference::from_stored(logo));
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().is<resolve::MissingObject>()) << found.error().debug();
}

TEST(Store, FindsObjectsByDottedPath) {
    Installed g;
    const auto index = [](const auto& r) -> std::optional<std::size_t> {
        if (!r || !*r) return std::nullopt;
        return (*r)->export_index;
    };
    EXPECT_EQ(index(g.store->find_object("Engine.Default", "texture")), 2u);
    EXPECT_EQ(index(g.store->find_object("engine.icons.LOGO", "Texture")), 1u);
    EXPECT_FALSE(index(g.store->find_object("Engine.Logo", "Texture")));
    EXPECT_EQ(index(g.store->find_object("Engine.Actor", "Class")), 4u);
    EXPECT_FALSE(index(g.store->find_object("Engine", "Texture")));
    EXPECT_FALSE(index(g.store->find_object(".Default", "Texture")));
    // find_object_any ignores the class and yields nothing when two exports share the path, as
    // Engine.Default does.
    EXPECT_EQ(index(g.store->find_object_any("Engine.Icons.Logo")), 1u);
    EXPECT_FALSE(index(g.store->find_object_any("Engine.Default")));  // texture and sound
    // An unknown package is an error, not an empty result.
    EXPECT_FALSE(g.store->find_object("Nothing.Default", "Texture"));
}

// The French package wins when it has the object, the base package serves objects only it has, and
// a localized package that exists but does not open is an error rather than a fallback.
TEST(Store, LocalizedLookupsPreferTheLanguagePackage) {
    GameFolder game;
    PackageWriter base{69}, french{69};
    base.export_object({.name = "Title", .class_ref = base.import_class("Texture")});
    base.export_object({.name = "Only", .class_ref = base.import_class("Texture")});
    french.export_object({.name = "Title", .class_ref = french.import_class("Texture")});
    game.system_file("fre/Default.ini", GameFolder::default_ini("fre", {"*.u"}))
        .system_file("fre/Menu.FRE", "[Menu]\nTitle=Menu principal\n")
        .package("System/Menu.u", base)
        .package("System/fre/Menu.u", french)
        .file("System/fre/Broken.u", std::span<const std::byte>{base.bytes()}.first(40))
        .package("System/Broken.u", base);
    auto store = scan(game).value();
    const auto title = store.find_localized_object("Menu.Title", "Texture").value();
    ASSERT_TRUE(title);
    EXPECT_EQ(*title->package->name(), (game.system() / "fre/Menu.u").string());
    const auto only = store.find_localized_object("Menu.Only", "Texture").value();
    ASSERT_TRUE(only);
    EXPECT_EQ(*only->package->name(), (game.system() / "Menu.u").string());
    const auto broken = store.find_localized_object("Broken.Title", "Texture");
    ASSERT_FALSE(broken);
    EXPECT_TRUE(broken.error().is<resolve::Package>());

    // Strings come from the language's .FRE file, with the package name matched ignoring case; an
    // absent key or file gives an empty string.
    EXPECT_EQ(store.localize("menu", "Menu", "Title"), "Menu principal");
    EXPECT_EQ(store.localize("Menu", "Menu", "Missing"), "");
    EXPECT_EQ(store.localize("Nothing", "Menu", "Title"), "");
}

// The .int file is read from System with the section and key matched ignoring case, and an invalid
// byte becomes U+FFFD, encoded in UTF-8 as EF BF BD.
TEST(Store, LocalizeReadsFromSystemAndReplacesBadBytes) {
    Installed g;
    EXPECT_EQ(g.store->localize("Engine", "menu", "TITLE"), "Main Menu");
    g.game.system_file("Bad.int", "[A]\nB=x\xFFy\n");
    EXPECT_EQ(g.store->localize("Bad", "A", "B"), "x\xEF\xBF\xBDy");
}

}  // namespace
}  // namespace quorvel::package
