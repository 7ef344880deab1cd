#include "text_case.hpp"

#include <cwctype>
#include <locale.h>

namespace morvik::platform {
namespace {

// The C library's case tables are per locale; this one is made once and kept for the process.
locale_t utf8_locale() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

char32_t lower_code_point(char32_t c) {
    locale_t loc = utf8_locale();
    return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), loc)) : c;
}

}  // namespace morvik::platform
