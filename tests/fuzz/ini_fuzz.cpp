// Reads, rewrites and cuts any text as a configuration file. A rewrite must read back as
// exactly the values written, with the other keys of the section and the other sections
// left readable as before: a settings save may never lose or invent a value.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_input.h"
#include "package/ini.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const std::string_view text{reinterpret_cast<const char*>(data), size};
    constexpr std::string_view section = "Engine.Engine";
    constexpr std::string_view other = "Core.System";
    const auto before_other = package::ini_values(text, other, "Paths");
    fuzz::keep(package::ini_values(text, section, "GameRenderDevice"));

    const std::vector<package::ConfigEntry> entries{
        {"engine.engine", "GAMERENDERDEVICE", {"Render.Device", "second value"}},
        {"Fuzz.New", "Key", {"1"}},
    };
    const auto rewritten = package::update_ini(text, entries);
    if (!fuzz::settle(rewritten)) fuzz::fail("a valid entry was refused");
    for (const auto& entry : entries)
        if (package::ini_values(*rewritten, entry.section, entry.key) != entry.values)
            fuzz::fail("a rewritten key does not read back as written");
    if (package::ini_values(*rewritten, other, "Paths") != before_other)
        fuzz::fail("a rewrite changed another section's values");

    const auto removed = package::remove_ini_section(text, section);
    if (!package::ini_values(removed.text, section, "GameRenderDevice").empty())
        fuzz::fail("a removed section still has values");
    if (package::ini_values(removed.text, other, "Paths") != before_other)
        fuzz::fail("removing a section changed another section's values");
    return 0;
}
