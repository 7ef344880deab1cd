// Downloads of catalogue mods into the library, through the call table against the
// HTTPS test catalogue.
#include <gmock/gmock.h>

#include <regex>

#include "morvik_core/constants.hpp"
#include "morvik_core/text.hpp"
#include "support/mod_packages.hpp"
#include "support/online_catalogue.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// Each download passes through two exchanges: the endpoint is asked for a link, then the package
// is fetched from that link and imported. The tests check the parameters sent, the requests the
// catalogue saw and the entry written to the store. Replies hold two statuses: the outer one for
// the call and, inside "data", the outcome of the import, "ok" or "exists".
class CatalogueDownloadTest : public OnlineCatalogueTest {
protected:
    void SetUp() override {
        OnlineCatalogueTest::SetUp();
        make_game_tree({"10001"});
    }
    Json download(const Json& arguments) { return call("py_download_online_mod", arguments); }
    // Reads the file anew each time and returns a copy, so a value taken before a later download
    // keeps the old state for comparison. Before the first import there may be no store file, and
    // an empty array stands for that.
    Json stored_mods() {
        if (!fs::exists(at(constants::MOD_METADATA_FILE))) return Json::array();
        return json_io::read_file(at(constants::MOD_METADATA_FILE))["mods"];
    }
    // A catalogue of one mod whose package is named by the header (or not).
    void offer(const std::string& id, const std::string& name, std::optional<std::string> disposition) {
        catalogue::CatalogueMod mod;
        mod.id = id;
        mod.name = name;
        // The id is part of the package's own name, so packages offered one after another under
        // different ids import as separate mods and do not answer "exists".
        mod.package = catalogue::make_mod_package("pkg " + id, "d");
        mod.package_path = "/files/offer-" + id + ".zip";
        mod.content_disposition = std::move(disposition);
        catalogue()->set_mods({mod});
    }
};

// The third argument allows replacing and is read by truthiness, so "yes" works like true. Without
// it a second download leaves the entry alone and returns the one already there.
TEST_F(CatalogueDownloadTest, DownloadImportsThenReportsExistsThenReplaces) {
    Json first = download(Json::array({"1001"}));
    ASSERT_EQ(first["status"], "success") << first.dump();
    EXPECT_EQ(first["data"]["status"], "ok");
    EXPECT_EQ(first["data"]["mod"]["name"], "Sky Lanterns 天灯");
    EXPECT_EQ(first["data"]["mod"]["enabled"], false);
    EXPECT_THAT(last_endpoint_parameters(),
                ElementsAre(Pair("action", "download"), Pair("as", "link"), Pair("id", "1001")));
    EXPECT_EQ(catalogue()->requests_to("/mod/api.php").back().sort_order, "");
    ASSERT_EQ(stored_mods().size(), 1u);
    EXPECT_EQ(stored_mods()[0]["source_filename"], "sky-lanterns.zip");

    Json again = download(Json::array({"1001"}));
    EXPECT_EQ(again["data"]["status"], "exists") << again.dump();
    EXPECT_EQ(again["data"]["mod"]["id"], first["data"]["mod"]["id"]);
    std::string uploaded_at = stored_mods()[0]["uploaded_at"];

    Json replaced = download(Json::array({"1001", nullptr, "yes"}));
    EXPECT_EQ(replaced["data"]["status"], "ok") << replaced.dump();
    ASSERT_EQ(stored_mods().size(), 1u);
    // The count stays at one, so only the new time shows that the entry was rewritten. This needs
    // a time stamp fine enough to tell two downloads in quick succession apart.
    EXPECT_NE(stored_mods()[0]["uploaded_at"], uploaded_at);
}

