#pragma once
// Text in another charset as UTF-8, by the system's converter.
#include <string>
#include <string_view>

namespace morvik::platform {

// bytes in charset (a name such as "GB18030" or "ISO-8859-1") as UTF-8 into out; each
// undecodable sequence becomes U+FFFD. false when the system does not know the charset.
bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& out);
// UTF-8 text in charset into out; false when the system does not know the charset or some
// character has no form in it.
bool convert_from_utf8(std::string_view utf8, const std::string& charset, std::string& out);

}  // namespace morvik::platform
