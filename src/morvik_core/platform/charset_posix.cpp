/*
 * Converts between UTF-8 and a named charset with iconv. Reading from a charset replaces bad input
 * and carries on, while writing to one stops at the first failure; the guard closes the converter
 * on every return.
 */
#include "charset.hpp"

#include <cerrno>
#include <iconv.h>
#include <memory>

namespace morvik::platform {

bool convert_to_utf8(std::string_view bytes, const std::string& charset, std::string& out) {
    iconv_t converter = iconv_open("UTF-8", charset.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::unique_ptr<void, decltype(&iconv_close)> guard(converter, &iconv_close);

    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    out.clear();
    char chunk[4096];
    char* input = const_cast<char*>(bytes.data());
    std::size_t input_left = bytes.size();
    // Converts one chunk per pass. Once the input is used up, a further pass with null input
    // writes out what the converter still holds.
    for (bool flushing = false;;) {
        char* output = chunk;
        std::size_t output_left = sizeof chunk;
        std::size_t result = flushing ? iconv(converter, nullptr, nullptr, &output, &output_left)
                                      : iconv(converter, &input, &input_left, &output, &output_left);
        // Saved at once, because the append may change errno.
        int error = errno;
        out.append(chunk, static_cast<std::size_t>(output - chunk));
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        // The chunk was full; input already points at the rest.
        if (error == E2BIG) continue;
        out += replacement;
        // Skips a single byte and resets the converter, so decoding can resume at the very next
        // byte.
        if (error == EILSEQ && input_left > 0) {
            ++input;
            --input_left;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        } else {
            input_left = 0;  // an incomplete sequence at the end
            flushing = true;
        }
    }
    return true;
}

bool convert_from_utf8(std::string_view utf8, const std::string& charset, std::string& out) {
    iconv_t converter = iconv_open(charset.c_str(), "UTF-8");
    if (converter == reinterpret_cast<iconv_t>(-1)) return false;
    std::unique_ptr<void, decltype(&iconv_close)> guard(converter, &iconv_close);
    // Four bytes per input byte hold any charset's form of UTF-8 text.
    out.assign(utf8.size() * 4 + 16, '\0');
    char* input = const_cast<char*>(utf8.data());
    std::size_t input_left = utf8.size();
    char* output = out.data();
    std::size_t output_left = out.size();
    if (iconv(converter, &input, &input_left, &output, &output_left) == static_cast<std::size_t>(-1)) return false;
    // Writes the closing shift sequence that stateful charsets such as ISO-2022-JP need.
    if (iconv(converter, nullptr, nullptr, &output, &output_left) == static_cast<std::size_t>(-1)) return false;
    // Three input bytes give a buffer of 28; if 26 remain unused, the text is 2 bytes long.
    out.resize(out.size() - output_left);
    return true;
}

}  // namespace morvik::platform
