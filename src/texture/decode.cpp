/*
 * Looks up an export's class name through the package summary and checks it against the class a
 * decoder expects, so a decoder can refuse the wrong export before reading any of it.
 */
#include "texture/decode.h"

#include "base/try.h"

#include <string>

namespace quorvel::texture {

std::expected<std::string_view, Error> export_class_name(const package::Package& package,
                                                         std::size_t export_index) {
    const auto& summary = package.summary;
    if (export_index >= summary.exports.size())
        return std::unexpected(wrap(package::Error{
            package::InvalidExportIndex{summary.package, export_index, summary.exports.size()}}));
    // An export whose class name lookup yields nothing reads as nameless_class, so require_class
    // compares against that placeholder instead of failing.
    return summary.class_name(summary.exports[export_index]).value_or(nameless_class);
}

std::expected<void, Error> require_class(const package::Package& package, std::size_t export_index,
                                         std::string_view expected_class) {
    // An index error passes straight through QUORVEL_TRY; only a name mismatch becomes WrongClass.
    const auto actual = QUORVEL_TRY(export_class_name(package, export_index));
    if (actual != expected_class)
        return std::unexpected(Error{WrongClass{std::string{expected_class}, std::string{actual}}});
    return {};
}

}  // namespace quorvel::texture
