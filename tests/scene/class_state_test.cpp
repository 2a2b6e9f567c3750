/*
 * Checks class_state, which folds an actor class's defaults down its superclass chain and caches
 * each class's result in a ClassStateCache. The ClassStates fixture writes classes into Engine.u,
 * and open() scans the game root and loads Engine. state_of then resolves a class by its 1-based
 * export reference. The tests cover override order, cache hits, light detection, broken or missing
 * references, cut and cyclic chains, editor icons and MultiSkins sizing. cache.decodes counts how
 * many classes were actually decoded, which shows when the cache served a request.
 */
#include "scene/actor/class_state.h"

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "log_capture.h"
#include "package/resolver.h"
#include "support/env_guard.h"
#include "support/scene_fixture.h"

namespace quorvel::scene {
namespace {

using support::PropertyWriter;

// Builds tag options that put a property at the given array slot, such as MultiSkins[i].
support::TagOptions slot_index(std::size_t i) {
    support::TagOptions options;
    options.array_index = i;
    return options;
}

// Classes written into the fixture's Engine.u, resolved through a store over its folder.
class ClassStates : public ::testing::Test {
protected:
    // The settings directory is set in the constructor body, so it is in place before open() scans
    // the game.
    ClassStates() { m_env.set("QUORVEL_SETTINGS_DIR", fixture.game.settings().string()); }

    // Writes the game and opens its store; call once, after adding classes.
    void open() {
        fixture.write();
        auto scanned = package::PackageStore::scan_game_root(fixture.game.root());
        ASSERT_TRUE(scanned) << scanned.error().message();
        store = std::make_unique<package::PackageStore>(std::move(*scanned));
        auto loaded = store->load("Engine");
        ASSERT_TRUE(loaded) << loaded.error().message();
        engine = *loaded;
    }
    // Export references are 1-based, so export index = reference - 1; reference 5 names export 4.
    SceneObject klass(std::int32_t reference) const {
        return SceneObject{engine, static_cast<std::size_t>(reference - 1)};
    }
    ClassState state_of(std::int32_t reference) {
        return class_state(*store, klass(reference), cache);
    }
    // An import of an object of a package no installation has.
    std::int32_t missing_import(std::string_view class_name) {
        const auto gone = fixture.engine.import_object(
            {.class_package = "Core", .class_name = "Package", .package = 0,
             .object_name = "Gone"});
        return fixture.engine.import_object({.class_package = "Engine",
                                             .class_name = std::string{class_name},
                                             .package = gone,
                                             .object_name = "Thing"});
    }

