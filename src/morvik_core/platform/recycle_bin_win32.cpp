#include "recycle_bin.hpp"

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <vector>

#include "change_seam.hpp"
#include "file_attributes.hpp"
#include "handle_win32.hpp"
#include "long_path.hpp"
#include "tree_walk_win32.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

// No dialogs, except the one that asks before deleting for good on a drive without a bin: the
// shell would otherwise destroy the entry silently there.
constexpr unsigned RECYCLE_FLAGS =
    FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT | FOF_WANTNUKEWARNING;

// A file that cannot be opened for deletion because another program holds it without sharing that.
bool held_open(const fs::path& file) {
    Handle handle = own_handle(CreateFileW(long_system_path(file).c_str(), DELETE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                           OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (handle) return false;
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

}  // namespace

std::vector<wchar_t> shell_path_list(const fs::path& path) {
    std::wstring absolute = fs::absolute(path).wstring();
    std::vector<wchar_t> list(absolute.begin(), absolute.end());
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

fs::path find_held_file(const fs::path& path) {
    fs::path held;
    walk_files(path, false, [&](const fs::path& file) {
        if (held_open(file)) held = file;
        return !held.empty();
    });
    return held;
}

RecycleOutcome move_to_recycle_bin(const fs::path& path) {
    RecycleOutcome outcome;
    change_seam::before_remove(path);
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (!shell32) {
        outcome.kind = RecycleOutcome::Kind::refused;
        outcome.warning = fmt::format("获取 shell32 失败，未删除: {}", GetLastError());
        return outcome;
    }
    using Operation = int(WINAPI*)(LPSHFILEOPSTRUCTW);
    auto operation = reinterpret_cast<Operation>(reinterpret_cast<void*>(GetProcAddress(shell32, "SHFileOperationW")));
    if (!operation) {
        outcome.kind = RecycleOutcome::Kind::refused;
        outcome.warning = fmt::format("加载 Windows 回收站接口失败，未删除: {}", GetLastError());
        FreeLibrary(shell32);
        return outcome;
    }
    std::vector<wchar_t> from = shell_path_list(path);
    SHFILEOPSTRUCTW record{};
    record.hwnd = nullptr;
    record.wFunc = FO_DELETE;
    record.pFrom = from.data();
    record.pTo = nullptr;
    record.fFlags = static_cast<FILEOP_FLAGS>(RECYCLE_FLAGS);
    record.fAnyOperationsAborted = FALSE;
    record.hNameMappings = nullptr;
    record.lpszProgressTitle = nullptr;
    int result = operation(&record);
    FreeLibrary(shell32);
    outcome = shell_outcome(result, record.fAnyOperationsAborted, path);
    // Wine, unable to move a held file, asks whether to delete it for good and hears no.
    if (outcome.kind != RecycleOutcome::Kind::recycled) outcome.held_file = find_held_file(path);
    return outcome;
}

}  // namespace morvik::platform
