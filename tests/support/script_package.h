#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/package_writer.h"
#include "support/property_writer.h"
#include "support/script_writer.h"

namespace quorvel::support {

// The type of a declared property: its property class and, for structures, enumerations and
// arrays, what it refers to. Structure and enumeration names are those declared in the same
// package, or dotted paths ("Core.Object.Vector") imported from another.
struct PropertyType {
    std::string property_class;
    std::string reference = {};
    std::shared_ptr<const PropertyType> inner = {};  // ArrayProperty's element
};

namespace type {
[[nodiscard]] PropertyType int_();
[[nodiscard]] PropertyType float_();
[[nodiscard]] PropertyType bool_();
[[nodiscard]] PropertyType byte_(std::string enumeration = {});
[[nodiscard]] PropertyType name();
[[nodiscard]] PropertyType string();
[[nodiscard]] PropertyType object();
[[nodiscard]] PropertyType class_();
[[nodiscard]] PropertyType struct_(std::string structure);
[[nodiscard]] PropertyType array(PropertyType element);
[[nodiscard]] PropertyType map();
// Any property class, for unsupported or damaged ones.
[[nodiscard]] PropertyType other(std::string property_class);
}  // namespace type

// How a property is declared beyond its type.
struct PropertyOptions {
    std::int32_t dimension = 1;  // a fixed array when above 1
    std::uint32_t flags = 0;     // 0x4000: config
};

inline constexpr std::uint32_t property_flag_config = 0x4000;
inline constexpr std::uint32_t property_flag_parameter = 0x80;
inline constexpr std::uint32_t property_flag_out = 0x100;
inline constexpr std::uint32_t property_flag_return = 0x400;

inline constexpr std::uint32_t function_flag_singular = 0x20;
inline constexpr std::uint32_t function_flag_native = 0x400;
inline constexpr std::uint32_t property_flag_global_config = 0x40000;

// A function's code and flags.
struct FunctionOptions {
    ScriptCode code = {};
    std::uint32_t flags = 0;
    std::int16_t native = 0;
};

// A state's code (assembled against the package's writer), masks and flags.
struct StateOptions {
    ScriptCode code = {};
    std::uint64_t ignore_mask = ~std::uint64_t{0};  // a clear bit ignores that probe event
    std::uint32_t flags = 0;                         // 0x2: the class's auto state
};

// A script package written as its classes are declared, so that a test reads like the
// script source it stands for:
//
//     ScriptPackage engine{"Engine"};
//     engine.class_("Actor", "Core.Object")
//         .property("Health", type::int_())
//         .property("Location", type::struct_("Core.Object.Vector"));
//     engine.class_("Pawn", "Actor").defaults([](PropertyWriter& d) { d.int_value("Health", 50); });
//
// Exports are added in declaration order; each declaration returns its stored reference
// through ref(). Field chains (children, next field) and payloads are written by bytes().
class ScriptPackage {
public:
    class Scope;

    explicit ScriptPackage(std::string name, std::uint16_t version = 69);
    ScriptPackage(const ScriptPackage&) = delete;
    ScriptPackage& operator=(const ScriptPackage&) = delete;

    [[nodiscard]] const std::string& name() const { return m_name; }
    [[nodiscard]] PackageWriter& writer() { return m_writer; }

    // A class; `parent` is a class of this package or a dotted "Package.Class".
    Scope& class_(std::string name, std::string parent = {});
    // A structure, inside a class of this package when `outer` is given.
    Scope& struct_(std::string name, std::string outer = {}, std::string parent = {});
    // An enumeration, inside a class of this package when `outer` is given.
    std::int32_t enum_(std::string name, std::vector<std::string> values, std::string outer = {});

    // An assembler for code that goes into this package.
    [[nodiscard]] ScriptAssembler assembler() { return ScriptAssembler{m_writer}; }

