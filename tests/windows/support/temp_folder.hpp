#pragma once
// A fresh temporary folder per test, made the working folder, with the log captured.
#include <windows.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace morvik::windows_testing {

std::string read_bytes(const std::filesystem::path& path);
void write_bytes(const std::filesystem::path& path, std::string_view bytes);  // creates parents

DWORD attributes_of(const std::filesystem::path& path);
void set_attributes(const std::filesystem::path& path, DWORD attributes);
// What the file system reports for a file with no attribute of its own: NORMAL on Windows,
// ARCHIVE under Wine, which shows the archive bit on every file.
DWORD plain_file_attributes();

// A link to a folder, made as the system allows: false when it cannot make links at all
// (Wine, or Windows without the right to create symbolic links).
bool make_folder_link(const std::filesystem::path& link, const std::filesystem::path& target);

// Wine, whose ntdll has an export of its own: where it differs from Windows, tests say so.
bool running_under_wine();

class TempFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::string log_text() const { return log_.str(); }
    std::filesystem::path root_;

private:
    std::filesystem::path previous_;
    std::ostringstream log_;
};

}  // namespace morvik::windows_testing