// A link is resolved against the endpoint's address, /mod/api.php. "files/1003.zip" therefore
// becomes /mod/files/1003.zip, while the leading slash of "/files/1002.zip" makes it start at the
// root.
TEST_F(CatalogueDownloadTest, EveryKindOfDownloadLink) {
    // 1002: "/files/1002.zip", 1003: "files/1003.zip" beside the endpoint, 1004: absolute.
    for (const char* id : {"1002", "1003", "1004"}) {
        Json reply = download(Json::array({id}));
        EXPECT_EQ(reply["data"]["status"], "ok") << id << reply.dump();
    }
    EXPECT_EQ(catalogue()->requests_to("/files/1002.zip").size(), 1u);
    EXPECT_EQ(catalogue()->requests_to("/mod/files/1003.zip").size(), 1u);
    EXPECT_EQ(catalogue()->requests_to("/files/1004.zip").size(), 1u);
    std::vector<std::string> names;
    for (const auto& mod : stored_mods()) names.push_back(mod["source_filename"]);
    // ElementsAre also fixes the order: new entries go to the end of the store, which other tests
    // rely on when they take back() as the latest download. Asked for by id alone, 1002 is stored
    // under that id and not under its catalogue name.
    EXPECT_THAT(names, ElementsAre("mod_1002.zip", "红色枫叶.zip", "snow-patrol.zip"));
}

// The header's file name comes first, then the name asked for, turned into a mod id, then "mod_"
// and the id. A space on either side of the equals sign (4 and 6) keeps the header's name from
// being taken, and a name of only blanks (5) counts as none. In 2 the percent codes are decoded as
// UTF-8. In 8 the name has no ASCII letters, so its id is already a time stamp.
TEST_F(CatalogueDownloadTest, FileNamesFromContentDispositionAndFallBacks) {
    struct Case {
        Json id, name;
        std::optional<std::string> disposition;
        std::string expected;  // a pattern
    };
    const std::vector<Case> cases = {
        {"1", nullptr, R"(attachment; filename="plain.zip")", "plain\\.zip"},
        {"2", nullptr, "attachment; filename*=UTF-8''%E7%BA%A2%E8%89%B2.zip", "红色\\.zip"},
        {"3", nullptr, R"(attachment; filename="first.zip"; filename*=UTF-8''second.zip)", "first\\.zip"},
        {"4", "My Mod!", R"(attachment; filename ="ignored.zip")", "my_mod\\.zip"},
        {"5", "My Mod!", R"(attachment; filename=" ")", "my_mod\\.zip"},
        {"6", "My Mod!", R"(attachment; filename= "ignored.zip")", "my_mod\\.zip"},
        {"7", "  My Mod!  ", std::nullopt, "my_mod\\.zip"},
        {"8", "天灯", std::nullopt, "mod_\\d{8}_\\d{6}\\.zip"},
        {42, nullptr, std::nullopt, "mod_42\\.zip"},
        {" 43 ", "", std::nullopt, "mod_43\\.zip"},
    };
    for (const auto& c : cases) {
        // The catalogue must list the mod under the same text the download will send: " 43 " is
        // trimmed to "43" and the number 42 becomes "42". Otherwise the lookup would miss.
        std::string id = c.id.is_string() ? text::trim(c.id.get<std::string>()) : c.id.dump();
        offer(id, c.name.is_string() ? text::trim(c.name.get<std::string>()) : "", c.disposition);
        if (c.name.is_string() && !text::trim(c.name.get<std::string>()).empty()) {
            // Found by name: the catalogue looks the name up when the id is missing.
            Json reply = download(Json::array({nullptr, c.name}));
            ASSERT_EQ(reply["data"]["status"], "ok") << c.name.dump() << reply.dump();
        } else {
            // No usable name is passed here, so unless the header supplies a file name the id has
            // to.
            Json reply = download(Json::array({c.id, c.name}));
            ASSERT_EQ(reply["data"]["status"], "ok") << c.id.dump() << reply.dump();
        }
        std::string stored = stored_mods().back()["source_filename"];
        // regex_match must cover the whole stored name, so a leftover quote or blank around it
        // would fail the case.
        EXPECT_TRUE(std::regex_match(stored, std::regex(c.expected))) << stored << " for " << c.id.dump();
    }
}

