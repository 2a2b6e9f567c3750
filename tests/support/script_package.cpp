/*
 * Assembles a script package from declarations: each class, struct, enum, property, function and
 * state becomes an export when it is declared, but its payload is written only by bytes(). Scope
 * objects collect the children declared inside a class, struct, method or state, in call order;
 * bytes() turns each scope's child list into the next-field chain and writes every payload through
 * ScriptWriter. Names are resolved by ref(): declared names by first match, dotted names as
 * imports, so anything referred to by a bare name must be declared first. Member lookups use a map
 * keyed by outer export and name.
 */
#include "support/script_package.h"

#include <functional>
#include <stdexcept>

namespace quorvel::support {

namespace type {
PropertyType int_() { return {"IntProperty"}; }
PropertyType float_() { return {"FloatProperty"}; }
PropertyType bool_() { return {"BoolProperty"}; }
PropertyType byte_(std::string enumeration) { return {"ByteProperty", std::move(enumeration)}; }
PropertyType name() { return {"NameProperty"}; }
PropertyType string() { return {"StrProperty"}; }
PropertyType object() { return {"ObjectProperty"}; }
PropertyType class_() { return {"ClassProperty"}; }
PropertyType struct_(std::string structure) { return {"StructProperty", std::move(structure)}; }
// The element type is held through a shared pointer, and type_reference turns it into an "Inner"
// property export nested under the array property.
PropertyType array(PropertyType element) {
    return {"ArrayProperty", {}, std::make_shared<const PropertyType>(std::move(element))};
}
PropertyType map() { return {"MapProperty"}; }
PropertyType other(std::string property_class) { return {std::move(property_class)}; }
}  // namespace type

ScriptPackage::ScriptPackage(std::string name, std::uint16_t version)
    : m_name{std::move(name)}, m_writer{version} {}

std::int32_t ScriptPackage::add_export(std::string_view name, std::string_view class_name,
                                       std::int32_t super_ref, std::int32_t outer) {
    // Class exports carry class reference 0; any other kind imports its class from Core, e.g.
    // "Struct" gives Core.Struct.
    const std::int32_t class_ref =
        class_name == "Class" ? 0 : m_writer.import_class(class_name, "Core");
    const std::int32_t self = m_writer.export_object({.name = std::string{name},
                                                      .class_ref = class_ref,
                                                      .super_ref = super_ref,
                                                      .package = outer});
    // Only nested exports are recorded, keyed by outer and name, which member() searches;
    // top-level classes are found through m_named instead.
    if (outer != 0) m_members.emplace(std::pair{outer, std::string{name}}, self);
    return self;
}

ScriptPackage::Scope& ScriptPackage::class_(std::string name, std::string parent) {
    // An empty parent gives 0, no superclass; a named one must already be declared or be a dotted
    // path to import.
    const std::int32_t parent_ref = parent.empty() ? 0 : ref(parent);
    const std::int32_t self = add_export(name, "Class", parent_ref, 0);
    m_named.emplace_back(std::move(name), self);
    // The scope starts with no children; properties, functions and states declared through it
    // append to its list.
    return m_scopes.emplace_back(Scope{*this, self, Scope::Kind::Class, parent_ref});
}

ScriptPackage::Scope& ScriptPackage::struct_(std::string name, std::string outer,
                                             std::string parent) {
    const std::int32_t parent_ref = parent.empty() ? 0 : ref(parent, "Struct");
    // outer names the enclosing declaration and is resolved with ref, so it must already be
    // declared.
    const std::int32_t self =
        add_export(name, "Struct", parent_ref, outer.empty() ? 0 : ref(outer));
    m_named.emplace_back(std::move(name), self);
    return m_scopes.emplace_back(Scope{*this, self, Scope::Kind::Struct, parent_ref});
}

std::int32_t ScriptPackage::enum_(std::string name, std::vector<std::string> values,
                                  std::string outer) {
    const std::int32_t self = add_export(name, "Enum", 0, outer.empty() ? 0 : ref(outer));
    m_named.emplace_back(std::move(name), self);
    // Values are kept in order; bytes() writes them as the enum's names.
    m_enums.push_back(Enumeration{self, std::move(values)});
    return self;
}

std::int32_t ScriptPackage::ref(std::string_view name, std::string_view import_class) {
    // Declarations are searched in order and the first with the name wins, so a later declaration
    // of the same name is never found here.
    for (const auto& [declared, reference] : m_named)
        if (declared == name) return reference;
    // A bare name that was never declared throws; a dotted one such as "Core.Object" is imported
    // through import_path instead.
    if (name.find('.') == std::string_view::npos)
        throw std::invalid_argument("no declaration named " + std::string{name});
    return import_path(name, import_class);
}

std::int32_t ScriptPackage::imported_member(std::string_view outer, std::string_view outer_class,
                                            std::string_view name,
                                            std::string_view member_class) {
    // The outer is resolved as outer_class, so an undeclared dotted outer becomes an import of
    // that class, and the member is imported beneath it.
    return m_writer.import_object({.class_package = "Core",
                                   .class_name = std::string{member_class},
                                   .package = ref(outer, outer_class),
                                   .object_name = std::string{name}});
}

ScriptPackage::Scope& ScriptPackage::scope(std::string_view name) {
    const std::int32_t reference = ref(name);
    // Function and state scopes are skipped, so only a class or struct scope is returned.
    for (auto& declared : m_scopes)
        if (declared.m_ref == reference &&
            (declared.m_kind == Scope::Kind::Class || declared.m_kind == Scope::Kind::Struct))
            return declared;
    throw std::invalid_argument("no class or structure " + std::string{name});
}

std::int32_t ScriptPackage::member(std::string_view outer, std::string_view name) const {
    for (const auto& [declared, reference] : m_named)
        if (declared == outer) {
            const auto found = m_members.find({reference, std::string{name}});
            if (found != m_members.end()) return found->second;
            // Only the first declaration named outer is tried; a miss there throws rather than
            // searching further.
            break;
        }
    throw std::invalid_argument("no member " + std::string{name} + " of " + std::string{outer});
}

// "Package.Outer.Name": the package, then the outer objects (classes), then the object.
std::int32_t ScriptPackage::import_path(std::string_view path, std::string_view class_name) {
    std::vector<std::string> parts;
    // Splits on every dot: "Engine.Actor.Touch" gives Engine, Actor, Touch; a name without dots
    // gives one part.
    for (std::size_t start = 0;;) {
        const std::size_t dot = path.find('.', start);
        parts.emplace_back(path.substr(start, dot - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    // A two-part class path becomes a class import of parts[1] from package parts[0].
    if (parts.size() == 2 && class_name == "Class") return m_writer.import_class(parts[1], parts[0]);
    std::int32_t outer = m_writer.import_object(
        {.class_package = "Core", .class_name = "Package", .object_name = parts[0]});
    // Each middle part is imported as a Class under the one before it, the last as class_name; for
    // the example with "Function": Package Engine, Class Actor, Function Touch.
    for (std::size_t i = 1; i < parts.size(); ++i)
        outer = m_writer.import_object({.class_package = "Core",
                                        .class_name = i + 1 == parts.size()
                                                          ? std::string{class_name}
                                                          : std::string{"Class"},
                                        .package = outer,
                                        .object_name = parts[i]});
    return outer;
}

std::optional<std::int32_t> ScriptPackage::type_reference(const PropertyType& type,
                                                          std::int32_t property) {
    // Byte and struct types name their enum or struct; an empty name gives reference 0.
    if (type.property_class == "ByteProperty")
        return type.reference.empty() ? 0 : ref(type.reference, "Enum");
    if (type.property_class == "StructProperty")
        return type.reference.empty() ? 0 : ref(type.reference, "Struct");
    // An array gets a new "Inner" property export whose outer is the array property itself; nested
    // arrays recurse. The inner export joins no scope's child list, so it is in no next-field
    // chain.
    if (type.property_class == "ArrayProperty")
        return type.inner ? add_property("Inner", *type.inner, {}, property) : 0;
    // nullopt marks types that carry no reference at all, unlike 0, which is an empty one.
    return std::nullopt;
}

std::int32_t ScriptPackage::add_property(std::string name, const PropertyType& type,
                                         PropertyOptions options, std::int32_t outer) {
    // The export is created before type_reference runs, so an array's inner property can take it
    // as outer.
    const std::int32_t self = add_export(name, type.property_class, 0, outer);
    auto& property = m_properties.emplace_back(Property{self, type, options});
    property.reference = type_reference(type, self);
    return self;
}

ScriptPackage::Scope& ScriptPackage::Scope::property(std::string name, const PropertyType& type,
                                                     PropertyOptions options) {
    // Child order is call order and becomes the next-field chain in bytes().
    m_children.push_back(m_package->add_property(std::move(name), type, options, m_ref));
    return *this;
}

ScriptPackage::Scope& ScriptPackage::Scope::function(std::string name, FunctionOptions options) {
    // A plain function gets no scope, so nothing can be declared inside it; bytes() writes it with
    // no children and only options.code.
    const std::int32_t self = m_package->add_export(name, "Function", 0, m_ref);
    m_package->m_functions.push_back(Function{self, std::move(options)});
    m_children.push_back(self);
    return *this;
}

ScriptPackage::Scope& ScriptPackage::Scope::method(std::string name, FunctionOptions options) {
    const std::int32_t self = m_package->add_export(name, "Function", 0, m_ref);
    m_children.push_back(self);
    // Returns the new function scope, not this one, so parameters and locals declared next chain
    // onto the method; keep the outer scope's reference to go on declaring in it.
    auto& function = m_package->m_scopes.emplace_back(Scope{*m_package, self, Kind::Function, 0});
    function.m_function = std::move(options);
    return function;
}

std::int32_t ScriptPackage::Scope::field(std::string name, const PropertyType& type,
                                         PropertyOptions options) {
    property(std::move(name), type, options);
    // The reference just appended by property() is the field's export.
    return m_children.back();
}

std::int32_t ScriptPackage::Scope::parameter(std::string name, const PropertyType& type,
                                             bool out) {
    // Parameters carry the parameter flag and, when out is set, the out flag too.
    return field(std::move(name), type,
                 {.flags = property_flag_parameter | (out ? property_flag_out : 0u)});
}

std::int32_t ScriptPackage::Scope::local(std::string name, const PropertyType& type) {
    return field(std::move(name), type);
}

std::int32_t ScriptPackage::Scope::return_value(const PropertyType& type) {
    // The return value is a parameter named "ReturnValue" with the return flag; it takes its place
    // in the child chain where it is declared.
    return field("ReturnValue", type, {.flags = property_flag_parameter | property_flag_return});
}

ScriptPackage::Scope& ScriptPackage::Scope::code(ScriptCode code) {
    // Only function scopes read m_function in bytes(); on other kinds this code is never written.
    m_function.code = std::move(code);
    return *this;
}

ScriptPackage::Scope& ScriptPackage::Scope::state(std::string name, StateOptions options) {
    const std::int32_t self = m_package->add_export(name, "State", 0, m_ref);
    m_children.push_back(self);
    // Like method(), returns the new state scope; its code comes from options.code, read through
    // m_state.
    auto& state = m_package->m_scopes.emplace_back(Scope{*m_package, self, Kind::State, 0});
    state.m_state = std::move(options);
    return state;
}

ScriptPackage::Scope& ScriptPackage::Scope::defaults(
    const std::function<void(PropertyWriter&)>& write) {
    // The block is kept as bytes until bytes() puts it into the class payload; only class scopes
    // write defaults.
    PropertyWriter block{m_package->m_writer};
    write(block);
    m_defaults = block.bytes();
    return *this;
}

ScriptPackage::Scope& ScriptPackage::Scope::defaults_bytes(std::vector<std::byte> block) {
    // The bytes are kept exactly as given, for blocks that a PropertyWriter would not produce.
    m_defaults = std::move(block);
    return *this;
}

ScriptPackage::Scope& ScriptPackage::Scope::config_name(std::string name) {
    m_config_name = std::move(name);
    return *this;
}

ScriptPackage::Scope& ScriptPackage::Scope::class_flags(std::uint32_t flags) {
    m_class_flags = flags;
    return *this;
}

ScriptPackage::Scope& ScriptPackage::Scope::parent(std::string_view name) {
    // Class scopes resolve the parent as a Class, every other kind as a Struct.
    m_parent = m_package->ref(name, m_kind == Kind::Class ? "Class" : "Struct");
    return *this;
}

std::vector<std::byte> ScriptPackage::bytes() {
    ScriptWriter script{m_writer};
    // Export references count from 1, payload slots from 0.
    const auto index = [](std::int32_t ref) { return static_cast<std::size_t>(ref - 1); };
    const auto first = [](const std::vector<std::int32_t>& children) {
        return children.empty() ? 0 : children.front();
    };
    // Example: children A, B, C link A to B and B to C; C gets no entry, so next() returns 0 for
    // it.
    for (const auto& scope : m_scopes)
        for (std::size_t i = 0; i + 1 < scope.m_children.size(); ++i)
            m_next_field[scope.m_children[i]] = scope.m_children[i + 1];
    const auto next = [&](std::int32_t ref) {
        const auto it = m_next_field.find(ref);
        return it == m_next_field.end() ? 0 : it->second;
    };
    // A scope's own next field comes from its parent's child list, so a method or state links to
    // the sibling declared after it.
    for (const auto& scope : m_scopes) {
        // Class, struct and state payloads share this structure; its code comes from m_state,
        // which class and struct scopes never set.
        const StructureSpec structure{.super_field = scope.m_parent,
                                      .next_field = next(scope.m_ref),
                                      .children = first(scope.m_children),
                                      .code = scope.m_state.code};
        switch (scope.m_kind) {
        case Scope::Kind::Class:
            m_writer.payload(index(scope.m_ref),
                             script.class_({.structure = structure,
                                            .class_flags = scope.m_class_flags,
                                            .config_name = scope.m_config_name,
                                            .defaults = scope.m_defaults}));
            break;
        case Scope::Kind::Struct:
            m_writer.payload(index(scope.m_ref), script.structure(structure));
            break;
        case Scope::Kind::Function:
            // Function scopes build their structure without a super field, taking code, native
            // index and flags from the method's options.
            m_writer.payload(index(scope.m_ref),
                             script.function({.structure = {.next_field = next(scope.m_ref),
                                                            .children = first(scope.m_children),
                                                            .code = scope.m_function.code},
                                              .native_index = scope.m_function.native,
                                              .function_flags = scope.m_function.flags}));
            break;
        case Scope::Kind::State:
            m_writer.payload(index(scope.m_ref),
                             script.state({.structure = structure,
                                           .state = {.ignore_mask = scope.m_state.ignore_mask,
                                                     .state_flags = scope.m_state.flags}}));
            break;
        }
    }
    // Functions from function() get no children: only their next field, code, flags and native
    // index.
    for (const auto& f : m_functions)
        m_writer.payload(index(f.ref),
                         script.function({.structure = {.next_field = next(f.ref),
                                                        .code = f.options.code},
                                          .native_index = f.options.native,
                                          .function_flags = f.options.flags}));
    // Properties include array inner exports, which have no next field and so get 0.
    for (const auto& p : m_properties)
        m_writer.payload(index(p.ref), script.property({.next_field = next(p.ref),
                                                        .array_dimension = p.options.dimension,
                                                        .property_flags = p.options.flags,
                                                        .reference = p.reference}));
    for (const auto& e : m_enums) m_writer.payload(index(e.ref), script.enumeration({.names = e.values}));
    return m_writer.bytes();
}

}  // namespace quorvel::support
