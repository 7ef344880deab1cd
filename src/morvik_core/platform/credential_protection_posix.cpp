/*
 * Seals credentials with AES-256-GCM under a random key kept in a file in the key folder. seal and
 * unseal both fetch the key through load_key, but only seal lets it create one, since a new key
 * could not open what an older one sealed. The sealed bytes are nonce, ciphertext and tag in that
 * order, and unseal splits them by the same fixed sizes. Key, CipherContext and Descriptor clean
 * up on every exit, throws included.
 */
#include "credential_protection.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../errors.hpp"
#include "credential_sealing.hpp"
#include "descriptor_posix.hpp"
#include "user_folders.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

constexpr std::size_t KEY_SIZE = 32;
constexpr std::size_t NONCE_SIZE = 12;
constexpr std::size_t TAG_SIZE = 16;
// Authenticated with the ciphertext but not stored. seal and unseal must pass the same bytes, so
// changing this text makes existing values undecryptable.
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

// Reads exactly KEY_SIZE bytes; false when the file does not exist.
bool read_key(const fs::path& path, Key& key) {
    // With O_NOFOLLOW a symbolic link in the key file's place fails to open and raises, instead of
    // being followed.
    Descriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!file.is_open()) {
        if (errno == ENOENT) return false;
        key_file_failure(path, errno);
    }
    std::size_t done = 0;
    unsigned char extra = 0;
    while (done < KEY_SIZE) {
        ssize_t n = ::read(file.get(), key.bytes + done, KEY_SIZE - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // One byte past the key tells a longer file: 33 bytes fill the key and still yield one more,
    // while 31 stop the loop with done at 31. Both are refused.
    bool longer = ::read(file.get(), &extra, 1) > 0;
    if (done != KEY_SIZE || longer) {
        throw RuntimeFailure("凭据密钥文件已损坏: " + path.string());
    }
    return true;
}

// A new random key, written under a temporary name and linked into place, so that a
// reader never sees half a key and two first uses at once agree on one key.
void create_key(const fs::path& folder, const fs::path& path) {
    std::error_code ec;
    // An error here is not lost: without the parent folder the mkdir below fails and reports it.
    fs::create_directories(folder.parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) key_file_failure(folder, errno);
    Key fresh;
    if (RAND_bytes(fresh.bytes, KEY_SIZE) != 1) throw RuntimeFailure("无法生成凭据密钥");
    unsigned char tag[8];
    if (RAND_bytes(tag, sizeof tag) != 1) throw RuntimeFailure("无法生成凭据密钥");
    fs::path temp = folder / fmt::format("{}.{:02x}.tmp", KEY_FILE_NAME, fmt::join(tag, tag + sizeof tag, ""));
    Descriptor file(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.is_open()) key_file_failure(temp, errno);
    // The key is complete, flushed and closed before it gets its final name. A short write counts
    // as a failure.
    bool written = ::write(file.get(), fresh.bytes, KEY_SIZE) == static_cast<ssize_t>(KEY_SIZE) &&
                   ::fsync(file.get()) == 0 && file.close();
    int error = errno;
    if (!written) {
        ::unlink(temp.c_str());
        key_file_failure(temp, error);
    }
    // link refuses an existing name where rename would replace it. Whoever comes second gets
    // EEXIST, drops its own key and keeps the first one, which may already have sealed something.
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
    // Read back from the file rather than taken from create_key, because another process's key may
    // be the one in place.
    if (!read_key(path, key)) key_file_failure(path, ENOENT);
}

// ctx is null when allocation fails, so users test it before the first call; freeing null does
// nothing.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

}  // namespace

