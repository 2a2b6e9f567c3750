#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include "base/error.h"
#include "package/error.h"

// The failures of the package store, the game-folder scan, the configuration files, the
// settings directory and the atomic file writer. They live in their own namespace because
// several share a name with a package read failure (`Io`) or with the `Package` class.
namespace quorvel::package::resolve {

// A package read failed; its message and its cause pass through unchanged.
struct Package {
    package::Error source;
    QUORVEL_FIELDS(source)
};
// A file or folder could not be read, or (with `writing`) created, written or renamed.
struct Io {
    std::filesystem::path path;
    std::error_code source;
    bool writing = false;
    QUORVEL_FIELDS(path, source, writing)
};
struct MissingSystemDirectory {
    std::filesystem::path root;
    QUORVEL_FIELDS(root)
};
struct MissingDefaultIni {
    std::filesystem::path system;
    QUORVEL_FIELDS(system)
};
struct InvalidLanguageCode {
    std::filesystem::path path;
    std::string language;
    QUORVEL_FIELDS(path, language)
};
struct UnavailableLanguage {
    std::string language;
    std::string available;  // the offered codes joined with ", "
    QUORVEL_FIELDS(language, available)
};
struct MissingPackagePaths {};
struct InvalidPackagePath {
    std::filesystem::path path;
    QUORVEL_FIELDS(path)
};
struct InvalidConfigName {
    std::string name;
    QUORVEL_FIELDS(name)
};
struct InvalidConfigPath {
    std::filesystem::path path;
    QUORVEL_FIELDS(path)
};
struct MissingPackage {
    std::string name;
    // The object a reference sought in it ("Package.Group.Name"); empty when the package
    // itself was asked for.
    std::string object{};
    QUORVEL_FIELDS(name, object)
};
struct InvalidImportIndex {
    std::size_t index, import_count;
    QUORVEL_FIELDS(index, import_count)
};
struct ImportWithoutPackage {
    std::size_t import_index;
    QUORVEL_FIELDS(import_index)
};
struct OuterCycle {
    std::size_t import_index;
    QUORVEL_FIELDS(import_index)
};
struct MissingObject {
    std::string package;
    std::string class_name;
    std::string path;
    QUORVEL_FIELDS(package, class_name, path)
};
struct InvalidObjectPath {
    std::string package;
    std::size_t export_index;
    QUORVEL_FIELDS(package, export_index)
};

// Why an ini entry may not be written: each would let the written line read back as more
// than the one setting it stands for (a further line, another key or a section header).
enum class EntryFault {
    SectionBreaksLine,  // the section contains CR, LF or "]"
    KeyBreaksLine,      // the key contains CR, LF or "="
    ValueBreaksLine,    // a value contains CR or LF
    LineReadsAsHeader,  // key "=" value, trimmed, begins with "[" and ends with "]"
};
[[nodiscard]] std::string_view debug_text(EntryFault fault);  // "KeyBreaksLine"
struct InvalidConfigEntry {
    std::string section;
    std::string key;
    EntryFault fault;
    QUORVEL_FIELDS(section, key, fault)
};

// Why the settings directory in the shared temporary folder is not used: another user could
// read or replace the settings written there.
enum class UnsafeReason {
    NotDirectory,   // something else, a symbolic link included, has the name
    ForeignOwner,   // owned by another user
    SharedWritable, // group or others may write to it
};
[[nodiscard]] std::string_view debug_text(UnsafeReason reason);  // "ForeignOwner"
struct UnsafeSettingsDirectory {
    std::filesystem::path path;
    UnsafeReason reason;
    QUORVEL_FIELDS(path, reason)
};

// A path as shown in messages: its bytes as UTF-8, invalid sequences replaced.
[[nodiscard]] std::string display(const std::filesystem::path& path);

}  // namespace quorvel::package::resolve

namespace quorvel::package {

// The error of the package store and of everything that reads or writes configuration files:
// one alternative per failure, in declaration order.
class ResolveError
    : public base::ErrorBase<
          ResolveError,
          std::variant<resolve::Package, resolve::Io, resolve::MissingSystemDirectory,
                       resolve::MissingDefaultIni, resolve::InvalidLanguageCode,
                       resolve::UnavailableLanguage, resolve::MissingPackagePaths,
                       resolve::InvalidPackagePath, resolve::InvalidConfigName,
                       resolve::InvalidConfigPath, resolve::MissingPackage,
                       resolve::InvalidImportIndex, resolve::ImportWithoutPackage,
                       resolve::OuterCycle, resolve::MissingObject, resolve::InvalidObjectPath,
                       resolve::InvalidConfigEntry, resolve::UnsafeSettingsDirectory>> {
public:
    using ErrorBase::ErrorBase;
};

}  // namespace quorvel::package

QUORVEL_DECLARE_ERROR(quorvel::package::ResolveError);
