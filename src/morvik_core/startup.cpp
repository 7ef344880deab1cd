/*
 * Brings a working folder into a usable state. The load phase takes the instance lock, prepares
 * the mod folders and runs recovery, keeping its notices in the workspace. A separate step fills
 * in runtime files: it refreshes the client script from the first library folder and creates data
 * files only where they are missing.
 */
#include "startup.hpp"

#include <system_error>

#include "constants.hpp"
#include "logging_config.hpp"
#include "mods/store.hpp"
#include "paths.hpp"
#include "platform/instance_lock.hpp"
#include "recovery.hpp"
#include "settings.hpp"
#include "storehouse.hpp"
#include "text.hpp"
#include "utils.hpp"

#ifndef MORVIK_INSTALL_DATADIR
#define MORVIK_INSTALL_DATADIR ""
#endif

namespace fs = std::filesystem;

namespace morvik::startup {
namespace {

// Failures derived from std::exception are logged and go no further, so a missing or uncopyable
// script does not stop the remaining files from being set up.
void copy_client_script(const Workspace& workspace, const std::vector<fs::path>& folders) {
    auto log = logger();
    try {
        if (folders.empty()) {
            log->warn("未找到库安装目录，跳过复制客户端脚本");
            return;
        }
        fs::path source = folders.front() / SHELL_FOLDER_NAME / CLIENT_SCRIPT_NAME;
        if (paths::exists(source)) {
            log->debug("客户端脚本路径: {}", text::path_to_utf8(source));
            // The system's own copy: mingw's copy_file refuses to overwrite any file on the same drive.
            utils::copy_file_with_times(source, workspace.at(FRONTEND_FOLDER) / CLIENT_SCRIPT_NAME);
            log->info("已复制客户端脚本到 web 目录");
        } else {
            log->warn("未找到客户端脚本 {}，前端功能可能受影响", text::path_to_utf8(source));
        }
    } catch (const std::exception& error) {
        log->error("复制客户端脚本失败: {}", error.what());
    }
}

void take_instance_lock(Workspace& workspace) {
    auto lock = platform::try_lock_instance(workspace.at(constants::INSTANCE_LOCK_FILE));
    // Recovery must never take a live operation's journal for a crash's.
    if (!lock) throw AlreadyRunning(ALREADY_RUNNING_MESSAGE);
    // The workspace takes ownership, so the lock outlasts this function.
    workspace.hold_instance_lock(std::move(lock));
}

}  // namespace

// Logging is configured first so that later steps can report. The lock must precede recovery,
// which removes temporaries and acts on the journal.
void run_load_phase(Workspace& workspace) {
    logging_config::configure();
    take_instance_lock(workspace);
    workspace.load_deployment_settings();
    mods::ensure_mod_environment(workspace);
    for (auto& notice : recovery::recover_unfinished_operation(workspace)) workspace.add_recovery_notice(notice);
}

// The executable's links are resolved first, so a program started through a link finds the script
// beside its real file. If that fails, only the build's folder is considered, and the list may be
// empty.
std::vector<fs::path> library_folders_for(const fs::path& executable) {
    std::vector<fs::path> folders;
    std::error_code ec;
    fs::path real = fs::canonical(executable, ec);
    if (!ec && real.has_parent_path()) {
        fs::path beside = real.parent_path();
        if (paths::exists(beside / SHELL_FOLDER_NAME / CLIENT_SCRIPT_NAME)) folders.push_back(beside);
    }
    // Comes second, so a script beside the executable wins: copy_client_script uses the front
    // folder alone.
    if (std::string installed = MORVIK_INSTALL_DATADIR; !installed.empty()) folders.push_back(installed);
    return folders;
}

void detail::_ensure_runtime_files(const Workspace& workspace, const std::vector<fs::path>& library_folders) {
    auto log = logger();
    mods::ensure_mod_environment(workspace);
    const fs::path web = workspace.at(FRONTEND_FOLDER);
    if (!paths::entry_exists(web)) {
        log->info("创建web目录");
        fs::create_directories(web);
    }
    // Needs the web folder created above, and replaces an existing copy on each run, unlike the
    // data files below.
    copy_client_script(workspace, library_folders);
    if (const fs::path book = workspace.at(storehouse::DEFAULT_BOOK); !paths::exists(book)) {
        log->info("初始化空的storehouse.json");
        json_io::write_file(book, Json::array());
    }
    // Written through the settings module, so the first file has the same shape as later saves.
    if (!paths::exists(workspace.at(constants::DEFAULT_ADDRESS_FILE))) {
        log->info("初始化空的Default address.json");
        settings::detail::_save_default_settings(workspace, constants::DEFAULT_SETTINGS_TEMPLATE());
    }
    if (const fs::path cache = workspace.at(constants::ACCOUNT_CACHE_FILE); !paths::exists(cache)) {
        log->info("初始化空的Account_name_cache.json");
        json_io::write_file(cache, Json{{"last_update", ""}, {"folder_names", Json::array()}});
    }
}

}  // namespace morvik::startup
