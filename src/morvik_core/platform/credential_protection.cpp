#include "credential_protection.hpp"

#include <cstdlib>
#include <vector>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "../base64.hpp"
#include "../errors.hpp"

#ifdef _WIN32
#include <windows.h>
#include <wincrypt.h>
#else
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <openssl/rand.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#endif

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

using Bytes = std::vector<unsigned char>;

std::string base64_encode(const Bytes& bytes) {
    return base64::encode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

Bytes base64_decode(std::string_view text) {
    if (text.empty() || text.size() % 4 != 0) throw RuntimeFailure("凭据格式损坏，无法解密");
    Bytes out(text.size() / 4 * 3);
    int written = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                  static_cast<int>(text.size()));
    if (written < 0) throw RuntimeFailure("凭据格式损坏，无法解密");
    // EVP_DecodeBlock counts the padding as zero bytes.
    std::size_t padding = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    out.resize(static_cast<std::size_t>(written) - padding);
    return out;
}

#ifdef _WIN32

constexpr std::string_view SCHEME = "dpapi:";

std::string protect_bytes(std::string_view clear, const fs::path&) {
    DATA_BLOB input{static_cast<DWORD>(clear.size()),
                    reinterpret_cast<BYTE*>(const_cast<char*>(clear.data()))};
    DATA_BLOB output{};
    if (!CryptProtectData(&input, L"morvik", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        throw RuntimeFailure("无法保护账号凭据 (CryptProtectData 错误 " + std::to_string(GetLastError()) + ")");
    }
    Bytes sealed(output.pbData, output.pbData + output.cbData);
    LocalFree(output.pbData);
    return base64_encode(sealed);
}

std::string unprotect_bytes(const Bytes& sealed, const fs::path&) {
    DATA_BLOB input{static_cast<DWORD>(sealed.size()), const_cast<BYTE*>(sealed.data())};
    DATA_BLOB output{};
    if (!CryptUnprotectData(&input, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &output)) {
        throw RuntimeFailure("凭据无法解密（可能来自其他用户或其他电脑）");
    }
    std::string clear(reinterpret_cast<const char*>(output.pbData), output.cbData);
    SecureZeroMemory(output.pbData, output.cbData);
    LocalFree(output.pbData);
    return clear;
}

#else

constexpr std::string_view SCHEME = "aes-256-gcm:";
constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
constexpr std::string_view ASSOCIATED_DATA = "morvik-credential-v1";
const char* const KEY_FILE_NAME = "credential.key";

// Key bytes wiped from memory when they go out of scope.
struct Key {
    unsigned char bytes[KEY_SIZE] = {};
    ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

[[noreturn]] void key_file_failure(const fs::path& path, int error) {
    throw RuntimeFailure(fmt::format("无法使用凭据密钥文件 {}: {}", path.string(), std::strerror(error)));
}

fs::path default_key_folder() {
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
        return fs::path(data_home) / "morvik";
    }
    std::string home;
    if (const char* value = std::getenv("HOME"); value && *value) {
        home = value;
    } else if (const passwd* entry = getpwuid(getuid())) {
        home = entry->pw_dir;
    }
    if (home.empty()) throw RuntimeFailure("无法确定用户数据目录，不能保护账号凭据");
    return fs::path(home) / ".local" / "share" / "morvik";
}

// Reads exactly KEY_SIZE bytes; false when the file does not exist.
bool read_key(const fs::path& path, Key& key) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return false;
        key_file_failure(path, errno);
    }
    std::size_t done = 0;
    unsigned char extra = 0;
    while (done < KEY_SIZE) {
        ssize_t n = ::read(fd, key.bytes + done, KEY_SIZE - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    bool longer = ::read(fd, &extra, 1) > 0;
    ::close(fd);
    if (done != KEY_SIZE || longer) {
        throw RuntimeFailure("凭据密钥文件已损坏: " + path.string());
    }
    return true;
}

// A new random key, written under a temporary name and linked into place, so that a
// reader never sees half a key and two first uses at once agree on one key.
void create_key(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) key_file_failure(folder, errno);
    Key fresh;
    if (RAND_bytes(fresh.bytes, KEY_SIZE) != 1) throw RuntimeFailure("无法生成凭据密钥");
    unsigned char tag[8];
    if (RAND_bytes(tag, sizeof tag) != 1) throw RuntimeFailure("无法生成凭据密钥");
    fs::path temp = folder / fmt::format("{}.{:02x}.tmp", KEY_FILE_NAME, fmt::join(tag, tag + sizeof tag, ""));
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) key_file_failure(temp, errno);
    bool written = ::write(fd, fresh.bytes, KEY_SIZE) == static_cast<ssize_t>(KEY_SIZE) && ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        key_file_failure(temp, error);
    }
    int linked = ::link(temp.c_str(), path.c_str());
    error = errno;
    ::unlink(temp.c_str());
    if (linked != 0 && error != EEXIST) key_file_failure(path, error);
}

