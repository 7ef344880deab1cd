#include "instance_lock.hpp"

#include <windows.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "handle_win32.hpp"

namespace morvik::platform {
namespace {

// The lock covers one byte far past the file's content: Windows locks keep others from
// reading what they cover, and the holder's process id at the start stays readable.
constexpr DWORD LOCKED_OFFSET_HIGH = 1;

class FileRangeLock final : public InstanceLock {
public:
    explicit FileRangeLock(Handle handle) : handle_(std::move(handle)) {}

private:
    // Closing the handle releases the lock.
    Handle handle_;
};

[[noreturn]] void raise_last_error(const char* what, const std::filesystem::path& file) {
    throw std::filesystem::filesystem_error(what, file,
                                            std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}

void write_process_id(HANDLE handle) {
    std::string id = std::to_string(GetCurrentProcessId());
    DWORD written = 0;
    SetFilePointer(handle, 0, nullptr, FILE_BEGIN);
    WriteFile(handle, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
    SetEndOfFile(handle);
}

DWORD read_process_id(const std::filesystem::path& file) {
    Handle handle = own_handle(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle) return 0;
    char buffer[16] = {};
    DWORD read = 0;
    if (!ReadFile(handle.get(), buffer, sizeof buffer - 1, &read, nullptr)) return 0;
    return static_cast<DWORD>(std::strtoul(buffer, nullptr, 10));
}

struct WindowSearch {
    DWORD process_id;
    HWND found;
};

BOOL CALLBACK match_window(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->process_id || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

std::unique_ptr<InstanceLock> try_lock_instance(const std::filesystem::path& file) {
    // A reparse point is opened as itself, never followed out of the working folder.
    Handle handle = own_handle(CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!handle) raise_last_error("cannot open lock file", file);
    OVERLAPPED where{};
    where.OffsetHigh = LOCKED_OFFSET_HIGH;
    if (!LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &where)) {
        if (GetLastError() == ERROR_LOCK_VIOLATION || GetLastError() == ERROR_IO_PENDING) return nullptr;
        raise_last_error("cannot lock file", file);
    }
    write_process_id(handle.get());
    return std::make_unique<FileRangeLock>(std::move(handle));
}

bool bring_holder_to_front(const std::filesystem::path& file) {
    WindowSearch search{read_process_id(file), nullptr};
    if (search.process_id == 0) return false;
    EnumWindows(match_window, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
    // The program just started by the player may hand the foreground to the running one.
    AllowSetForegroundWindow(search.process_id);
    return SetForegroundWindow(search.found) != 0;
}

}  // namespace morvik::platform
