#pragma once
// A working folder whose program talks to the HTTPS test catalogue (tools/catalogue),
// which runs on a free port for the whole test suite.
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "catalogue_server.hpp"
#include "sample_mods.hpp"
#include "support/working_folder.hpp"

namespace morvik::test_support {

// A loopback port on which nothing listens (at the moment of asking).
int free_port();

class OnlineCatalogueTest : public WorkingFolderTest {
protected:
    static void SetUpTestSuite() {
        // A folder of this run's own, for the certificates.
        std::mt19937_64 engine{std::random_device{}()};
        do {
            certificate_folder() = std::filesystem::temp_directory_path() / fmt::format("morvik_certs_{:016x}", engine());
        } while (!std::filesystem::create_directory(certificate_folder()));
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
