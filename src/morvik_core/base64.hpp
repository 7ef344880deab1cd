#pragma once
// Standard Base64 with padding, one encoder and one decoder for every part (previews,
// packages, credentials).
#include <functional>
#include <string>
#include <string_view>

namespace morvik::base64 {

std::string encode(std::string_view bytes);

// Characters outside the alphabet are skipped; decoding stops at the padding that ends a
// group; a missing or wrong padding or any non-ASCII character fails (false). The sink
// receives the bytes in pieces; it may be empty (a check only).
bool decode(std::string_view text, const std::function<void(std::string_view)>& sink);

}  // namespace morvik::base64
