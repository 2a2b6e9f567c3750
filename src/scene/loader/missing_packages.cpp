#include "scene/loader/missing_packages.h"

#include <cstdint>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/log.h"
#include "scene/detail/log.h"

namespace quorvel::scene {

namespace {

constexpr std::uint8_t kind_object = 5;
constexpr std::uint8_t kind_class = 8;

// The missing packages found so far, and the tally of what of the level names each: every
// surface, actor and object counted once per package, however many references lead there.
class Census {
public:
    Census(const package::PackageStore& store, const package::Package& map)
        : m_summary{map.summary}, m_package_of(m_summary.imports.size()) {
        // A map that names its own package is not missing it, wherever the map lies.
        const std::string own =
            map.name() ? std::filesystem::path{*map.name()}.stem().string() : std::string{};
        std::unordered_map<std::string, std::optional<std::size_t>> by_name;
        for (std::size_t i = 0; i < m_summary.imports.size(); ++i) {
            const auto top = outermost(i);
            if (!top) continue;
            const std::string_view name = this->name(m_summary.imports[*top].object_name);
            auto [found, added] = by_name.try_emplace(base::ascii_lower(name));
            if (added && !base::ascii_iequals(name, own) && !store.package_path(name))
                found->second = add(name);
            m_package_of[i] = found->second;
        }
    }

    // The missing package a reference of the map leads into; none for exports, none and the
    // rest.
    [[nodiscard]] std::optional<std::size_t> package_of(package::ObjectReference reference) const {
        if (!reference.is_import() || reference.index >= m_package_of.size()) return std::nullopt;
        return m_package_of[reference.index];
    }

    // The package a failure named, added when the map's imports did not name it.
    std::size_t package_named(std::string_view name) {
        for (std::size_t i = 0; i < packages.size(); ++i)
            if (base::ascii_iequals(packages[i].name, name)) return i;
        return add(name);
    }

    void count_surface(std::size_t package, std::size_t surface) {
        if (m_tallies[package].surfaces.insert(surface).second) ++packages[package].surfaces;
    }
    void count_actor(std::size_t package, std::size_t actor) {
        if (m_tallies[package].actors.insert(actor).second) ++packages[package].actors;
    }

    // Counts the object an import of the map names once among its package's objects (and
    // sounds), and keeps it as an example while there are few. Packages and groups are no
    // objects.
    void note(package::ObjectReference reference) {
        const auto package = package_of(reference);
        if (!package) return;
        const auto& entry = m_summary.imports[reference.index];
        const std::string_view class_name = name(entry.class_name);
        if (base::ascii_iequals(class_name, "Package")) return;
        note(*package, path(reference.index), class_name);
    }
    // The same for an object a failure named by its path; its class is not known.
    void note(std::size_t package, const std::string& object) {
        if (!object.empty()) note(package, object, {});
    }

    std::vector<MissingPackage> packages;

private:
    // What of the level one package has counted.
    struct Tally {
        std::unordered_set<std::size_t> surfaces, actors;
        std::unordered_set<std::string> objects;  // paths in lower case
    };

    std::size_t add(std::string_view name) {
        packages.emplace_back().name = name;
        m_tallies.emplace_back();
        return packages.size() - 1;
    }

    void note(std::size_t package, std::string object, std::string_view class_name) {
        if (!m_tallies[package].objects.insert(base::ascii_lower(object)).second) return;
        MissingPackage& missing = packages[package];
        ++missing.objects;
        if (base::ascii_iequals(class_name, "Sound") || base::ascii_iequals(class_name, "Music"))
            ++missing.sounds;
        if (missing.examples.size() < missing_package_examples)
            missing.examples.push_back(std::move(object));
    }

    [[nodiscard]] std::string_view name(std::size_t index) const {
        return m_summary.name(index).value_or(std::string_view{});
    }

    // The import at the end of an import's chain of outer imports, which names its package;
    // none for a chain that leaves the import table or goes round.
    [[nodiscard]] std::optional<std::size_t> outermost(std::size_t import) const {
        const auto& imports = m_summary.imports;
        std::size_t current = import;
        for (std::size_t step = 0; step <= imports.size(); ++step) {
            const package::ObjectReference outer = imports[current].package;
            if (outer.is_none()) return current;
            if (!outer.is_import() || outer.index >= imports.size()) return std::nullopt;
            current = outer.index;
        }
        return std::nullopt;
    }

    // "Package.Group.Name" of an import whose chain ends in a package.
    [[nodiscard]] std::string path(std::size_t import) const {
        const auto& imports = m_summary.imports;
        std::string out{name(imports[import].object_name)};
        for (std::size_t current = import; imports[current].package.is_import();) {
            current = imports[current].package.index;
            out = fmt::format("{}.{}", name(imports[current].object_name), out);
        }
        return out;
    }

