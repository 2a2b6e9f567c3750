/*
 * Pins down the value semantics and text of the world's identity and error types. ObjectId
 * compares and hashes by package text and export index. StoredValue compares and prints by variant
 * and payload. Each DispatchError alternative prints a fixed message. The last case checks that a
 * DispatchError wrapping a package resolve error or a VM error keeps the inner message, reports a
 * source only when the inner error has one, and prefixes context through with_context.
 */
#include "runtime/world/error.h"

#include <cmath>
#include <limits>
#include <unordered_set>

#include <gtest/gtest.h>

#include "runtime/world/object_id.h"
#include "runtime/world/stored_value.h"

namespace quorvel::world {
namespace {

using runtime::Value;

// Each call allocates its own package text, so equal ids below show that comparison goes by text
// content.
ObjectId id(std::string package, std::uint64_t index) {
    return ObjectId{package::make_shared_text(std::move(package)), index};
}

TEST(ObjectIdentity, ComparesPackageTextAndIndex) {
    EXPECT_EQ(id("Engine", 12), id("Engine", 12));  // two separately allocated texts
    // Package text compares case-sensitively, so "engine" differs from "Engine".
    EXPECT_NE(id("Engine", 12), id("engine", 12));
    EXPECT_NE(id("Engine", 12), id("Engine", 13));
    EXPECT_EQ(runtime_actor_id(0), runtime_actor_id(0));
    EXPECT_NE(runtime_actor_id(0), runtime_actor_id(1));
    // The host ids never collide with the id of runtime actor 0.
    for (const auto& host :
         {host_player_id(), host_console_id(), host_menu_book_id(), host_brellball_page_id()})
        EXPECT_NE(host, runtime_actor_id(0));
    std::unordered_set<ObjectId, ObjectIdHash> set{id("Engine", 12)};
    EXPECT_TRUE(set.contains(id("Engine", 12)));
    EXPECT_EQ(debug_text(id("Engine", 12)), R"(ObjectId { package: "Engine", export_index: 12 })");
}

TEST(StoredValues, CompareByVariantAndPayload) {
    const StoredValue none_object = StoredValue::object(std::nullopt);
    EXPECT_EQ(none_object, StoredValue::object(std::nullopt));
    EXPECT_NE(none_object, StoredValue::object(id("Engine", 4)));
    EXPECT_EQ(StoredValue::object(id("Engine", 4)), StoredValue::object(id("Engine", 4)));
    const StoredValue nan{Value::floating(std::numeric_limits<float>::quiet_NaN())};
    // A NaN payload compares unequal even to itself, so StoredValue equality follows float
    // equality.
    EXPECT_NE(nan, nan);
    EXPECT_EQ(StoredValue{StoredValue::SelfObject{}}, StoredValue{StoredValue::SelfObject{}});
    EXPECT_NE(StoredValue::name("Begin"), StoredValue::name("begin"));
    // The same text held in a different variant is unequal.
    EXPECT_NE(StoredValue::name("x"), StoredValue{StoredValue::UnresolvedObject{"x"}});
    EXPECT_EQ((StoredValue{StoredArray{Value::integer(1)}}),
              (StoredValue{StoredArray{Value::integer(1)}}));
    // Arrays compare element by element, including their length.
    EXPECT_NE((StoredValue{StoredArray{Value::integer(1)}}),
              (StoredValue{StoredArray{Value::integer(1), Value::integer(1)}}));
}

TEST(StoredValues, PrintTheirVariantAndPayload) {
    EXPECT_EQ(debug_text(StoredValue{Value::integer(3)}), "Value(Int(3))");
    EXPECT_EQ(debug_text(StoredValue{StoredArray{Value::byte(1), StoredValue::name("Begin")}}),
              R"(Array([Value(Byte(1)), Name("Begin")]))");
    EXPECT_EQ(debug_text(StoredValue::object(std::nullopt)), "Object(None)");
    EXPECT_EQ(debug_text(StoredValue::object(id("Engine", 4))),
              R"(Object(Some(ObjectId { package: "Engine", export_index: 4 })))");
    // Quotes inside the message are escaped in the printed form.
    EXPECT_EQ(debug_text(StoredValue{StoredValue::UnresolvedObject{"a \"b\""}}),
              R"(UnresolvedObject("a \"b\""))");
    EXPECT_EQ(debug_text(StoredValue{StoredValue::SelfObject{}}), "SelfObject");
}

TEST(DispatchErrors, PrintTheirFixedMessages) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // InvalidStateLabelTable prints its offset in hex, so 26 appears as 0x1a. InvalidDeltaTime
    // prints NaN and -0.5 as given, and a touch location prints each component with one decimal.
    const std::pair<DispatchError, const char*> cases[] = {
        {dispatch::CallDepth{}, "script call depth exceeds 64"},
        {dispatch::InvalidClass{7}, "script class export 7 has no class metadata"},
        {dispatch::ObjectLimit{}, "runtime object handle space is exhausted"},
        {dispatch::InvalidObjectHandle{-1}, "runtime object handle -1 is invalid"},
        {dispatch::InvalidActorHandle{3},
         "runtime object handle 3 does not identify a registered actor"},
        {dispatch::ActiveActorContext{2}, "actor 2 instance is already active"},
        {dispatch::UnregisteredActor{9}, "runtime actor 9 is not registered"},
        {dispatch::ActorPlacement{1, "blocked"}, "runtime actor 1 placement failed: blocked"},
        {dispatch::MissingPlayer{}, "the level has no registered player pawn"},
        {dispatch::MissingLevelInfo{}, "the level has no registered LevelInfo"},
        {dispatch::InvalidPlayerInput{"x"}, "player input is invalid: x"},
        {dispatch::InvalidPlayerView{"y"}, "player view is invalid: y"},
        {dispatch::UnimplementedNamedNative{"PMConsole", "DoThing"},
         "named native function `PMConsole.DoThing` is not implemented"},
        {dispatch::MissingName{package::make_shared_text("Engine"), "#42"},
         "name `#42` is missing from package `Engine`"},
        {dispatch::UnresolvedObject{"gone"}, "runtime object is unresolved: gone"},
        {dispatch::InvalidDeltaTime{nan}, "runtime delta time NaN is invalid"},
        {dispatch::InvalidDeltaTime{-0.5f}, "runtime delta time -0.5 is invalid"},
        {dispatch::InvalidPlayerLocation{{1.0f, nan, 3.0f}},
         "player touch location [1.0, NaN, 3.0] is invalid"},
        {dispatch::PlayerTouchCollision{"z"}, "player touch collision failed: z"},
        {dispatch::InvalidStateLabelTable{"Idle", 0},
         "state `Idle` has an invalid label table at execution offset 0x0"},
        {dispatch::InvalidStateLabelTable{"Idle", 26},
         "state `Idle` has an invalid label table at execution offset 0x1a"},
        {dispatch::InvalidStateLabel{"Idle", "Begin", 12},
         "state `Idle` label `Begin` points outside 12 execution bytes"},
        {dispatch::InvalidArrayDimension{5, 0},
         "script property export 5 has invalid array dimension 0"},
        {dispatch::ArrayPropertyIndex{"Slots", 4, 4},
         "property `Slots` array index 4 is outside array length 4"},
        {dispatch::InvalidArrayProperty{"Slots"}, "property `Slots` fixed-array storage is invalid"},
        {dispatch::MissingArrayInner{"List"}, "array property `List` has no inner type"},
        {dispatch::InvalidDynamicArrayLength{"List", -1, 3},
         "array property `List` has invalid length -1 for 3 payload bytes"},
        {dispatch::MissingStructType{"Spot"}, "struct property `Spot` has no struct type"},
        {dispatch::UnsupportedStructField{"M", "MapProperty"},
         "struct field `M` has unsupported type `MapProperty`"},
        {dispatch::InvalidConfigValue{"Speed", "bad"}, "config property `Speed` is invalid: bad"},
        {dispatch::SaveState{"short"}, "save state is invalid: short"},
    };
    // to_string gives the plain message, while debug, checked below, prints the alternative's name
    // with its named fields.
    for (const auto& [error, message] : cases) EXPECT_EQ(error.to_string(), message);
    const DispatchError placement{dispatch::ActorPlacement{1, "b"}};
    EXPECT_EQ(placement.debug(),
              R"(ActorPlacement { actor: 1, message: "b" })");
}

