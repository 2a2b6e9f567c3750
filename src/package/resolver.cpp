/*
 * Builds a PackageStore for one game folder and answers lookups against it. The scan finds the
 * System folder and every Default.ini in it or its direct subfolders, picks a language variant,
 * and reads that variant's [Core.System] Paths patterns. Each pattern's folder, and its language
 * subfolder, is scanned for files whose first four bytes match, giving maps from lower-case stem
 * to path. `load` opens packages from those maps into a per-store cache. `resolve` and the
 * `find_*` lookups go through `load`, so they can only reach scanned files; `load_path` is the one
 * way to add a file afterwards.
 */
#include "package/resolver.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "base/ascii.h"
#include "base/text.h"
#include "package/detail/read_file.h"
#include "package/ini.h"
#include "package/settings.h"
#include "package/text_file.h"

namespace quorvel::package {

namespace fs = std::filesystem;

namespace {

// Compared against the first four bytes of a file read as a little-endian 32-bit value; the file's
// extension plays no part.
constexpr std::uint32_t package_magic = 0x9E2A83C1;

std::unexpected<ResolveError> fail(ResolveError::Kind kind) {
    return std::unexpected(ResolveError{std::move(kind)});
}

// The entries of a folder with their own types (links are links, not what they point to).
// Entries whose type cannot be read are left out.
struct Entry {
    fs::path path;
    fs::file_type type;
};

// Only a failure to open the folder is an error. A failure while stepping stops the listing and
// returns the entries gathered so far. Order is whatever the directory iterator yields, so callers
// that need a stable order sort afterwards.
std::expected<std::vector<Entry>, std::error_code> list_folder(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it{folder, ec};
    if (ec) return std::unexpected(ec);
    std::vector<Entry> out;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code type_ec;
        // symlink_status reports a link as a symlink, so callers that keep only regular files or
        // directories skip links altogether.
        const auto status = it->symlink_status(type_ec);
        if (type_ec) continue;
        out.push_back({it->path(), status.type()});
    }
    return out;
}

// The file name's bytes, when they are valid UTF-8.
std::optional<std::string> utf8_name(const fs::path& path) {
    // On POSIX native() is the raw byte string, so the UTF-8 check runs on the bytes as stored on
    // disk.
    std::string name = path.filename().native();
    if (!base::is_valid_utf8(name)) return std::nullopt;
    return name;
}

// Opening with O_NOFOLLOW makes a link fail to open and count as "not a package". Fewer than four
// readable bytes also gives false.
bool is_package_file(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    std::array<unsigned char, 4> magic{};
    std::size_t got = 0;
    // Short reads are resumed until four bytes arrive; EINTR retries, while end of file or any
    // other error ends the loop early.
    while (got < magic.size()) {
        const ssize_t n = ::read(fd, magic.data() + got, magic.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (got != magic.size()) return false;
    // Byte 0 is the lowest byte: bytes 01 02 03 04 give 0x04030201. Byte 3 is cast because an
    // unsigned char promotes to int, and shifting it by 24 could reach the sign bit.
    const std::uint32_t value = magic[0] | (magic[1] << 8) | (magic[2] << 16) |
                                (static_cast<std::uint32_t>(magic[3]) << 24);
    return value == package_magic;
}

std::unexpected<ResolveError> io_error(const fs::path& path, std::error_code ec) {
    return fail(resolve::Io{path, ec});
}

// Accepts only ASCII letters, digits, "-" and "_", and rejects the empty string. For example "det"
// and "en_US" pass, but "../x" fails on "." and "/".
bool valid_language_code(std::string_view code) {
    if (code.empty()) return false;
    return std::all_of(code.begin(), code.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_';
    });
}

// Default.ini of System first, then of each direct subfolder in byte-wise name order.
std::expected<std::vector<fs::path>, ResolveError> default_ini_paths(const fs::path& system_dir) {
    // System's own Default.ini comes first, so when no language is requested it decides the
    // default variant.
    std::vector<fs::path> out;
    if (auto top = find_file(system_dir, "Default.ini")) out.push_back(*top);
    auto entries = list_folder(system_dir);
    // A System folder that cannot be listed is an Io error even when its top-level Default.ini was
    // already found.
    if (!entries) return io_error(system_dir, entries.error());
    std::vector<fs::path> folders;
    for (const auto& e : *entries)
        if (e.type == fs::file_type::directory) folders.push_back(e.path);
    std::sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const auto& folder : folders)
        if (auto ini = find_file(folder, "Default.ini")) out.push_back(*ini);
    // An empty result is an error, so callers can rely on at least one path.
    if (out.empty()) return fail(resolve::MissingDefaultIni{system_dir});
    return out;
}

// The [Core.System] Paths values of a Default.ini, backslashes turned into slashes. This
// reader predates the general ini reader: it also skips "#" comments and keeps quotes.
std::vector<std::string> core_system_paths(std::string_view text) {
    std::vector<std::string> out;
    bool inside = false;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        text = lf == std::string_view::npos ? std::string_view{} : text.substr(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = base::trim_unicode_white_space(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
            // Section and key names are compared ignoring ASCII case, so [core.system] and paths=
            // also match.
            inside = base::ascii_iequals(line.substr(1, line.size() - 2), "Core.System");
            continue;
        }
        if (!inside || line.front() == '#' || line.front() == ';') continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!base::ascii_iequals(base::trim_unicode_white_space(line.substr(0, eq)), "Paths"))
            continue;
        std::string value{base::trim_unicode_white_space(line.substr(eq + 1))};
        std::replace(value.begin(), value.end(), '\\', '/');
        out.push_back(std::move(value));
    }
    return out;
}

