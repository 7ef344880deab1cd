#include "recycle_bin.hpp"

#include "../text.hpp"
#include "../utils.hpp"

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#include "../logging_config.hpp"
#endif

namespace fs = std::filesystem;

namespace morvik::platform {

std::vector<wchar_t> shell_path_list(const fs::path& path) {
    std::wstring absolute = fs::absolute(path).wstring();
    std::vector<wchar_t> list(absolute.begin(), absolute.end());
    list.push_back(L'\0');
    list.push_back(L'\0');
    return list;
}

#ifdef _WIN32
void recycle_or_delete(const fs::path& path) {
    auto log = get_logger("utils");
    HMODULE shell32 = LoadLibraryW(L"shell32.dll");
    if (!shell32) {
        log->warn("获取 shell32 失败，直接删除: {}", GetLastError());
        utils::plain_delete(path);
        return;
    }
    using Operation = int(WINAPI*)(LPSHFILEOPSTRUCTW);
    auto operation = reinterpret_cast<Operation>(reinterpret_cast<void*>(GetProcAddress(shell32, "SHFileOperationW")));
    if (!operation) {
        log->warn("加载 Windows 回收站接口失败，直接删除: {}", GetLastError());
        FreeLibrary(shell32);
        utils::plain_delete(path);
        return;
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
    if (result != 0) {
        log->warn("SHFileOperationW 返回错误代码 {}，改为直接删除: {}", result, text::path_to_utf8(path));
        utils::plain_delete(path);
    }
}
#else
void recycle_or_delete(const fs::path& path) { utils::plain_delete(path); }
#endif

}  // namespace morvik::platform
