#pragma once
// Program-wide constants, fixed at build time. Paths are relative to the working folder: a
// Workspace says where that is. The deployment values live in the Workspace.
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "json_io.hpp"

namespace morvik::constants {

inline const std::filesystem::path MOD_ROOT = "mod";
inline const std::filesystem::path SMOD_DIR = "mod/smod";
inline const std::filesystem::path NMOD_DIR = "mod/nmod";
inline const std::filesystem::path MOD_METADATA_FILE = "mod/mods.json";
inline const std::filesystem::path LEGACY_MOD_METADATA_FILE = "mod/mods.js";
inline const std::set<std::string> ALLOWED_PREVIEW_SUFFIXES = {".gif", ".jpg", ".png", ".jpeg", ".webp"};
inline constexpr std::chrono::seconds ONLINE_MOD_QUERY_TIMEOUT{30};
inline constexpr std::chrono::seconds ONLINE_MOD_DOWNLOAD_TIMEOUT{120};
inline const std::filesystem::path ONLINE_MOD_IMAGE_CACHE_DIR = "cache/online_mod_images";
inline const std::string ONLINE_MOD_IMAGE_BASE_URL = "http://127.0.0.1:5000/online_mod_images";
inline constexpr int IMAGE_SERVER_PORT = 5000;
inline const std::filesystem::path DEFAULT_ADDRESS_FILE = "Default address.json";
inline const std::filesystem::path ACCOUNT_CACHE_FILE = "Account_name_cache.json";
inline const std::filesystem::path DEPLOYMENT_FILE = "deployment.json";
// The intent of the multi-file operation under way; gone once it has finished.
inline const std::filesystem::path OPERATION_JOURNAL_FILE = "operation_journal.json";
// Locked by the program that uses the working folder, for its whole life.
inline const std::filesystem::path INSTANCE_LOCK_FILE = "morvik.lock";

// The program's folders in the working folder, which no file of the player's may go into.
inline const std::filesystem::path FRONTEND_FOLDER = "web";

// A name at the top of the working folder that the program uses itself (a store, its backup or
// a damaged copy set aside, the lock, the journal, a program folder, a log), which a file written
// under it would destroy. Compared as Windows does (letter case, trailing dots and blanks
// ignored) everywhere. The default account book is no program file: the player may name it.
bool is_program_file_name(std::string_view name);

// A fresh copy of the default settings record.
Json DEFAULT_SETTINGS_TEMPLATE();

}  // namespace morvik::constants
