/*
 * Reads a whole file up to max_text_file_size and turns bytes that are not valid UTF-8 into
 * illegal_byte_sequence, so callers get either well-formed text or an error code.
 */
#include "package/text_file.h"

#include <string>

#include "base/text.h"
#include "package/detail/read_file.h"

namespace quorvel::package {

std::expected<std::string, std::error_code> read_text_file(const std::filesystem::path& path) {
    std::string text;
    const auto read = detail::read_whole_file(path, text, max_text_file_size);
    if (!read) return std::unexpected(read.error());
    if (!base::is_valid_utf8(text))
        return std::unexpected(std::make_error_code(std::errc::illegal_byte_sequence));
    return text;
}

}  // namespace quorvel::package
