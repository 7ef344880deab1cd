/*
 * Gives each Windows test a randomly named temporary folder as its working folder and helpers to
 * read, write and mark files in it. SetUp remembers the old working folder and sends the log to a
 * string; TearDown undoes both before it deletes the folder. The helpers report failures through
 * GoogleTest, so they belong inside a running test.
 */
#include "temp_folder.hpp"

#include <fstream>
#include <random>
#include <system_error>

#include <fmt/format.h>

#include "morvik_core/logging_config.hpp"
#include "morvik_core/platform/file_attributes.hpp"

namespace fs = std::filesystem;

namespace morvik::windows_testing {

// ASSERT macros work only in functions that return void, so a failed open is recorded with
// EXPECT_TRUE and an empty string is returned.
std::string read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot read " << path.string();
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path& path, std::string_view bytes) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << "cannot write " << path.string();
}

DWORD attributes_of(const fs::path& path) { return GetFileAttributesW(path.c_str()); }

// A failure here ends this helper but not the test that called it.
void set_attributes(const fs::path& path, DWORD attributes) {
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), attributes)) << path.string() << " error " << GetLastError();
}

// Asks the system by experiment: a probe file is set to NORMAL and its attributes are read back.
// The probe lies outside root_.
DWORD plain_file_attributes() {
    fs::path probe = fs::temp_directory_path() / fmt::format("morvik-plain-{}", std::random_device{}());
    write_bytes(probe, "x");
    set_attributes(probe, FILE_ATTRIBUTE_NORMAL);
    DWORD attributes = attributes_of(probe);
    fs::remove(probe);
    return attributes;
}

bool make_folder_link(const fs::path& link, const fs::path& target) {
    // Wine 8 answers success without making anything, so the result is looked at, not trusted.
    CreateSymbolicLinkW(link.c_str(), target.c_str(),
                        SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    return platform::is_link_or_junction(link);
}

void TempFolderTest::SetUp() {
    root_ = fs::temp_directory_path() / fmt::format("morvik-windows-{}", std::random_device{}());
    fs::create_directories(root_);
    previous_ = fs::current_path();
    fs::current_path(root_);
    logging_config::configure();
    logging_config::redirect_output(&log_);
}

void TempFolderTest::TearDown() {
    // The log must let go of log_ before the fixture, which owns it, is destroyed.
    logging_config::redirect_output(nullptr);
    // Windows does not remove a folder that is a process's working folder, so the test leaves it
    // first.
    fs::current_path(previous_);
    // Read-only entries would stop the removal.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        SetFileAttributesW(it->path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_, ec);
}

bool running_under_wine() {
    // GetModuleHandleW adds no reference to the library, so there is nothing to release.
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace morvik::windows_testing
