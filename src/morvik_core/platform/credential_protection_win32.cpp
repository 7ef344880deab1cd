/*
 * Seals credentials with CryptProtectData and opens them with CryptUnprotectData, storing the
 * system's output as it stands. The key folder is ignored, as Windows manages the keys itself.
 * Each call hands back a buffer allocated by the system, which is copied and then released with
 * LocalFree.
 */
#include "credential_protection.hpp"

#include <windows.h>
#include <wincrypt.h>

#include "../errors.hpp"
#include "credential_sealing.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {
}  // namespace

namespace sealing {

const std::string_view SCHEME = "dpapi:";

Bytes seal(std::string_view clear, const fs::path&) {
    DATA_BLOB input{static_cast<DWORD>(clear.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB output{};
    // With UI forbidden, a call that would need a prompt fails instead of waiting for the user.
    if (!CryptProtectData(&input, L"morvik", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        throw RuntimeFailure("无法保护账号凭据 (CryptProtectData 错误 " + std::to_string(GetLastError()) + ")");
    }
    Bytes sealed(output.pbData, output.pbData + output.cbData);
    LocalFree(output.pbData);
    return sealed;
}

std::string unseal(const Bytes& sealed, const fs::path&) {
    DATA_BLOB input{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        throw RuntimeFailure("凭据无法解密（可能来自其他用户或其他电脑）");
    }
    std::string clear(reinterpret_cast<const char*>(output.pbData), output.cbData);
    // This buffer holds the credential in the clear, so it is wiped before being freed.
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return clear;
}

}  // namespace sealing

fs::path default_credential_key_folder() { return {}; }

}  // namespace morvik::platform
