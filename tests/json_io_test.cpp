/*
 * Checks that json_io::parse_owned, which can take over the caller's buffer, gives the same values
 * as json_io::parse and throws parse_error on faulty text. The inputs are built around texts of
 * 65,000 bytes and more, placed as values, keys and nested items, with awkward characters at
 * chosen offsets. Further tests fix the nesting limit of 64 levels for both functions and the
 * reuse of the buffer for the longest text. A last fixture reads files back through read_bytes in
 * a working folder.
 */
#include <gtest/gtest.h>

#include "morvik_core/json_io.hpp"
#include "support/working_folder.hpp"

namespace morvik {
namespace {

namespace fs = std::filesystem;
using test_support::WorkingFolderTest;
using test_support::write_file_bytes;

const std::string LONG_A(70000, 'A');
// 90,003 characters against LONG_A's 70,000, so a document holding both has one clear longest
// text.
const std::string LONG_B = std::string(90000, 'b') + "+/=";
// Three UTF-8 bytes per character, 90,000 bytes in all, so the long text consists of multi-byte
// sequences throughout.
std::string long_chinese() {
    std::string text;
    for (int i = 0; i < 30000; ++i) text += "密";
    return text;
}

// Adds quotes but escapes nothing: callers write their own escapes, and the fault tests use this
// to get raw control bytes into a text.
std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// Whatever the text, parse_owned gives exactly what parse gives.
TEST(ParseOwnedTest, GivesWhatTheReaderGives) {
    // Sixty levels stay under the limit of 64, so the deep case tests the long text and not the
    // depth check.
    std::string nested_open(60, '['), nested_close(60, ']');
    const std::vector<std::string> texts = {
        "[" + quoted("mod.zip") + ", " + quoted(LONG_A) + ", true]",
        "{\"a\": " + quoted(LONG_A) + ", \"b\": [" + quoted(LONG_B) + ", {\"c\": " + quoted(LONG_A) + "}]}",
        "[" + quoted(long_chinese()) + "]",
        "{" + quoted(LONG_B) + "  :\n " + quoted(LONG_A) + "}",             // a long key stays in place
        "[" + quoted(LONG_A + "\\\"" + LONG_B) + "]",                        // escaped quote inside
        "[" + quoted(LONG_A + "\\\\") + ", " + quoted(LONG_B) + "]",        // ends in an escaped backslash
        "[" + quoted("\\u0000morvik-long-text-0") + ", " + quoted(LONG_A) + "]",  // looks like a marker
        nested_open + quoted(LONG_A) + nested_close,
        "[1, 2, \"short\"]",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(json_io::parse_owned(text), json_io::parse(text)) << text.substr(0, 80);
    }
}

TEST(ParseOwnedTest, FaultsAreTheReadersOwn) {
    const std::vector<std::string> texts = {
        "[" + quoted(LONG_A) + " 1]",
        "[" + quoted(LONG_A) + ", " + quoted(LONG_B),
        "[" + quoted(LONG_A + "\x01") + "]",
        "[" + quoted(LONG_A + "\xff") + "]",
        "[" + quoted(LONG_A),
        "[" + quoted(LONG_A) + "] trailing",
    };
    for (const std::string& text : texts) {
        // Shows the end of the text on failure, because these inputs begin with the same 70,000
        // letters and differ in their last bytes.
        EXPECT_THROW(json_io::parse_owned(text), Json::parse_error) << text.substr(text.size() - 20);
    }
}

// Copying, writing and logging a value recurse once per level: nothing deeper than the limit
// is ever built, from a call's arguments or from a file.
TEST(NestingDepthTest, SixtyFourLevelsReadAndDeeperOnesAreRefused) {
    auto nested = [](std::size_t depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    EXPECT_NO_THROW(json_io::parse(nested(64, '[', ']')));
    // 63 arrays and one object make 64: both kinds of bracket count towards the same limit.
    EXPECT_NO_THROW(json_io::parse(std::string(63, '[') + R"({"a": 1})" + std::string(63, ']')));
    // Just over the limit in both forms, then far over it, then unclosed, and last 1 + 70 levels
    // placed behind a long text.
    const std::vector<std::string> refused = {
        nested(65, '[', ']'),
        std::string(64, '[') + R"({"a": 1})" + std::string(64, ']'),
        nested(100000, '[', ']'),
        std::string(100000, '['),
        "[" + quoted(LONG_A) + ", " + nested(70, '[', ']') + "]",
    };
    for (const auto& text : refused) {
        EXPECT_THROW(json_io::parse(text), Json::parse_error) << text.size();
        EXPECT_THROW(json_io::parse_owned(text), Json::parse_error) << text.size();
    }
    // Brackets inside texts are no nesting, escaped quotes included.
    const std::string in_text = "[\"" + std::string(100, '[') + "\\\"" + std::string(100, '{') + "\"]";
    // 100 brackets, one quote and 100 braces: the escape \" counts as a single character once
    // read.
    EXPECT_EQ(json_io::parse(in_text)[0].get<std::string>().size(), 201u);
}

TEST(ParseOwnedTest, TheLongestTextKeepsTheCallersBuffer) {
    std::string text = "[" + quoted("mod.zip") + ", " + quoted(LONG_B) + ", " + quoted(LONG_A) + "]";
    const char* buffer = text.data();
    // The move hands over the buffer; a copy would have its own address and the comparison below
    // would fail.
    Json parsed = json_io::parse_owned(std::move(text));
    // Equal addresses show that the longest text was shaped inside the original buffer, although
    // it stood in the middle of the document.
    EXPECT_EQ(parsed[1].get_ref<const std::string&>().data(), buffer);
    EXPECT_EQ(parsed[1], LONG_B);
    EXPECT_EQ(parsed[2], LONG_A);
}

// Long texts are checked eight bytes at a time: whatever stands at any place of a word, and
// in the bytes after the last whole word, the answer is still the reader's.
TEST(ParseOwnedTest, AnyCharacterAtAnyPlaceOfALongText) {
    struct Case {
        std::string inserted;
        bool valid;
    };
    for (const Case& c : std::vector<Case>{{"\x1f", false},
                                           {"\x01", false},
                                           {"\xff", false},
                                           {"\xe5\xaf", false},  // cut short
                                           {"\xe5\xaf\x86", true},
                                           {"\\n", true},
                                           {"\\\\", true},
                                           {"\\u00e9", true},
                                           {"\x7f ~", true}}) {
        // Offsets sit on both sides of word edges. With one byte inserted the text has 65,541
        // bytes, which is 8,192 whole words and 5 left over: 65535 is the last byte of the last
        // word, while 65537 and 65539 fall in the remainder.
        for (std::size_t at : {0, 1, 7, 8, 9, 15, 31, 65532, 65535, 65537, 65539}) {
            std::string content(65540, 'q');
            content.insert(at, c.inserted);
            std::string text = "[\"" + content + "\"]";
            if (c.valid) {
                EXPECT_EQ(json_io::parse_owned(text), json_io::parse(text)) << at;
            } else {
                EXPECT_THROW(json_io::parse_owned(text), Json::parse_error) << at;
            }
        }
    }
}

class ReadBytesTest : public WorkingFolderTest {};

TEST_F(ReadBytesTest, ReadsWholeFilesOfEverySize) {
    for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{5} << 20}) {
        std::string bytes(size, '\0');
        // A period of 251 does not line up with power-of-two block sizes, so a block that is lost,
        // repeated or swapped changes the comparison.
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i % 251);
        write_file_bytes(at("file.bin"), bytes);
        // Compared inside EXPECT_TRUE so that a failure does not print five megabytes.
        EXPECT_TRUE(json_io::read_bytes(at("file.bin")) == bytes) << size;
    }
    // A missing file throws, which keeps it apart from the empty file of size 0 above.
    EXPECT_THROW(json_io::read_bytes(at("missing.bin")), fs::filesystem_error);
}

}  // namespace
}  // namespace morvik
