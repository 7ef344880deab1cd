// The loopback server's two routes over real HTTP on 127.0.0.1:5000, and the website opener.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "image_server.hpp"
#include "morvik_core/constants.hpp"
#include "morvik_core/text.hpp"
#include "support/loopback_ports.hpp"
#include "support/online_catalogue.hpp"

namespace fs = std::filesystem;

namespace morvik::image_server {
namespace {

using ::testing::HasSubstr;

// Runs the real server on a second thread for the length of one test, because run_server does not
// return while the server is serving. The tests talk to it over the fixed port IMAGE_SERVER_PORT,
// so two of them running at once on one machine would contend for that port.
class ImageServerTest : public test_support::WorkingFolderTest {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        app_ = detail::_create_server_app(workspace());
        thread_ = std::thread([this] { run_server(*app_); });
        // Listening starts on the other thread, so a request sent straight away could be refused.
        // The wait gives up after 500 rounds of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && !app_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // A fatal failure here skips the test body, but gtest still calls TearDown, which stops
        // the server and joins the thread.
        ASSERT_TRUE(app_->is_running()) << log_text();
        client_.set_url_encode(false);  // targets go out exactly as written
    }

    // The order matters: stop() makes run_server return, the join then ends, and after that the
    // base class may tear down the folder the handlers were reading. A std::thread destroyed while
    // still joinable would end the whole test process.
    void TearDown() override {
        app_->stop();
        if (thread_.joinable()) thread_.join();
        WorkingFolderTest::TearDown();
    }

    fs::path cache() const { return root_ / constants::ONLINE_MOD_IMAGE_CACHE_DIR; }

    // The server thread works on this object through a reference, so it must outlive the thread.
    // It is declared before thread_ and so destroyed after it.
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
        // The explicit length 2 keeps the NUL byte, which a plain C string would end at. A body
        // cut at the first NUL, or treated as text, would then differ from the file.
        std::string bytes = "bytes of " + name + std::string("\0\x89", 2);
        test_support::write_file_bytes(cache() / text::utf8_to_path(name), bytes);
        auto reply = encoding_client.Get("/online_mod_images/" + name);
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->status, 200) << name;
        EXPECT_EQ(reply->body, bytes) << name;
        // Compared for equality, so a charset or other parameter added to the type would fail too.
        EXPECT_EQ(reply->get_header_value("Content-Type"), type) << name;
    }
}

// Needs client_ with encoding switched off: otherwise "%2f" would be encoded again and the server
// would never see the sequences under test.
TEST_F(ImageServerTest, RefusesNamesThatLeaveTheCacheFolder) {
    test_support::write_file_bytes(root_ / "secret.png", "SECRET");
    // One secret lies at each level a climb can reach: "../secret.png" would land on this one,
    // "../../secret.png" on the one in root_.
    test_support::write_file_bytes(root_ / "cache" / "secret.png", "SECRET");
    test_support::write_file_bytes(cache() / "sub" / "a.png", "inside");
    test_support::write_file_bytes(cache() / "a.png", "inside");
    // The list mixes plain, encoded and doubly encoded dots, both kinds of separator, absolute and
    // drive paths, a stream name, an embedded NUL, bytes that are not UTF-8, folders and an empty
    // name. "sub/../a.png" and "sub%5ca.png" must fail as well, although a.png and sub/a.png exist
    // inside the cache: the form of the name is refused, not just its destination.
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
        // Refused names and missing files share one status, so the reply does not tell which of
        // the two it was.
        EXPECT_EQ(reply->status, 404) << target;
        EXPECT_THAT(reply->body, ::testing::Not(HasSubstr("SECRET"))) << target;
    }
}