namespace sealing {

// Part of each stored value: after a change here, older values fail the scheme check in
// unprotect_credential.
const std::string_view SCHEME = "aes-256-gcm:";

Bytes seal(std::string_view clear, const fs::path& key_folder) {
    Key key;
    load_key(key_folder, key, true);
    // GCM ciphertext is as long as its input, so a 20-character credential takes 12 + 20 + 16 = 48
    // bytes. The pointers below stay valid because the vector is not resized.
    Bytes sealed(NONCE_SIZE + clear.size() + TAG_SIZE);
    unsigned char* nonce = sealed.data();
    unsigned char* body = nonce + NONCE_SIZE;
    unsigned char* tag = body + clear.size();
    // GCM must not see a nonce twice under one key, so each call draws a new one; sealing the same
    // credential again gives different text.
    if (RAND_bytes(nonce, NONCE_SIZE) != 1) throw RuntimeFailure("无法生成随机数");
    CipherContext cipher;
    int length = 0;
    // The order is fixed: associated data (null output) before the text, and the tag only after
    // the final step has computed it.
    bool ok = cipher.ctx && EVP_EncryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_EncryptUpdate(cipher.ctx, nullptr, &length,
                                reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                                static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
              EVP_EncryptUpdate(cipher.ctx, body, &length, reinterpret_cast<const unsigned char*>(clear.data()),
                                static_cast<int>(clear.size())) == 1 &&
              EVP_EncryptFinal_ex(cipher.ctx, body + length, &length) == 1 &&
              EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_GET_TAG, TAG_SIZE, tag) == 1;
    if (!ok) throw RuntimeFailure("无法保护账号凭据");
    return sealed;
}

std::string unseal(const Bytes& sealed, const fs::path& key_folder) {
    // Checked before the subtraction below, which would wrap around. Exactly 28 bytes is a sealed
    // empty credential.
    if (sealed.size() < NONCE_SIZE + TAG_SIZE) throw RuntimeFailure("凭据格式损坏，无法解密");
    Key key;
    load_key(key_folder, key, false);
    std::size_t body_size = sealed.size() - NONCE_SIZE - TAG_SIZE;
    const unsigned char* nonce = sealed.data();
    const unsigned char* body = nonce + NONCE_SIZE;
    // A copy, because the SET_TAG control takes a non-const pointer and sealed is const.
    Bytes tag(body + body_size, body + body_size + TAG_SIZE);
    std::string clear(body_size, '\0');
    auto* out = reinterpret_cast<unsigned char*>(clear.data());
    CipherContext cipher;
    int length = 0;
    // The final step compares the tag set just before it; until that succeeds, the decrypted text
    // is unverified.
    bool ok = cipher.ctx && EVP_DecryptInit_ex(cipher.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
              EVP_DecryptUpdate(cipher.ctx, nullptr, &length,
                                reinterpret_cast<const unsigned char*>(ASSOCIATED_DATA.data()),
                                static_cast<int>(ASSOCIATED_DATA.size())) == 1 &&
              EVP_DecryptUpdate(cipher.ctx, out, &length, body, static_cast<int>(body_size)) == 1 &&
              EVP_CIPHER_CTX_ctrl(cipher.ctx, EVP_CTRL_GCM_SET_TAG, TAG_SIZE, tag.data()) == 1 &&
              EVP_DecryptFinal_ex(cipher.ctx, out + length, &length) == 1;
    if (!ok) {
        // Decryption may already have written text that failed verification, so it is wiped before
        // the throw.
        OPENSSL_cleanse(clear.data(), clear.size());
        throw RuntimeFailure("凭据无法解密（可能来自其他用户或其他电脑）");
    }
    return clear;
}

}  // namespace sealing

fs::path default_credential_key_folder() {
    // A relative value is passed over like an unset one; it would make the key's place depend on
    // the working directory.
    if (const char* data_home = std::getenv("XDG_DATA_HOME"); data_home && data_home[0] == '/') {
        return fs::path(data_home) / "morvik";
    }
    std::string home = home_folder();
    if (home.empty()) throw RuntimeFailure("无法确定用户数据目录，不能保护账号凭据");
    return fs::path(home) / ".local" / "share" / "morvik";
}

}  // namespace morvik::platform
