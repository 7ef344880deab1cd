#pragma once
// Helpers shared by the files of the mod library; not part of its interface. Those of the
// activation and the import alone are in mods/steps.hpp.
#include <filesystem>
#include <string>
#include <vector>

#include "../json_io.hpp"
#include "../logging_config.hpp"
#include "../workspace.hpp"

namespace morvik::mods {

// The mod library's logger.
Logger log();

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

}  // namespace morvik::mods
