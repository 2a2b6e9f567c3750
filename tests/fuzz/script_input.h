#pragma once

// The input form of the programs that fuzz script code: the first byte picks the package
// version (61 to 76, from its low four bits: the forms of some tokens depend on it), the next
// four are the in-memory size the structure header would record, and the rest is the stored
// code, read against a fixed name table so that name references can be valid.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "package/summary.h"

namespace quorvel::fuzz {

struct ScriptInput {
    std::uint8_t flags = 0;  // the first byte's upper four bits, free for each program
    std::uint16_t version = 0;
    std::uint32_t memory_size = 0;
    std::span<const std::byte> code;
};

inline std::optional<ScriptInput> script_input(const std::uint8_t* data, std::size_t size) {
    if (size < 5) return std::nullopt;
    return ScriptInput{
        .flags = static_cast<std::uint8_t>(data[0] >> 4),
        .version = static_cast<std::uint16_t>(61 + data[0] % 16),
        .memory_size = std::uint32_t{data[1]} | std::uint32_t{data[2]} << 8 |
                       std::uint32_t{data[3]} << 16 | std::uint32_t{data[4]} << 24,
        .code = {reinterpret_cast<const std::byte*>(data + 5), size - 5},
    };
}

// A package summary of `version` whose name table holds the names the seeds intern first.
inline package::PackageSummary script_summary(std::uint16_t version) {
    package::PackageSummary summary;
    summary.package = std::make_shared<const std::string>("Fuzz.u");
    summary.version = version;
    for (const char* name : {"None", "Core", "Engine", "Tick", "Touch", "Begin", "Loop", "Idle"})
        summary.names.push_back({name, 0});
    summary.name_count = summary.names.size();
    return summary;
}

}  // namespace quorvel::fuzz