// The folder of a Paths pattern: everything but its last component.
fs::path pattern_folder(const fs::path& system_dir, std::string_view pattern) {
    fs::path p{std::string{pattern}};
    // A trailing separator does not make an empty last component.
    std::vector<fs::path> parts;
    for (const auto& part : p)
        if (!part.empty()) parts.push_back(part);
    if (parts.size() <= 1) {
        // Only "/" keeps itself as an absolute parent; a bare file pattern means System.
        if (!parts.empty() && parts.front() == "/") return "/";
        return system_dir;
    }
    fs::path parent;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) parent /= parts[i];
    return system_dir / parent;  // an absolute parent replaces system_dir
}

// One spelling per file: a package reached as "System/../Maps/A.unr", through a linked folder
// or by the path a caller gave is opened under its canonical path, so that it carries one
// name wherever it is opened. A path that cannot be resolved is kept as it is.
fs::path canonical_or_same(const fs::path& path) {
    // fs::canonical needs the path to exist. A missing pattern folder therefore reaches
    // scan_package_directory unchanged, and that treats a missing folder as empty.
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    return error ? path : canonical;
}

// Joins codes with ", ", e.g. {"int","det"} becomes "int, det"; used to list the available
// languages in UnavailableLanguage.
std::string joined(const std::vector<std::string>& codes) {
    std::string out;
    for (const auto& code : codes) {
        if (!out.empty()) out += ", ";
        out += code;
    }
    return out;
}

}  // namespace

// Cuts at the last dot only: "A.unr" gives "A" and "A.b.c" gives "A.b". A name without a dot, or
// one whose only dot leads (".u"), is kept whole. Empty names, "." and ".." give nothing.
std::optional<std::string> file_stem(const fs::path& path) {
    const std::string name = path.filename().native();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    if (!base::is_valid_utf8(name)) return std::nullopt;
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return name;
    return name.substr(0, dot);
}

// Returns the first match in unsorted listing order. Files with non-UTF-8 names never match, and a
// listing failure is not an error here.
std::optional<fs::path> find_file(const fs::path& folder, std::string_view name) {
    auto entries = list_folder(folder);
    if (!entries) return std::nullopt;
    for (const auto& e : *entries) {
        if (e.type != fs::file_type::regular) continue;
        const auto file = utf8_name(e.path);
        if (file && base::ascii_iequals(*file, name)) return e.path;
    }
    return std::nullopt;
}

