// The page over loopback HTTP with a secret of this start: what a browser without the
// secret gets (nothing), and how one that opened the page's address goes on being served.
#include <thread>

#include <gmock/gmock.h>
#include <httplib.h>

#include "shell/loopback_page.hpp"
#include "support/working_folder.hpp"

using namespace morvik;
using namespace morvik::shell;

namespace {

// Each test that calls serve() gets a real page server on a thread of its own and talks to it over
// HTTP. Order matters: web/index.html must be written before the server is asked for it, and the
// server thread must be joined before the working folder is taken down.
class LoopbackPageTest : public morvik::test_support::WorkingFolderTest {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        morvik::test_support::write_file_bytes(at("web/index.html"), "<!doctype html><title>morvik</title>");
    }
    void TearDown() override {
        // page_ is null when a test never called serve(), and then there is no thread to join.
        // stop() has to come before join(), because the thread stays inside serve() until then; a
        // std::thread destroyed while still joinable would end the whole test program.
        if (page_) {
            page_->stop();
            server_thread_.join();
        }
        WorkingFolderTest::TearDown();
    }

    // Serves web/ on a free port, with the secret when there is one.
    httplib::Client serve(std::optional<std::string> secret) {
        page_ = std::make_unique<LoopbackPage>(workspace(), at("web"), std::move(secret));
        // Port 0 lets the system pick a free port, so test runs side by side do not clash. The
        // tests need the number it returns for their Host and Origin headers.
        port_ = page_->bind(0);
        EXPECT_GT(port_, 0);
        server_thread_ = std::thread([this] { page_->serve(); });
        httplib::Client client("127.0.0.1", port_);
        // The result is false only when no response came at all, so a 403 also ends the wait. The
        // pauses add up to at most 100 x 20 ms = 2 seconds; after that the client is returned
        // anyway and the test's own checks fail.
        for (int tries = 0; tries < 100 && !client.Get("/index.html"); ++tries) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return client;
    }

    std::unique_ptr<LoopbackPage> page_;
    std::thread server_thread_;
    int port_ = 0;
};

TEST_F(LoopbackPageTest, WithoutTheSecretNothingIsServedAndNoCallRuns) {
    std::string secret = new_page_secret();
    httplib::Client client = serve(secret);
    std::string origin = "http://127.0.0.1:" + std::to_string(port_);
    struct Case {
        std::string what;
        httplib::Result result;
    };
    // The requests are sent while the array is built, in the order written. The call carries the
    // right Origin, so only the missing secret can be the reason for its refusal.
    Case cases[] = {
        {"page", client.Get("/index.html")},
        {"root", client.Get("/")},
        {"wrong key", client.Get("/?key=" + std::string(secret.size(), '0'))},
        {"key of another length", client.Get("/?key=" + secret.substr(1))},
        {"wrong cookie", client.Get("/index.html", {{"Cookie", "morvik_key=" + std::string(secret.size(), 'f')}})},
        {"call", client.Post("/api/py_get_mods", {{"Origin", origin}}, "[]", "application/json")},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(c.result) << c.what;
        EXPECT_EQ(c.result->status, 403) << c.what;
        // The page's title holds this word, so finding it would mean that page content came along
        // with the refusal.
        EXPECT_EQ(c.result->body.find("morvik"), std::string::npos) << c.what;
    }
    EXPECT_EQ(morvik::test_support::count_lines_containing(log_text(), "py_get_mods"), 0);
}

// A name of someone else's that points at the loopback (DNS rebinding) reaches neither the page
// nor the calls, with or without a secret.
TEST_F(LoopbackPageTest, OnlyLoopbackHostNamesAreServed) {
    httplib::Client client = serve(std::nullopt);
    const std::string port = std::to_string(port_);
    for (const std::string& host :
         std::vector<std::string>{"evil.example:" + port, "127.0.0.1", "127.0.0.1:1", "localhost.evil.example:" + port}) {
        auto page = client.Get("/index.html", {{"Host", host}});
        auto call = client.Post("/api/py_get_mods", {{"Host", host}}, "[]", "application/json");
        ASSERT_TRUE(page && call) << host;
        EXPECT_EQ(page->status, 403) << host;
        EXPECT_EQ(call->status, 403) << host;
    }
    EXPECT_EQ(morvik::test_support::count_lines_containing(log_text(), "py_get_mods"), 0);
    for (const std::string& host : std::vector<std::string>{"127.0.0.1:" + port, "localhost:" + port}) {
        auto page = client.Get("/index.html", {{"Host", host}});
        ASSERT_TRUE(page) << host;
        EXPECT_EQ(page->status, 200) << host;
    }
}

TEST_F(LoopbackPageTest, TheAddressGivesTheSecretAsACookieThatOpensThePageAndTheCalls) {
    std::string secret = new_page_secret();
    httplib::Client client = serve(secret);
    EXPECT_EQ(page_->address(), "http://127.0.0.1:" + std::to_string(port_) + "/?key=" + secret);

    auto first = client.Get("/?key=" + secret);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_THAT(first->body, ::testing::HasSubstr("<title>morvik</title>"));
    std::string cookie = first->get_header_value("Set-Cookie");
    // The semicolon pins the end of the value; without it, extra characters after the secret would
    // go unnoticed.
    EXPECT_THAT(cookie, ::testing::StartsWith("morvik_key=" + secret + ";"));
    EXPECT_THAT(cookie, ::testing::HasSubstr("HttpOnly"));
    EXPECT_THAT(cookie, ::testing::HasSubstr("SameSite=Strict"));

    // The secret is the second cookie here, so the server has to look for morvik_key by name and
    // not at the start of the header.
    httplib::Headers with_cookie{{"Cookie", "theme=dark; morvik_key=" + secret},
                                 {"Origin", "http://127.0.0.1:" + std::to_string(port_)}};
    auto page = client.Get("/index.html", with_cookie);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    auto call = client.Post("/api/py_get_mods", with_cookie, "[]", "application/json");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->status, 200);
    EXPECT_EQ(Json::parse(call->body)["status"], "success");
    // A page of another origin with the cookie is still refused.
    with_cookie.erase("Origin");
    // Headers is a multimap: emplace adds a second Origin and does not replace the first, hence
    // the erase before it.
    with_cookie.emplace("Origin", "http://evil.test");
    auto foreign = client.Post("/api/py_get_mods", with_cookie, "[]", "application/json");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
}

TEST_F(LoopbackPageTest, SecretsAreFreshAtEachStart) {
    std::string a = new_page_secret(), b = new_page_secret();
    // 64 hexadecimal digits carry 32 bytes, and none of them needs escaping in an address or a
    // cookie.
    EXPECT_EQ(a.size(), 64u);
    EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
