/*
 * Sums the sizes of the files directly inside one folder and pushes its subfolders onto the
 * caller's stack, so a tree is walked by popping and calling again instead of by recursion. A
 * folder that cannot be opened is reported and counts as 0; a listing that breaks off is reported
 * too, but keeps the total reached so far.
 */
#include "folder_listing.hpp"

#include <windows.h>

#include <memory>
#include <system_error>

#include "file_attributes.hpp"
#include "long_path.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

std::string describe(int error) { return std::error_code(error, std::system_category()).message(); }

}  // namespace

bool is_listed_folder(const fs::path& path) {
    DWORD attributes = GetFileAttributesW(system_path(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::uint64_t measure_listing(const fs::path& folder, std::vector<fs::path>& stack, const ListingReport& report) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((long_system_path(folder) / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                     nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) report(ListingFailure::folder_unlisted, folder, describe(static_cast<int>(error)));
        return 0;
    }
    std::unique_ptr<void, BOOL(WINAPI*)(HANDLE)> closer(search, &FindClose);
    std::uint64_t total = 0;
    do {
        std::wstring_view name = found.cFileName;
        // In a do-while, continue still runs the FindNextFileW condition, so skipping an entry
        // moves on to the next.
        if (name == L"." || name == L"..") continue;
        // Symbolic links and junctions are neither counted nor followed.
        if (platform::is_link_reparse_point(found.dwFileAttributes, found.dwReserved0)) continue;
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            stack.push_back(folder / name);
        } else {
            // The size comes in two 32-bit halves: high 1 and low 5 give 4294967301. Widening
            // before the shift keeps the high half.
            total += (static_cast<std::uint64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
        }
    } while (FindNextFileW(search, &found));
    DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES) report(ListingFailure::folder_unlisted, folder, describe(static_cast<int>(error)));
    return total;
}

}  // namespace morvik::platform
