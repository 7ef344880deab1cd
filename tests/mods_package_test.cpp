// Reading mod packages: ZIP extraction rules, Base64, base folder, descriptor, preview, "0000", file list.
#include <gtest/gtest.h>

#include "morvik_core/base64.hpp"
#include "morvik_core/errors.hpp"
#include "morvik_core/mods.hpp"
#include "morvik_core/mods/internal.hpp"
#include "morvik_core/mods/steps.hpp"
#include "morvik_core/mods/tree_copy.hpp"
#include "morvik_core/platform/zip_reader.hpp"
#include "morvik_core/text.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"
#include "support/expect_throw.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using Components = std::vector<std::string>;

// The second argument of safe_entry_components chooses the rule set, so the Windows rules are
// tested on any system.
TEST(EntryNames, ComponentsUnderBothRuleSets) {
    struct Case {
        std::string name;
        Components posix, windows;
    };
    // "." and ".." parts are dropped, not resolved, so "a/.." gives "a". Drives and server shares
    // are dropped under both rule sets, but a backslash separates only under the Windows one.
    // There, forbidden characters become "_", and trailing dots and spaces are cut before device
    // names are checked: "CON ." becomes "CON" and then "_CON". Device names match without regard
    // to case and up to the first dot, so "Com1.tar.gz" gets the prefix while "COM10" and
    // "CONSOLE" do not.
    for (const Case& c : std::vector<Case>{
             {"a/b.txt", {"a", "b.txt"}, {"a", "b.txt"}},
             {"../evil.txt", {"evil.txt"}, {"evil.txt"}},
             {"C:/x/y.txt", {"x", "y.txt"}, {"x", "y.txt"}},
             {"/abs/./p//q", {"abs", "p", "q"}, {"abs", "p", "q"}},
             {"//server/share/z.txt", {"z.txt"}, {"z.txt"}},
             {"a\\b.txt", {"a\\b.txt"}, {"a", "b.txt"}},
             {"\\\\server\\share\\z.txt", {"\\\\server\\share\\z.txt"}, {"z.txt"}},
             {"a/..", {"a"}, {"a"}},
             {"what?<x>|\"y\"*:z.txt", {"what?<x>|\"y\"*:z.txt"}, {"what__x___y___z.txt"}},
             {"dots.../name. ", {"dots...", "name. "}, {"dots", "name"}},
             {"./../", {}, {}},
             {"...", {"..."}, {}},
             {"mod/CON", {"mod", "CON"}, {"mod", "_CON"}},
             {"aux.txt", {"aux.txt"}, {"_aux.txt"}},
             {"Com1.tar.gz/nul", {"Com1.tar.gz", "nul"}, {"_Com1.tar.gz", "_nul"}},
             {"lpt\xC2\xB9", {"lpt\xC2\xB9"}, {"_lpt\xC2\xB9"}},
             {"CON .", {"CON ."}, {"_CON"}},
             {"conout$.log", {"conout$.log"}, {"_conout$.log"}},
             {"COM0/COM10/CONSOLE/auxiliary.txt", {"COM0", "COM10", "CONSOLE", "auxiliary.txt"},
              {"_COM0", "COM10", "CONSOLE", "auxiliary.txt"}},
         }) {
        EXPECT_EQ(platform::safe_entry_components(c.name, false), c.posix) << c.name;
        // "..." gives no component at all here, so callers must be ready for an empty list.
        EXPECT_EQ(platform::safe_entry_components(c.name, true), c.windows) << c.name;
    }
}

TEST(Base64, LongTextsDecodeWholeAcrossChunksAndLineBreaks) {
    std::string bytes;
    // This makes 3145735 bytes, one more than a multiple of three, so the text ends in "==" and is
    // 4194316 characters long, 12 more than 4 MiB.
    for (std::size_t i = 0; i < 3 * (1 << 20) + 7; ++i) bytes += static_cast<char>((i * 7919) >> 3);
    std::string text = base64_encode(bytes);
    std::string wrapped;
    for (std::size_t at = 0; at < text.size(); at += 76) wrapped += text.substr(at, 76) + "\r\n";
    for (const std::string& input : {text, wrapped}) {
        std::string out;
        EXPECT_TRUE(base64::decode(input, [&](std::string_view piece) { out += piece; }));
        // EXPECT_TRUE on the comparison keeps megabytes of binary data out of the output when it
        // fails.
        EXPECT_TRUE(out == bytes);
        // decode_in_place overwrites its argument, so it works on a copy.
        std::string in_place = input;
        EXPECT_TRUE(base64::decode_in_place(in_place));
        EXPECT_TRUE(in_place == bytes);
    }
}