TEST_F(CatalogueDownloadTest, NeitherIdNorNameGivesATimeStampedName) {
    // Offered only so that the package can be fetched. The link comes from the canned reply below,
    // since a request with neither id nor name gives the catalogue nothing to look up.
    offer("anon", "", std::nullopt);
    reply_with(R"({"ok": true, "download_url": "/files/offer-anon.zip"})");
    // An id of blanks is not empty, so the call is not refused, but once trimmed nothing is left
    // to send. The stored name is then the bare date and time, without the "mod_" that a name such
    // as "天灯" gets.
    Json reply = download(Json::array({"   "}));
    ASSERT_EQ(reply["data"]["status"], "ok") << reply.dump();
    EXPECT_THAT(last_endpoint_parameters(), ElementsAre(Pair("action", "download"), Pair("as", "link")));
    std::string stored = stored_mods()[0]["source_filename"];
    EXPECT_TRUE(std::regex_match(stored, std::regex("\\d{8}_\\d{6}\\.zip"))) << stored;
}

// An argument counts as missing when it is falsy: null, "", 0, false, or an empty array or object.
// With both missing the call fails before any request is made. A string of blanks is not falsy and
// passes this check, though it is trimmed away afterwards.
TEST_F(CatalogueDownloadTest, IdentifiersAreRequiredAndTrimmed) {
    for (const Json& arguments : {Json::array(), Json::array({nullptr, nullptr}), Json::array({"", 0}),
                                  Json::array({false, ""}), Json::array({Json::array(), Json::object()})}) {
        EXPECT_EQ(download(arguments), (Json{{"status", "error"}, {"message", "缺少MOD标识，无法下载在线内容"}}))
            << arguments.dump();
    }
    // Must stay ahead of the second loop, whose calls do reach the catalogue.
    EXPECT_TRUE(catalogue()->requests().empty());

    // Strings are trimmed and other values are sent as their compact JSON text, so true becomes
    // "true" and an object {"a":1}. A falsy id beside a usable name is left out of the request: 0
    // with " Quiet Harbour " sends only the name.
    const std::vector<std::pair<Json, Parameters>> cases = {
        {Json::array({" 1001 "}), {{"action", "download"}, {"as", "link"}, {"id", "1001"}}},
        {Json::array({1001}), {{"action", "download"}, {"as", "link"}, {"id", "1001"}}},
        {Json::array({0, " Quiet Harbour "}), {{"action", "download"}, {"as", "link"}, {"name", "Quiet Harbour"}}},
        {Json::array({"9", "x y"}), {{"action", "download"}, {"as", "link"}, {"id", "9"}, {"name", "x y"}}},
        {Json::array({"   "}), {{"action", "download"}, {"as", "link"}}},
        {Json::array({true, 1.5}), {{"action", "download"}, {"as", "link"}, {"id", "true"}, {"name", "1.5"}}},
        {Json::array({Json::array({"x"}), Json::object({{"a", 1}})}),
         {{"action", "download"}, {"as", "link"}, {"id", "[\"x\"]"}, {"name", "{\"a\":1}"}}},
    };
    for (const auto& [arguments, parameters] : cases) {
        // The reply is not looked at, because only the request matters here and not every id or
        // name in the table has to exist.
        download(arguments);
        EXPECT_EQ(last_endpoint_parameters(), parameters) << arguments.dump();
    }
    EXPECT_EQ(download(Json::array({"no-such-id"})), (Json{{"status", "error"}, {"message", "未找到该MOD"}}));
}

TEST_F(CatalogueDownloadTest, RefusedDownloadLinks) {
    const std::vector<Json> links = {
        "ftp://127.0.0.1/x.zip", "file:///etc/passwd", "", nullptr, 5, false, Json::array({"/files/1001.zip"}),
        "http://[::1/x.zip", "data:application/zip;base64,UEsFBgAAAAAAAAAAAAAAAAAAAAAAAA==", "javascript:alert(1)",
    };
    for (const auto& link : links) {
        reply_with(Json{{"ok", true}, {"download_url", link}}.dump());
        EXPECT_EQ(download(Json::array({"1001"})),
                  (Json{{"status", "error"}, {"message", "在线接口未返回有效的下载链接"}}))
            << link.dump();
    }
    // A reply without the key is treated like one whose link is null.
    reply_with(R"({"ok": true})");
    EXPECT_EQ(download(Json::array({"1001"}))["message"], "在线接口未返回有效的下载链接");
    EXPECT_TRUE(catalogue()->requests_to("/files/1001.zip").empty());
    EXPECT_TRUE(stored_mods().empty());
}

