// The JSON stores as the program loads them from disk: settings, account cache, account
// book, mod store (with its take-over of the older file) and the deployment values.
#include <cstdint>
#include <exception>

#include "morvik_core/accounts/cache.hpp"
#include "morvik_core/constants.hpp"
#include "morvik_core/mods/store.hpp"
#include "morvik_core/settings.hpp"
#include "morvik_core/storehouse.hpp"
#include "support.hpp"

namespace fs = std::filesystem;
using namespace morvik;

namespace {

template <class Load>
void attempt(Load load) {
    try {
        load();
    } catch (const std::exception&) {
        // A broken store is reported; it must never crash.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fs::path root = fuzz::fresh_folder("stores");
    fs::create_directories(root / constants::MOD_ROOT);
    for (const fs::path& file : {constants::DEFAULT_ADDRESS_FILE, constants::ACCOUNT_CACHE_FILE,
                                 fs::path(storehouse::DEFAULT_BOOK), constants::LEGACY_MOD_METADATA_FILE,
                                 constants::DEPLOYMENT_FILE}) {
        fuzz::write_bytes(root / file, bytes);
    }
    Workspace workspace(root);
    attempt([&] { settings::detail::_load_default_settings(workspace); });
    attempt([&] { accounts::detail::_safe_load_cached_folder_names(workspace); });
    attempt([&] { accounts::load_account_folder_names(workspace); });
    attempt([&] { storehouse::read_book(workspace, root / storehouse::DEFAULT_BOOK); });
    attempt([&] { mods::ensure_mod_environment(workspace); });
    fuzz::write_bytes(root / constants::MOD_METADATA_FILE, bytes);
    attempt([&] { mods::load_mod_store(workspace); });
    attempt([&] { workspace.load_deployment_settings(); });
    return 0;
}
