#include "file_io.hpp"

#include <windows.h>

#include <system_error>

#include "change_seam.hpp"
#include "handle_win32.hpp"
#include "long_path.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

const std::string_view NATIVE_LINE_BREAK = "\r\n";

namespace {

[[noreturn]] void raise_error(const std::string& what, const fs::path& path, DWORD error) {
    throw fs::filesystem_error(what, path, std::error_code(static_cast<int>(error), std::system_category()));
}

}  // namespace

DWORD retry_while_scanned(const std::function<BOOL()>& step) {
    // A virus scanner opens a file right after it is written, for some milliseconds: the
    // refusals it causes pass, a real one lasts. About a second in all.
    constexpr int ATTEMPTS = 7;
    for (int attempt = 1;; ++attempt) {
        if (step()) return 0;
        DWORD error = GetLastError();
        bool passing = error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
        if (!passing || attempt == ATTEMPTS) return error;
        Sleep(static_cast<DWORD>(10 << (attempt - 1)));
    }
}

void write_and_replace(const fs::path& temp, const fs::path& target, std::string_view bytes) {
    change_seam::before_replace(target);
    const fs::path temp_name = system_path(temp);
    Handle file = own_handle(
        CreateFileW(temp_name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) raise_error("cannot create file", temp, GetLastError());
    DWORD written = 0;
    BOOL ok = bytes.empty() ||
              WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ok = ok && FlushFileBuffers(file.get());
    DWORD error = ok ? 0 : GetLastError();
    file.reset();
    if (!ok) {
        DeleteFileW(temp_name.c_str());
        raise_error("cannot write file", temp, error);
    }
    const fs::path target_name = system_path(target);
    error = retry_while_scanned([&] {
        return MoveFileExW(temp_name.c_str(), target_name.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    });
    if (error) {
        DeleteFileW(temp_name.c_str());
        raise_error("cannot replace file", target, error);
    }
    // The write-through move is on the disk when it returns, with the folder's new entry.
    change_seam::after_folder_flush(target.has_parent_path() ? target.parent_path() : fs::path("."));
}

void flush_file(const fs::path& file) {
    Handle opened = own_handle(CreateFileW(system_path(file).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!opened || !FlushFileBuffers(opened.get())) raise_error("cannot flush to disk", file, GetLastError());
    change_seam::after_file_flush(file);
}

void flush_folder(const fs::path& folder) {
    // NTFS logs every change of a folder's entries; flushing the folder asks for that log to be
    // written. Opening a folder for writing may be refused (a network share, a FAT volume):
    // then the system's own lazy write is all there is, and the step is not a failure.
    Handle opened = own_handle(CreateFileW(system_path(folder).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (opened) FlushFileBuffers(opened.get());
    change_seam::after_folder_flush(folder);
}

// Flushing a whole volume needs administrator rights here: each file is flushed as it is written.
const bool FLUSHES_WHOLE_VOLUME = false;

void flush_volume(const fs::path&) {}

std::FILE* open_for_reading(const fs::path& file) { return _wfopen(system_path(file).c_str(), L"rb"); }

void reserve_read_buffer(std::string& buffer, std::size_t size) { buffer.reserve(size); }

void release_unused_tail(std::string&) {}

void read_ahead(const std::vector<fs::path::string_type>&) {}

}  // namespace morvik::platform