TEST_F(CatalogueDownloadTest, PackagesThatCannotBeFetchedOrImported) {
    const std::string failed = "下载MOD文件失败，请稍后重试";
    // One link names a file the catalogue does not have, the other a port where nothing should be
    // listening. A refused file and a failed connection give the player the same message.
    const std::vector<std::pair<std::string, std::string>> links = {
        {"/files/none.zip", failed},
        {"https://127.0.0.1:" + std::to_string(free_port()) + "/x.zip", failed},
    };
    for (const auto& [link, message] : links) {
        reply_with(Json{{"ok", true}, {"download_url", link}}.dump());
        EXPECT_EQ(download(Json::array({"1001"})), (Json{{"status", "error"}, {"message", message}})) << link;
    }
    // Until the canned reply is cleared, the endpoint would go on handing out the last dead link
    // and the mods set below would never be reached.
    catalogue()->set_canned_reply(std::nullopt);

    // The header's file name alone decides here: the package is built like those that import, but
    // its name ends in .rar.
    offer("rar", "", R"(attachment; filename="mod.rar")");
    EXPECT_EQ(download(Json::array({"rar"}))["message"], "仅支持上传zip格式的mod文件");
    // The package is left unset, so the fetch itself succeeds with an empty body. That has its own
    // message, apart from the one for a failed fetch.
    catalogue::CatalogueMod empty;
    empty.id = "empty";
    empty.package_path = "/files/empty.zip";
    catalogue()->set_mods({empty});
    EXPECT_EQ(download(Json::array({"empty"}))["message"], "未接收到有效的文件内容");
    EXPECT_TRUE(stored_mods().empty());
}

// The "catalogue" identity a download leaves on its store entry, without the download time.
Json identity_without_time(Json entry) {
    // Null marks an entry with no identity, so a comparison with an expected object fails plainly.
    if (!entry.contains("catalogue")) return nullptr;
    Json identity = entry["catalogue"];
    // The time cannot be known in advance, so its form is checked here before it is removed. The
    // fraction is either six digits or absent altogether.
    EXPECT_TRUE(std::regex_match(identity.value("downloaded_at", std::string()),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{6})?)")))
        << identity.dump();
    identity.erase("downloaded_at");
    return identity;
}

// The second case sends no id, yet "1004" is recorded, so the id comes from the catalogue's
// answer. The stored mod id "snow_patrol" also differs from what the catalogue name "Snow Patrol
// Textures" would give, which keeps the two names apart.
TEST_F(CatalogueDownloadTest, DownloadsKeepTheirCatalogueIdentity) {
    // Asked by id and by name alone; the entry is the catalogue's, whatever the package's name.
    struct Case {
        Json arguments;
        std::string stored_id;
        Json identity;
    };
    const std::vector<Case> cases = {
        {Json::array({"1001"}), "sky_lanterns",
         {{"id", "1001"}, {"name", "Sky Lanterns 天灯"}, {"updated_at", "2025-01-01 10:00:00"}, {"version", "1.1.0"}}},
        {Json::array({nullptr, "Snow Patrol Textures"}), "snow_patrol",
         {{"id", "1004"}, {"name", "Snow Patrol Textures"}, {"updated_at", "2025-01-04 10:00:00"}, {"version", "1.4.0"}}},
    };
    for (const auto& c : cases) {
        Json reply = download(c.arguments);
        ASSERT_EQ(reply["data"]["status"], "ok") << reply.dump();
        Json stored = stored_mods().back();
        EXPECT_EQ(stored["id"], c.stored_id);
        EXPECT_EQ(identity_without_time(stored), c.identity) << c.arguments.dump();
    }
    // Added after the keys every entry has, which keep their places.
    Json keys = Json::array();
    // Kept in a variable because items() only refers to its object; looping over the items of a
    // temporary would read freed memory.
    const Json first = stored_mods()[0];
    for (const auto& item : first.items()) keys.push_back(item.key());
    const Json every_entry = Json::array({"id", "name", "description", "enabled", "files", "preview", "metadata_file",
                                          "uploaded_at", "source_filename", "backups", "catalogue"});
    // Only the first eleven keys are compared, so a later key added at the end does not break the
    // test. The minimum keeps the range inside the array when an entry has fewer, and the
    // comparison then fails in the ordinary way.
    EXPECT_EQ(Json(std::vector<Json>(keys.begin(), keys.begin() + std::min<std::ptrdiff_t>(11, keys.size()))),
              every_entry);
    // The call's own answer is the library's public view, unchanged.
    EXPECT_FALSE(download(Json::array({"1002"}))["data"]["mod"].contains("catalogue"));
}

