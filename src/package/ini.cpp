#include "package/ini.h"

#include <optional>

#include "base/ascii.h"
#include "base/text.h"

namespace quorvel::package {

namespace {

// Walks the lines of a text: cut at LF, a CR directly before the LF dropped, a lone CR kept.
// Text after the last LF is a line of its own; a final LF adds no empty line.
class Lines {
public:
    explicit Lines(std::string_view text) : m_rest{text} {}

    std::optional<std::string_view> next() {
        if (m_rest.empty()) return std::nullopt;
        const auto lf = m_rest.find('\n');
        if (lf == std::string_view::npos) {
            const auto line = m_rest;
            m_rest = {};
            return line;
        }
        auto line = m_rest.substr(0, lf);
        m_rest.remove_prefix(lf + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

private:
    std::string_view m_rest;
};

std::string_view trim(std::string_view text) { return base::trim_unicode_white_space(text); }

// The section a trimmed line heads, or nothing when it is no header. The name is taken as
// it stands between the brackets, white space included.
std::optional<std::string_view> header_name(std::string_view trimmed) {
    if (trimmed.size() < 2 || trimmed.front() != '[' || trimmed.back() != ']')
        return std::nullopt;
    return trimmed.substr(1, trimmed.size() - 2);
}

// Collects output lines and joins them with LF, ending the result with one LF unless empty.
class Output {
public:
    void line(std::string_view text) {
        if (m_lines > 0) m_text += '\n';
        m_text += text;
        ++m_lines;
        m_last_empty = text.empty();
    }
    void key_lines(const ConfigEntry& entry) {
        for (const auto& value : entry.values) {
            std::string line = entry.key;
            line += '=';
            line += value;
            this->line(line);
        }
    }
    [[nodiscard]] bool empty() const { return m_lines == 0; }
    [[nodiscard]] bool last_empty() const { return m_last_empty; }
    [[nodiscard]] std::string finish() && {
        if (m_lines > 0) m_text += '\n';
        return std::move(m_text);
    }

private:
    std::string m_text;
    std::size_t m_lines = 0;
    bool m_last_empty = false;
};

bool breaks_line(std::string_view text) { return text.find_first_of("\r\n") != text.npos; }

// A written line must read back as exactly the setting it was written for: no extra line, no
// other key, no header that would move the lines after it into another section.
std::optional<resolve::EntryFault> entry_fault(const ConfigEntry& entry) {
    using resolve::EntryFault;
    if (entry.section.find_first_of("\r\n]") != std::string::npos)
        return EntryFault::SectionBreaksLine;
    if (entry.key.find_first_of("\r\n=") != std::string::npos) return EntryFault::KeyBreaksLine;
    for (const auto& value : entry.values) {
        if (breaks_line(value)) return EntryFault::ValueBreaksLine;
        const std::string line = entry.key + "=" + value;
        if (header_name(trim(line))) return EntryFault::LineReadsAsHeader;
    }
    return std::nullopt;
}

// Places, at the end of the block of `section` that is closing, the entries of that section
// that no existing line took: the first block of a section receives them all.
void append_missing_ini_entries(Output& out, std::string_view section,
                                std::span<const ConfigEntry> entries, std::vector<bool>& written) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (written[i] || !base::ascii_iequals(entries[i].section, section)) continue;
        written[i] = true;
        out.key_lines(entries[i]);
    }
}

}  // namespace

std::vector<std::string> ini_values(std::string_view text, std::string_view section,
                                    std::string_view key) {
    std::vector<std::string> values;
    bool inside = false;
    Lines lines{text};
    while (const auto line = lines.next()) {
        const auto trimmed = trim(*line);
        if (trimmed.empty()) continue;
        if (const auto name = header_name(trimmed)) {
            inside = base::ascii_iequals(*name, section);
            continue;
        }
        if (!inside || trimmed.front() == ';') continue;
        const auto eq = trimmed.find('=');
        if (eq == std::string_view::npos) continue;
        if (!base::ascii_iequals(trim(trimmed.substr(0, eq)), key)) continue;
        auto value = trim(trimmed.substr(eq + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        values.emplace_back(value);
    }
    return values;
}

std::expected<std::string, ResolveError> update_ini(std::string_view text,
                                                    std::span<const ConfigEntry> entries) {
    for (const auto& entry : entries) {
        if (const auto fault = entry_fault(entry))
            return std::unexpected(
                ResolveError{resolve::InvalidConfigEntry{entry.section, entry.key, *fault}});
    }

    std::vector<bool> written(entries.size(), false);
    Output out;
    // Lines before the first header belong to the section with the empty name.
    std::string_view current;
    Lines lines{text};
    while (const auto line = lines.next()) {
        const auto trimmed = trim(*line);
        if (const auto name = header_name(trimmed)) {
            append_missing_ini_entries(out, current, entries, written);
            current = *name;
            out.line(*line);
            continue;
        }
        const auto eq = trimmed.find('=');
        if (eq == std::string_view::npos) {
            out.line(*line);
            continue;
        }
        const auto key = trim(trimmed.substr(0, eq));
        std::size_t match = entries.size();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (base::ascii_iequals(entries[i].section, current) &&
                base::ascii_iequals(entries[i].key, key)) {
                match = i;
                break;
            }
        }
        if (match == entries.size()) {
            out.line(*line);
        } else if (!written[match]) {
            // The first occurrence takes all new values; later ones of the section vanish.
            written[match] = true;
            out.key_lines(entries[match]);
        }
    }
    append_missing_ini_entries(out, current, entries, written);

    // Sections the text never had: one new block each, in the order of their first entry.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (written[i]) continue;
        written[i] = true;
        if (entries[i].values.empty()) continue;
        if (!out.empty() && !out.last_empty()) out.line("");
        std::string header = "[";
        header += entries[i].section;
        header += ']';
        out.line(header);
        out.key_lines(entries[i]);
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
            if (written[j] || !base::ascii_iequals(entries[j].section, entries[i].section))
                continue;
            written[j] = true;
            out.key_lines(entries[j]);
        }
    }
    return std::move(out).finish();
}

IniSectionRemoval remove_ini_section(std::string_view text, std::string_view section) {
    Output out;
    bool skipping = false;
    bool found = false;
    Lines lines{text};
    while (const auto line = lines.next()) {
        if (const auto name = header_name(trim(*line))) {
            skipping = base::ascii_iequals(*name, section);
            found = found || skipping;
            if (skipping) continue;
        }
        if (!skipping) out.line(*line);
    }
    return {std::move(out).finish(), found};
}

}  // namespace quorvel::package
