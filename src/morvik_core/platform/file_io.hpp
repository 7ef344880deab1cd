#pragma once
// The file steps the operations take: a file replaced in one step, new files and folders,
// removals, flushing a folder or a volume, the line break of text files, memory advice for
// large reads. Every change here (and in the other platform calls that write, rename or
// remove) is reported to the crash seam first (change_seam.hpp), every flush after it.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace morvik::platform {

// "\r\n" on Windows, "\n" elsewhere.
extern const std::string_view NATIVE_LINE_BREAK;

// Creates temp (it must not exist), writes bytes, flushes them to disk, then renames temp over
// target in one step and flushes the folder, so that the new name is on the disk too. On
// failure temp is removed and target is as it was; raises std::filesystem::filesystem_error.
void write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target,
                       std::string_view bytes);

// Writes bytes into a new file (it must not exist); not flushed. Raises filesystem_error.
void write_new_file(const std::filesystem::path& file, std::string_view bytes);
// Creates one folder: true when made, false when a folder is already there; raises otherwise.
bool create_folder(const std::filesystem::path& folder);
// Creates folder with the missing folders above it, each a change of its own; the folders it
// made, outermost first (their names are on the disk once each parent is flushed).
std::vector<std::filesystem::path> create_folders(const std::filesystem::path& folder);
// Removes one file, link or empty folder: true when removed, false when nothing was there or
// on failure (then in ec).
bool remove_entry(const std::filesystem::path& path, std::error_code& ec);
// The same, raising filesystem_error on failure.
bool remove_entry(const std::filesystem::path& path);
// Writes the bytes of a file to disk (posix: fsync). Raises filesystem_error.
void flush_file(const std::filesystem::path& file);
// Writes to disk the names in folder: entries made, renamed or removed there (posix: fsync of
// the folder). Raises filesystem_error.
void flush_folder(const std::filesystem::path& folder);

// Opens a file for reading in binary mode as a C stream, whatever characters its path holds;
// null with errno set on failure.
std::FILE* open_for_reading(const std::filesystem::path& file);

// True where flush_volume exists: many files written without a flush each, then one flush of
// their volume, cost far less than a flush per file.
extern const bool FLUSHES_WHOLE_VOLUME;
// Writes to disk everything written so far on the volume that holds folder (posix: syncfs);
// a no-op where FLUSHES_WHOLE_VOLUME is false. Raises std::filesystem::filesystem_error.
// Where it is a no-op, what must be durable is flushed file by file and folder by folder.
void flush_volume(const std::filesystem::path& folder);

// Reserves size bytes in buffer; for a large buffer on Linux, asks for large pages, which cut
// the page faults of reading hundreds of megabytes. Only advice: nothing fails.
void reserve_read_buffer(std::string& buffer, std::size_t size);

// Gives the memory of a large buffer's unused capacity (past its size) back to the system,
// keeping the buffer whole: a text decoded over itself shrinks by a quarter. Only advice.
void release_unused_tail(std::string& buffer);

// Asks the system to start reading each of files (native path strings, empty ones skipped)
// from the disk now, all at once, so that the copies about to read them one by one rarely wait.
// Only advice: nothing fails.
void read_ahead(const std::vector<std::filesystem::path::string_type>& files);

}  // namespace morvik::platform