// The identity is built afresh by a replacing download and never merged with the old one, so the
// version "1.0" disappears when the new release gives none. A download that ends in "exists"
// leaves it wholly unchanged, even though the catalogue already shows a newer update time.
TEST_F(CatalogueDownloadTest, AReplacingDownloadRefreshesTheIdentity) {
    catalogue::CatalogueMod mod;
    mod.id = "77";
    mod.name = "Harbour Lights";
    mod.updated_at = "2025-03-01 08:00:00";
    mod.version = "1.0";
    mod.package = catalogue::make_mod_package("Harbour Lights", "d");
    mod.package_path = "/files/77.zip";
    catalogue()->set_mods({mod});
    ASSERT_EQ(download(Json::array({"77"}))["data"]["status"], "ok");
    Json first = stored_mods()[0]["catalogue"];

    mod.updated_at = "2025-04-02 09:30:00";
    mod.version = "";  // this release names no version: none is kept from the earlier one
    // The catalogue has to be given the mod again, since the edits above change only the local
    // value.
    catalogue()->set_mods({mod});
    EXPECT_EQ(download(Json::array({"77"}))["data"]["status"], "exists");
    EXPECT_EQ(stored_mods()[0]["catalogue"], first);
    ASSERT_EQ(download(Json::array({"77", nullptr, true}))["data"]["status"], "ok");
    ASSERT_EQ(stored_mods().size(), 1u);
    EXPECT_EQ(identity_without_time(stored_mods()[0]),
              (Json{{"id", "77"}, {"name", "Harbour Lights"}, {"updated_at", "2025-04-02 09:30:00"}}));
    EXPECT_NE(stored_mods()[0]["catalogue"]["downloaded_at"], first["downloaded_at"]);
}

TEST_F(CatalogueDownloadTest, PlainImportsHaveNoIdentity) {
    // The package has the same name as the one behind 1001, so both lead to the same mod id and
    // each import below meets the other's entry. That is why the later ones pass true to replace
    // it.
    const std::string package = catalogue::make_mod_package("Sky Lanterns 天灯", "mine");
    Json plain = call("py_upload_mod", Json::array({"sky.zip", base64_encode(package)}));
    ASSERT_EQ(plain["data"]["status"], "ok") << plain.dump();
    EXPECT_FALSE(stored_mods()[0].contains("catalogue"));

    // A player's own package over a downloaded mod: the library can no longer vouch for the entry.
    ASSERT_EQ(download(Json::array({"1001", nullptr, true}))["data"]["status"], "ok");
    // Without this check the last expectation would also pass if the download had never recorded
    // an identity.
    ASSERT_TRUE(stored_mods()[0].contains("catalogue"));
    ASSERT_EQ(call("py_upload_mod", Json::array({"sky.zip", base64_encode(package), true}))["data"]["status"], "ok");
    ASSERT_EQ(stored_mods().size(), 1u);
    EXPECT_FALSE(stored_mods()[0].contains("catalogue"));
}

