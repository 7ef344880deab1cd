/*
 * Turns a credential into one line of marked text and back. The text is the mark, then the
 * sealing's scheme name, then base64 of the sealed bytes; the sealing itself is the platform's.
 * Reading back peels the layers in that order, and text without the mark comes back unchanged.
 */
#include "credential_protection.hpp"

#include "../base64.hpp"
#include "../errors.hpp"
#include "credential_sealing.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

using sealing::Bytes;

std::string base64_encode(const Bytes& bytes) {
    return base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Strict: only the alphabet and padding, whole groups.
Bytes base64_decode(std::string_view text) {
    constexpr std::string_view ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    if (text.empty() || text.size() % 4 != 0 || text.find_first_not_of(ALPHABET) != std::string_view::npos) {
        throw RuntimeFailure("凭据格式损坏，无法解密");
    }
    Bytes out;
    // Four characters give at most three bytes, so 40 characters reserve 30; padding leaves a byte
    // or two unused.
    out.reserve(text.size() / 4 * 3);
    bool ok = base64::decode(text, [&](std::string_view piece) { out.insert(out.end(), piece.begin(), piece.end()); });
    if (!ok) throw RuntimeFailure("凭据格式损坏，无法解密");
    return out;
}

}  // namespace

bool is_protected_credential(std::string_view stored) {
    return stored.substr(0, PROTECTED_CREDENTIAL_MARK.size()) == PROTECTED_CREDENTIAL_MARK;
}

std::string protect_credential(std::string_view clear, const fs::path& key_folder) {
    return std::string(PROTECTED_CREDENTIAL_MARK) + std::string(sealing::SCHEME) +
           base64_encode(sealing::seal(clear, key_folder));
}

std::string unprotect_credential(std::string_view stored, const fs::path& key_folder) {
    if (!is_protected_credential(stored)) return std::string(stored);
    std::string_view rest = stored.substr(PROTECTED_CREDENTIAL_MARK.size());
    // Compared before any decoding, so that a "dpapi:" value read off Windows is reported as
    // another system's rather than as damaged.
    if (rest.substr(0, sealing::SCHEME.size()) != sealing::SCHEME) {
        throw RuntimeFailure("凭据由其他系统保护，无法在本机解密");
    }
    return sealing::unseal(base64_decode(rest.substr(sealing::SCHEME.size())), key_folder);
}

}  // namespace morvik::platform
