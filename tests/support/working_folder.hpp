#pragma once
// A fresh temporary working folder per test, with its own workspace and the log captured.
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "morvik_core/json_io.hpp"
#include "morvik_core/workspace.hpp"

namespace morvik::test_support {

std::string read_file_bytes(const std::filesystem::path& path);
void write_file_bytes(const std::filesystem::path& path, std::string_view bytes);  // creates parents
// Every line of the log that contains the fragment.
int count_lines_containing(const std::string& log, std::string_view fragment);
// Windows, where some cases test what only other systems do (and tests/windows the rest).
bool on_windows();
// Windows under Wine, where some of Windows' own services are missing or differ.
bool running_under_wine();
// A symbolic link to a folder; false where the system makes none (Wine, Windows without the right).
bool make_folder_link(const std::filesystem::path& target, const std::filesystem::path& link);
// The text with every "\n" as the system's own line break, as the JSON stores write it.
std::string native_lines(std::string_view text);

class WorkingFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    Workspace& workspace() { return *workspace_; }
    // A path of the test's working folder.
    std::filesystem::path at(const std::filesystem::path& relative) const { return workspace_->at(relative); }

    // The log written since the test began.
    std::string log_text() const { return log_.str(); }
    void clear_log() { log_.str({}); }
    // A call through the call table, as the page makes it.
    Json call(std::string_view name, const Json& arguments = Json::array());
    // LocalData with the given account folders (each with a "0000" folder) and LocalSave
    // twins; records it in the settings and refreshes the account cache.
    std::filesystem::path make_game_tree(const std::vector<std::string>& accounts);

    std::filesystem::path root_;

private:
    std::unique_ptr<Workspace> workspace_;
    std::ostringstream log_;
};

}  // namespace morvik::test_support