// Runs of eight characters are decoded at once: a character to skip or to refuse at any
// place of such a run, with the text at any place of its buffer, gives what the rules say.
TEST(Base64, EveryPlaceOfARunOfEight) {
    // 44 bytes give 60 characters with one "=" at the end, so the positions tried include those
    // around the padding.
    std::string bytes = "The quick brown fox jumps over the lazy dog!";
    std::string text = base64_encode(bytes);
    for (std::size_t at = 0; at <= text.size(); ++at) {
        // Prefixes of 0 to 8 characters let the text start at each offset of an eight-byte run,
        // and once more a whole run later.
        for (std::size_t from = 0; from < 9; ++from) {
            // A line break and "#" are skipped, while a byte outside ASCII makes the text invalid
            // wherever it stands, even after the padding.
            for (const char* inserted : {"\n", "#", "\xe6"}) {
                std::string input = text;
                input.insert(at, inserted);
                bool ok = *inserted != '\xe6';
                std::string out;
                EXPECT_EQ(base64::decode(input, [&](std::string_view piece) { out += piece; }), ok) << input;
                // The dots stand for a prefix that decode_in_place must leave out, so the result
                // has to start at the front of the string whatever the value of from.
                std::string in_place = std::string(from, '.') + input;
                EXPECT_EQ(base64::decode_in_place(in_place, from), ok) << input;
                // The output is compared only after success; what a refused text leaves behind is
                // not laid down here.
                if (ok) {
                    EXPECT_EQ(out, bytes) << input;
                    EXPECT_EQ(in_place, bytes) << input;
                }
            }
        }
    }
}

TEST(Base64, DecodingRules) {
    struct Case {
        std::string text;
        bool ok;
        std::string bytes;
    };
    // Foreign ASCII characters are skipped, so "Y W!I#=" reads as "YWI=". A last group must be
    // complete: "YWI" and "YQ=" fail, though a spare "=" after a full group is accepted. Padding
    // ends the data, yet a non-ASCII byte after it still makes the text invalid. Empty text is
    // valid and gives no bytes.
    for (const Case& c : std::vector<Case>{
             {"YWJj", true, "abc"},
             {"YWI=", true, "ab"},
             {"YQ==", true, "a"},
             {"YW\r\nJj", true, "abc"},
             {"Y W!I#=", true, "ab"},
             {"YWJj=", true, "abc"},
             {"YQ==YWJj", true, "a"},  // the padding ends the data
             {"YWI", false, ""},
             {"YQ=", false, ""},
             {"Y", false, ""},
             {"YWJj\xe6\x95\xb0", false, ""},
             {"YQ==\xe6\x95\xb0", false, ""},
             {"", true, ""},
             {"YWJjZGVm", true, "abcdef"},
             {"YWJj\nZGVmZw==", true, "abcdefg"},
             {"YWJjZ\nGVm", true, "abcdef"},
             {"YWJjZGV\xe6", false, ""},
         }) {
        std::string out;
        bool ok = base64::decode(c.text, [&](std::string_view piece) { out += piece; });
        EXPECT_EQ(ok, c.ok) << c.text;
        // The same rules decoding over the text itself, after a prefix that is left out.
        std::string in_place = "data:x," + c.text;
        // 7 is the length of "data:x,". Its letters would count as Base64 data if decoding began
        // at 0.
        EXPECT_EQ(base64::decode_in_place(in_place, 7), c.ok) << c.text;
        if (ok) {
            EXPECT_EQ(out, c.bytes) << c.text;
            EXPECT_EQ(in_place, c.bytes) << c.text;
        }
    }
}

