#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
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
};
// A file or folder could not be read, or (with `writing`) created, written or renamed.
struct Io {
    std::filesystem::path path;
    std::error_code source;
    bool writing = false;
};
struct MissingSystemDirectory {
    std::filesystem::path root;
};
struct MissingDefaultIni {
    std::filesystem::path system;
};
struct InvalidLanguageCode {
    std::filesystem::path path;
    std::string language;
};
struct UnavailableLanguage {
    std::string language;
    std::string available;  // the offered codes joined with ", "
};
struct MissingPackagePaths {};
struct InvalidPackagePath {
    std::filesystem::path path;
};
struct InvalidConfigName {
    std::string name;
};
struct InvalidConfigPath {
    std::filesystem::path path;
};
struct MissingPackage {
    std::string name;
};
struct InvalidImportIndex {
    std::size_t index, import_count;
};
struct ImportWithoutPackage {
    std::size_t import_index;
};
struct OuterCycle {
    std::size_t import_index;
};
struct MissingObject {
    std::string package;
    std::string class_name;
    std::string path;
};
struct InvalidObjectPath {
    std::string package;
    std::size_t export_index;
};

// Why an ini entry may not be written: each would let the written line read back as more
// than the one setting it stands for (a further line, another key or a section header).
enum class EntryFault {
    SectionBreaksLine,  // the section contains CR, LF or "]"
    KeyBreaksLine,      // the key contains CR, LF or "="
    ValueBreaksLine,    // a value contains CR or LF
    LineReadsAsHeader,  // key "=" value, trimmed, begins with "[" and ends with "]"
};
struct InvalidConfigEntry {
    std::string section;
    std::string key;
    EntryFault fault;
};

// Why the settings directory in the shared temporary folder is not used: another user could
// read or replace the settings written there.
enum class UnsafeReason {
    NotDirectory,   // something else, a symbolic link included, has the name
    ForeignOwner,   // owned by another user
    SharedWritable, // group or others may write to it
};
struct UnsafeSettingsDirectory {
    std::filesystem::path path;
    UnsafeReason reason;
};

std::string failure_text(const Package&);
std::string failure_text(const Io&);
std::string failure_text(const MissingSystemDirectory&);
std::string failure_text(const MissingDefaultIni&);
std::string failure_text(const InvalidLanguageCode&);
std::string failure_text(const UnavailableLanguage&);
std::string failure_text(const MissingPackagePaths&);
std::string failure_text(const InvalidPackagePath&);
std::string failure_text(const InvalidConfigName&);
std::string failure_text(const InvalidConfigPath&);
std::string failure_text(const MissingPackage&);
std::string failure_text(const InvalidImportIndex&);
std::string failure_text(const ImportWithoutPackage&);
std::string failure_text(const OuterCycle&);
std::string failure_text(const MissingObject&);
std::string failure_text(const InvalidObjectPath&);
std::string failure_text(const InvalidConfigEntry&);
std::string failure_text(const UnsafeSettingsDirectory&);

std::string failure_debug(const Package&);
std::string failure_debug(const Io&);
std::string failure_debug(const MissingSystemDirectory&);
std::string failure_debug(const MissingDefaultIni&);
std::string failure_debug(const InvalidLanguageCode&);
std::string failure_debug(const UnavailableLanguage&);
std::string failure_debug(const MissingPackagePaths&);
std::string failure_debug(const InvalidPackagePath&);
std::string failure_debug(const InvalidConfigName&);
std::string failure_debug(const InvalidConfigPath&);
std::string failure_debug(const MissingPackage&);
std::string failure_debug(const InvalidImportIndex&);
std::string failure_debug(const ImportWithoutPackage&);
std::string failure_debug(const OuterCycle&);
std::string failure_debug(const MissingObject&);
std::string failure_debug(const InvalidObjectPath&);
std::string failure_debug(const InvalidConfigEntry&);
std::string failure_debug(const UnsafeSettingsDirectory&);

// `Package` reports the cause of the wrapped error, not the wrapped error itself.
std::optional<std::string> error_source(const Package&);
std::optional<std::string> error_source(const Io&);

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
