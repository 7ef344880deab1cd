#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1 and
// localhost, made with OpenSSL when a test or a demo starts.
#include <filesystem>

namespace morvik::catalogue {

struct CertificateFiles {
    std::filesystem::path authority;   // ca.pem: trust this to reach the server
    std::filesystem::path server;      // server.pem
    std::filesystem::path server_key;  // server-key.pem
};

CertificateFiles certificate_files(const std::filesystem::path& folder);

// Writes a new authority and server certificate into the folder (created when missing).
CertificateFiles make_test_certificates(const std::filesystem::path& folder);

// The files already in the folder when all three are there; new ones otherwise.
CertificateFiles ensure_test_certificates(const std::filesystem::path& folder);

}  // namespace morvik::catalogue
