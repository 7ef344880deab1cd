// The loopback server's two routes over real HTTP on 127.0.0.1:5000, and the website opener.
#include <gmock/gmock.h>

#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "image_server.hpp"
#include "morvik_core/constants.hpp"
#include "morvik_core/text.hpp"
#include "support/online_catalogue.hpp"

namespace fs = std::filesystem;

namespace morvik::image_server {
namespace {

using ::testing::HasSubstr;

class ImageServerTest : public test_support::WorkingFolderTest {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        app_ = _create_server_app(workspace());
        thread_ = std::thread([this] { run_server(*app_); });
        for (int i = 0; i < 500 && !app_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(app_->is_running()) << log_text();
        client_.set_url_encode(false);  // targets go out exactly as written
    }

    void TearDown() override {
        app_->stop();
        if (thread_.joinable()) thread_.join();
        WorkingFolderTest::TearDown();
    }

    fs::path cache() const { return root_ / constants::ONLINE_MOD_IMAGE_CACHE_DIR; }

    std::unique_ptr<httplib::Server> app_;
    std::thread thread_;
    httplib::Client client_{"127.0.0.1", constants::IMAGE_SERVER_PORT};
};

TEST_F(ImageServerTest, ServesCachedFilesWithTheirImageType) {
    const std::string key(64, 'a');
    const std::vector<std::pair<std::string, std::string>> cases = {
        {key + ".png", "image/png"},     {key + ".jpg", "image/jpeg"}, {key + ".jpeg", "image/jpeg"},
        {key + ".gif", "image/gif"},     {key + ".webp", "image/webp"}, {"UPPER.PNG", "image/png"},
        {"sub/folder/a.webp", "image/webp"}, {"notes.txt", "application/octet-stream"},
        {"名字 with space.png", "image/png"},
    };
 httplib::Client encoding_client("127.0.0.1", constants::IMAGE_SERVER_PORT);  // encodes blanks and non-ASCII
    for (const auto& [name, type] : cases) {
        std::string bytes = "bytes of " + name + std::string("\0\x89", 2);
        test_support::write_file_bytes(cache() / text::utf8_to_path(name), bytes);
        auto reply = encoding_client.Get("/online_mod_images/" + name);
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->status, 200) << name;
        EXPECT_EQ(reply->body, bytes) << name;
        EXPECT_EQ(reply->get_header_value("Content-Type"), type) << name;
    }
}

TEST_F(ImageServerTest, RefusesNamesThatLeaveTheCacheFolder) {
    test_support::write_file_bytes(root_ / "secret.png", "SECRET");
    test_support::write_file_bytes(root_ / "cache" / "secret.png", "SECRET");
    test_support::write_file_bytes(cache() / "sub" / "a.png", "inside");
    test_support::write_file_bytes(cache() / "a.png", "inside");
    const std::vector<std::string> targets = {
        "../secret.png",
        "../../secret.png",
        "..%2f..%2fsecret.png",
        "..%2fsecret.png",
        "%2e%2e/secret.png",
        "%2E%2E%2Fsecret.png",
        "sub/../../secret.png",
        "sub/../../../secret.png",
        "sub/%2e%2e/%2e%2e/secret.png",
        "..%5csecret.png",
        "..%5c..%5csecret.png",
        "sub%5c..%5c..%5csecret.png",
        "sub%5ca.png",
        "sub/../a.png",
        "%2f" + root_.relative_path().string() + "/secret.png",
        "/" + root_.relative_path().string() + "/secret.png",
        "C:%5cWindows%5cwin.ini",
        "C:/a.png",
        "c:a.png",
        "a.png:stream",
        "a.png%00.txt",
        "%252e%252e/secret.png",
        "%FF%FE.png",
        "sub",
        "sub/",
        "missing.png",
        "",
    };
    for (const auto& target : targets) {
        auto reply = client_.Get("/online_mod_images/" + target);
        ASSERT_TRUE(reply) << target;
        EXPECT_EQ(reply->status, 404) << target;
        EXPECT_THAT(reply->body, ::testing::Not(HasSubstr("SECRET"))) << target;
    }
}

TEST_F(ImageServerTest, RecreatesTheCacheFolderAndAnswers503WhenItCannotBeCreated) {
    auto reply = client_.Get("/online_mod_images/none.png");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    EXPECT_TRUE(fs::is_directory(cache()));

    fs::remove_all(root_ / "cache");
    test_support::write_file_bytes(root_ / "cache", "a file where the folder belongs");
    reply = client_.Get("/online_mod_images/none.png");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(reply->body, "缓存目录不可用");
    EXPECT_THAT(reply->get_header_value("Content-Type"), HasSubstr("utf-8"));
    EXPECT_EQ(test_support::read_file_bytes(root_ / "cache"), "a file where the folder belongs");
}

TEST_F(ImageServerTest, OtherPathsAre404) {
    for (const char* target : {"/", "/other", "/online_mod_images", "/online_mod_images/", "/open_browser/x"}) {
        auto reply = client_.Get(target);
        ASSERT_TRUE(reply) << target;
        EXPECT_EQ(reply->status, 404) << target;
    }
}

TEST_F(ImageServerTest, ListensOnLoopbackOnly) {
    EXPECT_TRUE(test_support::can_connect("127.0.0.1", constants::IMAGE_SERVER_PORT));
    // All of 127/8 is loopback on Linux: a server bound to every address would answer here too.
    EXPECT_FALSE(test_support::can_connect("127.0.0.2", constants::IMAGE_SERVER_PORT));
}

// A stand-in browser opener on PATH that records its arguments, one per line.
class WebsiteOpenerTest : public ImageServerTest {
protected:
    void SetUp() override {
        ImageServerTest::SetUp();
        previous_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
        fs::create_directories(root_ / "bin");
        fs::path opener = root_ / "bin" / "xdg-open";
        test_support::write_file_bytes(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                              (root_ / "opened.txt").string() + "\"; done\n");
        fs::permissions(opener, fs::perms::owner_all);
        ::setenv("PATH", ((root_ / "bin").string() + ":" + previous_path_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", previous_path_.c_str(), 1);
        ImageServerTest::TearDown();
    }
    void use_website(const std::string& address) {
        json_io::write_file(root_ / "deployment.json", Json{{"website_url", address}});
        workspace().load_deployment_settings();
    }
    std::string opened() { return test_support::read_file_bytes(root_ / "opened.txt"); }

    std::string previous_path_;
};

TEST_F(WebsiteOpenerTest, OpenBrowserRepliesAtOnceAndPassesTheAddressAsOneArgument) {
    const std::string address = "https://example.invalid/a b?x=1&y='\"$(touch pwned)`id`;ls";
    use_website(address);
    auto reply = client_.Get("/open_browser");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "已启动窗口");
    for (int i = 0; i < 500 && opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(opened(), address + "\n");
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(WebsiteOpenerTest, OnlyWebAddressesAreOpened) {
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "-e", "", "xdg-open"}) {
        open_website(address);
    }
    EXPECT_FALSE(fs::exists(root_ / "opened.txt"));
    // Without deployment.json the route opens the built-in https website.
    ASSERT_TRUE(client_.Get("/open_browser"));
    for (int i = 0; i < 500 && opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(opened(), Deployment::built_in().website_url + "\n");
}

TEST_F(WebsiteOpenerTest, OpenBrowserStillRepliesWhenNoBrowserCanStart) {
    ::setenv("PATH", (root_ / "empty").string().c_str(), 1);
    auto reply = client_.Get("/open_browser");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "已启动窗口");
}

class TakenPortTest : public test_support::WorkingFolderTest {};

TEST_F(TakenPortTest, ServerThreadLogsAnErrorAndCallsGoOn) {
    // Held until the process ends: the server thread started below may try the port late.
    static test_support::PortHolder other_program(constants::IMAGE_SERVER_PORT);
    ASSERT_TRUE(other_program.held());
    auto app = _create_server_app(workspace());
    run_server(*app);  // returns at once
    EXPECT_EQ(test_support::count_lines_containing(log_text(), "ERROR - 本地服务器启动失败: "), 1) << log_text();
    EXPECT_THAT(log_text(), HasSubstr("5000"));

    _start_background_services(workspace());
    Json result = call("py_get_default_address");
    EXPECT_EQ(result["status"], "success") << result.dump();
}

}  // namespace
}  // namespace morvik::image_server
