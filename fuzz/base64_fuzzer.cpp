// Base64 decoding of uploads: any text is decoded or refused, and what we encode comes back.
#include <cstdint>
#include <string>

#include "morvik_core/base64.hpp"
#include "morvik_core/mods/internal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string decoded;
    morvik::mods::decode_base64(input, [&](std::string_view bytes) { decoded.append(bytes); });

    std::string round_trip;
    bool ok = morvik::mods::decode_base64(morvik::base64::encode(input),
                                          [&](std::string_view bytes) { round_trip.append(bytes); });
    if (!ok || round_trip != input) __builtin_trap();
    return 0;
}