// The fixture unpacks archives both from memory and from a file, requiring the same outcome, and
// builds plain folder trees under base() for the tests that choose files without any archive.
class PackageTest : public WorkingFolderTest {
protected:
    // Unpacks from memory into "out", and checks that unpacking from a file gives the same.
    fs::path extract(const std::vector<ZipItem>& items) {
        // The second unpacking goes to its own folder, so the two trees can be compared before the
        // extra one is removed. Tests then look only at "out".
        const std::string archive = make_zip(items);
        fs::create_directories(at("out"));
        platform::ZipArchive::of_bytes(archive).extract(at("out"));
        write_file_bytes(at("archive.zip"), archive);
        fs::create_directories(at("out_of_file"));
        platform::ZipArchive::of_file(at("archive.zip")).extract(at("out_of_file"));
        EXPECT_EQ(tree_files(at("out_of_file")), tree_files(at("out")));
        fs::remove_all(at("out_of_file"));
        return root_ / "out";
    }
    // The reader's message unpacking into "bad" from memory, after checking that unpacking
    // from a file says the same.
    std::string extraction_error(const std::string& archive_bytes) {
        // The file run is cleaned up, but "bad" is left in place so that a test can look at what a
        // failed extraction wrote. A test calling this more than once with the same entry names
        // has to remove "bad" itself.
        write_file_bytes(at("archive.zip"), archive_bytes);
        std::string of_file = first_error(at("bad_of_file"), [&] { return platform::ZipArchive::of_file(at("archive.zip")); });
        fs::remove_all(at("bad_of_file"));
        std::string of_bytes = first_error(at("bad"), [&] { return platform::ZipArchive::of_bytes(archive_bytes); });
        // A message may name its destination, which differs between the two runs. Replacing the 11
        // characters of "bad_of_file" with "bad" makes them comparable.
        if (std::size_t at = of_file.find("bad_of_file"); at != std::string::npos) of_file.replace(at, 11, "bad");
        EXPECT_EQ(of_file, of_bytes);
        return of_bytes;
    }
    template <class Open>
    std::string first_error(const fs::path& destination, Open&& open) {
        // Opening happens inside the try block through open(), so an archive refused at opening
        // and one refused while unpacking are reported the same way. The text "no error" stands
        // for success.
        fs::create_directories(destination);
        try {
            open().extract(destination);
        } catch (const std::exception& error) {
            return error.what();
        }
        return "no error";
    }
    void make(const std::vector<std::string>& paths) {
        for (const auto& path : paths) {
            // A trailing slash asks for an empty folder; other paths become files holding "x".
            // Paths must not be empty, because back() needs a character.
            if (path.back() == '/') {
                fs::create_directories(root_ / "base" / text::utf8_to_path(path));
            } else {
                write_file_bytes(root_ / "base" / text::utf8_to_path(path), "x");
            }
        }
    }
    fs::path base() const { return root_ / "base"; }
};

TEST_F(PackageTest, EntriesLandInsideTheExtractionFolder) {
    // The last two names come down to the same path, a/b.txt, and the later entry wins.
    fs::path out = extract({{"../evil.txt", "e"},
                            {"C:/x/y.txt", "y"},
                            {"//server/share/z.txt", "z"},
                            {"empty/", ""},
                            {"a/./b.txt", "first"},
                            {"a/b.txt", "second"}});
    EXPECT_EQ(tree_files(out), (std::map<std::string, std::string>{
                                   {"evil.txt", "e"}, {"x/y.txt", "y"}, {"z.txt", "z"}, {"a/b.txt", "second"}}));
    EXPECT_TRUE(fs::is_directory(out / "empty"));
    // This is where "../evil.txt" would land if ".." were followed from the "out" folder.
    EXPECT_FALSE(fs::exists(root_ / "evil.txt"));
}

TEST_F(PackageTest, EntriesOfEverySizeAroundTheUnpackingBufferComeOutWhole) {
    // The buffer starts small and grows as entries fill it: sizes on and around each step.
    std::vector<ZipItem> items;
    std::map<std::string, std::string> expected;
    std::size_t n = 0;
    // 16384, 65536 and 262144 grow by a factor of four. The small size at the end comes after the
    // largest one, so bytes left in a grown buffer would show up if they leaked into the next
    // entry.
    for (std::size_t size : {0u, 1u, 16383u, 16384u, 16385u, 65536u, 262144u, 262145u, 1000003u, 16385u}) {
        std::string content(size, '\0');
        // The pattern repeats every 251 bytes, which does not fit powers of two, so a block that
        // is lost, doubled or swapped changes the content. Adding the size makes entries differ
        // from each other.
        for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) % 251);
        std::string name = "f" + std::to_string(n++) + ".bin";
        // n has already been increased by the line above, so f0 is compressed, f1 stored, and so
        // on in turn. The two entries of 16385 bytes, f4 and f9, therefore cover both ways.
        items.push_back({name, content, ZipItem::Encoding::guess, false, false, n % 2 == 0});
        expected[name] = content;
    }
    EXPECT_EQ(tree_files(extract(items)), expected);
}

