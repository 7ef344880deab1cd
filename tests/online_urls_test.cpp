// URL resolution, cache names, request URLs, file names from headers and reply decoding.
#include <gmock/gmock.h>

#include "morvik_core/constants.hpp"
#include "morvik_core/online_mods/internal.hpp"
#include "morvik_core/platform/charset.hpp"
#include "morvik_core/platform/http_client.hpp"
#include "morvik_core/text.hpp"
#include "support/working_folder.hpp"

namespace morvik::online_mods {
namespace {

using ::testing::EndsWith;

// No deployment.json: the built-in endpoint https://mods.morvik.invalid/mod/api.php.
class OnlineUrlTest : public test_support::WorkingFolderTest {};

// The base path is /mod/api.php, so a relative reference replaces api.php and stays under /mod/,
// while a leading slash starts again from the host.
TEST_F(OnlineUrlTest, ResolvesReferencesAgainstTheCatalogueEndpoint) {
    const std::string host = "https://mods.morvik.invalid";
    struct Case {
        std::string reference, expected;
    };
    const std::vector<Case> cases = {
        {"https://cdn.example/a.png", "https://cdn.example/a.png"},
        {"HTTP://Cdn.Example/A.PNG", "HTTP://Cdn.Example/A.PNG"},
        {"/images/a.png", host + "/images/a.png"},
        {"images/a.png", host + "/mod/images/a.png"},
        {"./x/../y.png", host + "/mod/y.png"},
        {"../a.png", host + "/a.png"},
        {"//cdn.example/a.png", "https://cdn.example/a.png"},
        {"?page=2", host + "/mod/api.php?page=2"},
        {"#top", host + "/mod/api.php#top"},
        {"", host + "/mod/api.php"},
        {"https:a.png", host + "/mod/a.png"},
        {"https:/a.png", host + "/a.png"},
        {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
        {"ftp://files.example/a.zip", "ftp://files.example/a.zip"},
        {"file:///etc/passwd", "file:///etc/passwd"},
        {"http:///x", "http:///x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_ensure_absolute_url(workspace(), c.reference), c.expected) << c.reference;
    }
}

TEST_F(OnlineUrlTest, UnparsableUrlsAreReportedWithTheParsersText) {
    // Both inputs open an IPv6 bracket without closing it. Resolving or taking the path may be the
    // step that throws, so both calls stand inside the try block.
    for (std::string url : {"http://[::1/a.png", "//[::1/a.png"}) {
        try {
            std::string resolved = _ensure_absolute_url(workspace(), url);
            std::string path = url_path_component(resolved);
            ADD_FAILURE() << url << " gave " << resolved << " with path " << path;
        } catch (const UrlParseError& error) {
            EXPECT_STRNE(error.what(), "") << url;
        }
    }
}

// Parameters after a semicolon are dropped from the last segment only: /a.png;v=2 gives /a.png,
// but /a;x/b.gif keeps its ;x. A URL without a path gives a single slash, not an empty string.
TEST_F(OnlineUrlTest, PathComponentLeavesOutQueryFragmentAndLastSegmentParameters) {
    EXPECT_EQ(url_path_component("https://h.example/a/b.webp?x=1#f"), "/a/b.webp");
    EXPECT_EQ(url_path_component("https://h.example/a.png;v=2"), "/a.png");
    EXPECT_EQ(url_path_component("https://h.example/a;x/b.gif"), "/a;x/b.gif");
    EXPECT_EQ(url_path_component("https://h.example"), "/");
}

TEST_F(OnlineUrlTest, ImageExtensionComesFromTheLastSegment) {
    // Only .png, .jpeg, .webp and .gif come through, in lower case; everything else here falls
    // back to .jpg. Leading dots do not start an extension, so /..png gives .jpg while /a..png
    // gives .png. Percent escapes are not decoded, and a dot in an earlier segment does not count.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/a/b.PNG", ".png"},   {"/a/b.JPEG", ".jpeg"}, {"/x.webp", ".webp"},  {"/x.gif", ".gif"},
        {"/a/b", ".jpg"},       {"/a/b.bmp", ".jpg"},   {"/mod/api.php", ".jpg"}, {"/x.", ".jpg"},
        {"/.png", ".jpg"},      {"/..png", ".jpg"},     {"/a..png", ".png"},   {"/a\\b.gif", ".gif"},
        {"/a.gif\\b", ".jpg"},  {"/a%2Epng", ".jpg"},   {"/a.b/c", ".jpg"},    {"", ".jpg"},
    };
    for (const auto& [path, expected] : cases) {
        EXPECT_EQ(_determine_image_extension(path), expected) << path;
    }
}

TEST_F(OnlineUrlTest, CacheKeyIsTheHashOfIdentifierBarAndUrl) {
    const std::string url = "https://mods.morvik.invalid/images/a.png";
    // The digests are written out in full, so a change to the joined text or to the hash shows
    // here. An empty identifier still gives a key, and the same URL under two identifiers gives
    // two keys.
    EXPECT_EQ(image_cache_key("", url), "23c8263428ccaefb41e5af09a7e51d128599a551158bc7b684606d0bcf810416");
    EXPECT_EQ(image_cache_key("7", url), "0c4e27ccdcc79b79730a14c964f491de4d3582f082a26a7c9b7d3c5b6cf8cf27");
}

TEST_F(OnlineUrlTest, RequestUrlsAreFormEncodedInKeyOrder) {
    // Pairs keep the order they are passed in, which is not alphabetical here, and a space becomes
    // a plus sign.
    EXPECT_EQ(_build_online_api_url(workspace(), {{"action", "query"}, {"page", "2"}, {"name", "a b"}}),
              "https://mods.morvik.invalid/mod/api.php?action=query&page=2&name=a+b");
    EXPECT_THAT(_build_online_api_url(workspace(), {{"name", "a/b+c"}}), EndsWith("?name=a%2Fb%2Bc"));
    // Tilde, dot, underscore and hyphen stay as they are, but the asterisk is escaped. Other text
    // is escaped byte by byte from its UTF-8 form, so one Chinese character gives three escapes.
    EXPECT_THAT(_build_online_api_url(workspace(), {{"name", "中~._-*&="}}), EndsWith("?name=%E4%B8%AD~._-%2A%26%3D"));
}

TEST_F(OnlineUrlTest, FileNameFromContentDisposition) {
    struct Case {
        std::string header;
        std::optional<std::string> expected;
    };
    // The first filename parameter wins, starred or not. Its name matches in any letter case, but
    // a space before the equals sign hides it. Only the exact prefix UTF-8'' is removed: with a
    // language tag, UTF-8'en' stays in the result, and with nothing after the prefix UTF-8 itself
    // remains. Quotes and outer spaces are trimmed, and a plus sign stays a plus. In bad%ZZ%E4.zip
    // the invalid escape is kept, while the lone byte E4 turns into the replacement character.
    const std::vector<Case> cases = {
        {"", std::nullopt},
        {"inline", std::nullopt},
        {R"(attachment; filename="a.zip")", "a.zip"},
        {"attachment; filename=plain.zip", "plain.zip"},
        {"attachment; FILENAME=Upper.ZIP", "Upper.ZIP"},
        {"attachment; filename*=UTF-8''%E7%BA%A2%E8%89%B2.zip", "红色.zip"},
        {"attachment; filename*=utf-8''%E4%B8%AD.zip", "中.zip"},
        {R"(attachment; filename="first.zip"; filename*=UTF-8''second.zip)", "first.zip"},
        {R"(attachment; filename*=UTF-8''second.zip; filename="first.zip")", "second.zip"},
        {R"(attachment; filename ="spaced.zip")", std::nullopt},
        {R"(attachment; filename=" ")", std::nullopt},
        {R"(attachment; filename= "a.zip")", std::nullopt},
        {"attachment; filename=  padded.zip  ", "padded.zip"},
        {"attachment; filename*=UTF-8'en'%E4%B8%AD.zip", "UTF-8'en'中.zip"},
        {R"(attachment; filename*=UTF-8''"quoted.zip")", "quoted.zip"},
        {"attachment; filename*=UTF-8''", "UTF-8"},
        {"attachment; filename='single.zip'", "single.zip"},
        {"attachment; filename=a%2Bb+c.zip", "a+b+c.zip"},
        {"attachment; filename=bad%ZZ%E4.zip", "bad%ZZ\xEF\xBF\xBD.zip"},
        {"attachment; filename=100%", "100%"},
        {R"(attachment; filename=";")", std::nullopt},
        {"attachment; filename=" + std::string(200000, 'x') + ".zip", std::string(200000, 'x') + ".zip"},
    };
    for (const auto& c : cases) {
        // The cut keeps a failure message readable for the header with 200000 letters.
        EXPECT_EQ(_extract_filename_from_headers(c.header), c.expected) << c.header.substr(0, 80);
    }
}

TEST_F(OnlineUrlTest, PageNumbers) {
    // Results are strings because a page may exceed 64 bits, as the row of 23 nines shows. A JSON
    // number is truncated, so 3.9 gives 3 and -0.5 gives 0, which then falls to 1 like other
    // values below 1. A string must be a whole number: "2.5" gives 1, not 2. Outer whitespace, the
    // ideographic space included, and leading zeros are dropped. That space is a separate literal
    // because its last hex escape would otherwise swallow the digits 12.
    const std::vector<std::pair<Json, std::string>> cases = {
        {3, "3"},
        {"3", "3"},
        {3.9, "3"},
        {"2.5", "1"},
        {"abc", "1"},
        {nullptr, "1"},
        {0, "1"},
        {-4, "1"},
        {-0.5, "1"},
        {" +7 ", "7"},
        {"\xE3\x80\x80" "12\n", "12"},
        {"-0", "1"},
        {"0007", "7"},
        {"", "1"},
        {"+", "1"},
        {1e20, "100000000000000000000"},
        {"99999999999999999999999", "99999999999999999999999"},
        {18446744073709551615ULL, "18446744073709551615"},
        {true, "1"},
        {Json::array({2}), "1"},
        {Json::object(), "1"},
    };
    for (const auto& [page, expected] : cases) {
        EXPECT_EQ(normalize_page_number(page), expected) << page.dump();
    }
}

TEST(HttpTextTest, CharsetOfContentType) {
    using platform::http::charset_of;
    // The parameter name matches in any letter case, other parameters are skipped, and quotes and
    // spaces around the value go. The value keeps its own case, and a missing charset gives an
    // empty string.
    EXPECT_EQ(charset_of("application/json; charset=GBK"), "GBK");
    EXPECT_EQ(charset_of(R"(text/html; Charset="utf-8")"), "utf-8");
    EXPECT_EQ(charset_of("application/json; format=x; charset = gb18030 "), "gb18030");
    EXPECT_EQ(charset_of("application/json"), "");
    EXPECT_EQ(charset_of(""), "");
}

TEST(HttpTextTest, DecodesByTheDeclaredCharset) {
    using text::decode;
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        std::string bytes, charset, expected;
    };
    // An empty charset is read as UTF-8. Bad bytes never fail the call: each faulty spot becomes
    // one replacement character and reading goes on, so FF before D6 D0 still leaves 中 intact, and
    // a lone CE at the end is replaced too. The literals are split after \xFF because the letter b
    // is itself a hex digit.
    const std::vector<Case> cases = {
        {"{\"a\": \"\xE4\xB8\xAD\"}", "", "{\"a\": \"\xE4\xB8\xAD\"}"},
        {"a\xFF" "b", "utf-8", "a" + replacement + "b"},
        {"a\xFF" "b", "UTF8", "a" + replacement + "b"},
        {"\xD6\xD0\xCE\xC4", "GBK", "中文"},
        {"\xD6\xD0\xCE\xC4", "gb2312", "中文"},
        {"\xD6\xD0\xCE\xC4", "GB18030", "中文"},
        {"\x81\x30\x81\x30", "gb18030", "\xC2\x80"},
        {"\xD6\xD0\xCE", "gbk", "中" + replacement},
        {"a\xFF\xD6\xD0", "gbk", "a" + replacement + "中"},
        {"caf\xE9", "latin-1", "café"},
        {"caf\xE9", "ISO-8859-1", "café"},
        {"", "gbk", ""},
    };
    for (const auto& c : cases) {
        // Wine 8 has no code page 54936 (GB18030), which GBK text is read with on Windows.
        std::string family = text::ascii_lower(c.charset);
        // Looking for "gb" at position 0 only is a prefix test, so it covers GBK, gb2312 and
        // gb18030 alike.
        if (test_support::running_under_wine() && family.rfind("gb", 0) == 0) continue;
        EXPECT_EQ(decode(c.bytes, c.charset), c.expected) << c.charset;
    }
    // Unlike bad bytes, an unknown charset name is an error, since there is no table to read even
    // plain ASCII with.
    EXPECT_THROW(decode("{}", "x-no-such-charset"), text::UnknownCharset);
}

TEST(HttpTextTest, EncodesIntoACharsetOrSaysItCannot) {
    std::string out;
    ASSERT_TRUE(platform::convert_from_utf8("中文", "GBK", out));
    EXPECT_EQ(out, "\xD6\xD0\xCE\xC4");
    // The buffer still holds the bytes from the call above, so this also shows that empty text
    // clears it.
    ASSERT_TRUE(platform::convert_from_utf8("", "GBK", out));
    EXPECT_EQ(out, "");
    EXPECT_FALSE(platform::convert_from_utf8("\xF0\x9F\x98\x80", "GBK", out));  // an emoji has no GBK form
    EXPECT_FALSE(platform::convert_from_utf8("a", "x-no-such-charset", out));
}

TEST(HttpTextTest, RequotesOnlyWhatMayNotStandInAUrl) {
    using platform::http::requote_url;
    EXPECT_EQ(requote_url("https://h.example/a b.png?q=中"), "https://h.example/a%20b.png?q=%E4%B8%AD");
    // An existing escape is not escaped again: %20 does not become %2520. Brackets, ampersand and
    // the fragment sign also pass unchanged.
    EXPECT_EQ(requote_url("https://h.example/a%20b?x=1&y=[2]#f"), "https://h.example/a%20b?x=1&y=[2]#f");
    EXPECT_EQ(requote_url("https://h.example/\"<>\\^`{|}"), "https://h.example/%22%3C%3E%5C%5E%60%7B%7C%7D");
}

}  // namespace
}  // namespace morvik::online_mods