    support::SceneFixture fixture;
    std::unique_ptr<package::PackageStore> store;
    std::shared_ptr<const package::Package> engine;
    // One cache shared by every state_of call in a test, so repeated calls show hits through
    // decodes.
    ClassStateCache cache;

private:
    support::EnvGuard m_env;
};

TEST_F(ClassStates, EachLevelOverridesItsSuperclass) {
    const auto base = fixture.engine_class("Base", 0, [](PropertyWriter& p) {
        p.float_value("DrawScale", 3).byte_value("Style", 2);
    });
    const auto mid = fixture.engine_class("Mid", base, [](PropertyWriter& p) {
        p.byte_value("Style", 4).float_value("ScaleGlow", 5);
    });
    const auto leaf = fixture.engine_class("Leaf", mid,
                                           [](PropertyWriter& p) { p.float_value("ScaleGlow", 6); });
    open();
    const ClassState state = state_of(leaf);
    EXPECT_EQ(state.state.draw_scale, 3.0f);
    EXPECT_EQ(state.state.style, 4);
    EXPECT_EQ(state.state.scale_glow, 6.0f);
    EXPECT_EQ(state.state.opacity, 1.0f);  // nobody sets it: the root default
    EXPECT_TRUE(state.diagnostics.empty());
    // One decode for each of Leaf, Mid and Base.
    EXPECT_EQ(cache.decodes, 3u);

    const ClassState again = state_of(leaf);
    EXPECT_EQ(again.state.style, 4);
    EXPECT_EQ(cache.decodes, 3u);  // served from the cache
    state_of(mid);
    // Resolving Leaf also stored Mid's result, so asking for Mid decodes nothing.
    EXPECT_EQ(cache.decodes, 3u);  // the ancestors were cached on the way
}

TEST_F(ClassStates, LightClassesByNameOrAncestry) {
    // The name LIGHT counts even in capitals and with no light ancestor.
    const auto caps = fixture.engine_class("LIGHT", 0);
    const auto lamp = fixture.engine_class("Lamp", fixture.light);
    const auto lights = fixture.engine_class("Lights", fixture.actor_class);
    open();
    EXPECT_TRUE(state_of(caps).light_class);
    EXPECT_TRUE(state_of(lamp).light_class);
    EXPECT_TRUE(state_of(fixture.light).light_class);
    // The name Lights is not a match, and its ancestry has no light class.
    EXPECT_FALSE(state_of(lights).light_class);
}

TEST_F(ClassStates, BrokenDefaultsAreReportedOnceAndNotInherited) {
    // This export's payload is three arbitrary bytes, so its defaults cannot decode.
    const auto broken = fixture.engine.export_object(
        {.name = "Broken", .payload = support::bytes_of({1, 2, 3})});
    const auto child = fixture.engine_class("Child", broken,
                                            [](PropertyWriter& p) { p.byte_value("Style", 3); });
    LogCapture log;
    open();
    const ClassState failed = state_of(broken);
    ASSERT_EQ(failed.diagnostics.size(), 1u);
    EXPECT_TRUE(failed.diagnostics[0].starts_with("class defaults failed for Broken: "))
        << failed.diagnostics[0];
    // The failure is both returned as a diagnostic and logged.
    EXPECT_EQ(log.count("could not decode actor class defaults class=\"Broken\""), 1u);

    const ClassState inherited = state_of(child);
    EXPECT_TRUE(inherited.diagnostics.empty());
    EXPECT_EQ(inherited.state.style, 3);
    // Child sets only Style. DrawScale keeps the root default because nothing from Broken's failed
    // decode is passed down.
    EXPECT_EQ(inherited.state.draw_scale, 1.0f);
    // Child's resolution reaches Broken through the cache, so no second decode is tried and no
    // second log line appears.
    EXPECT_EQ(log.count("could not decode actor class defaults"), 1u);  // cached, not retried
}

// Levels and their classes are often made with packages an installation lacks: such a
// reference counts as absent (the field keeps what it had) and is listed, the rest applies.
TEST_F(ClassStates, ReferencesIntoAMissingPackageCountAsAbsent) {
    const auto texture_class = fixture.engine.import_class("Texture");
    const auto bark = fixture.engine.export_object({.name = "Bark", .class_ref = texture_class});
    const auto orphan = fixture.engine_class("Orphan", missing_import("Class"),
                                             [](PropertyWriter& p) { p.byte_value("Style", 3); });
    const auto tree = fixture.engine_class("Tree", 0, [&](PropertyWriter& p) {
        // Tree sets MultiSkins slot 1, so its skins array has two entries.
        p.object_value("Skin", bark).object_value("MultiSkins", bark, slot_index(1));
    });
    const auto gone = missing_import("Texture");
    const auto moss = fixture.engine_class("Moss", tree, [&](PropertyWriter& p) {
        p.float_value("DrawScale", 2)
            .object_value("Skin", gone)
            .object_value("MultiSkins", gone, slot_index(3))
            .object_value("Mesh", missing_import("Mesh"))
            .byte_value("Style", 3);
    });
    const auto fern = fixture.engine_class("Fern", moss);
    LogCapture log;
    open();
    const ClassState orphaned = state_of(orphan);
    EXPECT_TRUE(orphaned.diagnostics.empty());
    EXPECT_EQ(orphaned.state.style, 3);
    // A superclass inside an absent package is recorded as missing, not as a diagnostic, and the
    // class's own Style still applies.
    ASSERT_EQ(orphaned.missing.size(), 1u);
    EXPECT_EQ(missing_reference_text(orphaned.missing[0]),
              "Orphan's superclass `Gone.Thing` lies in package `Gone`, which is not installed");

    const ClassState mossy = state_of(moss);
    EXPECT_TRUE(mossy.diagnostics.empty());
    EXPECT_EQ(mossy.state.draw_scale, 2.0f);
    EXPECT_EQ(mossy.state.style, 3);  // after the missing references: applied
    ASSERT_TRUE(mossy.state.skin);
    // Moss's Skin points into Gone, so Skin keeps the Bark value inherited from Tree.
    EXPECT_EQ(mossy.state.skin->name(), "Bark");  // the superclass's, kept
    // The absent MultiSkins[3] causes no resize, so the array keeps Tree's two entries.
    ASSERT_EQ(mossy.state.skins.size(), 2u);       // entry 3 is not set: no resize
    EXPECT_FALSE(mossy.state.mesh);
    std::vector<std::string> texts;
    for (const auto& reference : mossy.missing) texts.push_back(missing_reference_text(reference));
    // The list puts Mesh before Skin, which is not the order the properties were written in.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Moss's default Mesh `Gone.Thing` lies in package `Gone`, which is not "
                         "installed",
                         "Moss's default Skin `Gone.Thing` lies in package `Gone`, which is not "
                         "installed",
                         "Moss's default MultiSkins[3] `Gone.Thing` lies in package `Gone`, which "
                         "is not installed"}));
    // A subclass inherits the list, so its actors are counted as using the package too.
    EXPECT_EQ(state_of(fern).missing.size(), 3u);
    EXPECT_EQ(log.count("warning"), 0u);
    // Each passed-over reference is logged at debug level, and none of them is a warning.
    EXPECT_EQ(log.count("debug class default passed over class=Moss"), 3u);
}

