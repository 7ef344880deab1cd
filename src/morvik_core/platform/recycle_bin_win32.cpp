#include "recycle_bin.hpp"

#include <windows.h>
#include <shellapi.h>

#include <fmt/format.h>

#include "change_seam.hpp"
#include "file_names.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

constexpr unsigned RECYCLE_FLAGS = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;

}  // namespace

std::vector<wchar_t> shell_path_list(const fs::path& path) {
    std::wstring absolute = fs::absolute(path).wstring();
    std::vector<wchar_t> list(absolute.begin(), absolute.end());
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

bool move_to_recycle_bin(const fs::path& path, std::string& warning) {
    warning.clear();
    change_seam::before_remove(path);
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (!shell32) {
        warning = fmt::format("获取 shell32 失败，直接删除: {}", GetLastError());
        return false;
    }
    using Operation = int(WINAPI*)(LPSHFILEOPSTRUCTW);
    auto operation = reinterpret_cast<Operation>(reinterpret_cast<void*>(GetProcAddress(shell32, "SHFileOperationW")));
    if (!operation) {
        warning = fmt::format("加载 Windows 回收站接口失败，直接删除: {}", GetLastError());
        FreeLibrary(shell32);
        return false;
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
    if (result == 0) return true;
    warning = fmt::format("SHFileOperationW 返回错误代码 {}，改为直接删除: {}", result, path_to_utf8(path));
    return false;
}

}  // namespace morvik::platform
