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

// The same rules over text from position `from` on, the bytes written over the start of text
// itself (no second buffer for a package of hundreds of megabytes); text then holds just
// them. On a fault, false, and text holds no meaningful content.
bool decode_in_place(std::string& text, std::size_t from = 0);

}  // namespace morvik::base64