TEST_F(ClassStates, OtherUnresolvableReferencesStopTheDefaults) {
    // This imports the Engine package itself. It is installed, so the missing mesh below is an
    // unresolvable object, not an absent package.
    const auto own = fixture.engine.import_object(
        {.class_package = "Core", .class_name = "Package", .package = 0,
         .object_name = "Engine"});
    const auto no_mesh = fixture.engine.import_object(
        {.class_package = "Engine", .class_name = "Mesh", .package = own,
         .object_name = "NoSuchMesh"});
    const auto half = fixture.engine_class("Half", 0, [&](PropertyWriter& p) {
        p.float_value("DrawScale", 2).object_value("Mesh", no_mesh).byte_value("Style", 3);
    });
    LogCapture log;
    open();
    const ClassState partial = state_of(half);
    ASSERT_EQ(partial.diagnostics.size(), 1u);
    EXPECT_TRUE(partial.diagnostics[0].starts_with("class property resolution failed for Half: "))
        << partial.diagnostics[0];
    EXPECT_EQ(partial.state.draw_scale, 2.0f);  // applied before the mesh
    // Style stays at the root default of 1 because resolution stopped at the Mesh.
    EXPECT_EQ(partial.state.style, 1);          // after it: never reached
    // A failure inside an installed package is not listed as missing.
    EXPECT_TRUE(partial.missing.empty());
    EXPECT_EQ(log.count("warning could not resolve actor class properties"), 1u);
}

TEST_F(ClassStates, ChainsAreCutAfterThirtyThreeLevels) {
    // Two chains, 33 and 34 classes long; each root sets DrawScale 7.
    std::int32_t reference = 0;
    std::int32_t short_leaf = 0;
    for (int length : {33, 34}) {
        reference = 0;
        for (int i = 0; i < length; ++i)
            reference = fixture.engine_class(
                fmt::format("C{}_{}", length, i), reference,
                [i](PropertyWriter& p) {
                    if (i == 0) p.float_value("DrawScale", 7);
                });
        if (length == 33) short_leaf = reference;
    }
    open();
    // In the 33-long chain the root's DrawScale 7 reaches the leaf.
    EXPECT_EQ(state_of(short_leaf).state.draw_scale, 7.0f);
    const ClassState cut = state_of(reference);
    // In the 34-long chain the root lies past the cut, so DrawScale keeps the default of 1, and
    // the cut adds no diagnostic.
    EXPECT_EQ(cut.state.draw_scale, 1.0f);
    EXPECT_TRUE(cut.diagnostics.empty());
}

TEST_F(ClassStates, CyclicChainsEnd) {
    // A names B as its superclass and B names A; B will be the next export after A.
    const auto a = fixture.engine_class("CycleA", fixture.sky_zone_info + 2,
                                        [](PropertyWriter& p) { p.byte_value("Style", 2); });
    const auto b = fixture.engine_class("CycleB", a);
    ASSERT_EQ(b, a + 1);
    open();
    const ClassState state = state_of(a);
    EXPECT_EQ(state.state.style, 2);
    EXPECT_TRUE(state.diagnostics.empty());
    // Resolution stops and decodes a bounded number of classes instead of looping forever.
    EXPECT_LE(cache.decodes, max_class_depth + 1);
}