std::expected<void, ResolveError> scan_package_directory(const fs::path& folder,
                                                         PackagePathMap& map) {
    auto entries = list_folder(folder);
    if (!entries) {
        // Only "no such file or directory" is forgiven; any other failure to open the folder is
        // reported as Io.
        if (entries.error() == std::errc::no_such_file_or_directory) return {};
        return io_error(folder, entries.error());
    }
    std::vector<fs::path> files;
    for (const auto& e : *entries)
        if (e.type == fs::file_type::regular && is_package_file(e.path)) files.push_back(e.path);
    // Sorting by byte-wise file name makes try_emplace keep the same winner on every run. "A.u"
    // sorts before "a.u" (0x41 < 0x61), so it owns key "a".
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
        return a.filename().native() < b.filename().native();
    });
    for (const auto& file : files) {
        const auto stem = file_stem(file);
        if (!stem) continue;
        // try_emplace never replaces a key, so across calls the earlier-scanned folder wins a
        // duplicate name.
        map.try_emplace(base::ascii_lower(*stem), file);
    }
    return {};
}

std::expected<PackageStore, ResolveError> PackageStore::scan_game_root(const fs::path& game_root) {
    auto settings = package::settings_dir();
    // A failure to find the settings directory is passed on unchanged, and nothing is scanned.
    if (!settings) return std::unexpected(std::move(settings.error()));
    return scan_game_root_with_settings_dir(game_root, *settings);
}

std::expected<PackageStore, ResolveError> PackageStore::scan_game_root_with_settings_dir(
    const fs::path& game_root, const fs::path& settings_dir) {
    const auto text = read_quorvel_ini(settings_dir);
    // Only a read failure is an error; a read that yields nothing just leaves no remembered
    // language.
    if (!text) return io_error(quorvel_ini_path(settings_dir), text.error());
    std::optional<std::string> remembered;
    if (*text) {
        const auto root = configured_game_data(**text, root_key);
        // The stored language applies only when the stored root and game_root satisfy
        // same_existing_path. A stored code the game no longer has still fails the scan with
        // UnavailableLanguage.
        if (root && same_existing_path(*root, game_root))
            remembered = configured_game_data(**text, language_key);
    }
    return scan_game_root_with_language(game_root, settings_dir,
                                        remembered ? std::optional<std::string_view>{*remembered}
                                                   : std::nullopt);
}

std::expected<PackageStore, ResolveError> PackageStore::scan_game_root_with_language(
    const fs::path& game_root, const fs::path& settings_dir,
    std::optional<std::string_view> language) {
    // System, as spelled on disk; a link named System does not count.
    auto root_entries = list_folder(game_root);
    // A game root that cannot be listed is reported as a missing System folder, not as Io.
    if (!root_entries) return fail(resolve::MissingSystemDirectory{game_root});
    std::optional<fs::path> system_dir;
    for (const auto& e : *root_entries) {
        const auto name = utf8_name(e.path);
        // The first directory in listing order whose name equals "System" ignoring ASCII case is
        // taken; a second spelling such as "system" is not looked at.
        if (e.type == fs::file_type::directory && name && base::ascii_iequals(*name, "System")) {
            system_dir = e.path;
            break;
        }
    }
    if (!system_dir) return fail(resolve::MissingSystemDirectory{game_root});

    const auto ini_paths = default_ini_paths(*system_dir);
    if (!ini_paths) return std::unexpected(ini_paths.error());
    std::vector<GameLanguageConfig> variants;
    for (const auto& path : *ini_paths) {
        const auto text = read_text_file(path);
        if (!text) return io_error(path, text.error());
        const auto values = ini_values(*text, "Engine.Engine", "Language");
        // A Default.ini without [Engine.Engine] Language counts as "int". Codes are lower-cased
        // before validation, and one invalid code aborts the whole scan.
        const std::string code = base::ascii_lower(values.empty() ? "int" : values.front());
        if (!valid_language_code(code)) return fail(resolve::InvalidLanguageCode{path, code});
        const bool known = std::any_of(variants.begin(), variants.end(), [&](const auto& v) {
            return base::ascii_iequals(v.language, code);
        });
        // A code already seen keeps its first Default.ini: if System and System/Det both say
        // "int", the Det one is dropped.
        if (!known) variants.push_back({code, path});
    }

    std::vector<std::string> codes;
    for (const auto& v : variants) codes.push_back(v.language);
    // Safe because default_ini_paths never returns an empty list and each path either adds a
    // variant or matches one. The pointer stays valid since variants is not changed afterwards.
    const GameLanguageConfig* chosen = &variants.front();
    if (language) {
        const auto it = std::find_if(variants.begin(), variants.end(), [&](const auto& v) {
            return base::ascii_iequals(v.language, *language);
        });
        // The requested code is matched ignoring ASCII case; a miss reports it with the joined
        // list of available codes.
        if (it == variants.end())
            return fail(resolve::UnavailableLanguage{std::string{*language}, joined(codes)});
        chosen = &*it;
    }

    const auto chosen_text = read_text_file(chosen->default_ini);
    if (!chosen_text) return io_error(chosen->default_ini, chosen_text.error());
    const auto patterns = core_system_paths(*chosen_text);
    // A variant whose Default.ini has no Paths values cannot locate any package, so the scan stops
    // here.
    if (patterns.empty()) return fail(resolve::MissingPackagePaths{});

    PackageStore store;
    store.m_system_dir = *system_dir;
    store.m_settings_dir = settings_dir;
    store.m_default_ini = chosen->default_ini;
    store.m_language = chosen->language;
    store.m_languages = codes;

    const fs::path language_folder = chosen->default_ini.parent_path();
    std::optional<fs::path> subfolder;
    // When the chosen Default.ini lies in a subfolder such as System/Det, "Det" becomes the
    // language subfolder. With System's own Default.ini no localized scan happens unless
    // same_path_components says otherwise.
    if (!same_path_components(language_folder, *system_dir)) subfolder = language_folder.filename();

    for (const auto& pattern : patterns) {
        // Patterns are scanned in file order, so an earlier pattern's folder wins a duplicate
        // package name. The language subfolder is taken under the canonical folder.
        const fs::path folder = canonical_or_same(pattern_folder(*system_dir, pattern));
        auto scanned = scan_package_directory(folder, store.m_packages);
        if (!scanned) return std::unexpected(scanned.error());
        if (subfolder) {
            scanned = scan_package_directory(folder / *subfolder, store.m_localized_packages);
            if (!scanned) return std::unexpected(scanned.error());
        }
    }
    return store;
}

