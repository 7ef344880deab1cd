// The catalogue calls through the call table against the HTTPS test catalogue, with the
// loopback image server on 127.0.0.1:5000 serving what the background downloads cached.
#include <gmock/gmock.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include <httplib.h>

#include "image_server.hpp"
#include "morvik_core/constants.hpp"
#include "morvik_core/online_mods/internal.hpp"
#include "morvik_core/logging_config.hpp"
#include "support/loopback_ports.hpp"
#include "support/online_catalogue.hpp"

// Runs catalogue queries and follows what happens to the preview images. A query returns entries
// with their remote image addresses and starts background downloads; once a copy lies in the cache
// folder, a later query puts an address on port 5000 in its place and keeps the original in
// Remote_image_address. Tests therefore query, wait for the downloads and query again.
// CatalogueTest does this inside the test process with the image server in a thread,
// BridgeCatalogueTest with the bridge as a separate program, which inherits the environment
// declared here.
extern char** environ;

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Pair;
using ::testing::StartsWith;

// The prefix of each rewritten image address. Tests use it both to build expected addresses and to
// get from an address back to the file name.
const std::string LOCAL_IMAGES = constants::ONLINE_MOD_IMAGE_BASE_URL + "/";

// The loopback image server runs on each test's own workspace.
class CatalogueTest : public OnlineCatalogueTest {
protected:
    // The base class goes first because the server is built on its workspace. The port is fixed,
    // so two of these tests cannot run side by side on one machine.
    void SetUp() override {
        OnlineCatalogueTest::SetUp();
        image_server_ = image_server::detail::_create_server_app(workspace());
        // run_server does not return while the server runs, hence the thread.
        image_thread_ = std::thread([this] { image_server::run_server(*image_server_); });
        // Waits up to 5 seconds, 500 times 10 ms, for the thread to get the server running.
        for (int i = 0; i < 500 && !image_server_->is_running(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // A fatal failure in SetUp skips the test's body, but TearDown still runs and joins the
        // thread.
        ASSERT_TRUE(image_server_->is_running()) << "port 5000 is taken";
    }
    // The order matters: stop() lets the thread end, join() waits for it, and then the base class
    // may take down the workspace that the server was using.
    void TearDown() override {
        image_server_->stop();
        image_thread_.join();
        OnlineCatalogueTest::TearDown();
    }

    Json query(const Json& arguments = Json::array()) { return call("py_query_online_mods", arguments); }
    Json download(const Json& arguments) { return call("py_download_online_mod", arguments); }

    // Serves an image at path and gives its absolute address.
    std::string serve_image(const std::string& path, const std::string& bytes, const std::string& type = "image/png") {
        catalogue()->set_image(path, {bytes, type});
        return catalogue()->origin() + path;
    }

    // Expects an address that starts with LOCAL_IMAGES and cuts that prefix off by its length,
    // without checking it.
    fs::path cached(const std::string& local_url) const {
        return at(constants::ONLINE_MOD_IMAGE_CACHE_DIR) / local_url.substr(LOCAL_IMAGES.size());
    }
    // A cache folder that does not exist gives an empty list, as the error code ends the loop
    // before it starts. The names are sorted because a folder is listed in no fixed order.
    std::vector<std::string> cache_listing() const {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(at(constants::ONLINE_MOD_IMAGE_CACHE_DIR), ec)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    // Queries until every entry with an image points at the local copy.
    Json query_until_cached(const Json& arguments) {
        Json reply;
        // Queries three times whatever comes back. The first round starts the downloads and the
        // reply returned is the third one, made after they ended. Tests that count repeated
        // requests rely on the number three.
        for (int attempt = 0; attempt < 3; ++attempt) {
            reply = query(arguments);
            EXPECT_TRUE(wait_for_image_downloads());
        }
        return reply;
    }

    // The thread reaches the server through this member, so the server may be destroyed only after
    // the thread has been joined.
    std::unique_ptr<httplib::Server> image_server_;
    std::thread image_thread_;
};

TEST_F(CatalogueTest, PageNumbersAreSentAsWholeNumbers) {
    // Fractions are cut off, so 3.9 asks for page 3. Text must be a whole number once trimmed: "
    // 12 " gives 12, but "2.5" and "abc" fall back to 1, as do null, zero and negative numbers.
    // 1e6 must be sent in full digits and not in exponent form.
    const std::vector<std::pair<Json, std::string>> cases = {
        {Json::array(), "1"},         {Json::array({3}), "3"},      {Json::array({"3"}), "3"},
        {Json::array({3.9}), "3"},    {Json::array({"2.5"}), "1"},  {Json::array({"abc"}), "1"},
        {Json::array({nullptr}), "1"}, {Json::array({0}), "1"},      {Json::array({-4}), "1"},
        {Json::array({" 12 "}), "12"}, {Json::array({1e6}), "1000000"},
    };
    for (const auto& [arguments, page] : cases) {
        Json reply = query(arguments);
        EXPECT_EQ(reply["status"], "success") << arguments.dump() << reply.dump();
        // Matches the full list, so it also shows that no name parameter is sent without a search
        // text.
        EXPECT_THAT(last_endpoint_parameters(), ElementsAre(Pair("action", "query"), Pair("page", page)))
            << arguments.dump();
    }
}

TEST_F(CatalogueTest, SearchTextIsTrimmedAndLeftOutWhenBlank) {
    // Blanks around the text go, the wide space U+3000 included, and nothing is sent when the rest
    // is empty. Values that are not text are searched for as their JSON text, so 42 becomes "42"
    // and [1] becomes "[1]".
    const std::vector<std::pair<Json, std::optional<std::string>>> cases = {
        {"  a b  ", "a b"},
        {"\xE3\x80\x80\xE3\x80\x80", std::nullopt},
        {"\xE3\x80\x80红色\t", "红色"},
        {"", std::nullopt},
        {nullptr, std::nullopt},
        {"a/b+c", "a/b+c"},
        {42, "42"},
        {true, "true"},
        {Json::array({1}), "[1]"},
        {Json::object(), "{}"},
    };
    for (const auto& [name, sent] : cases) {
        Json reply = query(Json::array({1, name}));
        EXPECT_EQ(reply["status"], "success") << name.dump();
        Parameters expected = {{"action", "query"}, {"page", "1"}};
        if (sent) expected.emplace_back("name", *sent);
        EXPECT_EQ(last_endpoint_parameters(), expected) << name.dump();
    }
    query(Json::array({2, "a b/c"}));
    // The cases above compare decoded parameters; this one fixes the encoded form, with a plus
    // sign for the blank and %2F for the slash.
    EXPECT_EQ(catalogue()->requests_to("/mod/api.php").back().raw_query, "action=query&page=2&name=a+b%2Fc");
}

TEST_F(CatalogueTest, SearchFindsCatalogueMods) {
    // The blanks around the word would prevent a match if they were sent along.
    Json reply = query(Json::array({1, " 红色 "}));
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    ASSERT_EQ(reply["data"]["data"].size(), 1u);
    EXPECT_EQ(reply["data"]["data"][0]["name"], "红色枫叶");
}

TEST_F(CatalogueTest, SortOrderHeader) {
    // Just "asc" in any letter case asks for ascending order. The text is not trimmed, so " asc"
    // counts as unknown and gives "desc", like null, a number or another word.
    const std::vector<std::pair<Json, std::string>> cases = {
        {"asc", "asc"},   {"ASC", "asc"},    {"aSc", "asc"},   {" asc", "desc"}, {"desc", "desc"},
        {"Desc", "desc"}, {nullptr, "desc"}, {"", "desc"},     {1, "desc"},      {"up", "desc"},
    };
    for (const auto& [order, header] : cases) {
        Json reply = query(Json::array({1, nullptr, order}));
        EXPECT_EQ(reply["status"], "success") << order.dump();
        EXPECT_EQ(catalogue()->requests_to("/mod/api.php").back().sort_order, header) << order.dump();
    }
    query();
    EXPECT_EQ(catalogue()->requests_to("/mod/api.php").back().sort_order, "desc");

    // Beyond the header itself, the order of the entries shows that it took effect: 1001 is the
    // oldest and 1009 the newest.
    Json oldest_first = query(Json::array({1, nullptr, "asc"}));
    EXPECT_EQ(oldest_first["data"]["data"][0]["id"], "1001");
    Json newest_first = query(Json::array({1, nullptr, "desc"}));
    EXPECT_EQ(newest_first["data"]["data"][0]["id"], "1009");
}

TEST_F(CatalogueTest, RepliesOfEveryShape) {
    struct Case {
        std::string body;
        int status;
        std::string content_type;
        std::optional<std::string> error;  // none: success
    };
    const std::string json = "application/json; charset=utf-8";
    // "ok" goes by whether it is empty or zero: the text "false" and the number 1 pass, while
    // false, 0, [] and a missing field fail. An empty or null error text gives way to the general
    // words. Text that is not strict JSON is told apart from valid JSON that is not an object. The
    // 100000 open brackets must end in an error and not exhaust the stack, and a stray byte inside
    // a string does not spoil the reply.
    const std::vector<Case> cases = {
        {R"({"ok": "false", "data": []})", 200, json, std::nullopt},
        {R"({"ok": 1, "data": {"a": 1}})", 200, json, std::nullopt},
        {R"({"ok": false, "error": ""})", 200, json, "获取在线MOD信息失败"},
        {R"({"ok": false, "error": "目录维护中"})", 200, json, "目录维护中"},
        {R"({"ok": 0, "error": "停机"})", 200, json, "停机"},
        {R"({"ok": [], "error": null})", 200, json, "获取在线MOD信息失败"},
        {R"({"data": []})", 200, json, "获取在线MOD信息失败"},
        {"\xEF\xBB\xBF{\"ok\": true}", 200, json, "在线MOD接口返回了无效的数据"},
        {"", 200, json, "在线MOD接口返回了无效的数据"},
        {"{\"ok\": true", 200, json, "在线MOD接口返回了无效的数据"},
        {"{\"ok\": NaN}", 200, json, "在线MOD接口返回了无效的数据"},
        {std::string(100000, '['), 200, json, "在线MOD接口返回了无效的数据"},
        {"[1, 2]", 200, json, "在线MOD接口响应格式异常"},
        {"\"text\"", 200, json, "在线MOD接口响应格式异常"},
        {"null", 200, json, "在线MOD接口响应格式异常"},
        {R"({"ok": true})", 404, json, "无法连接在线MOD接口，请稍后重试"},
        {R"({"ok": true})", 302, json, "无法连接在线MOD接口，请稍后重试"},
        {R"({"ok": true})", 200, "application/json; charset=x-no-such", "无法识别的字符编码: x-no-such"},
        {"{\"ok\": true, \"note\": \"\xFF\"}", 200, json, std::nullopt},
    };
    for (const auto& c : cases) {
        // Each round replaces the catalogue's reply before the query that is to receive it.
        reply_with(c.body, c.status, c.content_type);
        Json reply = query();
        // Cut to 40 bytes because one of the bodies is 100000 long.
        std::string label = c.body.substr(0, 40);
        if (c.error) {
            EXPECT_EQ(reply, (Json{{"status", "error"}, {"message", *c.error}})) << label;
        } else {
            EXPECT_EQ(reply["status"], "success") << label << reply.dump();
        }
    }
    // Fields of the reply, and data that is not a list of objects, come back untouched.
    reply_with(R"({"ok": "yes", "total": 3, "data": [1, "x", null, []]})");
    // The catalogue's whole object lies under data, its own "ok" and "total" included, and list
    // elements that are not objects pass through.
    EXPECT_EQ(query(), (Json{{"status", "success"}, {"data", {{"ok", "yes"}, {"total", 3}, {"data", {1, "x", nullptr, Json::array()}}}}}));
    EXPECT_EQ(cache_listing().size(), 0u);
}

TEST_F(CatalogueTest, FaultSwitches) {
    // The redirect is followed and the GBK reply is converted, so both end in success; the other
    // faults map to the messages also seen above.
    const std::vector<std::pair<catalogue::Fault, std::optional<std::string>>> cases = {
        {catalogue::Fault::not_json, "在线MOD接口返回了无效的数据"},
        {catalogue::Fault::json_list, "在线MOD接口响应格式异常"},
        {catalogue::Fault::ok_false_with_error, "在线目录维护中"},
        {catalogue::Fault::ok_false, "获取在线MOD信息失败"},
        {catalogue::Fault::status_500, "无法连接在线MOD接口，请稍后重试"},
        {catalogue::Fault::redirect, std::nullopt},
        {catalogue::Fault::gbk, std::nullopt},
    };
    for (const auto& [fault, error] : cases) {
        // A fault stays set until the next one replaces it, so each query meets exactly one.
        catalogue()->set_fault(fault);
        Json reply = query(Json::array({2}));
        if (error) {
            EXPECT_EQ(reply, (Json{{"status", "error"}, {"message", *error}}));
        } else {
            ASSERT_EQ(reply["status"], "success") << reply.dump();
            // Page 2 shows that the page number survived the redirect, and the Chinese name on the
            // next line that the GBK text was decoded correctly.
            EXPECT_EQ(reply["data"]["page"], 2);
            EXPECT_EQ(reply["data"]["data"][0]["name"], "红色枫叶");
        }
    }
}

TEST_F(CatalogueTest, UntrustedCertificateCannotConnect) {
    trust_catalogue(false);
    EXPECT_EQ(query(), (Json{{"status", "error"}, {"message", "无法连接在线MOD接口，请稍后重试"}}));
    // The connection ends during the TLS handshake, before any request is sent, so the catalogue
    // has seen nothing.
    EXPECT_TRUE(catalogue()->requests().empty());
    EXPECT_EQ(download(Json::array({"1001"})), (Json{{"status", "error"}, {"message", "无法连接在线MOD接口，请稍后重试"}}));
}

TEST_F(CatalogueTest, ImagesAreFetchedInTheBackgroundOnceAndThenServedLocally) {
    // Keeps the image replies back, so the downloads stay in progress while the first two queries
    // are checked. Without this they could finish between two lines.
    catalogue()->hold_images(true);
    Json first = query();
    ASSERT_EQ(first["status"], "success") << first.dump();
    // Page 1, newest first: 1009 to 1004; 1006 has no image.
    EXPECT_EQ(first["data"]["data"][0]["Image_address"], catalogue()->origin() + "/images/mini-map.gif");
    EXPECT_FALSE(first["data"]["data"][0].contains("Remote_image_address"));
    // Six entries on the page, less the one without an image.
    EXPECT_EQ(downloads_in_progress(), 5u);

    Json second = query();
    // While an image is still under way the entry keeps its remote address, and the second query
    // must not submit the same download again: the count stays at 5.
    EXPECT_EQ(second, first);
    EXPECT_EQ(downloads_in_progress(), 5u);

    // From here on the downloads can finish; waiting before this line would not succeed.
    catalogue()->hold_images(false);
    ASSERT_TRUE(wait_for_image_downloads());
    for (const char* path : {"/images/mini-map.gif", "/images/autumn-trail.png", "/images/night-market",
                             "/images/RETRO-HUD.PNG", "/images/snow-patrol.webp"}) {
        // Two queries asked for each image, but it was fetched once.
        EXPECT_EQ(catalogue()->requests_to(path).size(), 1u) << path;
    }

    Json third = query();
    const Json& entries = third["data"]["data"];
    struct Expected {
        std::string id, remote, extension, content_type;
    };
    // remote is the address as the entry had it, relative ones included. The extension is in small
    // letters even for RETRO-HUD.PNG, and an address without one, like night-market, gets .jpg
    // here.
    const std::vector<Expected> expected = {
        {"1009", catalogue()->origin() + "/images/mini-map.gif", ".gif", "image/gif"},
        {"1008", catalogue()->origin() + "/images/autumn-trail.png", ".png", "image/png"},
        {"1007", "/images/night-market", ".jpg", "image/jpeg"},
        {"1005", "/images/RETRO-HUD.PNG", ".png", "image/png"},
        {"1004", catalogue()->origin() + "/images/snow-patrol.webp", ".webp", "image/webp"},
    };
    httplib::Client loopback("127.0.0.1", constants::IMAGE_SERVER_PORT);
    for (const auto& want : expected) {
        auto entry = std::find_if(entries.begin(), entries.end(), [&](const Json& e) { return e["id"] == want.id; });
        ASSERT_NE(entry, entries.end()) << want.id;
        EXPECT_EQ((*entry)["Remote_image_address"], want.remote) << want.id;
        std::string local = (*entry)["Image_address"];
        // The key is made from the identifier and the absolute address, so a relative address has
        // to be completed first or the file name would not match.
        std::string key = online_mods::image_cache_key(want.id, online_mods::_ensure_absolute_url(workspace(), want.remote));
        EXPECT_EQ(local, LOCAL_IMAGES + key + want.extension);

        // Cuts scheme, host and port off, as the client wants the path alone.
        auto served = loopback.Get(local.substr(std::string("http://127.0.0.1:5000").size()));
        ASSERT_TRUE(served) << local;
        EXPECT_EQ(served->status, 200);
        EXPECT_EQ(served->get_header_value("Content-Type"), want.content_type);
        EXPECT_EQ(served->body, read_file_bytes(cached(local)));
    }
    // An image field that was absent before comes after the entry's fields, the remote first.
    const Json& snow = entries[5];
    ASSERT_EQ(snow["id"], "1004");
    std::vector<std::string> keys;
    for (auto it = snow.begin(); it != snow.end(); ++it) keys.push_back(it.key());
    EXPECT_THAT(keys, ElementsAre("id", "name", "description", "author", "updated_at", "version", "preview",
                                  "Remote_image_address", "Image_address"));
    EXPECT_EQ(entries[3], first["data"]["data"][3]);  // 1006, no image
    // Only complete copies lie in the cache folder: no temporary files are left.
    EXPECT_EQ(cache_listing().size(), 5u);
}

TEST_F(CatalogueTest, RelativeImageAddressesAreFetchedFromTheCatalogueHost) {
    // Page 2 holds the entries with relative addresses. One without a leading slash is completed
    // from the folder of the endpoint, so images/red-maple.jpg is fetched from /mod/images/. One
    // with a slash starts at the root of the host.
    Json reply = query_until_cached(Json::array({2}));
    const Json& entries = reply["data"]["data"];
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0]["Remote_image_address"], "images/red-maple.jpg");
    EXPECT_THAT(entries[0]["Image_address"].get<std::string>(), ::testing::EndsWith(".jpg"));
    EXPECT_EQ(entries[1]["Remote_image_address"], "/images/quiet-harbour.gif");
    EXPECT_THAT(entries[1]["Image_address"].get<std::string>(), ::testing::EndsWith(".gif"));
    // One request each, although the helper queried three times.
    EXPECT_EQ(catalogue()->requests_to("/mod/images/red-maple.jpg").size(), 1u);
    EXPECT_EQ(catalogue()->requests_to("/images/quiet-harbour.gif").size(), 1u);
}

TEST_F(CatalogueTest, ImageFieldsAndIdentifiersOfEntries) {
    std::string shared = serve_image("/images/t-shared.png", "PNG-SHARED");
    std::string preview = serve_image("/images/t-preview.gif", "GIF-PREVIEW", "image/gif");
    // The entries differ in where the identifier and the image come from. An empty or null id
    // gives way to ID, mod_id or name, but the number 0 counts as an identifier. An empty
    // Image_address gives way to preview, and image and preview_url serve as well.
    Json data = Json::array({
        {{"id", "a"}, {"Image_address", shared}},
        {{"id", "b"}, {"Image_address", shared}},
        {{"Image_address", shared}},
        {{"id", 0}, {"Image_address", ""}, {"preview", preview}},
        {{"id", ""}, {"ID", 7}, {"Image_address", shared}, {"Remote_image_address", "kept"}},
        {{"id", nullptr}, {"mod_id", "m"}, {"image", shared}},
        {{"name", "only a name"}, {"preview_url", shared}},
        {{"id", "no image"}},
        "not an object",
    });
    reply_with(Json{{"ok", true}, {"data", data}}.dump());
    Json reply = query_until_cached(Json::array());
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    const Json& entries = reply["data"]["data"];

    // Builds the expected local address from the identifier that should have been chosen, so a
    // wrong choice shows as a different file name.
    auto file_for = [&](const std::string& identifier, const std::string& url, const char* extension) {
        return LOCAL_IMAGES + online_mods::image_cache_key(identifier, url) + extension;
    };
    EXPECT_EQ(entries[0]["Image_address"], file_for("a", shared, ".png"));
    EXPECT_EQ(entries[1]["Image_address"], file_for("b", shared, ".png"));
    // With no identifier at all the key is made from an empty one, and the image is still cached.
    EXPECT_EQ(entries[2]["Image_address"], file_for("", shared, ".png"));
    EXPECT_EQ(entries[3]["Image_address"], file_for("0", preview, ".gif"));
    EXPECT_EQ(entries[3]["Remote_image_address"], preview);
    EXPECT_EQ(entries[4]["Image_address"], file_for("7", shared, ".png"));
    // A remote address that the catalogue sent itself is not overwritten.
    EXPECT_EQ(entries[4]["Remote_image_address"], "kept");
    EXPECT_EQ(entries[5]["Image_address"], file_for("m", shared, ".png"));
    EXPECT_EQ(entries[5]["image"], shared);
    EXPECT_EQ(entries[6]["Image_address"], file_for("only a name", shared, ".png"));
    EXPECT_EQ(entries[7], data[7]);
    EXPECT_EQ(entries[8], "not an object");
    // The same address under six identifiers: six copies, one download each.
    EXPECT_EQ(read_file_bytes(cached(entries[0]["Image_address"])), "PNG-SHARED");
    // The identifier is part of the key, so a, b, the empty one, 7, m and the name each cause a
    // download. With the separate preview image that makes 7 files in the cache.
    EXPECT_EQ(catalogue()->requests_to("/images/t-shared.png").size(), 6u);
    EXPECT_EQ(cache_listing().size(), 7u);
}

TEST_F(CatalogueTest, ImageRepliesThatAreNotImagesOrAreEmptyAreNotKept) {
    struct Case {
        std::string path, bytes, content_type;
        bool kept;
    };
    // A reply is kept when it has content and its type is an image in any letter case, or when it
    // names no type. The last case is not kept because nothing is served at that address.
    const std::vector<Case> cases = {
        {"/images/u-html.png", "<html>", "text/html; charset=utf-8", false},
        {"/images/u-empty.png", "", "image/png", false},
        {"/images/u-untyped.png", "RAW", "", true},
        {"/images/u-capitals.png", "CAPS", "IMAGE/PNG", true},
        {"/images/u-missing.png", "", "", false},
    };
    Json data = Json::array();
    for (const auto& c : cases) {
        // The missing image is deliberately not registered with the catalogue, so fetching it
        // fails.
        std::string url = c.path == "/images/u-missing.png" ? catalogue()->origin() + c.path : serve_image(c.path, c.bytes, c.content_type);
        data.push_back({{"id", c.path}, {"Image_address", url}});
    }
    reply_with(Json{{"ok", true}, {"data", data}}.dump());
    // The reasons for dropping an image are logged at debug level, so the threshold has to be
    // lowered before the queries.
    logging_config::set_threshold(spdlog::level::debug);
    query_until_cached(Json::array());
    for (const auto& c : cases) {
        // Kept images are fetched once; the others again on each of the three queries.
        EXPECT_EQ(catalogue()->requests_to(c.path).size(), c.kept ? 1u : 3u) << c.path;
    }
    // The untyped image and the one with the type in capitals.
    EXPECT_EQ(cache_listing().size(), 2u);
    const std::string origin = catalogue()->origin();
    EXPECT_EQ(count_lines_containing(log_text(), "DEBUG - 在线MOD预览图内容类型异常: text/html; charset=utf-8 (" +
                                                     origin + "/images/u-html.png)"),
              3);
    EXPECT_EQ(count_lines_containing(log_text(), "DEBUG - 在线MOD预览图内容为空: " + origin + "/images/u-empty.png"), 3);
    EXPECT_EQ(count_lines_containing(log_text(),
                                     "DEBUG - 后台下载在线MOD预览图失败 (" + origin + "/images/u-missing.png): "),
              3);
}

TEST_F(CatalogueTest, FileInPlaceOfTheCacheFolder) {
    // A plain file now has the name that the cache folder needs, so the folder cannot be created.
    write_file_bytes(at("cache"), "not a folder");
    Json reply = query();
    ASSERT_EQ(reply["status"], "success");
    // One warning for each of the five images on the page. The query itself succeeds, no download
    // is started and the entries keep their remote addresses.
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 创建在线MOD图片缓存目录失败: "), 5) << log_text();
    EXPECT_EQ(downloads_in_progress(), 0u);
    EXPECT_EQ(read_file_bytes(at("cache")), "not a folder");
    EXPECT_EQ(reply["data"]["data"][0]["Image_address"], catalogue()->origin() + "/images/mini-map.gif");
}

TEST_F(CatalogueTest, UnusableImageAddressesLeaveTheEntryAlone) {
    logging_config::set_threshold(spdlog::level::debug);
    // An address whose bracket is not closed, three schemes that are not fetched, and a number in
    // place of a text.
    Json data = Json::array({
        {{"id", "1"}, {"Image_address", "http://[::1/x.png"}},
        {{"id", "2"}, {"Image_address", "data:image/png;base64,AAAA"}},
        {{"id", "3"}, {"Image_address", "ftp://files.example/x.png"}},
        {{"id", "4"}, {"Image_address", 5}},
        {{"id", "5"}, {"Image_address", "javascript:alert(1)"}},
    });
    reply_with(Json{{"ok", true}, {"data", data}}.dump());
    Json reply = query();
    ASSERT_EQ(reply["status"], "success") << reply.dump();
    // The entries must come back exactly as sent, without a Remote_image_address.
    EXPECT_EQ(reply["data"]["data"], data);
    // Just the address that cannot be parsed leaves this line.
    EXPECT_EQ(count_lines_containing(log_text(), "DEBUG - 无法解析在线MOD图片URL: http://[::1/x.png ("), 1)
        << log_text();
    EXPECT_EQ(downloads_in_progress(), 0u);
}

TEST_F(CatalogueTest, CacheFileThatCannotBeWrittenIsLogged) {
    std::string url = serve_image("/images/v-blocked.png", "PNG");
    const std::string key = online_mods::image_cache_key("blocked", url);
    // Puts a folder that is not empty where the finished copy should go. A file cannot replace
    // such a folder, so the download succeeds and the last step of storing it fails.
    fs::create_directories(at(constants::ONLINE_MOD_IMAGE_CACHE_DIR) / (key + ".png") / "inside");
    reply_with(Json{{"ok", true}, {"data", {{{"id", "blocked"}, {"Image_address", url}}}}}.dump());
    Json reply = query();
    ASSERT_TRUE(wait_for_image_downloads());
    // A folder of that name does not pass for a cached copy, so the remote address stays.
    EXPECT_EQ(reply["data"]["data"][0]["Image_address"], url);
    EXPECT_EQ(count_lines_containing(log_text(), "WARNING - 写入在线MOD预览图缓存失败 ("), 1) << log_text();
    EXPECT_TRUE(fs::is_directory(at(constants::ONLINE_MOD_IMAGE_CACHE_DIR) / (key + ".png") / "inside"));
    // Nothing but the folder is left, so the failed attempt has cleared its temporary file away.
    EXPECT_EQ(cache_listing(), std::vector<std::string>{key + ".png"});
}

// The bridge as a program, in a working folder of its own.
class BridgeCatalogueTest : public OnlineCatalogueTest {
protected:
    // Ends the bridge before the base class takes down what it uses. The check for a positive
    // number matters: kill with process 0 would signal the test's whole process group.
    void TearDown() override {
        if (bridge_ > 0) {
            ::kill(bridge_, SIGTERM);
            int status = 0;
            ::waitpid(bridge_, &status, 0);
        }
        OnlineCatalogueTest::TearDown();
    }

