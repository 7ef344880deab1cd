/*
 * Builds a two-level certificate chain in memory with OpenSSL and saves it as three PEM files. The
 * authority is made and signed first, because the server certificate takes its issuer name, key
 * identifier and signature from it. Both certificates follow the same order: key and subject,
 * issuer name, extensions, then the signature, which covers everything set before it. A later
 * change to a signed certificate would make its signature invalid.
 */
#include "certificates.hpp"

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace fs = std::filesystem;

namespace morvik::catalogue {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Certificate = std::unique_ptr<X509, decltype(&X509_free)>;

void check(bool ok, const char* step) {
    if (!ok) throw std::runtime_error(std::string("certificate generation failed: ") + step);
}

Key new_key() {
    Key key(EVP_EC_gen("P-256"), &EVP_PKEY_free);
    check(key != nullptr, "key");
    return key;
}

// The value is read in OpenSSL's configuration syntax with issuer and certificate as context:
// "hash" uses the certificate's own public key and "keyid" the issuer's key identifier, so these
// must already be set. X509_add_ext() stores a copy, which is why the extension is freed here.
void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    check(extension != nullptr, value);
    X509_add_ext(certificate, extension, -1);
    X509_EXTENSION_free(extension);
}

Certificate new_certificate(const char* common_name, EVP_PKEY* key) {
    Certificate certificate(X509_new(), &X509_free);
    check(certificate != nullptr, "certificate");
    // The version field counts from zero, so 2 means X.509 v3, the version that allows extensions.
    X509_set_version(certificate.get(), 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // The first byte is the most significant. Clearing its top bit (0xFF becomes 0x7F) keeps the
    // encoded serial within 16 bytes, as DER would otherwise put a zero byte in front to keep it
    // positive.
    serial[0] &= 0x7F;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
    BN_free(number);
    // Starting an hour ago lets a client whose clock runs slightly behind accept a certificate
    // made just now.
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 60L * 60 * 24 * 365 * 5);
    X509_set_pubkey(certificate.get(), key);
    X509_NAME* name = X509_get_subject_name(certificate.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("morvik tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
    return certificate;
}

void write_pem(const fs::path& path, const std::function<int(BIO*)>& write) {
    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file(path.string().c_str(), "w"), &BIO_free);
    check(out != nullptr, "open output file");
    check(write(out.get()) == 1, "write PEM");
}

}  // namespace

CertificateFiles certificate_files(const fs::path& folder) {
    return {folder / "ca.pem", folder / "server.pem", folder / "server-key.pem"};
}

CertificateFiles make_test_certificates(const fs::path& folder) {
    fs::create_directories(folder);
    Key authority_key = new_key();
    Certificate authority = new_certificate("morvik test CA", authority_key.get());
    X509_set_issuer_name(authority.get(), X509_get_subject_name(authority.get()));
    add_extension(authority.get(), authority.get(), NID_basic_constraints, "critical,CA:TRUE");
    add_extension(authority.get(), authority.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
    add_extension(authority.get(), authority.get(), NID_subject_key_identifier, "hash");
    check(X509_sign(authority.get(), authority_key.get(), EVP_sha256()) > 0, "sign authority");

    Key server_key = new_key();
    Certificate server = new_certificate("127.0.0.1", server_key.get());
    X509_set_issuer_name(server.get(), X509_get_subject_name(authority.get()));
    add_extension(server.get(), authority.get(), NID_basic_constraints, "critical,CA:FALSE");
    add_extension(server.get(), authority.get(), NID_key_usage, "critical,digitalSignature,keyEncipherment");
    add_extension(server.get(), authority.get(), NID_ext_key_usage, "serverAuth");
    // Clients compare the address they connect to with these entries, and an IP address needs one
    // of type IP.
    add_extension(server.get(), authority.get(), NID_subject_alt_name, "IP:127.0.0.1,DNS:localhost");
    add_extension(server.get(), authority.get(), NID_authority_key_identifier, "keyid");
    check(X509_sign(server.get(), authority_key.get(), EVP_sha256()) > 0, "sign server");

    // The authority's key is not saved and is gone on return, so the three files belong together:
    // a new server certificate comes with a new authority.
    CertificateFiles files = certificate_files(folder);
    write_pem(files.authority, [&](BIO* out) { return PEM_write_bio_X509(out, authority.get()); });
    write_pem(files.server, [&](BIO* out) { return PEM_write_bio_X509(out, server.get()); });
    write_pem(files.server_key, [&](BIO* out) {
        return PEM_write_bio_PrivateKey(out, server_key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}

// Presence alone decides, and one missing file has all three replaced. The error_code overloads
// make a path that cannot be examined count as missing instead of throwing.
CertificateFiles ensure_test_certificates(const fs::path& folder) {
    CertificateFiles files = certificate_files(folder);
    std::error_code ec;
    if (fs::is_regular_file(files.authority, ec) && fs::is_regular_file(files.server, ec) &&
        fs::is_regular_file(files.server_key, ec)) {
        return files;
    }
    return make_test_certificates(folder);
}

}  // namespace morvik::catalogue
