/*
 * Resolves paths against a root fixed at construction, loads the deployment values, and holds the
 * hooks and notices that threads may share. Hook setters and getters go through store_locked and
 * load_locked; these and the notice lists share hooks_lock_. The deployment values and the crash
 * seam have no lock, so they must be set while no other thread uses them.
 */
#include "workspace.hpp"

#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "constants.hpp"
#include "logging_config.hpp"
#include "paths.hpp"
#include "platform/credential_protection.hpp"
#include "text.hpp"

#ifndef MORVIK_DEFAULT_CATALOGUE_HOST
#define MORVIK_DEFAULT_CATALOGUE_HOST "mods.morvik.invalid"
#endif
#ifndef MORVIK_DEFAULT_WEBSITE_URL
#define MORVIK_DEFAULT_WEBSITE_URL "https://morvik.invalid/"
#endif

namespace fs = std::filesystem;

namespace morvik {
namespace {

Logger log() { return get_logger("workspace"); }

// A missing or null key gives the fallback, but a number or an empty text throws.
// load_deployment_settings then drops the whole file: a valid host beside "website_url": 5 is not
// used either.
std::string text_setting(const Json& document, const char* key, const std::string& fallback) {
    auto it = document.find(key);
    if (it == document.end() || it->is_null()) return fallback;
    if (!it->is_string() || it->get<std::string>().empty()) {
        throw std::runtime_error(fmt::format("\"{}\" must be a non-empty text", key));
    }
    return it->get<std::string>();
}

Deployment read_deployment(const fs::path& file) {
    const Deployment defaults = Deployment::built_in();
    Json document = json_io::read_file(file);
    if (!document.is_object()) throw std::runtime_error("the top level is not an object");
    Deployment loaded = defaults;
    loaded.catalogue_host = text_setting(document, "catalogue_host", defaults.catalogue_host);
    loaded.website_url = text_setting(document, "website_url", defaults.website_url);
    std::string bundle = text_setting(document, "catalogue_ca_bundle", "");
    if (!bundle.empty()) loaded.catalogue_ca_bundle = text::utf8_to_path(bundle);
    return loaded;
}

}  // namespace

Deployment Deployment::built_in() { return {MORVIK_DEFAULT_CATALOGUE_HOST, MORVIK_DEFAULT_WEBSITE_URL, {}}; }

Workspace::Workspace(fs::path root) : root_(fs::absolute(root).lexically_normal()) {
    // A trailing separator survives normalising and leaves an empty filename: "/data/mods/"
    // becomes "/data/mods" here. The relative-path test spares a bare root such as "/".
    if (!root_.has_filename() && root_.has_relative_path()) root_ = root_.parent_path();
}

fs::path Workspace::at(const fs::path& path) const { return path.is_absolute() ? path : root_ / path; }

fs::path Workspace::at_text(std::string_view utf8) const { return at(paths::from_text(utf8)); }

void Workspace::load_deployment_settings() {
    const fs::path file = at(constants::DEPLOYMENT_FILE);
    if (!paths::exists(file)) {
        deployment_ = Deployment::built_in();
        return;
    }
    try {
        // read_deployment fills a separate value, so an exception halfway leaves no mix of file
        // and default values.
        deployment_ = read_deployment(file);
    } catch (const std::exception& error) {
        log()->warn("deployment.json 无效，已使用默认部署设置: {}", error.what());
        deployment_ = Deployment::built_in();
    }
}

std::string Workspace::ONLINE_MOD_API_ENDPOINT() const {
    return "https://" + deployment_.catalogue_host + "/mod/api.php";
}

namespace {

template <typename T>
void store_locked(std::mutex& lock, T& slot, T value) {
    std::lock_guard guard(lock);
    slot = std::move(value);
}

// The copy is made before the guard lets go, and the caller runs it with no lock held. So a hook
// may take long or call back into the workspace, and replacing it meanwhile does not touch the
// copy in use.
template <typename T>
T load_locked(std::mutex& lock, const T& slot) {
    std::lock_guard guard(lock);
    return slot;
}

}  // namespace

void Workspace::set_progress_sink(ProgressSink sink) { store_locked(hooks_lock_, progress_sink_, std::move(sink)); }

ProgressSink Workspace::progress_sink() const { return load_locked(hooks_lock_, progress_sink_); }

void Workspace::set_credential_key_folder(fs::path folder) {
    store_locked(hooks_lock_, credential_key_folder_, std::move(folder));
}

fs::path Workspace::credential_key_folder() const {
    // Only the stored value needs the lock; the default is looked up after its release and is not
    // stored.
    fs::path folder = load_locked(hooks_lock_, credential_key_folder_);
    return folder.empty() ? platform::default_credential_key_folder() : folder;
}

void Workspace::set_rename_function(RenameFunction function) {
    store_locked(hooks_lock_, rename_function_, std::move(function));
}

RenameFunction Workspace::rename_function() const { return load_locked(hooks_lock_, rename_function_); }

void Workspace::set_recycle_function(platform::RecycleFunction function) {
    store_locked(hooks_lock_, recycle_function_, std::move(function));
}

platform::RecycleFunction Workspace::recycle_function() const { return load_locked(hooks_lock_, recycle_function_); }

void Workspace::set_holder_lookup(platform::HolderLookup lookup) {
    store_locked(hooks_lock_, holder_lookup_, std::move(lookup));
}

platform::HolderLookup Workspace::holder_lookup() const { return load_locked(hooks_lock_, holder_lookup_); }

void Workspace::set_path_chooser(PathChooser chooser) { store_locked(hooks_lock_, path_chooser_, std::move(chooser)); }

PathChooser Workspace::path_chooser() const { return load_locked(hooks_lock_, path_chooser_); }

void Workspace::set_free_space_function(FreeSpaceFunction function) {
    store_locked(hooks_lock_, free_space_function_, std::move(function));
}

FreeSpaceFunction Workspace::free_space_function() const { return load_locked(hooks_lock_, free_space_function_); }

void Workspace::arm_crash_after(std::uint64_t changes, bool record_unflushed) {
    // Destroys the old seam before the new one is built. The assignment alone would construct the
    // new seam first and run the old one's destructor after it.
    seam_.reset();
    seam_ = std::make_unique<platform::ChangeSeam>(changes, record_unflushed);
}

void Workspace::add_notice(Json notice) const {
    std::lock_guard lock(hooks_lock_);
    notices_.push_back(std::move(notice));
}

Json Workspace::take_notices() const {
    std::lock_guard lock(hooks_lock_);
    // Taking and emptying happen under one lock, so a notice added meanwhile is neither lost nor
    // handed out twice. The fresh value is an array, not null, so a take with nothing waiting
    // still yields a list.
    return std::exchange(notices_, Json::array());
}

void Workspace::add_recovery_notice(std::string notice) const {
    std::lock_guard lock(hooks_lock_);
    recovery_notices_.push_back(std::move(notice));
}

// A list apart from notices_, emptied in the same way; a second take with nothing added in between
// is empty.
std::vector<std::string> Workspace::take_recovery_notices() const {
    std::lock_guard lock(hooks_lock_);
    return std::exchange(recovery_notices_, {});
}

}  // namespace morvik
