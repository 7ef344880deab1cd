#pragma once
// Text of a named legacy charset as UTF-8, through the operating system's converters.
#include <optional>
#include <string>
#include <string_view>

namespace morvik::platform::charset {

// `name` is lower case without blanks, and not UTF-8; GBK and GB2312 are read as GB18030,
// their superset. A byte sequence the charset does not define becomes U+FFFD and decoding
// goes on after its first byte. Empty when the charset is unknown here.
std::optional<std::string> decode(std::string_view bytes, std::string_view name);

}  // namespace morvik::platform::charset