// Covers links to a file and a folder outside, to a file and a folder inside, and to nothing.
// Links that stay inside the cache are refused too, so the rule does not depend on where a link
// leads.
TEST_F(ImageServerTest, PlantedLinksAreNeverFollowed) {
    test_support::write_file_bytes(root_ / "outside" / "secret.png", "SECRET");
    test_support::write_file_bytes(cache() / "a.png", "inside");
    fs::create_symlink(root_ / "outside" / "secret.png", cache() / "link.png");
    fs::create_symlink(root_ / "outside", cache() / "linked_folder");
    fs::create_symlink(cache() / "a.png", cache() / "alias.png");
    fs::create_symlink(cache(), cache() / "self");
    fs::create_symlink(root_ / "missing.png", cache() / "dangling.png");
    // The last two names reach link.png through redundant path parts, so tidying the path must not
    // get round the link check.
    for (const char* name : {"link.png", "linked_folder/secret.png", "alias.png", "self/a.png", "dangling.png",
                             "./link.png", "sub//../link.png"}) {
        auto reply = client_.Get(std::string("/online_mod_images/") + name);
        ASSERT_TRUE(reply) << name;
        EXPECT_EQ(reply->status, 404) << name;
        EXPECT_THAT(reply->body, ::testing::Not(HasSubstr("SECRET"))) << name;
    }
    // The real file behind alias.png is still served, which shows the 404s above come from the
    // links and not from a server that answers nothing.
    auto reply = client_.Get("/online_mod_images/a.png");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->body, "inside");
}

// The counterpart of the test above: a link standing at the cache folder itself is followed, while
// links below it are not.
TEST_F(ImageServerTest, ACacheFolderMovedBehindALinkStillServes) {
    fs::create_directories(root_ / "elsewhere");
    test_support::write_file_bytes(root_ / "elsewhere" / "a.png", "moved");
    fs::create_directories(root_ / "cache");
    // create_symlink throws if the name is taken, so this relies on SetUp leaving the cache folder
    // uncreated.
    fs::create_symlink(root_ / "elsewhere", cache());
    auto reply = client_.Get("/online_mod_images/a.png");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "moved");
}

// Clients that connect and then send nothing, or one byte now and then, each hold a
// connection; the page's own request must still be answered.
class SlowClients {
public:
    // A socket that fails to connect is closed and left out, so connected() tells the test how
    // many connections the server really has to bear.
    SlowClients(int count, bool trickle) {
        for (int i = 0; i < count; ++i) {
            int sock = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address = test_support::PortHolder::loopback(constants::IMAGE_SERVER_PORT);
            if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) sockets_.push_back(sock);
            else ::close(sock);
        }
        if (trickle) {
            // The list of sockets is complete before this thread starts and stays unchanged until
            // it is joined, so it needs no lock.
            trickler_ = std::thread([this] {
                const char request[] = "GET /online_mod_images/a.png HTTP/1.1\r\nHost: x\r\n";
                // The bound leaves out the terminating NUL. The 48 bytes go out at about one a
                // second, and the blank line that would end the headers is never sent, so the
                // request stays unfinished however long it runs.
                for (std::size_t at = 0; !stop_ && at + 1 < sizeof request; ++at) {
                    // Without MSG_NOSIGNAL, sending on a connection the server has already dropped
                    // would raise SIGPIPE and kill the test process.
                    for (int sock : sockets_) ::send(sock, request + at, 1, MSG_NOSIGNAL);
                    // The one-second pause is cut into ten slices so that the destructor waits
                    // about 100 ms for the thread, not a full second.
                    for (int wait = 0; wait < 10 && !stop_; ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            });
        }
    }
    // Join before closing: a closed descriptor number can be reused, and the thread might then
    // write into some other connection.
    ~SlowClients() {
        stop_ = true;
        if (trickler_.joinable()) trickler_.join();
        for (int sock : sockets_) ::close(sock);
    }
    std::size_t connected() const { return sockets_.size(); }

private:
    std::vector<int> sockets_;
    std::thread trickler_;
    // Declared after trickler_, yet initialised before the thread reads it, because the thread is
    // started in the constructor's body and not in its initialiser list.
    std::atomic<bool> stop_{false};
};

TEST_F(ImageServerTest, SlowClientsDoNotHoldUpOtherRequests) {
    test_support::write_file_bytes(cache() / "a.png", "inside");
    for (bool trickle : {false, true}) {
        // Lives for one round: its destructor closes the forty connections before the next round
        // opens its own.
        SlowClients slow(40, trickle);
        ASSERT_EQ(slow.connected(), 40u);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the server take them all
        // Generous: this proves the request is not queued behind the slow clients, not a speed.
        httplib::Client client("127.0.0.1", constants::IMAGE_SERVER_PORT);
        client.set_read_timeout(std::chrono::seconds(10));
        auto reply = client.Get("/online_mod_images/a.png");
        ASSERT_TRUE(reply) << (trickle ? "trickling" : "silent");
        EXPECT_EQ(reply->body, "inside");
    }
}

TEST_F(ImageServerTest, RecreatesTheCacheFolderAndAnswers503WhenItCannotBeCreated) {
    auto reply = client_.Get("/online_mod_images/none.png");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 404);
    // The image was missing, but asking for it created the cache folder.
    EXPECT_TRUE(fs::is_directory(cache()));