// The fourth argument is the entry as the page listed it. It is used only if its id matches the
// one asked for, and the number 88 matches the text "88". A value in the reply comes before the
// listed one, and empty strings, objects and arrays are passed over. The third and fourth cases
// have no name in either source, so "Bare Link" comes from the request itself.
TEST_F(CatalogueDownloadTest, TheListedEntryFillsWhatTheDownloadLinkReplyLacks) {
    // Supplies only the file behind the link; the endpoint's answers are canned in the loop.
    offer("88", "Bare Link", std::nullopt);
    const Json listed = {{"id", 88}, {"name", "Bare Link"}, {"updated_at", "2024-12-24 18:00:00"}, {"version", 3}};
    struct Case {
        Json reply;
        Json listed;
        Json identity;
    };
    const std::string link = catalogue()->origin() + "/files/offer-88.zip";
    const std::vector<Case> cases = {
        // Only the link: the update time and version as the page listed them, a number kept a number.
        {{{"ok", true}, {"download_url", link}}, listed,
         {{"id", "88"}, {"name", "Bare Link"}, {"updated_at", "2024-12-24 18:00:00"}, {"version", 3}}},
        // The reply's own values win over the listing's.
        {{{"ok", true}, {"download_url", link}, {"version", "3.1"}}, listed,
         {{"id", "88"}, {"name", "Bare Link"}, {"updated_at", "2024-12-24 18:00:00"}, {"version", "3.1"}}},
        // Another entry's listing, or values of no use, are not taken.
        {{{"ok", true}, {"download_url", link}}, {{"id", "89"}, {"updated_at", "2024-01-01"}},
         {{"id", "88"}, {"name", "Bare Link"}}},
        {{{"ok", true}, {"download_url", link}, {"updated_at", Json::object()}},
         {{"id", "88"}, {"updated_at", ""}, {"version", Json::array({1})}}, {{"id", "88"}, {"name", "Bare Link"}}},
    };
    for (const auto& c : cases) {
        reply_with(c.reply.dump());
        // All cases fetch the same package, so from the second on the call would answer "exists"
        // and leave the earlier identity in place if replacing were not allowed.
        Json reply = download(Json::array({"88", "Bare Link", true, c.listed}));
        ASSERT_EQ(reply["data"]["status"], "ok") << reply.dump();
        EXPECT_EQ(identity_without_time(stored_mods().back()), c.identity) << c.reply.dump() << c.listed.dump();
    }
}

// A mod without an identity is shown in two ways: the details always carry the key, with null for
// a plain import, while the exported list leaves the key out. Both follow the order of the store,
// so index 0 is the download and index 1 the player's own package.
TEST_F(CatalogueDownloadTest, TheLibraryDetailsAndTheExportedListShowTheIdentity) {
    ASSERT_EQ(download(Json::array({"1002"}))["data"]["status"], "ok");
    Json plain = call("py_upload_mod", Json::array({"own.zip", base64_encode(catalogue::make_mod_package("Own", "d"))}));
    ASSERT_EQ(plain["data"]["status"], "ok");
    Json identity = stored_mods()[0]["catalogue"];

    Json details = call("py_get_mod_details", Json::array())["data"];
    ASSERT_EQ(details.size(), 2u);
    EXPECT_EQ(details[0]["catalogue"], identity);
    EXPECT_EQ(details[0]["catalogue"]["id"], "1002");
    EXPECT_TRUE(details[1]["catalogue"].is_null());
    EXPECT_EQ(details[0]["name"], "Quiet Harbour");

    // The path goes through the call as UTF-8 text, since a JSON string cannot hold the platform's
    // own path form.
    Json exported = call("py_export_mod_list", Json::array({text::path_to_utf8(root_ / "list.json")}));
    ASSERT_EQ(exported["status"], "success") << exported.dump();
    Json list = json_io::read_file(root_ / "list.json")["mods"];
    EXPECT_EQ(list[0]["catalogue"], identity);
    EXPECT_FALSE(list[1].contains("catalogue"));
}

}  // namespace
}  // namespace morvik::test_support