TEST(DispatchErrors, WrappedErrorsKeepTheirMessageAndCause) {
    // An I/O resolve error converts into the dispatch::Resolve alternative, which keeps the
    // original error as source.
    const DispatchError resolve = package::ResolveError{
        package::resolve::Io{"/game/System/Engine.u", std::make_error_code(std::errc::io_error)}};
    const auto* wrapped = resolve.get_if<dispatch::Resolve>();
    ASSERT_TRUE(wrapped);
    // text and source forward to the wrapped resolve error, and this one has an underlying cause.
    EXPECT_EQ(resolve.text(), wrapped->source.message());
    EXPECT_EQ(resolve.source(), wrapped->source.source());
    EXPECT_TRUE(resolve.source());
    // with_context prefixes the given text and ": " to the wrapped message.
    const DispatchError chained = DispatchError{resolve}.with_context("loading level 'x'");
    EXPECT_EQ(chained.message(), "loading level 'x': " + wrapped->source.message());
    // A VM error becomes dispatch::Vm and, unlike the I/O resolve error, reports no source.
    const DispatchError vm = runtime::Error{runtime::StepLimit{100000}};
    EXPECT_TRUE(vm.is<dispatch::Vm>());
    EXPECT_FALSE(vm.source());
}

}  // namespace
}  // namespace quorvel::world
