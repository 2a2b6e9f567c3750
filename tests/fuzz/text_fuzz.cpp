// Decodes any bytes as the texts packages and configuration files hold: lossy UTF-8 must give
// valid UTF-8 and keep valid input unchanged, strict UTF-16 must give valid UTF-8 or an
// error, and trimming must leave valid text that is a part of its input.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "fuzz/fuzz_input.h"

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fuzz::MemoryBound bound{size};
    const std::string_view bytes{reinterpret_cast<const char*>(data), size};
    const std::string lossy = base::utf8_lossy(bytes);
    if (!base::is_valid_utf8(lossy)) fuzz::fail("lossy decoding gave invalid UTF-8");
    if (base::is_valid_utf8(bytes) && lossy != bytes)
        fuzz::fail("lossy decoding changed valid UTF-8");

    const std::string_view trimmed = base::trim_unicode_white_space(lossy);
    const char* end = lossy.data() + lossy.size();
    if (trimmed.data() < lossy.data() || trimmed.data() + trimmed.size() > end)
        fuzz::fail("trimming returned text outside its input");
    if (!base::is_valid_utf8(trimmed)) fuzz::fail("trimming cut a character");

    std::vector<std::uint16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    const auto wide = base::utf16_strict(units);
    if (fuzz::settle(wide) && !base::is_valid_utf8(*wide))
        fuzz::fail("strict UTF-16 decoding gave invalid UTF-8");
    return 0;
}