// For a system_dir with no parent, such as the relative "System", the System path itself is
// returned.
fs::path PackageStore::game_root() const {
    const auto parent = m_system_dir.parent_path();
    return parent.empty() ? m_system_dir : parent;
}

std::optional<fs::path> PackageStore::package_path(std::string_view name) const {
    // A plain map lookup: no extension is stripped, so "Engine.u" looks for key "engine.u" and
    // misses "engine".
    const auto it = m_packages.find(base::ascii_lower(name));
    if (it == m_packages.end()) return std::nullopt;
    return it->second;
}

std::vector<fs::path> PackageStore::package_paths() const {
    std::vector<fs::path> out;
    for (const auto& [key, path] : m_packages) out.push_back(path);
    return out;
}

// The cache is checked before the map, so a name served once always gets the same shared Package.
// A failed open is not cached, so the next call tries again.
std::expected<std::shared_ptr<const Package>, ResolveError> PackageStore::load(
    std::string_view name) {
    const std::string key = base::ascii_lower(name);
    if (const auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    const auto path = m_packages.find(key);
    if (path == m_packages.end()) return fail(resolve::MissingPackage{std::string{name}});
    auto opened = Package::open(path->second);
    if (!opened) return fail(resolve::Package{std::move(opened.error())});
    auto shared = std::make_shared<const Package>(std::move(*opened));
    m_cache.emplace(key, shared);
    return shared;
}

std::expected<std::shared_ptr<const Package>, ResolveError> PackageStore::load_path(
    const fs::path& given) {
    // Canonical first, so "System/../Maps/A.unr" and "Maps/A.unr" give the same path and the same
    // key "a".
    const fs::path path = canonical_or_same(given);
    const auto stem = file_stem(path);
    if (!stem) return fail(resolve::InvalidPackagePath{path});
    const std::string key = base::ascii_lower(*stem);
    // A package already cached under this stem is returned without opening `given`, even when it
    // came from another file.
    if (const auto it = m_cache.find(key); it != m_cache.end()) return it->second;
    auto opened = Package::open(path);
    if (!opened) return fail(resolve::Package{std::move(opened.error())});
    // try_emplace keeps an existing scanned path for the stem, but the cache now holds this file,
    // so later load calls for the name return it.
    m_packages.try_emplace(key, path);
    auto shared = std::make_shared<const Package>(std::move(*opened));
    m_cache.emplace(key, shared);
    return shared;
}

std::optional<std::vector<std::string>> export_groups(const PackageSummary& summary,
                                                      ObjectReference outer) {
    std::vector<std::string> groups;
    // A proper chain visits each table entry at most once, so collecting more names than both
    // tables hold can only mean a cycle.
    const std::size_t limit = summary.imports.size() + summary.exports.size();
    while (!outer.is_none()) {
        if (groups.size() >= limit) return std::nullopt;
        // Outers may alternate between the export and import tables. An export with no outer gives
        // an empty list, and one inside group export "G" gives {"G"}.
        if (outer.is_export()) {
            if (outer.index >= summary.exports.size()) return std::nullopt;
            const Export& e = summary.exports[outer.index];
            groups.emplace_back(summary.export_name(e));
            outer = e.package;
        } else {
            if (outer.index >= summary.imports.size()) return std::nullopt;
            const Import& i = summary.imports[outer.index];
            groups.emplace_back(summary.names[i.object_name].name);
            outer = i.package;
        }
    }
    return groups;
}

namespace {

// Equal only when both lists have the same length and each pair matches ignoring ASCII case; order
// matters.
bool groups_equal(std::span<const std::string> a, std::span<const std::string> b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](const auto& x, const auto& y) { return base::ascii_iequals(x, y); });
}

}  // namespace