    fs::remove_all(root_ / "cache");
    // A plain file where the parent folder belongs makes creating the cache folder impossible,
    // which separates 503 from the ordinary 404.
    test_support::write_file_bytes(root_ / "cache", "a file where the folder belongs");
    reply = client_.Get("/online_mod_images/none.png");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 503);
    EXPECT_EQ(reply->body, "缓存目录不可用");
    EXPECT_THAT(reply->get_header_value("Content-Type"), HasSubstr("utf-8"));
    // The server must not delete or overwrite the obstacle to make room for its folder.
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
    // Checked first so that the refusal below cannot simply mean that no server is running.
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
        // Each argument gets its own line, so an address split at a blank would show up as several
        // lines. The script appends, so a second start is visible too.
        test_support::write_file_bytes(opener, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                                              (root_ / "opened.txt").string() + "\"; done\n");
        // Without the execute bit the PATH search would pass over this script.
        fs::permissions(opener, fs::perms::owner_all);
        ::setenv("PATH", ((root_ / "bin").string() + ":" + previous_path_).c_str(), 1);
    }
    void TearDown() override {
        ::setenv("PATH", previous_path_.c_str(), 1);
        ImageServerTest::TearDown();
    }
    void use_website(const std::string& address) {
        json_io::write_file(root_ / "deployment.json", Json{{"website_url", address}});
        // The server was built in SetUp and is already running, so the new address reaches it
        // through the workspace they share.
        workspace().load_deployment_settings();
    }
    // The polling loops rely on a file that is not there yet reading as empty.
    std::string opened() { return test_support::read_file_bytes(root_ / "opened.txt"); }
    // As the program's page asks: with its header.
    httplib::Result open_browser(const httplib::Headers& extra = {}) {
        httplib::Headers headers = {{"X-Morvik-Page", "open"}};
        // Headers is a multimap: extra entries are added beside the page header and do not replace
        // it.
        headers.insert(extra.begin(), extra.end());
        return client_.Get("/open_browser", headers);
    }

    std::string previous_path_;
};

TEST_F(WebsiteOpenerTest, OpenBrowserRepliesAtOnceAndPassesTheAddressAsOneArgument) {
    // Blank, quotes, command substitution and a semicolon would each change the result if a shell
    // ever parsed the address.
    const std::string address = "https://example.invalid/a b?x=1&y='\"$(touch pwned)`id`;ls";
    use_website(address);
    auto reply = open_browser();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "已启动窗口");
    // The reply does not wait for the opener, so its output may appear later; allow it up to about
    // 5 seconds.
    for (int i = 0; i < 500 && opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(opened(), address + "\n");
    EXPECT_FALSE(fs::exists(root_ / "pwned"));
}

TEST_F(WebsiteOpenerTest, OnlyWebAddressesAreOpened) {
    // Calls open_website directly, so the refusals come from the address check and not from the
    // route's header or rate rules.
    for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "-e", "", "xdg-open"}) {
        open_website(address);
    }
    EXPECT_FALSE(fs::exists(root_ / "opened.txt"));
    // Without deployment.json the route opens the built-in https website.
    ASSERT_TRUE(open_browser());
    for (int i = 0; i < 500 && opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // An exact match: a refused address whose opener had started late would appear here as an
    // extra line.
    EXPECT_EQ(opened(), Deployment::built_in().website_url + "\n");
}

TEST_F(WebsiteOpenerTest, OpenBrowserStillRepliesWhenNoBrowserCanStart) {
    ::setenv("PATH", (root_ / "empty").string().c_str(), 1);
    // The folder on PATH does not exist, so no opener can be found. The 200 confirms that the
    // request was accepted, not that a browser started.
    auto reply = open_browser();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "已启动窗口");
}