TEST_F(PackageTest, LinkEntryBecomesAPlainFile) {
    // A link entry in a ZIP file holds its target as content. The target must come out as the text
    // of an ordinary file, so that later reads cannot follow it out of the folder.
    fs::path out = extract({{"link", "/etc/passwd", ZipItem::Encoding::guess, true}});
    // symlink_status looks at the entry itself; status would follow a link and hide it.
    EXPECT_FALSE(fs::is_symlink(fs::symlink_status(out / "link")));
    EXPECT_EQ(read_file_bytes(out / "link"), "/etc/passwd");
}

TEST_F(PackageTest, FileEntryWithNothingLeftOfItsNameFails) {
    // Both parts of "./.." are dropped, which leaves no path to write to. The content must not
    // vanish without an error.
    EXPECT_NE(extraction_error(make_zip({{"./..", "x"}})), "no error");
}

TEST_F(PackageTest, NameDecoding) {
    // The flagged name is read as UTF-8. Without the flag, a name that is valid UTF-8 is still
    // read as such; the bytes 81 9B are not, so they are read as CP437, where they mean "ü" and
    // "¢".
    fs::path out = extract({{"flagged-中文.txt", "1", ZipItem::Encoding::utf8_flag},
                            {"unflagged-\xe4\xb8\xad.txt", "2", ZipItem::Encoding::no_flag},
                            {"cp437-\x81\x9b.txt", "3", ZipItem::Encoding::no_flag}});
    EXPECT_EQ(tree_files(out), (std::map<std::string, std::string>{
                                   {"flagged-中文.txt", "1"}, {"unflagged-中.txt", "2"}, {"cp437-ü¢.txt", "3"}}));
}

TEST_F(PackageTest, ReaderMessagesForBadArchives) {
    EXPECT_EQ(extraction_error("this is not a zip archive at all"), "Not a zip archive");
    EXPECT_EQ(extraction_error(make_zip({{"secret.txt", "hidden", ZipItem::Encoding::guess, false, true}})),
              "No password provided");
    // A stored entry whose data no longer matches its checksum.
    std::string content(64, 'A');
    // The last true stores the entry uncompressed, so its content can be found in the archive and
    // changed. The checksum in the headers stays as it was and no longer fits.
    std::string archive = make_zip({{"a.txt", content, ZipItem::Encoding::guess, false, false, true}});
    archive[archive.find(content) + 10] = 'B';
    EXPECT_EQ(extraction_error(archive), "CRC error");
}

TEST_F(PackageTest, AnEntryYieldingMoreThanItDeclaresIsADamagedArchive) {
    const std::string content(50000, 'x');
    // Stored and compressed entries are both tried, since the limit has to hold whichever way the
    // data is produced.
    for (bool stored : {false, true}) {
        std::string archive = make_zip({{"small.txt", "ok"}, {"big.txt", content, ZipItem::Encoding::guess, false, false, stored}});
        set_declared_size(archive, "big.txt", 5);
        EXPECT_EQ(extraction_error(archive), "压缩包已损坏：文件 big.txt 解压出的数据多于其声明的大小") << stored;
        std::error_code ec;
        // With an error code, file_size returns the largest possible value for a missing file, so
        // this check also fails if big.txt was never created.
        EXPECT_LE(fs::file_size(at("bad/big.txt"), ec), 1u << 20) << "never more than one read past the declaration";
        // extraction_error leaves "bad" behind, and the next round must not measure the file of
        // this one.
        fs::remove_all(at("bad"));
    }
}

TEST_F(PackageTest, DeclaredSizesAreReadWithoutUnpacking) {
    std::string archive = make_zip({{"a/", ""}, {"a/one.txt", std::string(1000, 'a')}, {"two.txt", "22"}});
    // two.txt still holds 2 bytes. Finding the false size in the sum shows that the numbers come
    // from the headers and not from unpacking.
    set_declared_size(archive, "two.txt", 0xC0000000u);
    platform::DeclaredSizes sizes = platform::ZipArchive::of_bytes(archive).declared_sizes();
    // The folder entry counts too: it adds to the number of entries but nothing to the bytes.
    EXPECT_EQ(sizes.entries, 3u);
    EXPECT_EQ(sizes.unpacked_bytes, 1000u + 0xC0000000u);
}

