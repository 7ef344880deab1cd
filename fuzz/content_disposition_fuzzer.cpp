// The file name a download's Content-Disposition header gives.
#include <cstdint>
#include <exception>

#include "morvik_core/online_mods/internal.hpp"
#include "morvik_core/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view header(reinterpret_cast<const char*>(data), size);
    std::optional<std::string> name;
    try {
        name = morvik::online_mods::_extract_filename_from_headers(header);
    } catch (const std::exception&) {
        return 0;
    }
    // A name handed on is text the rest of the program can hold.
    if (name && !morvik::text::is_valid_utf8(*name)) __builtin_trap();
    return 0;
}