TEST_F(ClassStates, EditorIconsByNameOrPackage) {
    const auto texture_class = fixture.engine.import_class("Texture");
    const auto icon = fixture.engine.export_object({.name = "S_Icon", .class_ref = texture_class});
    // The same name in lower case, to show that the name check is case-sensitive.
    const auto plain = fixture.engine.export_object({.name = "s_icon", .class_ref = texture_class});
    // The texture below is imported from PMEdit, a package no installation here has.
    const auto editor = fixture.engine.import_object(
        {.class_package = "Core", .class_name = "Package", .package = 0,
         .object_name = "PMEdit"});
    const auto missing_icon = fixture.engine.import_object(
        {.class_package = "Engine", .class_name = "Texture", .package = editor,
         .object_name = "Anything"});
    const auto with = [&](std::string_view name, std::int32_t texture) {
        return fixture.engine_class(name, 0, [texture](PropertyWriter& p) {
            p.object_value("Texture", texture);
        });
    };
    const auto a = with("IconA", icon), b = with("IconB", plain), c = with("IconC", missing_icon);
    open();
    // The S_ prefix marks IconA's texture as an editor icon.
    EXPECT_TRUE(state_of(a).state.editor_icon);
    EXPECT_TRUE(state_of(a).state.texture);
    EXPECT_FALSE(state_of(b).state.editor_icon);
    const ClassState absent = state_of(c);
    // IconC counts as an editor icon by the name of its package alone, even though its texture did
    // not resolve.
    EXPECT_TRUE(absent.state.editor_icon);
    EXPECT_FALSE(absent.state.texture);
    EXPECT_TRUE(absent.diagnostics.empty());
}

TEST_F(ClassStates, MultiSkinsResizeToEachSetEntry) {
    const auto texture_class = fixture.engine.import_class("Texture");
    std::vector<std::int32_t> skins;
    for (int i = 0; i < 6; ++i)
        skins.push_back(fixture.engine.export_object(
            {.name = "Skin" + std::to_string(i), .class_ref = texture_class}));
    const auto parent = fixture.engine_class("Skinned", 0, [&](PropertyWriter& p) {
        for (std::size_t i = 0; i < 6; ++i)
            p.object_value("MultiSkins", skins[i], slot_index(i));
    });
    // Each MultiSkins entry that is set resizes the array to index + 1. Slot 0 cuts the parent's
    // six entries down to one, then slot 3 grows the array to four with slots 1 and 2 empty.
    const auto sparse = fixture.engine_class("Sparse", parent, [&](PropertyWriter& p) {
        p.object_value("MultiSkins", skins[5], slot_index(0))
            .object_value("MultiSkins", skins[4], slot_index(3));
    });
    // Setting slot 5 resizes to six, which keeps the parent's slots 0 to 4 and overwrites slot 5.
    const auto last = fixture.engine_class("Last", parent, [&](PropertyWriter& p) {
        p.object_value("MultiSkins", skins[0], slot_index(5));
    });
    open();
    // Returns the export index of the texture in slot i, or nullopt when the slot is empty.
    const auto slot = [&](const ActorState& s, std::size_t i) -> std::optional<std::size_t> {
        if (!s.skins[i]) return std::nullopt;
        return s.skins[i]->export_index;
    };
    const auto export_of = [](std::int32_t ref) { return static_cast<std::size_t>(ref - 1); };
    const ActorState a = state_of(sparse).state;
    ASSERT_EQ(a.skins.size(), 4u);
    EXPECT_EQ(slot(a, 0), export_of(skins[5]));
    EXPECT_FALSE(slot(a, 1));
    EXPECT_FALSE(slot(a, 2));
    EXPECT_EQ(slot(a, 3), export_of(skins[4]));
    const ActorState b = state_of(last).state;
    ASSERT_EQ(b.skins.size(), 6u);
    EXPECT_EQ(slot(b, 4), export_of(skins[4]));
    EXPECT_EQ(slot(b, 5), export_of(skins[0]));
}

}  // namespace
}  // namespace quorvel::scene
