// The crash seam of the platform layer: it counts every change, stops at the armed one, and a
// power cut undoes exactly what was not flushed.
#include <gtest/gtest.h>

#include "morvik_core/json_io.hpp"
#include "morvik_core/platform/change_seam.hpp"
#include "morvik_core/platform/file_attributes.hpp"
#include "morvik_core/platform/file_io.hpp"
#include "morvik_core/platform/rename.hpp"
#include "morvik_core/platform/tree_removal.hpp"
#include "support/mod_packages.hpp"
#include "support/working_folder.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
namespace {

using platform::ChangeSeam;
using platform::PowerCut;
using Files = std::map<std::string, std::string>;

// Each test starts with kept.txt and gone.txt in data, written by the plain helper
// write_file_bytes, which the seam does not count. The changes under test go through platform or
// json_io calls instead.
class ChangeSeamTest : public WorkingFolderTest {
protected:
    void SetUp() override {
        WorkingFolderTest::SetUp();
        write_file_bytes(at("data/kept.txt"), "old");
        write_file_bytes(at("data/gone.txt"), "gone");
    }
    // Writes over kept.txt without a flush, adds new/one.txt, removes gone.txt.
    void change_without_flush() {
        // source.txt lies outside data, so it does not show up when a test compares the files
        // under data.
        write_file_bytes(at("source.txt"), "new");
        platform::copy_file_keeping_times(at("source.txt"), at("data/kept.txt"));
        platform::create_folder(at("data/new"));
        platform::write_new_file(at("data/new/one.txt"), "one");
        platform::remove_entry(at("data/gone.txt"));
    }
};

TEST_F(ChangeSeamTest, CountsEveryChangeAndStopsAfterTheArmedOne) {
    {
        // The seam is not handed to the platform calls; they find the live one themselves. The
        // block therefore ends this seam before the next is made. Armed with 0, it counts and does
        // not stop.
        ChangeSeam seam(0, false);
        change_without_flush();
        json_io::write_file(at("data/store.json"), Json::object());
        platform::remove_tree(at("data/new"));
        // Four changes come from change_without_flush, one from the store write and one from
        // remove_tree, which counts once although the folder still holds one.txt.
        EXPECT_EQ(seam.changes(), 6u);
        EXPECT_FALSE(seam.crashed());
    }
    ChangeSeam seam(2, false);
    // The block above removed gone.txt, so it is put back for remove_entry to have a target.
    write_file_bytes(at("data/gone.txt"), "gone");
    write_file_bytes(at("source.txt"), "again");
    EXPECT_NO_THROW(platform::copy_file_keeping_times(at("source.txt"), at("data/kept.txt")));
    EXPECT_NO_THROW(platform::create_folder(at("data/other")));
    // Armed at 2, the seam lets the copy and the new folder through and throws at the third change
    // before it is made, so gone.txt must still exist.
    EXPECT_THROW(platform::remove_entry(at("data/gone.txt")), platform::SimulatedCrash);
    EXPECT_TRUE(seam.crashed());
    EXPECT_TRUE(fs::exists(at("data/gone.txt")));
    // Once stopped, nothing changes any more.
    EXPECT_THROW(platform::create_folder(at("data/later")), platform::SimulatedCrash);
    EXPECT_FALSE(fs::exists(at("data/later")));
}

TEST_F(ChangeSeamTest, APowerCutUndoesWhatWasNotFlushed) {
    struct Case {
        const char* name;
        PowerCut loss;
        bool flush_volume;
        Files expected;
    };
    // With only contents lost, kept.txt returns to its earlier bytes, while new/one.txt has none
    // to return to and ends up empty.
    const std::vector<Case> cases = {
        {"everything lost", PowerCut::everything, false, {{"kept.txt", "old"}, {"gone.txt", "gone"}}},
        // The names stay: the new file is there, empty, and the removed one stays removed.
        {"file contents lost", PowerCut::file_contents, false, {{"kept.txt", "old"}, {"new/one.txt", ""}}},
        {"all flushed", PowerCut::everything, true, {{"kept.txt", "new"}, {"new/one.txt", "one"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once per test, not per case, so data is rebuilt here, before the seam exists.
        fs::remove_all(at("data"));
        write_file_bytes(at("data/kept.txt"), "old");
        write_file_bytes(at("data/gone.txt"), "gone");
        // The second argument is true wherever cut_power follows.
        ChangeSeam seam(0, true);
        change_without_flush();
        // Tells the seam that the whole volume was flushed, so the cut finds nothing left to undo.
        if (c.flush_volume) platform::change_seam::after_volume_flush();
        seam.cut_power(c.loss);
        EXPECT_EQ(tree_files(at("data")), c.expected);
    }
}

TEST_F(ChangeSeamTest, AReplacedFileIsDurableOnceItsFolderIsFlushed) {
    json_io::write_file(at("data/store.json"), Json{{"version", 1}});
    {
        // Nothing here flushes explicitly, so version 2 survives only if write_file itself makes
        // both bytes and name durable.
        ChangeSeam seam(0, true);
        json_io::write_file(at("data/store.json"), Json{{"version", 2}});
        seam.cut_power(PowerCut::everything);
    }
    EXPECT_EQ(json_io::read_file(at("data/store.json"))["version"], 2);
    // A rename whose folders were not flushed is undone, even when the file's bytes were.
    ChangeSeam seam(0, true);
    // Creates the folder moved, which the rename needs as its target.
    write_file_bytes(at("moved/a.txt"), "a");
    ASSERT_FALSE(platform::rename_no_replace(at("data/kept.txt"), at("moved/kept.txt")));
    // This covers the file's bytes only; its name belongs to the folders data and moved, so the
    // cut puts it back under data.
    platform::flush_file(at("moved/kept.txt"));
    seam.cut_power(PowerCut::everything);
    EXPECT_EQ(read_file_bytes(at("data/kept.txt")), "old");
    EXPECT_FALSE(fs::exists(at("moved/kept.txt")));
}

}  // namespace
}  // namespace morvik::test_support
