#pragma once
// A walk over the files of a folder tree by the system's own listing, links and junctions never
// entered; shared by the look for held files and the holder lookup.
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "file_attributes.hpp"
#include "long_path.hpp"

namespace morvik::platform {

// Calls visit(file) for every file at or below path, depth first, until it answers true (then
// true); folders that cannot be listed are passed over. path itself is entered when it is a
// link only with enter_linked_top.
template <class Visit>
bool walk_files(const std::filesystem::path& path, bool enter_linked_top, Visit&& visit) {
    DWORD top = GetFileAttributesW(system_path(path).c_str());
    if (top == INVALID_FILE_ATTRIBUTES) return false;
    if (!(top & FILE_ATTRIBUTE_DIRECTORY)) return visit(path);
    std::vector<std::filesystem::path> folders;
    if (enter_linked_top || !is_link_or_junction(path)) folders.push_back(path);
    struct SearchCloser {
        void operator()(HANDLE search) const { FindClose(search); }
    };
    while (!folders.empty()) {
        std::filesystem::path folder = folders.back();
        folders.pop_back();
        WIN32_FIND_DATAW found;
        HANDLE first = FindFirstFileExW((long_system_path(folder) / L"*").c_str(), FindExInfoBasic, &found,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        if (first == INVALID_HANDLE_VALUE) continue;
        std::unique_ptr<void, SearchCloser> search(first);
        do {
            std::wstring_view name = found.cFileName;
            if (name == L"." || name == L"..") continue;
            if (is_link_reparse_point(found.dwFileAttributes, found.dwReserved0)) continue;
            std::filesystem::path entry = folder / name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                folders.push_back(std::move(entry));
            } else if (visit(entry)) {
                return true;
            }
        } while (FindNextFileW(search.get(), &found));
    }
    return false;
}

}  // namespace morvik::platform
