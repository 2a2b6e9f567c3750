/*
 * Builds the text of ResolveError alternatives: each failure_text overload writes the user message
 * of one alternative, the debug_text overloads give enumerator names of EntryFault and
 * UnsafeReason, and display turns a path's bytes into UTF-8 for messages. Paths always go through
 * display; names, codes and language strings are printed as stored.
 */
#include "package/resolve_error.h"

#include "base/error_define.h"
#include "base/text.h"

#include <fmt/format.h>

#include <string_view>

namespace quorvel::package::resolve {

namespace {

// Readable reason used inside the InvalidConfigEntry message.
std::string_view fault_text(EntryFault fault) {
    switch (fault) {
        case EntryFault::SectionBreaksLine:
            return "a section name may not contain a line break or \"]\"";
        case EntryFault::KeyBreaksLine: return "a key may not contain a line break or \"=\"";
        case EntryFault::ValueBreaksLine: return "a value may not contain a line break";
        case EntryFault::LineReadsAsHeader: return "the line would read as a section header";
    }
    // Reached only for a value outside the named enumerators.
    return "the entry cannot be written";
}

std::string_view reason_text(UnsafeReason reason) {
    switch (reason) {
        case UnsafeReason::NotDirectory: return "it is not a directory";
        case UnsafeReason::ForeignOwner: return "it is owned by another user";
        case UnsafeReason::SharedWritable: return "it is writable by group or others";
    }
    return "it cannot be trusted";
}

}  // namespace

// The enumerator's own name, for debug output rather than user messages.
std::string_view debug_text(EntryFault fault) {
    switch (fault) {
        case EntryFault::SectionBreaksLine: return "SectionBreaksLine";
        case EntryFault::KeyBreaksLine: return "KeyBreaksLine";
        case EntryFault::ValueBreaksLine: return "ValueBreaksLine";
        case EntryFault::LineReadsAsHeader: return "LineReadsAsHeader";
    }
    return "?";
}

std::string_view debug_text(UnsafeReason reason) {
    switch (reason) {
        case UnsafeReason::NotDirectory: return "NotDirectory";
        case UnsafeReason::ForeignOwner: return "ForeignOwner";
        case UnsafeReason::SharedWritable: return "SharedWritable";
    }
    return "?";
}

std::string display(const std::filesystem::path& path) {
    // The path's native bytes, with invalid UTF-8 replaced, so any path can be shown.
    return base::utf8_lossy(std::string_view{path.native()});
}

// A package read failure is shown with its own message unchanged.
std::string failure_text(const Package& e) { return e.source.message(); }

std::string failure_text(const Io& e) {
    // The writing flag chooses the verb, so one alternative covers both directions.
    return fmt::format("failed to {} `{}`", e.writing ? "write" : "read", display(e.path));
}

std::string failure_text(const MissingSystemDirectory& e) {
    return fmt::format("game root `{}` has no System directory", display(e.root));
}

std::string failure_text(const MissingDefaultIni& e) {
    return fmt::format("System directory `{}` has no Default.ini", display(e.system));
}

std::string failure_text(const InvalidLanguageCode& e) {
    return fmt::format("Default.ini `{}` has invalid language code `{}`", display(e.path),
                       e.language);
}

std::string failure_text(const UnavailableLanguage& e) {
    // `available` is already joined with ", ", so it is printed as one string.
    return fmt::format("language `{}` is not available; available languages: {}", e.language,
                       e.available);
}

std::string failure_text(const MissingPackagePaths&) {
    return "Default.ini has no [Core.System] Paths entries";
}

std::string failure_text(const InvalidPackagePath& e) {
    return fmt::format("`{}` is not a valid package path", display(e.path));
}

std::string failure_text(const InvalidConfigName& e) {
    return fmt::format("`{}` is not a valid configuration name", e.name);
}

std::string failure_text(const InvalidConfigPath& e) {
    return fmt::format("`{}` is not a valid configuration path", display(e.path));
}

std::string failure_text(const MissingPackage& e) {
    return fmt::format("could not find package `{}` in the configured paths", e.name);
}

std::string failure_text(const InvalidImportIndex& e) {
    // For example, index 7 with 5 imports reads "import index 7 is outside the 5 imports".
    return fmt::format("import index {} is outside the {} imports", e.index, e.import_count);
}

std::string failure_text(const ImportWithoutPackage& e) {
    return fmt::format("import {} has no package at the root of its outer chain", e.import_index);
}

std::string failure_text(const OuterCycle& e) {
    return fmt::format("import {} has a cyclic outer chain", e.import_index);
}

std::string failure_text(const MissingObject& e) {
    return fmt::format("package `{}` has no {} export named `{}`", e.package, e.class_name,
                       e.path);
}

std::string failure_text(const InvalidObjectPath& e) {
    return fmt::format("package `{}` export {} has an invalid outer path", e.package,
                       e.export_index);
}

// Section and key are shown escaped and quoted: they may hold the very line breaks refused.
std::string failure_text(const InvalidConfigEntry& e) {
    // A key holding "a", LF, "b" appears as "a\nb" in quotes instead of breaking the message
    // across lines.
    return fmt::format("refusing to write ini key {:?} in section {:?}: {}", e.key, e.section,
                       fault_text(e.fault));
}

std::string failure_text(const UnsafeSettingsDirectory& e) {
    // reason_text turns the UnsafeReason into the clause after the colon.
    return fmt::format("settings directory `{}` is not safe to use: {}", display(e.path),
                       reason_text(e.reason));
}

}  // namespace quorvel::package::resolve

QUORVEL_DEFINE_ERROR(quorvel::package::ResolveError);
