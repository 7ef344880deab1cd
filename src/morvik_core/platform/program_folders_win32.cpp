/*
 * Chooses between keeping data beside the program and in the user's local application data, by
 * marker files first and a trial write last. The page folder stays beside the executable either
 * way. The running program's own path, not the current folder, is the starting point for both the
 * folders and the certificate bundle.
 */
#include "program_folders.hpp"

#include <string>

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "http_client.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {
namespace {

bool entry_exists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// Whether the program may create files in the folder (a read-only share, Program Files).
bool writable(const fs::path& folder) {
    // The process id keeps two programs probing at once from colliding under CREATE_NEW.
    fs::path probe = folder / (L".morvik-write-check-" + std::to_wstring(GetCurrentProcessId()));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

fs::path local_app_data() {
    PWSTR folder = nullptr;
    HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &folder);
    fs::path path = SUCCEEDED(result) && folder ? fs::path(folder) : fs::path();
    // The buffer must be freed even when the call failed; null is accepted, and path already holds
    // its own copy.
    CoTaskMemFree(folder);
    if (path.empty()) {
        throw fs::filesystem_error("无法找到当前用户的本地应用数据目录 (LOCALAPPDATA)",
                                   std::make_error_code(std::errc::no_such_file_or_directory));
    }
    return path;
}

}  // namespace

ProgramFolders program_folders_for(const fs::path& executable) {
    fs::path home = executable.parent_path();
    // "portable" wins when both markers exist, and the trial write runs only when neither does.
    bool portable = entry_exists(home / "portable") || (!entry_exists(home / "installed") && writable(home));
    if (portable) return {executable, home, home / "web"};
    fs::path working = local_app_data() / "morvik";
    fs::create_directories(working);
    return {executable, working, home / "web"};
}

namespace {

fs::path this_program() {
    std::wstring name(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (length == 0) throw fs::filesystem_error("无法确定程序位置", std::error_code(GetLastError(), std::system_category()));
        // A truncated name returns the full buffer size, so only a smaller length proves it whole:
        // 260 of 260 means retry with 520.
        if (length < name.size()) {
            name.resize(length);
            return fs::path(name);
        }
        name.resize(name.size() * 2);  // a path longer than MAX_PATH
    }
}

}  // namespace

fs::path http::shipped_authorities() {
    // Looked up once per process; a bundle added later is noticed only after a restart.
    static const fs::path bundle = [] {
        std::error_code ec;
        fs::path file = this_program().parent_path() / "cacert.pem";
        return fs::is_regular_file(file, ec) ? file : fs::path();
    }();
    return bundle;
}

ProgramFolders program_folders() { return program_folders_for(this_program()); }

}  // namespace morvik::platform
