#pragma once
// Flags, single-component names, and the file-system steps several modules share.
#include <filesystem>
#include <string>

#include "json_io.hpp"
#include "platform/recycle_bin.hpp"

namespace morvik::utils {

// true for a boolean true, a non-zero number, a non-empty list or object, and the
// texts "1", "on", "yes", "true" in any case with blanks around them.
bool normalize_bool(const Json& value);

// Truth value of any JSON value: null, false, 0, "", [] and {} are false.
bool is_truthy(const Json& value);

// A name that stands for exactly one entry inside a folder: not empty, no separator,
// no drive, not "." or "..", no NUL.
bool is_single_path_component(std::string_view name);

// Removes a folder tree; links inside are removed, not followed. Missing path: nothing.
void cleanup_directory(const std::filesystem::path& path);
// Creates the parent folder of path with its ancestors.
void ensure_parent_dir(const std::filesystem::path& path);
// Removes empty folders from start upwards; stop_dir itself is never removed.
void cleanup_empty_dirs(const std::filesystem::path& start, const std::filesystem::path& stop_dir);
// Moves a file or folder to the recycle bin through bin (empty: the system's); plain deletion
// where the system has no bin. Where it has one, a refusal never deletes anything: an account
// folder half deleted is lost, one left whole can go once the game is closed.
platform::RecycleOutcome send_to_recycle_bin(const std::filesystem::path& path,
                                             const platform::RecycleFunction& bin = {});
// Deletes as far as possible, ignoring every failure; a link at the top stays.
void plain_delete(const std::filesystem::path& path);

// Compares two names as the file system does: case-insensitive on Windows, exact elsewhere.
bool same_name_on_file_system(std::string_view a, std::string_view b);

// Shared with the other modules and their tests; not calls of the page.
namespace detail {
// Clears read-only and system attributes of path and everything beneath it (Windows only).
void _ensure_writable(const std::filesystem::path& path);
}  // namespace detail

// Copies one file, keeping modification and access times and the read-only flag.
void copy_file_with_times(const std::filesystem::path& from, const std::filesystem::path& to);
// The same, on the disk when it returns: a backup must be there before the file it saves changes.
void copy_file_durably(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace morvik::utils