    // The stored reference of a declared class, structure or enumeration (by exact name), or
    // an import of a dotted path whose last part has `import_class`.
    [[nodiscard]] std::int32_t ref(std::string_view name, std::string_view import_class = "Class");
    // An import of the member `name` (of class `member_class`, such as "IntProperty") of the
    // object at the dotted path `outer`, imported as of class `outer_class`:
    // imported_member("Core.Object.Rotator", "Struct", "Yaw", "IntProperty").
    [[nodiscard]] std::int32_t imported_member(std::string_view outer,
                                               std::string_view outer_class,
                                               std::string_view name,
                                               std::string_view member_class);
    // A class or structure declared earlier (by exact name), to declare more of it.
    [[nodiscard]] Scope& scope(std::string_view name);
    // The stored reference of a property, function or state declared in the class or
    // structure `outer` of this package (both by exact name).
    [[nodiscard]] std::int32_t member(std::string_view outer, std::string_view name) const;

    // The finished package file.
    [[nodiscard]] std::vector<std::byte> bytes();

    // One declared class or structure: its properties in order, its defaults and its flags.
    class Scope {
    public:
        Scope& property(std::string name, const PropertyType& type, PropertyOptions options = {});
        // A function of this class or state.
        Scope& function(std::string name, FunctionOptions options = {});
        // A function of this class or state whose parameters and locals are declared on the
        // scope it returns, before its code (which names them) is set with code().
        Scope& method(std::string name, FunctionOptions options = {});
        // A property as property() declares it, returning its reference.
        std::int32_t field(std::string name, const PropertyType& type,
                           PropertyOptions options = {});
        // Fields of a function scope, in declaration order; each returns its reference.
        std::int32_t parameter(std::string name, const PropertyType& type, bool out = false);
        std::int32_t local(std::string name, const PropertyType& type);
        std::int32_t return_value(const PropertyType& type);
        // The code of a function scope.
        Scope& code(ScriptCode code);
        // A state of this class; returns the state, to declare its functions.
        Scope& state(std::string name, StateOptions options = {});
        // The class's default property block.
        Scope& defaults(const std::function<void(PropertyWriter&)>& write);
        Scope& defaults_bytes(std::vector<std::byte> block);
        Scope& config_name(std::string name);
        // Class flags; 0x4 lets objects of the class save their config values.
        Scope& class_flags(std::uint32_t flags);
        // Replaces the parent given at the declaration (a class may name a later one).
        Scope& parent(std::string_view name);
        [[nodiscard]] std::int32_t ref() const { return m_ref; }

    private:
        friend class ScriptPackage;
        enum class Kind { Class, Struct, State, Function };
        Scope(ScriptPackage& package, std::int32_t ref, Kind kind, std::int32_t parent)
            : m_package{&package}, m_ref{ref}, m_kind{kind}, m_parent{parent} {}

        ScriptPackage* m_package;
        std::int32_t m_ref;
        Kind m_kind;
        std::int32_t m_parent;
        StateOptions m_state;
        FunctionOptions m_function;
        std::vector<std::int32_t> m_children;  // in declaration order
        std::vector<std::byte> m_defaults;
        std::string m_config_name = "System";
        std::uint32_t m_class_flags = 0;
    };

private:
    struct Property {
        std::int32_t ref;
        PropertyType type;
        PropertyOptions options;
        std::optional<std::int32_t> reference = {};
    };
    struct Function {
        std::int32_t ref;
        FunctionOptions options;
    };
    struct Enumeration {
        std::int32_t ref;
        std::vector<std::string> values;
    };

    std::int32_t add_export(std::string_view name, std::string_view class_name,
                            std::int32_t super_ref, std::int32_t outer);
    std::int32_t add_property(std::string name, const PropertyType& type, PropertyOptions options,
                              std::int32_t outer);
    std::optional<std::int32_t> type_reference(const PropertyType& type, std::int32_t property);
    std::int32_t import_path(std::string_view path, std::string_view class_name);

    std::string m_name;
    PackageWriter m_writer;
    std::deque<Scope> m_scopes;
    std::deque<Property> m_properties;
    std::deque<Function> m_functions;
    std::deque<Enumeration> m_enums;
    std::vector<std::pair<std::string, std::int32_t>> m_named;  // classes, structs, enums
    std::map<std::int32_t, std::int32_t> m_next_field;          // child to its next sibling
    // Properties, functions and states by their outer and name.
    std::map<std::pair<std::int32_t, std::string>, std::int32_t> m_members;
};

}  // namespace quorvel::support
