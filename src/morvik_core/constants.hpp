#pragma once
// Program-wide constants, fixed at load. The catalogue host and the website address
// are deployment values: built-in defaults, overridable by "deployment.json".
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>

#include "json_io.hpp"
#include "thread_pool.hpp"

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

// A fresh copy of the default settings record.
Json DEFAULT_SETTINGS_TEMPLATE();

// Deployment values, read once at load by load_deployment_settings.
struct Deployment {
    std::string catalogue_host;
    std::string website_url;
    std::filesystem::path catalogue_ca_bundle;  // empty: the system's trust store only
};
// Reads "deployment.json" from the working folder; a broken one gives a WARNING and the defaults.
void load_deployment_settings();
const Deployment& deployment();
// "https://<host>/mod/api.php"
std::string ONLINE_MOD_API_ENDPOINT();

// The image-download pool (4 workers), its in-progress set and the lock guarding it.
ThreadPool& ONLINE_MOD_IMAGE_EXECUTOR();
std::set<std::string>& ONLINE_MOD_IMAGE_IN_PROGRESS();
std::mutex& ONLINE_MOD_IMAGE_IN_PROGRESS_LOCK();

}  // namespace morvik::constants
