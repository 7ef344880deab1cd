/*
 * Deletes a tree depth first: remove_tree looks up the top entry's own record and passes it to
 * remove_entry, which has remove_children empty a real folder before removing the folder itself.
 * remove_children in turn hands its listed entries back to remove_entry. Attributes and reparse
 * tags come from those listings, so links are told apart before anything is entered. The first
 * failure fills ec and returns false up through the levels, leaving entries not yet reached in
 * place.
 */
#include "tree_removal.hpp"

#include <windows.h>

#include <memory>
#include <string>

#include "change_seam.hpp"
#include "file_attributes.hpp"
#include "long_path.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

std::error_code last_error() { return std::error_code(static_cast<int>(GetLastError()), std::system_category()); }

struct SearchCloser {
    void operator()(HANDLE search) const { FindClose(search); }
};

// Removes the entry named by its long form, whose attributes and reparse tag are given.
bool remove_entry(const std::wstring& name, DWORD attributes, DWORD reparse_tag, std::error_code& ec);

bool remove_children(const std::wstring& folder, std::error_code& ec) {
    WIN32_FIND_DATAW found;
    HANDLE first = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                    nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (first == INVALID_HANDLE_VALUE) {
        if (GetLastError() == ERROR_FILE_NOT_FOUND) return true;
        ec = last_error();
        return false;
    }
    std::unique_ptr<void, SearchCloser> search(first);
    do {
        std::wstring name = found.cFileName;
        // Following "." would recurse into this same folder, and ".." would climb out of the tree.
        if (name == L"." || name == L"..") continue;
        if (!remove_entry(folder + L"\\" + name, found.dwFileAttributes, found.dwReserved0, ec)) return false;
    } while (FindNextFileW(search.get(), &found));
    // FindNextFileW returns false both at the end and on failure; this code alone means the
    // listing was complete. It is read before search closes on return.
    if (GetLastError() != ERROR_NO_MORE_FILES) {
        ec = last_error();
        return false;
    }
    return true;
}

bool remove_entry(const std::wstring& name, DWORD attributes, DWORD reparse_tag, std::error_code& ec) {
    bool folder = attributes & FILE_ATTRIBUTE_DIRECTORY;
    // Windows refuses to remove a read-only file or folder (copies keep the game's flag).
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(name.c_str(), attributes_without_readonly_and_system(attributes));
    // A link to a folder is itself a folder entry: removing it leaves its target alone.
    if (folder && !is_link_reparse_point(attributes, reparse_tag) && !remove_children(name, ec)) return false;
    if (!(folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str()))) {
        ec = last_error();
        return false;
    }
    return true;
}

}  // namespace

void remove_tree(const fs::path& path, std::error_code& ec) {
    ec.clear();
    std::wstring name = long_system_path(path).native();
    WIN32_FIND_DATAW found;
    // Given a link, this finds the link's own record, not its target's; dwReserved0 then holds the
    // reparse tag.
    HANDLE search = FindFirstFileExW(name.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
            ec = std::error_code(static_cast<int>(error), std::system_category());
        }
        return;
    }
    FindClose(search);  // only the entry's own record was wanted
    change_seam::before_remove(path);
    // The result can be dropped because ec already carries a failure.
    remove_entry(name, found.dwFileAttributes, found.dwReserved0, ec);
}

void remove_tree(const fs::path& path) {
    std::error_code ec;
    remove_tree(path, ec);
    if (ec) throw fs::filesystem_error("cannot remove folder tree", path, ec);
}

}  // namespace morvik::platform