bool export_matches(const PackageSummary& summary, const Export& entry,
                    std::string_view class_name, std::string_view name,
                    std::span<const std::string> groups) {
    if (!base::ascii_iequals(summary.export_name(entry), name)) return false;
    // An export with no class reference is itself a class, so it matches only the class name
    // "Class".
    if (entry.class_ref.is_none()) {
        if (!base::ascii_iequals(class_name, "Class")) return false;
    } else {
        const auto actual = summary.object_name(entry.class_ref);
        if (!actual || !base::ascii_iequals(*actual, class_name)) return false;
    }
    // Groups must match exactly. An export whose outer chain is broken or cyclic never matches.
    const auto own = export_groups(summary, entry.package);
    return own && groups_equal(*own, groups);
}

std::expected<std::optional<ResolvedObject>, ResolveError> PackageStore::resolve(
    const std::shared_ptr<const Package>& package, ObjectReference reference) {
    // A null reference is a successful "nothing". An export reference resolves to the same package
    // without checking its index.
    if (reference.is_none()) return std::nullopt;
    if (reference.is_export()) return ResolvedObject{package, reference.index};

    const PackageSummary& summary = package->summary;
    const std::size_t import_count = summary.imports.size();
    const std::size_t wanted_index = reference.index;
    if (wanted_index >= import_count)
        return fail(resolve::InvalidImportIndex{wanted_index, import_count});
    const Import& wanted = summary.imports[wanted_index];
    const std::string name = summary.names[wanted.object_name].name;
    const std::string class_name = summary.names[wanted.class_name].name;

    // Walk the outer chain up to the package, collecting groups innermost first.
    std::vector<std::string> groups;
    std::vector<std::string> group_classes;
    std::string package_name;
    // Example: imports [0] Package "Engine" with no outer, [1] Package "Fonts" outer 0, [2] Font
    // "Small" outer 1. Resolving 2 gives name "Small", class "Font", groups {"Fonts"},
    // group_classes {"Package"} and package_name "Engine".
    const Import* current = &wanted;
    for (;;) {
        // Each outer must be an import. A top-level package import has no outer at all, so
        // resolving it directly fails with ImportWithoutPackage.
        if (!current->package.is_import())
            return fail(resolve::ImportWithoutPackage{wanted_index});
        const std::size_t j = current->package.index;
        if (j >= import_count) return fail(resolve::InvalidImportIndex{j, import_count});
        const Import& outer = summary.imports[j];
        if (outer.package.is_none()) {
            package_name = summary.names[outer.object_name].name;
            break;
        }
        groups.push_back(summary.names[outer.object_name].name);
        group_classes.push_back(summary.names[outer.class_name].name);
        // Each step adds one group, so more groups than imports means the chain loops.
        if (groups.size() > import_count) return fail(resolve::OuterCycle{wanted_index});
        current = &outer;
    }

    // The package is found by name among scanned base packages only, never by a path taken from
    // package data.
    auto target = load(package_name);
    if (!target) {
        // Say what was sought, so that a level's use of a package it lacks can be told.
        if (target.error().get_if<resolve::MissingPackage>()) {
            std::string object = package_name;
            // Groups are appended outermost first, so the example above reports
            // "Engine.Fonts.Small".
            for (auto group = groups.rbegin(); group != groups.rend(); ++group)
                object += "." + *group;
            return fail(resolve::MissingPackage{package_name, object + "." + name});
        }
        return std::unexpected(std::move(target.error()));
    }
    const PackageSummary& theirs = (*target)->summary;

    // The first export in table order that matches name, class and exact groups wins.
    for (std::size_t e = 0; e < theirs.exports.size(); ++e)
        if (export_matches(theirs, theirs.exports[e], class_name, name, groups))
            return ResolvedObject{*target, e};

    // Second chance: the import may name the object under extra package-level groups.
    std::optional<std::size_t> only;
    bool ambiguous = false;
    // Example: an import with groups {"Grp","Extra"}, where Extra has class Package, can match an
    // export with groups {"Grp"}. The export's groups must equal the innermost part of the
    // import's groups, and every remaining outer group must be of class Package.
    for (std::size_t e = 0; e < theirs.exports.size() && !ambiguous; ++e) {
        const auto own = export_groups(theirs, theirs.exports[e].package);
        if (!own || own->size() >= groups.size()) continue;
        if (!groups_equal(*own, std::span{groups}.first(own->size()))) continue;
        const bool outer_are_packages =
            std::all_of(group_classes.begin() + static_cast<std::ptrdiff_t>(own->size()),
                        group_classes.end(),
                        [](const std::string& c) { return base::ascii_iequals(c, "Package"); });
        if (!outer_are_packages) continue;
        if (!export_matches(theirs, theirs.exports[e], class_name, name, *own)) continue;
        // A second candidate ends the loop and causes MissingObject rather than an arbitrary
        // choice.
        if (only) ambiguous = true;
        only = e;
    }
    if (only && !ambiguous) return ResolvedObject{*target, *only};

    std::string path;
    // Here the groups are joined innermost first, e.g. "Grp.Extra.Name", while the message above
    // puts them outermost first.
    for (const auto& g : groups) path += g + ".";
    path += name;
    return fail(resolve::MissingObject{package_name, class_name, path});
}