    const package::PackageSummary& m_summary;
    std::vector<std::optional<std::size_t>> m_package_of;  // by import index
    std::vector<Tally> m_tallies;                          // by package
};

// The object and class references of an export's tagged properties, as far as they read.
std::vector<package::ObjectReference> property_references(const package::Package& map,
                                                          std::size_t export_index) {
    std::vector<package::ObjectReference> out;
    auto reader = map.export_reader(export_index);
    if (!reader) return out;
    if (!reader->read_object_stack(map.summary.exports[export_index].object_flags)) return out;
    for (;;) {
        const auto tag = reader->next_property();
        if (!tag || !*tag) break;
        if ((*tag)->kind != kind_object && (*tag)->kind != kind_class) continue;
        auto value = reader->property_reader(**tag);
        if (const auto reference = value.read_object_reference()) out.push_back(*reference);
    }
    return out;
}

std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return fmt::format("{} {}", count, count == 1 ? one : many);
}

}  // namespace

std::vector<MissingPackage> find_missing_packages(
    const package::PackageStore& store, const package::Package& map,
    std::span<const map::BspSurface> surfaces,
    std::span<const std::optional<std::size_t>> actor_exports,
    std::span<const MissingPackageUse> uses) {
    Census census{store, map};
    if (census.packages.empty() && uses.empty()) return {};

    for (std::size_t i = 0; i < surfaces.size(); ++i) {
        if (const auto package = census.package_of(surfaces[i].texture)) {
            census.count_surface(*package, i);
            census.note(surfaces[i].texture);
        }
    }
    const auto& exports = map.summary.exports;
    for (std::size_t actor = 0; actor < actor_exports.size(); ++actor) {
        const auto export_index = actor_exports[actor];
        if (!export_index || *export_index >= exports.size()) continue;
        const package::ObjectReference class_ref = exports[*export_index].class_ref;
        if (const auto package = census.package_of(class_ref)) {
            ++census.packages[*package].classes;
            census.count_actor(*package, actor);
            census.note(class_ref);
        }
        for (const auto& reference : property_references(map, *export_index)) {
            if (const auto package = census.package_of(reference)) {
                census.count_actor(*package, actor);
                census.note(reference);
            }
        }
    }
    for (const MissingPackageUse& use : uses) {
        const std::size_t package = census.package_named(use.missing.name);
        if (use.user == MissingPackageUse::User::Surface)
            census.count_surface(package, use.index);
        else
            census.count_actor(package, use.index);
        census.note(package, use.missing.object);
    }
    for (std::size_t i = 0; i < map.summary.imports.size(); ++i)
        census.note(package::ObjectReference::import_at(i));
    return std::move(census.packages);
}

std::string missing_package_text(const MissingPackage& missing) {
    std::vector<std::string> users;
    if (missing.surfaces) users.push_back(counted(missing.surfaces, "surface", "surfaces"));
    if (missing.actors) users.push_back(counted(missing.actors, "actor", "actors"));
    if (missing.sounds) users.push_back(counted(missing.sounds, "sound", "sounds"));
    if (users.empty())
        return fmt::format("package `{}` is not installed: the level names {} in it", missing.name,
                           counted(missing.objects, "object", "objects"));
    // One count of one thing is said in the singular: "1 surface uses it".
    const bool one = users.size() == 1 && missing.surfaces + missing.actors + missing.sounds == 1;
    return fmt::format("package `{}` is not installed: {} {} it", missing.name,
                       fmt::join(users, ", "), one ? "uses" : "use");
}

void log_missing_packages(std::span<const MissingPackage> missing) {
    for (const MissingPackage& package : missing)
        detail::loader_log().warn(
            "{}", base::log_record(missing_package_text(package),
                                   {{"package", package.name},
                                    {"surfaces", fmt::to_string(package.surfaces)},
                                    {"actors", fmt::to_string(package.actors)},
                                    {"sounds", fmt::to_string(package.sounds)},
                                    {"objects", fmt::to_string(package.objects)},
                                    {"examples", fmt::format("{}", fmt::join(package.examples,
                                                                             ", "))}}));
}

const package::resolve::MissingPackage* missing_package_of(const package::ResolveError& error) {
    return error.get_if<package::resolve::MissingPackage>();
}

const package::resolve::MissingPackage* missing_package_of(const TextureError& error) {
    if (const auto* resolve = error.get_if<texture_failure::Resolve>())
        return missing_package_of(resolve->source);
    return nullptr;
}

const package::resolve::MissingPackage* missing_package_of(const Error& error) {
    if (const auto* resolve = error.get_if<Resolve>()) return missing_package_of(resolve->source);
    return nullptr;
}

}  // namespace quorvel::scene
