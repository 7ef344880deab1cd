/*
 * Gives each test a temporary folder, a workspace on it and a captured log, along with small
 * helpers for files and text. SetUp creates the folder first, then the workspace, then points the
 * logger at the fixture's stream. TearDown goes the other way, so work that ends with the
 * workspace can still log and the folder is removed last. Calls made through the fixture go to the
 * handlers with this workspace.
 */
#include "working_folder.hpp"

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "morvik_core/handlers.hpp"
#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/file_io.hpp"
#include "morvik_core/platform/file_names.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {

std::string read_file_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as an empty string, so a test that must tell the two
    // apart has to check existence too.
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_file_bytes(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Bytes go out unchanged because the stream is binary; a failed write is not reported.
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool on_windows() { return platform::BACKSLASH_SEPARATES; }

bool make_folder_link(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    fs::create_directory_symlink(target, link, ec);
    return !ec;
}

std::string native_lines(std::string_view text) {
    std::string native;
    for (char c : text) {
        if (c == '\n') {
            // A "\r" already in the text is kept, so the input should have bare "\n" breaks.
            native += platform::NATIVE_LINE_BREAK;
        } else {
            native += c;
        }
    }
    return native;
}

int count_lines_containing(const std::string& log, std::string_view fragment) {
    int count = 0;
    std::istringstream lines(log);
    for (std::string line; std::getline(lines, line);) {
        // A line counts once, however often the fragment occurs in it.
        if (line.find(fragment) != std::string::npos) ++count;
    }
    return count;
}

void WorkingFolderTest::SetUp() {
    // A folder of our own, made where no other test's can be (a name that exists is drawn again).
    std::random_device entropy;
    fs::path made;
    for (int attempt = 0; attempt < 100 && made.empty(); ++attempt) {
        fs::path candidate = fs::temp_directory_path() / ("morvik_test_" + std::to_string(entropy()));
        // create_directory returns false for a folder that already exists, so true means this test
        // made it.
        if (fs::create_directory(candidate)) made = candidate;
    }
    ASSERT_FALSE(made.empty());
    // Resolves links on the way to the temporary folder, so root_ is a real absolute path.
    root_ = fs::canonical(made);
    workspace_ = std::make_unique<Workspace>(root_);
    logging_config::configure();
    logging_config::redirect_output(&log_);
    logging_config::set_threshold(spdlog::level::info);
}

void WorkingFolderTest::TearDown() {
    // Downloads still running finish here, while the log is still the test's.
    workspace_.reset();
    // log_ is destroyed with the fixture, so the logger must not keep pointing at it.
    logging_config::redirect_output(nullptr);
    logging_config::set_threshold(spdlog::level::info);
    std::error_code ec;
    fs::remove_all(root_, ec);
}

Json WorkingFolderTest::call(std::string_view name, const Json& arguments) {
    return handlers::invoke(*workspace_, name, arguments);
}

// The folders are made before the two calls, so that both find the finished tree. Failures are
// reported with EXPECT, since ASSERT needs a function returning void; the path is returned even
// then.
fs::path WorkingFolderTest::make_game_tree(const std::vector<std::string>& accounts) {
    fs::path local_data = root_ / "game" / "LocalData";
    fs::path local_save = root_ / "game" / "LocalSave";
    fs::create_directories(local_data);
    fs::create_directories(local_save);
    for (const auto& account : accounts) {
        fs::create_directories(local_data / account / "0000");
        fs::create_directories(local_save / account);
    }
    Json saved = call("py_save_default_address", Json::array({local_data.string()}));
    EXPECT_EQ(saved["status"], "success") << saved.dump();
    Json refreshed = call("py_get_folder_names_from_default_address");
    EXPECT_EQ(refreshed["status"], "success") << refreshed.dump();
    return local_data;
}

}  // namespace morvik::test_support
