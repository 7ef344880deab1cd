// Base64 decoding of uploads: any text is decoded or refused, and what we encode comes back.
#include <cstdint>
#include <string>

#include "morvik_core/base64.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string decoded;
    morvik::base64::decode(input, [&](std::string_view bytes) { decoded.append(bytes); });

    std::string round_trip;
    bool ok = morvik::base64::decode(morvik::base64::encode(input),
                                          [&](std::string_view bytes) { round_trip.append(bytes); });
    if (!ok || round_trip != input) __builtin_trap();
    return 0;
}