// The directory's size as the end record gives it, read from the bytes alone.
TEST(ZipDirectoryTest, SizeFromTheEndRecord) {
    const std::string archive = make_zip({{"a.txt", "a"}, {"folder/b.txt", "b"}});
    const std::size_t end = archive.rfind("PK\x05\x06");
    ASSERT_NE(end, std::string::npos);
    const std::size_t directory = archive.find("PK\x01\x02");
    // The central directory ends where the end record begins, so the distance from its first
    // header to that record is its size.
    const std::uint64_t size = end - directory;
    auto with_comment = [&](const std::string& comment) {
        std::string bytes = archive;
        // Offsets 20 and 21 of the end record hold the comment length, low byte first. They are
        // the last fixed bytes, and the comment follows directly.
        bytes[end + 20] = static_cast<char>(comment.size() & 0xFF);
        bytes[end + 21] = static_cast<char>(comment.size() >> 8);
        return bytes + comment;
    };
    // A ZIP64 end record (56 bytes, directory size at 40), its locator, then an end record
    // whose size field says to look there.
    auto little = [](std::uint64_t value, int bytes) {
        std::string out;
        for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
        return out;
    };
    // The ZIP64 record starts at 100 and its 56 bytes end at 156. The 20-byte locator follows and
    // names offset 100, then comes the 22-byte end record, whose directory size is 0xFFFFFFFF.
    std::string zip64 = std::string(100, 'x') + "PK\x06\x06" + std::string(36, '\0') + little(123456789012ull, 8) +
                        std::string(8, '\0') + "PK\x06\x07" + little(0, 4) + little(100, 8) + little(1, 4) +
                        "PK\x05\x06" + std::string(8, '\0') + little(0xFFFFFFFF, 4) + little(0xFFFFFFFF, 4) + little(0, 2);
    struct Case {
        std::string bytes;
        std::optional<std::uint64_t> size;
    };
    // A signature inside the comment must not pass for the end record: read there, the comment
    // length would be two spaces, 0x2020 = 8224, while only 27 bytes follow. 0xFFFF is the longest
    // comment the field allows. Cutting off the first 100 bytes moves the ZIP64 record to 0, but
    // the locator still says 100, beyond the 98 bytes left.
    for (const Case& c : std::vector<Case>{
             {archive, size},
             {with_comment("a comment"), size},
             {with_comment("PK\x05\x06 in the comment" + std::string(30, ' ')), size},
             {with_comment(std::string(0xFFFF, 'c')), size},
             {archive + "trailing bytes", std::nullopt},  // the comment length no longer reaches the end
             {archive.substr(0, end + 10), std::nullopt},
             {"", std::nullopt},
             {zip64, 123456789012ull},
             {zip64.substr(100), std::nullopt},  // the ZIP64 record it names is not there
             {zip64.substr(156), std::nullopt},  // nothing but the locator and the end record
         }) {
        EXPECT_EQ(platform::declared_directory_size(c.bytes), c.size) << c.bytes.size();
    }
}

TEST_F(PackageTest, BaseFolder) {
    struct Case {
        std::vector<std::string> entries;
        std::string base;
    };
    // The search goes down into a folder only if it stands alone or beside "__MACOSX" in exactly
    // this spelling. In lower case that name counts as a second entry, as a loose file does, and
    // the root stays the base. A lone file is no base folder either.
    for (const Case& c : std::vector<Case>{{{"MyMod/", "__MACOSX/"}, "MyMod"},
                                           {{"MyMod/"}, "MyMod"},
                                           {{"MyMod/", "__macosx/"}, ""},
                                           {{"MyMod/", "readme.txt"}, ""},
                                           {{"mod.zip"}, ""},
                                           {{}, ""}}) {
        fs::remove_all(base());
        // make() creates nothing for an empty list, so the folder has to be created here for the
        // last case.
        fs::create_directories(base());
        make(c.entries);
        EXPECT_EQ(mods::find_mod_base_dir(base()), c.base.empty() ? base() : base() / c.base) << c.entries.size();
    }
}

