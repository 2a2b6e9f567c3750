/*
 * Connects class properties marked for configuration with the store's config files, in both
 * directions. config_target finds which config file and section a class uses.
 * apply_config_defaults lays the stored texts over a class's default property map, and
 * config_entries turns property values back into text entries. save_config gathers every entry for
 * a class before writing any file, then calls refresh_config_defaults so that each cached class
 * default map picks up the written values.
 */
#include <fmt/format.h>

#include "base/ascii.h"
#include "runtime/world/detail/exports.h"
#include "runtime/world/script_runtime.h"

namespace quorvel::world {

namespace {

constexpr std::uint32_t property_flag_config = 0x4000;
constexpr std::uint32_t property_flag_global_config = 0x40000;
constexpr std::uint32_t class_flag_config = 0x4;

std::unexpected<DispatchError> invalid(std::string_view property, std::string message) {
    return fail(dispatch::InvalidConfigValue{std::string{property}, std::move(message)});
}

// A property counts as a dynamic array when its export class is ArrayProperty.
bool is_dynamic_array(const ResolvedObject& property) {
    return detail::export_class(property) == "ArrayProperty";
}

}  // namespace

// Returns the config file name and the section for a class. The file comes from the nearest class
// up the super chain, starting at the class itself, whose config name is set and is not "None". If
// none is found within max_chain_depth steps, the file stays "System". The section is the class
// package's file stem and the class name joined by a dot, for example stem MyMod and class Thing
// give MyMod.Thing.
std::expected<std::pair<std::string, std::string>, DispatchError> ScriptRuntime::config_target(
    const ResolvedObject& class_object) {
    std::string config = "System";
    std::optional<ResolvedObject> current = class_object;
    for (std::size_t visited = 0; current && visited < max_chain_depth; ++visited) {
        const auto decoded = QUORVEL_TRY(script(*current));
        const auto* metadata = decoded->as_class();
        if (!metadata) return fail(dispatch::InvalidClass{current->export_index});
        // A config name index that is out of range, or that names "None", does not stop the walk,
        // so the search moves on to the super class.
        if (metadata->config_name) {
            const auto& names = current->package->summary.names;
            const std::size_t index = *metadata->config_name;
            if (index < names.size() && !base::ascii_iequals(names[index].name, "None")) {
                config = names[index].name;
                break;
            }
        }
        current = QUORVEL_TRY(lift(store.resolve(current->package, decoded->super_field)));
    }
    // The section is always built from the class asked about, even when the config name came from
    // a super class.
    const auto stem = package::file_stem(std::filesystem::path{*class_object.package->name()});
    if (!stem)
        return invalid(detail::export_name(class_object), "the class package has no file name");
    return std::pair{std::move(config),
                     fmt::format("{}.{}", *stem, detail::export_name(class_object))};
}

// Only config properties that are found in the store are overwritten, and all others keep their
// current value in the map.
std::expected<void, DispatchError> ScriptRuntime::apply_config_defaults(
    const ResolvedObject& class_object, PropertyMap& properties) {
    const auto config_properties = QUORVEL_TRY(class_properties_with_flags(
        class_object, property_flag_config | property_flag_global_config));
    for (const auto& config_property : config_properties) {
        const auto owner = QUORVEL_TRY(resolve_object(config_property.owner));
        // Global-config properties read from the section of the class that declares them, while
        // all others read from the class being set up.
        const auto [config, section] = QUORVEL_TRY(config_target(
            (config_property.metadata.property_flags & property_flag_global_config) ? owner
                                                                                  : class_object));
        const std::int32_t dimension = config_property.metadata.array_dimension;
        if (dimension < 1)
            return fail(dispatch::InvalidArrayDimension{
                static_cast<std::size_t>(config_property.property.export_index), dimension});
        const std::string& name = config_property.name;
        // With dimension 1, a dynamic array takes every stored text as one element each, and a
        // plain property takes only the first text.
        if (dimension == 1) {
            const auto texts = store.config_values(config, section, name);
            if (texts.empty()) continue;
            const auto property = QUORVEL_TRY(resolve_object(config_property.property));
            if (is_dynamic_array(property)) {
                if (!config_property.metadata.inner) return fail(dispatch::MissingArrayInner{name});
                const auto inner = QUORVEL_TRY(
                    lift(store.resolve(property.package, *config_property.metadata.inner)));
                if (!inner) return fail(dispatch::MissingArrayInner{name});
                StoredArray elements;
                // If any text fails to convert, the whole array keeps its old value rather than
                // taking a partial list.
                bool complete = true;
                for (const auto& text : texts) {
                    auto element = QUORVEL_TRY(config_value_from_text(*inner, name, text));
                    if (!element) {
                        complete = false;
                        break;
                    }
                    elements.push_back(std::move(*element));
                }
                if (complete) properties[config_property.property] = std::move(elements);
            } else {
                auto value = QUORVEL_TRY(config_value_from_text(property, name, texts.front()));
                // A text that does not convert leaves the property as it was.
                if (value) properties[config_property.property] = std::move(*value);
            }
            continue;
        }
        // Fixed-size arrays start from the map's current value, or else from the field default,
        // and only the indexed keys found in the store replace elements.
        const auto zero = QUORVEL_TRY(default_field_value(config_property.property));
        const auto current = properties.find(config_property.property);
        StoredValue base;
        if (current != properties.end())
            base = current->second;
        else if (zero)
            base = *zero;
        else
            return invalid(name, "the property has no serializable default");
        auto* elements = base.get_if<StoredArray>();
        if (!elements) return fail(dispatch::InvalidArrayProperty{name});
        // The keys run over the elements actually present. For example, three elements look up
        // Name[0], Name[1] and Name[2], and a missing key leaves its element unchanged.
        for (std::size_t i = 0; i < elements->size(); ++i) {
            const auto texts = store.config_values(config, section, fmt::format("{}[{}]", name, i));
            if (texts.empty()) continue;
            const auto property = QUORVEL_TRY(resolve_object(config_property.property));
            auto value = QUORVEL_TRY(config_value_from_text(property, name, texts.front()));
            if (value) (*elements)[i] = std::move(*value);
        }
        // The whole array is written back as one value, including any elements that were kept
        // unchanged.
        properties[config_property.property] = std::move(base);
    }
    return {};
}

// Builds the text entries for one config property, leaving each section empty for the caller to
// fill in. A plain property or a dynamic array yields a single entry keyed by the name, and a
// dynamic array puts one value per element under that key. A fixed-size array yields one entry per
// element, keyed Name[i].
std::expected<std::vector<package::ConfigEntry>, DispatchError> ScriptRuntime::config_entries(
    const ClassProperty& config_property, const StoredValue& value) {
    const std::string& name = config_property.name;
    const auto property = QUORVEL_TRY(resolve_object(config_property.property));
    std::vector<package::ConfigEntry> entries;
    if (config_property.metadata.array_dimension < 2) {
        package::ConfigEntry entry{.section = {}, .key = name, .values = {}};
        const auto* elements = value.get_if<StoredArray>();
        if (is_dynamic_array(property) && elements) {
            if (!config_property.metadata.inner) return fail(dispatch::MissingArrayInner{name});
            const auto inner =
                QUORVEL_TRY(lift(store.resolve(property.package, *config_property.metadata.inner)));
            if (!inner) return fail(dispatch::MissingArrayInner{name});
            for (const auto& element : *elements)
                entry.values.push_back(QUORVEL_TRY(config_field_value(*inner, name, element)));
        } else {
            entry.values.push_back(QUORVEL_TRY(config_field_value(property, name, value)));
        }
        entries.push_back(std::move(entry));
        return entries;
    }
    const auto* elements = value.get_if<StoredArray>();
    if (!elements) return fail(dispatch::InvalidArrayProperty{name});
    for (std::size_t i = 0; i < elements->size(); ++i)
        entries.push_back({.section = {},
                           .key = fmt::format("{}[{}]", name, i),
                           .values = {QUORVEL_TRY(config_field_value(property, name, (*elements)[i]))}});
    return entries;
}

// Classes without the config class flag are skipped, so nothing is written for them.
std::expected<void, DispatchError> ScriptRuntime::save_config(const ResolvedObject& class_object,
                                                              const PropertyMap& properties) {
    const auto decoded = QUORVEL_TRY(script(class_object));
    const auto* metadata = decoded->as_class();
    if (!metadata) return fail(dispatch::InvalidClass{class_object.export_index});
    if ((metadata->class_flags & class_flag_config) == 0) return {};

    struct Group {
        std::string config;
        std::string section;
        std::vector<package::ConfigEntry> entries;
    };
    std::vector<Group> groups;
    const auto config_properties = QUORVEL_TRY(class_properties_with_flags(
        class_object, property_flag_config | property_flag_global_config));
    // Every text is made before anything is written, so a value that cannot be written leaves
    // all the files as they were.
    for (const auto& config_property : config_properties) {
        // The class's own value takes priority, and the field default is used only when the map
        // has none.
        const auto zero = QUORVEL_TRY(default_field_value(config_property.property));
        const auto own = properties.find(config_property.property);
        const StoredValue* value = own != properties.end() ? &own->second : nullptr;
        if (!value && zero) value = &*zero;
        if (!value) return invalid(config_property.name, "the property has no serializable default");
        const auto owner = QUORVEL_TRY(resolve_object(config_property.owner));
        auto [config, section] = QUORVEL_TRY(config_target(
            (config_property.metadata.property_flags & property_flag_global_config) ? owner
                                                                                  : class_object));
        auto entries = QUORVEL_TRY(config_entries(config_property, *value));
        for (auto& entry : entries) entry.section = section;
        // Entries that go to the same config file and section, compared ASCII case-insensitively,
        // are merged into one group, so each file and section is written by a single store call.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
            return base::ascii_iequals(g.config, config) && base::ascii_iequals(g.section, section);
        });
        if (group == groups.end()) {
            groups.push_back({std::move(config), std::move(section), {}});
            group = std::prev(groups.end());
        }
        for (auto& entry : entries) group->entries.push_back(std::move(entry));
    }
    for (const auto& group : groups)
        QUORVEL_TRY(lift(store.save_config(group.config, group.entries)));
    // Runs only after every group has been saved, so the cached defaults pick up the new file
    // contents.
    return refresh_config_defaults();
}

std::expected<void, DispatchError> ScriptRuntime::refresh_config_defaults() {
    // Only the ini overlay is laid again over each cached map: the defaults hold script-made
    // changes too (class-context and default-field writes), which a rebuild from the packages
    // would silently undo.
    std::vector<ObjectId> classes;
    // The ids are copied out first because the loop below removes and reinserts map entries, which
    // would break an iteration over the map itself.
    for (const auto& [id, defaults] : class_defaults) classes.push_back(id);
    for (const auto& id : classes) {
        const auto class_object = QUORVEL_TRY(resolve_object(id));
        // The entry is taken out while it is rewritten and is put back whether or not the overlay
        // succeeded, so a failure still leaves it in the map.
        auto node = class_defaults.extract(id);
        if (node.empty()) continue;
        auto applied = apply_config_defaults(class_object, node.mapped());
        class_defaults.insert(std::move(node));
        if (!applied) return applied;
    }
    return {};
}

}  // namespace quorvel::world
