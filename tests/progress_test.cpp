// Progress events of long work: how often they go out, and what an import and a catalogue
// download report through the call table.
#include <gmock/gmock.h>

#include <stdexcept>

#include "morvik_core/progress.hpp"
#include "support/mod_packages.hpp"
#include "support/online_catalogue.hpp"

namespace morvik::test_support {
namespace {

// Collects the workspace's events while a test runs; the sink is gone after it.
class ProgressEvents {
public:
    // The sink holds a pointer to this object, so the collector must stay in place while it is
    // registered. Make it before the call under test, or the first events are missed.
    explicit ProgressEvents(Workspace& workspace) : workspace_(workspace) {
        workspace_.set_progress_sink([this](const Json& event) { events_.push_back(event); });
    }
    // The empty function unhooks the sink before events_ is destroyed; otherwise a later event
    // would be pushed into a dead vector.
    ~ProgressEvents() { workspace_.set_progress_sink({}); }
    // Filters by task because one call can send several kinds: a download reports "download" and
    // then "import" events.
    std::vector<Json> of(const std::string& task) const {
        std::vector<Json> found;
        for (const auto& event : events_) {
            if (event["task"] == task) found.push_back(event);
        }
        return found;
    }

private:
    Workspace& workspace_;
    std::vector<Json> events_;
};

TEST(ProgressReporterTest, FirstAndLastAlwaysGoOutAndTheRestAreThinnedOut) {
    Workspace workspace(std::filesystem::temp_directory_path());
    ProgressEvents events(workspace);
    progress::Reporter reporter(workspace, "import", "pkg.zip", "files");
    const int total = 100000;
    // Counts from 1 to total, so the first update is done 1 and the last is done 100000.
    for (int done = 1; done <= total; ++done) reporter.update(done, total);
    std::vector<Json> sent = events.of("import");
    ASSERT_GE(sent.size(), 2u);
    // One event per 100 ms: a hundred thousand quick updates give a handful, not thousands.
    EXPECT_LT(sent.size(), 1000u);
    EXPECT_EQ(sent.front().dump(), R"({"task":"import","subject":"pkg.zip","done":1,"total":100000,"unit":"files"})");
    // The last update comes well within 100 ms of others in a loop this fast, so the time limit
    // must not swallow it, or a progress bar would stop short of the end.
    EXPECT_EQ(sent.back()["done"], total);
}

TEST(ProgressReporterTest, ASinkThatFailsNeverStopsTheWork) {
    Workspace workspace(std::filesystem::temp_directory_path());
    workspace.set_progress_sink([](const Json&) -> void { throw std::runtime_error("page gone"); });
    progress::Reporter reporter(workspace, "download", "1001", "bytes");
    // 10 of 10 is both first and last, so it is sure to reach the throwing sink; a thinned-out
    // update would prove nothing.
    EXPECT_NO_THROW(reporter.update(10, 10));
}

class ImportProgressTest : public WorkingFolderTest {};

TEST_F(ImportProgressTest, AnImportReportsItsEntriesUpToTheLast) {
    make_game_tree({"A"});
    ProgressEvents events(workspace());
    std::string archive = make_mod_zip("Big", {{"0000/a.txt", "a"}, {"0000/b.txt", "b"}, {"0000/c/d.txt", "d"}});
    Json reply = call("py_upload_mod", Json::array({"big.zip", base64_encode(archive)}));
    ASSERT_EQ(reply["data"]["status"], "ok") << reply.dump();
    std::vector<Json> sent = events.of("import");
    ASSERT_FALSE(sent.empty());
    const Json& last = sent.back();
    // The subject is the uploaded file's name, not the name "Big" from inside the package.
    EXPECT_EQ(last["subject"], "big.zip");
    EXPECT_EQ(last["unit"], "files");
    EXPECT_GE(last["total"].get<int>(), 4) << "the descriptor and the three files at least";
    // Done must meet total at the end, so skipped or folder entries cannot leave the count short.
    EXPECT_EQ(last["done"], last["total"]);
}

class DownloadProgressTest : public OnlineCatalogueTest {};

TEST_F(DownloadProgressTest, ADownloadReportsItsBytesUnderTheModsId) {
    make_game_tree({"A"});
    ProgressEvents events(workspace());
    Json reply = call("py_download_online_mod", Json::array({"1001"}));
    ASSERT_EQ(reply["data"]["status"], "ok") << reply.dump();
    std::vector<Json> sent = events.of("download");
    ASSERT_FALSE(sent.empty());
    const Json& last = sent.back();
    EXPECT_EQ(last["subject"], "1001");
    EXPECT_EQ(last["unit"], "bytes");
    // Without a total above zero the next check could pass as 0 equal to 0.
    EXPECT_GT(last["total"].get<std::uint64_t>(), 0u);
    EXPECT_EQ(last["done"], last["total"]);
    EXPECT_FALSE(events.of("import").empty()) << "the downloaded package is imported with progress too";
}

}  // namespace
}  // namespace morvik::test_support