TEST_F(PackageTest, DescriptorChoice) {
    struct Case {
        std::vector<std::string> files;
        std::string chosen;
    };
    // A file called mod.json or mods.json, in any case, wins over other JSON files even when it
    // lies deeper. The two names rank equally, so d/mods.json beats e/mod.json by path. Capitals
    // sort first, so "B" comes before "a". "a0/x.json" comes before "a/x.json", though "/" (0x2F)
    // is lower than "0" (0x30), so this is not a plain comparison of slash paths. JSON files under
    // a 0000 folder at any depth, or in __MACOSX, are passed over.
    for (const Case& c : std::vector<Case>{
             {{"info.json", "x/y/MOD.JSON"}, "x/y/MOD.JSON"},
             {{"d/mods.json", "e/mod.json"}, "d/mods.json"},
             {{"d/mod.json", "d/mods.json"}, "d/mod.json"},
             {{"a/x.json", "a0/x.json"}, "a0/x.json"},
             {{"B/x.json", "a/x.json"}, "B/x.json"},
             {{"0000/mod.json", "sub/0000/mod.json", "z/info.Json"}, "z/info.Json"},
             {{"__MACOSX/._info.json", "docs/info.json"}, "docs/info.json"},
         }) {
        fs::remove_all(base());
        make(c.files);
        EXPECT_EQ(mods::locate_metadata_file(base()), base() / c.chosen) << c.chosen;
    }
}

TEST_F(PackageTest, NoDescriptorOutsideTheModFolders) {
    // Two JSON files exist, but both lie inside a 0000 folder, where they are mod content and not
    // descriptors.
    make({"0000/mod.json", "x/0000/info.json", "readme.txt"});
    EXPECT_THROW_MSG(mods::locate_metadata_file(base()), std::exception, "未在压缩包中找到描述 JSON 文件");
    // A base folder named "0000" holds no descriptor either.
    write_file_bytes(root_ / "0000" / "mod.json", "{}");
    EXPECT_THROW(mods::locate_metadata_file(root_ / "0000"), std::exception);
}

TEST_F(PackageTest, DescriptorContent) {
    struct Case {
        std::string bytes;
        std::string name, description, error;
    };
    // Trimming covers the ideographic space U+3000, and a byte order mark is skipped. A name of
    // spaces becomes empty and is no error at this step. A number as the name is reported like a
    // missing field, and an array that merely contains the words "name" and "txt" is refused.
    for (const Case& c : std::vector<Case>{
             {R"({"name": "  My Mod\n", "txt": "\u3000desc\t"})", "My Mod", "desc", ""},
             {"\xEF\xBB\xBF{\"name\": \"A\", \"txt\": \"\"}", "A", "", ""},
             {R"({"name": "   ", "txt": "x"})", "", "x", ""},
             {"{", "", "", "描述文件不是合法的 JSON 格式"},
             {R"({"name": 5, "txt": "x"})", "", "", "描述文件缺少 name 和 txt 字段"},
             {R"({"name": "a"})", "", "", "描述文件缺少 name 和 txt 字段"},
             {R"(["name", "txt"])", "", "", "描述文件的内容必须是一个 JSON 对象"},
         }) {
        write_file_bytes(at("mod.json"), c.bytes);
        try {
            auto [name, description] = mods::extract_metadata_from_json(at("mod.json"));
            // Reached only when nothing was thrown, so a case that expects an error fails here.
            EXPECT_EQ(c.error, "") << c.bytes;
            EXPECT_EQ(name, c.name);
            EXPECT_EQ(description, c.description);
        } catch (const std::exception& error) {
            EXPECT_EQ(error.what(), c.error) << c.bytes;
        }
    }
    // The byte FF cannot occur in UTF-8, so this raises DecodeError and not the message for broken
    // JSON.
    write_file_bytes(at("mod.json"), "{\"name\": \"\xff\", \"txt\": \"\"}");
    EXPECT_THROW(mods::extract_metadata_from_json(at("mod.json")), DecodeError);
}

