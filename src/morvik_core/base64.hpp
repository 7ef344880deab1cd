#pragma once
// Standard Base64 with padding, one encoder for every part (previews, packages, credentials).
#include <string>
#include <string_view>

namespace morvik::base64 {

std::string encode(std::string_view bytes);

}  // namespace morvik::base64