std::expected<std::optional<ResolvedObject>, ResolveError>
PackageStore::find_object_matching_source(std::string_view path,
                                          std::optional<std::string_view> class_name,
                                          PackageSource source) {
    const auto dot = path.find('.');
    // A path without a dot, or starting with one, names no object and gives nothing rather than an
    // error.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    const std::string_view package_name = path.substr(0, dot);
    std::vector<std::string> segments;
    std::string_view rest = path.substr(dot + 1);
    // Example: "A.B.C.D" gives package "A", segments {"C","B"} after the reverse (innermost first,
    // as export_groups yields) and name "D". Empty segments are kept, so "Engine." seeks an export
    // with an empty name.
    for (;;) {
        const auto next = rest.find('.');
        segments.emplace_back(rest.substr(0, next));
        if (next == std::string_view::npos) break;
        rest = rest.substr(next + 1);
    }
    const std::string name = std::move(segments.back());
    segments.pop_back();
    std::reverse(segments.begin(), segments.end());

    std::shared_ptr<const Package> package;
    if (source == PackageSource::Base) {
        auto loaded = load(package_name);
        // Errors from load, including MissingPackage for an unknown base package, are passed on as
        // errors.
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        package = std::move(*loaded);
    } else {
        // Localized packages have their own map and cache, so a base and a localized package with
        // the same stem stay separate. An unknown localized name is simply "not found".
        const std::string key = base::ascii_lower(package_name);
        if (const auto it = m_localized_cache.find(key); it != m_localized_cache.end()) {
            package = it->second;
        } else {
            const auto file = m_localized_packages.find(key);
            if (file == m_localized_packages.end()) return std::nullopt;
            auto opened = Package::open(file->second);
            if (!opened) return fail(resolve::Package{std::move(opened.error())});
            package = std::make_shared<const Package>(std::move(*opened));
            m_localized_cache.emplace(key, package);
        }
    }

    const PackageSummary& summary = package->summary;
    // With a class, the first full match in export order wins.
    if (class_name) {
        for (std::size_t e = 0; e < summary.exports.size(); ++e)
            if (export_matches(summary, summary.exports[e], *class_name, name, segments))
                return ResolvedObject{package, e};
        return std::nullopt;
    }
    std::optional<std::size_t> only;
    // Without a class, name and groups alone must single out one export of any class; a second
    // match gives nothing.
    for (std::size_t e = 0; e < summary.exports.size(); ++e) {
        const Export& entry = summary.exports[e];
        if (!base::ascii_iequals(summary.export_name(entry), name)) continue;
        const auto own = export_groups(summary, entry.package);
        if (!own || !groups_equal(*own, segments)) continue;
        if (only) return std::nullopt;  // ambiguous without a class
        only = e;
    }
    if (!only) return std::nullopt;
    return ResolvedObject{package, *only};
}

