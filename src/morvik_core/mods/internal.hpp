#pragma once
// Helpers shared by the files of the mod library; not part of its interface.
#include <filesystem>
#include <functional>
#include <string_view>
#include <string>
#include <vector>

#include "../json_io.hpp"
#include "../logging_config.hpp"
#include "../workspace.hpp"

namespace morvik::mods {

// The mod library's logger.
Logger mods_log();

// The part of a file name from its last "." on, when that "." is neither first nor last.
std::string file_suffix(const std::string& file_name);
// root/{id}; an id that is not a single path component is refused.
std::filesystem::path mod_folder(const std::filesystem::path& root, const std::string& mod_id);
// A "/"-separated path from the store as a relative path; empty when absolute or climbing out.
std::filesystem::path relative_path_from_store(const std::string& stored);
// The same, refused with an error when unusable.
std::filesystem::path checked_mod_file_path(const std::string& file);
// The entry's "files" (text elements only); empty when missing.
std::vector<std::string> entry_files(const Json& entry);
// The entry's "enabled" by truth value.
bool is_enabled(const Json& entry);
// The entry's "id" when it is text, else empty.
std::string entry_id(const Json& entry);

// Drops every entry with this id from the store and saves it, then removes the mod's stored
// copy and backups (only for an id that names one folder).
void forget_mod(const Workspace& workspace, Json& store, const std::string& id);

// "__MACOSX" in any letter case: resource forks that never belong to a mod.
bool is_resource_fork_name(const std::filesystem::path& name);
// path below base as "/"-separated text.
std::string relative_store_path(const std::filesystem::path& path, const std::filesystem::path& base);

// Refuses, before anything is unpacked, an archive whose declared contents would not fit on
// the volumes of the library and of its own folder (with a margin), or that unpacks to far
// more than its own size (a zip bomb).
void check_package_limits(const Workspace& workspace, const std::filesystem::path& archive);

// Standard Base64 with "=" padding. Characters outside the alphabet are skipped; decoding
// stops at the padding that ends a group; a missing or wrong padding or any non-ASCII
// character fails (false). The sink receives the bytes in pieces; it may be empty.
bool decode_base64(std::string_view text, const std::function<void(std::string_view)>& sink);

}  // namespace morvik::mods
