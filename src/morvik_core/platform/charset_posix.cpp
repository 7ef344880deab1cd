#include "charset.hpp"

#include <cerrno>
#include <memory>

#include <iconv.h>

namespace morvik::platform::charset {

std::optional<std::string> decode(std::string_view bytes, std::string_view name) {
    std::string iconv_name(name);
    if (name == "gbk" || name == "gb2312" || name == "x-gbk" || name == "cp936" || name == "gb18030") {
        iconv_name = "GB18030";
    } else if (name == "latin-1" || name == "latin1") {
        iconv_name = "ISO-8859-1";
    }
    iconv_t converter = iconv_open("UTF-8", iconv_name.c_str());
    if (converter == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::unique_ptr<void, decltype(&iconv_close)> guard(converter, &iconv_close);

    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    char chunk[4096];
    char* input = const_cast<char*>(bytes.data());
    std::size_t input_left = bytes.size();
    for (bool flushing = false;;) {
        char* output = chunk;
        std::size_t output_left = sizeof chunk;
        std::size_t result = flushing ? iconv(converter, nullptr, nullptr, &output, &output_left)
                                      : iconv(converter, &input, &input_left, &output, &output_left);
        int error = errno;
        out.append(chunk, static_cast<std::size_t>(output - chunk));
        if (result != static_cast<std::size_t>(-1)) {
            if (flushing) break;
            flushing = true;
            continue;
        }
        if (error == E2BIG) continue;
        out += replacement;
        if (error == EILSEQ && input_left > 0) {
            ++input;
            --input_left;
            iconv(converter, nullptr, nullptr, nullptr, nullptr);
        } else {
            input_left = 0;  // an incomplete sequence at the end
            flushing = true;
        }
    }
    return out;
}

}  // namespace morvik::platform::charset