void load_key(const fs::path& folder, Key& key, bool create_when_missing) {
    fs::path path = folder / KEY_FILE_NAME;
    if (read_key(path, key)) return;
    if (!create_when_missing) throw RuntimeFailure("凭据密钥文件不存在，无法解密（可能来自其他用户或其他电脑）");
    create_key(folder, path);
    if (!read_key(path, key)) key_file_failure(path, ENOENT);
}

struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

std::string protect_bytes(std::string_view clear, const fs::path& key_folder) {
    Key key;
    load_key(key_folder, key, true);
    Bytes sealed(NONCE_SIZE + clear.size() + TAG_SIZE);
    unsigned char* nonce = sealed.data();
    unsigned char* body = nonce + NONCE_SIZE;
    unsigned char* tag = body + clear.size();
    if (RAND_bytes(nonce, NONCE_SIZE) != 1) throw RuntimeFailure("无法生成随机数");
    CipherContext cipher;
    int length = 0;
    bool ok = cipher.ctx && EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_EncryptUpdate(cipher.ctx, nullptr, &length,
                                reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                                static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
              EVP_EncryptUpdate(cipher.ctx, body, &length, reinterpret_cast<const unsigned char*>(clear.data()),
                                static_cast<int>(clear.size())) == 1 &&
              EVP_EncryptFinal_ex(cipher.ctx, body + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
    if (!ok) throw RuntimeFailure("无法保护账号凭据");
    return base64_encode(sealed);
}

std::string unprotect_bytes(const Bytes& sealed, const fs::path& key_folder) {
    if (sealed.size() < NONCE_SIZE + TAG_SIZE) throw RuntimeFailure("凭据格式损坏，无法解密");
    Key key;
    load_key(key_folder, key, false);
    std::size_t body_size = sealed.size() - NONCE_SIZE - TAG_SIZE;
    const unsigned char* nonce = sealed.data();
    const unsigned char* body = nonce + NONCE_SIZE;
    Bytes tag(body + body_size, body + body_size + TAG_SIZE);
    std::string clear(body_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(clear.data());
    CipherContext cipher;
    int length = 0;
    bool ok = cipher.ctx && EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(cipher.ctx, nullptr, &length,
                                reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                                static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
              EVP_DecryptUpdate(cipher.ctx, out, &length, body, static_cast<int>(body_size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(cipher.ctx, out + length, &length) == 1;
    if (!ok) {
        OPENSSL_cleanse(clear.data(), clear.size());
        throw RuntimeFailure("凭据无法解密（可能来自其他用户或其他电脑）");
    }
    return clear;
}

#endif

}  // namespace

bool is_protected_credential(std::string_view stored) {
    return stored.substr(0, PROTECTED_CREDENTIAL_MARK.size()) == PROTECTED_CREDENTIAL_MARK;
}

std::string protect_credential(std::string_view clear, const fs::path& key_folder) {
    return std::string(PROTECTED_CREDENTIAL_MARK) + std::string(SCHEME) + protect_bytes(clear, key_folder);
}

std::string unprotect_credential(std::string_view stored, const fs::path& key_folder) {
    if (!is_protected_credential(stored)) return std::string(stored);
    std::string_view rest = stored.substr(PROTECTED_CREDENTIAL_MARK.size());
    if (rest.substr(0, SCHEME.size()) != SCHEME) {
        throw RuntimeFailure("凭据由其他系统保护，无法在本机解密");
    }
    return unprotect_bytes(base64_decode(rest.substr(SCHEME.size())), key_folder);
}

fs::path default_credential_key_folder() {
#ifdef _WIN32
    return {};
#else
    return default_key_folder();
#endif
}

}  // namespace morvik::platform