std::expected<std::optional<ResolvedObject>, ResolveError> PackageStore::find_object(
    std::string_view path, std::string_view class_name) {
    return find_object_matching_source(path, class_name, PackageSource::Base);
}

std::expected<std::optional<ResolvedObject>, ResolveError> PackageStore::find_object_any(
    std::string_view path) {
    return find_object_matching_source(path, std::nullopt, PackageSource::Base);
}

std::expected<std::optional<ResolvedObject>, ResolveError> PackageStore::find_localized_object(
    std::string_view path, std::string_view class_name) {
    auto localized = find_object_matching_source(path, class_name, PackageSource::Localized);
    // An error or a localized hit is returned as is; only "not found" falls back to the base
    // package.
    if (!localized || *localized) return localized;
    return find_object_matching_source(path, class_name, PackageSource::Base);
}

std::expected<std::string, ResolveError> PackageStore::qualified_object_name(
    const ResolvedObject& resolved) const {
    // The package part comes from the package's own name, cut at its last dot. For example
    // "Engine.u" with groups {"Fonts"} and export "Small" gives "Engine.Fonts.Small".
    const std::string& display_name = *resolved.package->name();
    const auto stem = file_stem(fs::path{display_name});
    if (!stem) return fail(resolve::InvalidPackagePath{fs::path{display_name}});
    const PackageSummary& summary = resolved.package->summary;
    if (resolved.export_index >= summary.exports.size())
        return fail(resolve::Package{Error{InvalidExportIndex{
            summary.package, resolved.export_index, summary.exports.size()}}});
    const Export& entry = summary.exports[resolved.export_index];
    const auto groups = export_groups(summary, entry.package);
    if (!groups) return fail(resolve::InvalidObjectPath{*stem, resolved.export_index});
    std::string out = *stem;
    // export_groups lists innermost first, so iterating in reverse writes the outermost group
    // first.
    for (auto it = groups->rbegin(); it != groups->rend(); ++it) out += "." + *it;
    out += ".";
    out += summary.export_name(entry);
    return out;
}

std::string PackageStore::localize(std::string_view package, std::string_view section,
                                   std::string_view key) const {
    // The language code acts as the extension, e.g. package "Engine" with language "det" looks for
    // a file named "Engine.det", ignoring ASCII case.
    const std::string file_name = std::string{package} + "." + m_language;
    std::optional<fs::path> file;
    const fs::path language_folder = m_default_ini.parent_path();
    // The language folder is searched before System, so its translation wins when both exist.
    if (!same_path_components(language_folder, m_system_dir)) file = find_file(language_folder, file_name);
    if (!file) file = find_file(m_system_dir, file_name);
    if (!file) return {};
    std::string bytes;
    if (!detail::read_whole_file(*file, bytes)) return {};
    // Translations may hold bytes of other encodings: show them replaced rather than lose all.
    const auto values = ini_values(base::utf8_lossy(std::string_view{bytes}), section, key);
    // Only the first value of the key is used; an unreadable file, a missing section or a missing
    // key all give the empty string.
    return values.empty() ? std::string{} : values.front();
}

}  // namespace quorvel::package