TEST_F(PackageTest, PreviewChoice) {
    struct Case {
        std::vector<std::string> files;
        std::string chosen;  // empty: no preview
    };
    // An image outside 0000 is preferred to one inside, which serves only when there is no other.
    // The suffix is matched in any case. A file called just ".png" has no suffix, a folder called
    // "img.png" is not a file, and resource forks are passed over.
    for (const Case& c : std::vector<Case>{
             {{"0000/a.png", "cover.JPG"}, "cover.JPG"},
             {{"0000/img/a.webp", "readme.txt"}, "0000/img/a.webp"},
             {{".png", "notes.txt", "img.png/"}, ""},
             {{"__MACOSX/._cover.png", "art/cover.gif"}, "art/cover.gif"},
         }) {
        fs::remove_all(base());
        make(c.files);
        auto preview = mods::choose_preview_file(base());
        if (c.chosen.empty()) {
            // The message is built only when the check fails, and then preview does hold a path.
            EXPECT_FALSE(preview) << preview->string();
        } else {
            ASSERT_TRUE(preview) << c.chosen;
            EXPECT_EQ(*preview, base() / c.chosen);
        }
    }
}

TEST_F(PackageTest, FolderWalkVisitsEachLevelBeforeGoingDeeper) {
    // Folders: base, a, b, c (in a), d (in b): b's "0000" is reached before c's.
    make({"a/c/0000/x", "b/0000/x", "b/d/"});
    // A walk that finished one branch before the next would enter a, then a/c, and return
    // a/c/0000.
    EXPECT_EQ(mods::find_0000_dir(base()), base() / "b" / "0000");
    fs::remove_all(base());
    make({"0000", "x/0000/f"});  // a file named "0000" is passed over
    EXPECT_EQ(mods::find_0000_dir(base()), base() / "x" / "0000");
    fs::remove_all(base());
    make({"data/f"});
    EXPECT_THROW(mods::find_0000_dir(base()), MissingFileError);
}

TEST_F(PackageTest, FileListIsSortedByCodePoint) {
    // Hidden files belong to the mod, while an empty folder adds nothing to the list.
    std::vector<std::string> names{"0000/b.txt", "0000/.hidden", "0000/sub/中.txt", "0000/sub/a.txt", "0000/empty/"};
    // The order follows character values: "." (0x2E) before "b" (0x62), and "a" before the Chinese
    // character.
    std::vector<std::string> expected{".hidden", "b.txt", "sub/a.txt", "sub/中.txt"};
    // Where the file system ignores case, "B.txt" and "b.txt" would be one file.
    if (!on_windows()) {
        names.push_back("0000/B.txt");
        // "B" (0x42) lies between "." and "b", so its place is index 1, right after .hidden.
        expected.insert(expected.begin() + 1, "B.txt");
    }
    make(names);
    EXPECT_EQ(mods::collect_mod_files(base() / "0000"), expected);
    fs::remove_all(base());
    // Folders alone do not make a mod, so this is an error and not an empty list.
    make({"0000/only/empty/", "0000/other/"});
    EXPECT_THROW_MSG(mods::collect_mod_files(base() / "0000"), std::exception, "0000 文件夹内没有可用的文件");
}

TEST_F(PackageTest, TreeCopyLeavesResourceForksOutAndKeepsTimes) {
    // The fork folder inside 0000 is spelled "__MacOSX", so the name filter has to ignore case and
    // work below the top level.
    make({"mod.json", "0000/a.txt", "0000/__MacOSX/._a.txt", "__MACOSX/x", "empty/", "docs/readme"});
    // Whole seconds: Windows keeps file times in steps of 100 ns.
    auto old_time = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(100));
    fs::last_write_time(base() / "0000/a.txt", old_time);
    mods::DurableWrites durable(root_);
    mods::copy_listing(mods::list_tree(base(), mods::is_resource_fork_name), base(), root_ / "copy", durable);
    // The copied files are looked at only after finish(), which completes the writes collected in
    // durable.
    durable.finish();
    EXPECT_EQ(tree_files(root_ / "copy"), (std::map<std::string, std::string>{
                                              {"mod.json", "x"}, {"0000/a.txt", "x"}, {"docs/readme", "x"}}));
    // tree_files lists files only, so the empty folder needs a check of its own.
    EXPECT_TRUE(fs::is_directory(root_ / "copy/empty"));
    EXPECT_FALSE(fs::exists(root_ / "copy/__MACOSX"));
    EXPECT_EQ(fs::last_write_time(root_ / "copy/0000/a.txt"), old_time);
}

}  // namespace
}  // namespace morvik::test_support
