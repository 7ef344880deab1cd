#include "base64.hpp"

#include <openssl/evp.h>

namespace morvik::base64 {

std::string encode(std::string_view bytes) {
    // One byte more than the text: the encoder ends it with a NUL.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace morvik::base64