// A foreign page (an image tag, a link, a script of another origin) never opens the browser, and
// the program's own page opens it at most once in a short while, however often it asks.
TEST_F(WebsiteOpenerTest, OnlyTheProgramsOwnPageOpensTheBrowserAndNotInAFlood) {
    struct Refused {
        const char* what;
        httplib::Headers headers;
    };
    const std::vector<Refused> refused = {
        {"no header (image tag, link)", {}},
        {"a foreign origin with the header", {{"X-Morvik-Page", "open"}, {"Origin", "https://evil.example"}}},
        {"a sandboxed frame", {{"X-Morvik-Page", "open"}, {"Origin", "null"}}},
        {"a look-alike origin", {{"X-Morvik-Page", "open"}, {"Origin", "http://127.0.0.1:5000.evil.example"}}},
    };
    for (const auto& request : refused) {
        // Sent through client_ and not open_browser(), which would add the page header to the
        // first case as well.
        auto reply = client_.Get("/open_browser", request.headers);
        ASSERT_TRUE(reply) << request.what;
        EXPECT_EQ(reply->status, 403) << request.what;
    }
    // A script of another origin must first ask whether it may send the header: it may not.
    auto preflight = client_.Options("/open_browser", {{"Origin", "https://evil.example"},
                                                       {"Access-Control-Request-Headers", "x-morvik-page"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 403);
    EXPECT_FALSE(preflight->has_header("Access-Control-Allow-Origin"));
    preflight = client_.Options("/open_browser", {{"Origin", "morvik://app"},
                                                  {"Access-Control-Request-Headers", "x-morvik-page"}});
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    EXPECT_EQ(preflight->get_header_value("Access-Control-Allow-Origin"), "morvik://app");

    std::vector<int> statuses;
    for (int i = 0; i < 20; ++i) statuses.push_back(open_browser({{"Origin", "morvik://app"}})->status);
    // The first genuine request succeeds right after the refused ones, so refusals do not use up
    // the allowance.
    EXPECT_EQ(statuses[0], 200);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 200), 1);
    // Of 20 quick requests 1 is accepted and 19 get 429; this relies on the whole loop fitting
    // into the server's quiet period.
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 429), 19);
    for (int i = 0; i < 500 && opened().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Gives a wrongly started second opener time to write its line before the exact comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(opened(), Deployment::built_in().website_url + "\n");
}

// A page of any other name that points its name at the loopback (DNS rebinding) is refused.
TEST_F(ImageServerTest, OnlyLoopbackHostNamesAreServed) {
    test_support::write_file_bytes(cache() / "a.png", "png");
    // Host must match in name and port: 5001 is a wrong port, the bare address has none, and the
    // last merely begins with "localhost".
    for (const char* host : {"evil.example:5000", "127.0.0.1:5001", "127.0.0.1", "localhost.evil.example:5000"}) {
        auto reply = client_.Get("/online_mod_images/a.png", {{"Host", host}});
        ASSERT_TRUE(reply) << host;
        EXPECT_EQ(reply->status, 403) << host;
    }
    for (const char* host : {"127.0.0.1:5000", "localhost:5000"}) {
        auto reply = client_.Get("/online_mod_images/a.png", {{"Host", host}});
        ASSERT_TRUE(reply) << host;
        EXPECT_EQ(reply->status, 200) << host;
    }
}

// Not derived from ImageServerTest, whose SetUp would start a server on the very port this test
// must occupy.
class TakenPortTest : public test_support::WorkingFolderTest {};

TEST_F(TakenPortTest, ServerThreadLogsAnErrorAndCallsGoOn) {
    // Held until the process ends: the server thread started below may try the port late.
    static test_support::PortHolder other_program(constants::IMAGE_SERVER_PORT);
    ASSERT_TRUE(other_program.held());
    auto app = detail::_create_server_app(workspace());
    // Runs on the test's own thread: if the server did get the port, this call would block and the
    // test would hang.
    run_server(*app);  // returns at once
    // Counted before the background services start, since they try the same port and may log the
    // error again.
    EXPECT_EQ(test_support::count_lines_containing(log_text(), "ERROR - 本地服务器启动失败: "), 1) << log_text();
    EXPECT_THAT(log_text(), HasSubstr("5000"));

    detail::_start_background_services(workspace());
    Json result = call("py_get_default_address");
    EXPECT_EQ(result["status"], "success") << result.dump();
}

}  // namespace
}  // namespace morvik::image_server
