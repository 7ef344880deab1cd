#pragma once
// A working folder whose program talks to the HTTPS test catalogue (tools/catalogue),
// which runs on a free port for the whole test suite.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "catalogue_server.hpp"
#include "sample_mods.hpp"
#include "support/working_folder.hpp"

namespace morvik::test_support {

// Holds a listening socket on 127.0.0.1:port for as long as it lives (another program's port).
class PortHolder {
public:
    explicit PortHolder(int port) : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address = loopback(port);
        int yes = 1;
        ::setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        held_ = ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(socket_, 4) == 0;
    }
    ~PortHolder() { ::close(socket_); }
    PortHolder(const PortHolder&) = delete;
    PortHolder& operator=(const PortHolder&) = delete;
    bool held() const { return held_; }

    static sockaddr_in loopback(int port, const char* host = "127.0.0.1") {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        ::inet_pton(AF_INET, host, &address.sin_addr);
        return address;
    }

private:
    int socket_;
    bool held_ = false;
};

inline bool can_connect(const char* host, int port) {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = PortHolder::loopback(port, host);
    bool connected = ::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(sock);
    return connected;
}

// A loopback port on which nothing listens (at the moment of asking).
inline int free_port() {
    int sock = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = PortHolder::loopback(0);
    ::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(sock);
    return ntohs(address.sin_port);
}

class OnlineCatalogueTest : public WorkingFolderTest {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "morvik_certs_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        certificate_folder() = pattern;
        catalogue() = std::make_unique<catalogue::CatalogueServer>(certificate_folder());
        catalogue()->start();
    }

    static void TearDownTestSuite() {
        catalogue()->stop();
        catalogue().reset();
        std::error_code ec;
        std::filesystem::remove_all(certificate_folder(), ec);
    }

    void SetUp() override {
        WorkingFolderTest::SetUp();
        auto& server = *catalogue();
        server.set_fault(catalogue::Fault::none);
        server.set_canned_reply(std::nullopt);
        server.hold_images(false);
        catalogue::load_sample_catalogue(server);
        server.clear_requests();
        trust_catalogue(true);
    }

    void TearDown() override {
        catalogue()->hold_images(false);
        EXPECT_TRUE(wait_for_image_downloads());
        WorkingFolderTest::TearDown();
    }

    // deployment.json with the catalogue's host, its authority trusted or not, read again.
    void trust_catalogue(bool trusted) {
        catalogue::write_deployment_file(root_, *catalogue(), trusted);
        workspace().load_deployment_settings();
    }

    using Parameters = std::vector<std::pair<std::string, std::string>>;
    // The parameters of the last request to the catalogue endpoint, in the order sent.
    Parameters last_endpoint_parameters() {
        auto seen = catalogue()->requests_to("/mod/api.php");
        return seen.empty() ? Parameters{} : seen.back().parameters;
    }

    // The catalogue endpoint answers this, whatever it is asked.
    void reply_with(const std::string& body, int status = 200,
                    const std::string& content_type = "application/json; charset=utf-8") {
        catalogue()->set_canned_reply(catalogue::CannedReply{status, content_type, body});
    }

    // Waits until no preview download is queued or running; false after a minute.
    bool wait_for_image_downloads() {
        for (int i = 0; i < 6000; ++i) {
            if (downloads_in_progress() == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::size_t downloads_in_progress() {
        std::lock_guard lock(workspace().ONLINE_MOD_IMAGE_IN_PROGRESS_LOCK());
        return workspace().ONLINE_MOD_IMAGE_IN_PROGRESS().size();
    }

    static std::unique_ptr<catalogue::CatalogueServer>& catalogue() {
        static std::unique_ptr<catalogue::CatalogueServer> server;
        return server;
    }

private:
    static std::filesystem::path& certificate_folder() {
        static std::filesystem::path folder;
        return folder;
    }
};

}  // namespace morvik::test_support
