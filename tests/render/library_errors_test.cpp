/*
 * Checks that every library's error type formats its debug text the same way. One table holds one
 * case per library: each builds an error through that library's types, calls debug(), and is
 * compared with the exact text. The cases cover struct-like variants with named fields, tuple-like
 * wrappers that print the inner error in parentheses, and nesting several layers deep.
 */
#include "audio/error.h"
#include "gpu/error.h"
#include "map/error.h"
#include "mesh/error.h"
#include "package/error.h"
#include "package/installation.h"
#include "package/resolve_error.h"
#include "physics/error.h"
#include "render/error.h"
#include "runtime/error.h"
#include "runtime/world/error.h"
#include "scene/error.h"
#include "scene/texture_error.h"
#include "script/error.h"
#include "texture/error.h"

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quorvel {
namespace {

// The renderer's tests link every library below it, so each library's error is checked here,
// in one table: fields in declaration order, texts quoted, wrapped errors nested.
TEST(LibraryErrors, DebugFormListsFieldsInOrderQuotesTextAndNestsCauses) {
    // A shared package name reused by several cases, printed quoted wherever it appears.
    const auto package_name = package::make_shared_text("Engine.u");
    // A step-limit error reused inside the world and scene wrappers to show nesting.
    const auto steps = runtime::Error{runtime::StepLimit{1000}};
    // The expected texts fix the details. Token 0xff prints as decimal 255, and NaN prints as NaN.
    // Vector components always carry a decimal point (1.0) while 0.5 stays as is. A null package
    // prints as an empty quoted string, and newlines and quotes inside text stay escaped.
    const struct Case {
        const char* library;
        std::string debug, expected;
    } cases[] = {
        {"package",
         package::Error{package::InvalidNameIndex{package_name, "import", 9, 3, 64}}.debug(),
         R"(InvalidNameIndex { package: "Engine.u", field: "import", index: 9, name_count: 3, )"
         R"(offset: 64 })"},
        {"resolver",
         package::ResolveError{package::resolve::InvalidConfigEntry{
                                   "Core", "a\nb", package::resolve::EntryFault::KeyBreaksLine}}
             .debug(),
         R"(InvalidConfigEntry { section: "Core", key: "a\nb", fault: KeyBreaksLine })"},
        {"installation",
         package::GameInstallationError{package::installation::Settings{package::ResolveError{
                                            package::resolve::MissingPackagePaths{}}}}
             .debug(),
         "Settings(MissingPackagePaths)"},
        {"script",
         script::Error{script::UnknownToken{package_name, 0xff, 10, 2}}.debug(),
         R"(UnknownToken { package: "Engine.u", token: 255, raw_offset: 10, decoded_offset: 2 })"},
        {"runtime",
         runtime::Error{runtime::Call{runtime::NativeCall{130}, "no \"Actor\""}}.debug(),
         R"(Call { call: Native(130), message: "no \"Actor\"" })"},
        {"world", world::DispatchError{world::dispatch::Vm{steps}}.debug(), "Vm(StepLimit(1000))"},
        {"map",
         map::Error{map::InvalidLightmapScale{2, 0.5f, std::nanf("")}}.debug(),
         "InvalidLightmapScale { index: 2, u: 0.5, v: NaN }"},
        {"texture",
         texture::wrap(package::Error{package::ExportHasNoData{package_name, 4}}).debug(),
         R"(Package(ExportHasNoData { package: "Engine.u", index: 4 }))"},
        {"mesh",
         mesh::Error{mesh::InvalidBounds{glm::vec3{1, 2, 3}, glm::vec3{0, -1.5f, 3}}}.debug(),
         "InvalidBounds { minimum: [1.0, 2.0, 3.0], maximum: [0.0, -1.5, 3.0] }"},
        {"audio",
         audio::Error{audio::UnsupportedClass{nullptr, 7, "Texture"}}.debug(),
         R"(UnsupportedClass { package: "", export: 7, class: "Texture" })"},
        {"physics",
         physics::Error{physics::InvalidHullPlane{4, 9}}.debug(),
         "InvalidHullPlane { node: 4, plane: 9 }"},
        {"gpu",
         gpu::Error{gpu::VulkanFailed{"vkCreateDevice", -3}}.debug(),
         R"(VulkanFailed { call: "vkCreateDevice", result: -3 })"},
        {"scene",
         scene::Error{scene::World{world::DispatchError{world::dispatch::Vm{steps}}}}.debug(),
         "World(Vm(StepLimit(1000)))"},
        {"scene textures",
         scene::TextureError{scene::texture_failure::UnsupportedDdsFormat{{'A', 'T', 'I', '2'}}}
             .debug(),
         R"(UnsupportedDdsFormat("ATI2"))"},
        {"render",
         render::Error{render::RendererSettingError{"look", "Neon", "classic, modern"}}.debug(),
         R"(RendererSettingError { setting: "look", value: "Neon", expected: "classic, modern" })"},
    };
    // A mismatch reports the library's name, so the failing row can be found.
    for (const auto& c : cases) EXPECT_EQ(c.debug, c.expected) << c.library;
}

}  // namespace
}  // namespace quorvel
