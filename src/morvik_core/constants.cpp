#include "constants.hpp"

#include <fmt/format.h>

#include "logging_config.hpp"
#include "text.hpp"

#ifndef MORVIK_DEFAULT_CATALOGUE_HOST
#define MORVIK_DEFAULT_CATALOGUE_HOST "mods.morvik.invalid"
#endif
#ifndef MORVIK_DEFAULT_WEBSITE_URL
#define MORVIK_DEFAULT_WEBSITE_URL "https://morvik.invalid/"
#endif

namespace morvik::constants {
namespace {

Deployment& deployment_storage() {
    static Deployment value{MORVIK_DEFAULT_CATALOGUE_HOST, MORVIK_DEFAULT_WEBSITE_URL, {}};
    return value;
}

std::string text_setting(const Json& document, const char* key, const std::string& fallback) {
    auto it = document.find(key);
    if (it == document.end() || it->is_null()) return fallback;
    if (!it->is_string() || it->get<std::string>().empty()) {
        throw std::runtime_error(fmt::format("\"{}\" must be a non-empty text", key));
    }
    return it->get<std::string>();
}

}  // namespace

Json DEFAULT_SETTINGS_TEMPLATE() {
    return Json{{"Default address", ""}, {"LocalSave address", ""}, {"sync_game_settings", false}};
}

void load_deployment_settings() {
    Deployment defaults{MORVIK_DEFAULT_CATALOGUE_HOST, MORVIK_DEFAULT_WEBSITE_URL, {}};
    std::error_code ec;
    if (!std::filesystem::exists(DEPLOYMENT_FILE, ec)) {
        deployment_storage() = defaults;
        return;
    }
    try {
        Json document = json_io::read_file(DEPLOYMENT_FILE);
        if (!document.is_object()) throw std::runtime_error("the top level is not an object");
        Deployment loaded = defaults;
        loaded.catalogue_host = text_setting(document, "catalogue_host", defaults.catalogue_host);
        loaded.website_url = text_setting(document, "website_url", defaults.website_url);
        std::string bundle = text_setting(document, "catalogue_ca_bundle", "");
        if (!bundle.empty()) loaded.catalogue_ca_bundle = text::utf8_to_path(bundle);
        deployment_storage() = loaded;
    } catch (const std::exception& error) {
        get_logger("constants")->warn("deployment.json 无效，已使用默认部署设置: {}", error.what());
        deployment_storage() = defaults;
    }
}

const Deployment& deployment() { return deployment_storage(); }

std::string ONLINE_MOD_API_ENDPOINT() {
    return "https://" + deployment().catalogue_host + "/mod/api.php";
}

ThreadPool& ONLINE_MOD_IMAGE_EXECUTOR() {
    static ThreadPool* pool = new ThreadPool(4);  // finished explicitly at exit
    return *pool;
}

std::set<std::string>& ONLINE_MOD_IMAGE_IN_PROGRESS() {
    static std::set<std::string> keys;
    return keys;
}

std::mutex& ONLINE_MOD_IMAGE_IN_PROGRESS_LOCK() {
    static std::mutex lock;
    return lock;
}

}  // namespace morvik::constants
