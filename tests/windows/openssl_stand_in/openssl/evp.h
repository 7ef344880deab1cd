#pragma once
// Debian has no Windows build of OpenSSL. The Windows branches of the back end use only its
// Base64 pair, so the cross build stands it in with crypt32's Base64, same contract:
// EVP_EncodeBlock writes unbroken padded text plus a NUL and returns its length;
// EVP_DecodeBlock returns 3 bytes per 4 characters (padding counted) or -1 on bad text.
#include <windows.h>
#include <wincrypt.h>

inline int EVP_EncodeBlock(unsigned char* out, const unsigned char* in, int length) {
    if (length <= 0) {
        out[0] = '\0';
        return 0;
    }
    DWORD size = static_cast<DWORD>(4 * ((length + 2) / 3) + 1);
    if (!CryptBinaryToStringA(in, static_cast<DWORD>(length), CRYPT_STRING_BASE64 | CRYPT_STRING_NOCRLF,
                              reinterpret_cast<char*>(out), &size)) {
        out[0] = '\0';
        return 0;
    }
    return static_cast<int>(size);
}

inline int EVP_DecodeBlock(unsigned char* out, const unsigned char* in, int length) {
    if (length <= 0) return 0;
    if (length % 4 != 0) return -1;
    DWORD size = static_cast<DWORD>(length / 4 * 3);
    if (!CryptStringToBinaryA(reinterpret_cast<const char*>(in), static_cast<DWORD>(length), CRYPT_STRING_BASE64,
                              out, &size, nullptr, nullptr)) {
        return -1;
    }
    int padding = (in[length - 1] == '=') + (in[length - 2] == '=');
    return static_cast<int>(size) + padding;
}