    // Runs the program in root_, where it finds its data, and sends both outputs to bridge.log for
    // bridge_log() to read. It then waits up to 10 seconds for the port to accept connections.
    void start_bridge() {
        port_ = free_port();
        std::string program = std::string(MORVIK_BINARY_DIR) + "/bin/morvik_bridge";
        std::string port = std::to_string(port_);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
        posix_spawn_file_actions_addopen(&actions, 1, (root_ / "bridge.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        char* argv[] = {program.data(), port.data(), nullptr};
        ASSERT_EQ(::posix_spawn(&bridge_, program.c_str(), &actions, nullptr, argv, environ), 0) << program;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 1000 && !can_connect("127.0.0.1", port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Gives null when there is no reply or its status is not 200, so a test's check of "status"
    // fails and can print the log.
    Json bridge_call(const std::string& name, const Json& arguments) {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(std::chrono::seconds(60));
        auto reply = client.Post("/api/" + name, arguments.dump(), "application/json");
        if (!reply || reply->status != 200) return nullptr;
        return Json::parse(reply->body);
    }

    std::string bridge_log() { return read_file_bytes(root_ / "bridge.log"); }

    // 0 means that there is no process to stop. A test that has waited for the bridge itself must
    // set it back to 0.
    pid_t bridge_ = 0;
    int port_ = 0;
};

TEST_F(BridgeCatalogueTest, QueriesThroughTheBridgeAndServesImagesOnPort5000) {
    start_bridge();
    Json reply;
    std::string local;
    // The downloads run inside another process and cannot be waited for directly, so the query is
    // repeated for up to 200 times 50 ms until the first entry has a local address.
    for (int attempt = 0; attempt < 200 && local.empty(); ++attempt) {
        reply = bridge_call("py_query_online_mods", Json::array({1, nullptr, "asc"}));
        ASSERT_EQ(reply["status"], "success") << reply.dump() << bridge_log();
        std::string address = reply["data"]["data"][0]["Image_address"];
        // rfind with position 0 looks at the start alone, so this asks whether the address begins
        // with the local prefix.
        if (address.rfind(LOCAL_IMAGES, 0) == 0) local = address;
        else std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(local.empty()) << bridge_log();
    httplib::Client loopback("127.0.0.1", constants::IMAGE_SERVER_PORT);
    auto image = loopback.Get(local.substr(std::string("http://127.0.0.1:5000").size()));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->status, 200);
    EXPECT_EQ(image->get_header_value("Content-Type"), "image/png");
    // The fixed first bytes of each PNG file, to show that the image itself arrived and not an
    // error page.
    EXPECT_THAT(image->body, StartsWith("\x89PNG"));
}

TEST_F(BridgeCatalogueTest, AtExitTheImagePoolFinishesWhatWasSubmitted) {
    // With the images held back, the five downloads are still open when the signal to end arrives.
    catalogue()->hold_images(true);
    start_bridge();
    Json reply = bridge_call("py_query_online_mods", Json::array({1}));
    ASSERT_EQ(reply["status"], "success") << reply.dump() << bridge_log();
    ::kill(bridge_, SIGTERM);
    // A closed port shows that the bridge has stopped taking calls, while the process itself lives
    // on for its downloads.
    for (int i = 0; i < 1000 && can_connect("127.0.0.1", port_); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Counts regular files, and gives 0 if the cache folder does not exist.
    auto cached_files = [&] {
        std::size_t count = 0;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(root_ / constants::ONLINE_MOD_IMAGE_CACHE_DIR, ec)) {
            count += entry.is_regular_file() ? 1 : 0;
        }
        return count;
    };
    EXPECT_EQ(cached_files(), 0u);  // the downloads wait for the catalogue
    // Must come after the count above and before waitpid: the bridge ends only when its downloads
    // have, and they wait for this.
    catalogue()->hold_images(false);
    int status = 0;
    ASSERT_EQ(::waitpid(bridge_, &status, 0), bridge_);
    // The process has been waited for, so TearDown must neither signal nor wait for that number
    // again.
    bridge_ = 0;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << bridge_log();
    // Each of the five submitted images was stored before the process ended, and the exit still
    // counts as a normal one.
    EXPECT_EQ(cached_files(), 5u) << bridge_log();
}

TEST_F(BridgeCatalogueTest, RunsOnWhenPort5000IsTaken) {
    PortHolder other_program(constants::IMAGE_SERVER_PORT);
    // If the port could not be taken because another program already has it, the condition of the
    // test holds all the same.
    ASSERT_TRUE(other_program.held() || can_connect("127.0.0.1", constants::IMAGE_SERVER_PORT));
    start_bridge();
    // The query does not depend on the image server, so it succeeds even though no local image can
    // be served.
    Json reply = bridge_call("py_query_online_mods", Json::array({2}));
    EXPECT_EQ(reply["status"], "success") << reply.dump() << bridge_log();
    // The message may come after the first reply, so the log is read again for up to 5 seconds
    // until it appears.
    for (int i = 0; i < 500 && bridge_log().find("本地服务器启动失败") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(count_lines_containing(bridge_log(), "ERROR - 本地服务器启动失败: "), 1) << bridge_log();
}

}  // namespace
}  // namespace morvik::test_support
