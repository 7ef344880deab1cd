#include "recovery.hpp"

#include <regex>
#include <system_error>

#include "accounts.hpp"
#include "constants.hpp"
#include "filesystem.hpp"
#include "journal.hpp"
#include "logging_config.hpp"
#include "mods.hpp"
#include "mods/cover.hpp"
#include "paths.hpp"
#include "platform/file_attributes.hpp"
#include "settings.hpp"
#include "platform/file_io.hpp"
#include "text.hpp"
#include "utils.hpp"

namespace fs = std::filesystem;

namespace morvik::recovery {
namespace {

Logger log() {
    static Logger instance = get_logger("recovery");
    return instance;
}

// The game folders of the settings as they stand now; a folder that is not set or not there is
// empty, and no journal path may lie in it.
struct GameFolders {
    fs::path local_data, local_save;
};

GameFolders game_folders_now(const Workspace& workspace) {
    const Json record = settings::detail::_load_default_settings(workspace);
    GameFolders folders;
    std::string local_data = record.value("Default address", "");
    if (!local_data.empty() && paths::is_existing_folder(workspace.at_text(paths::expand_user(local_data)))) {
        folders.local_data = workspace.at_text(paths::expand_user(local_data));
    }
    if (auto local_save = accounts::resolve_local_save_root(workspace, record)) folders.local_save = *local_save;
    return folders;
}

bool is_folder(const fs::path& path, const fs::path& folder) {
    return !folder.empty() && (paths::resolve(path) == paths::resolve(folder) || platform::same_entry(path, folder));
}

// Checks every path a journal names against the folders recovery may touch; the first one
// outside them, as the journal spells it, or nothing.
class JournalPaths {
public:
    JournalPaths(const Workspace& workspace, const Json& journal)
        : workspace_(workspace), journal_(journal), folders_(game_folders_now(workspace)) {}

    std::optional<std::string> first_untrusted() {
        check_folder("local_data", folders_.local_data, {"accounts", "folders", "folder"});
        check_folder("local_save", folders_.local_save, {"local_save_folders", "folder"});
        check_entry(journal_, folders_.local_data);
        if (const Json twin = journal_.value("twin", Json()); twin.is_object()) check_entry(twin, folders_.local_save);
        return untrusted_;
    }

private:
    // key names the folder itself; the names under names_keys are entries directly in it. An
    // entry may be a link (an account folder kept on another drive): the steps below it are
    // checked for links where files are written (mods::restore_account).
    void check_folder(const char* key, const fs::path& folder, std::initializer_list<const char*> names_keys) {
        const std::string named = journal_.value(key, "");
        if (named.empty()) return;
        const fs::path path = workspace_.at_text(named);
        if (!is_folder(path, folder)) return refuse(named);
        for (const char* names_key : names_keys) {
            const Json names = journal_.value(names_key, Json());
            if (names.is_null()) continue;
            for (const Json& name : names.is_array() ? names : Json::array({names})) {
                if (!name.is_string() || !utils::is_single_path_component(name.get<std::string>())) {
                    refuse(named + " / " + json_io::display(name));
                }
            }
        }
    }

    // A renamed entry: the old and the new path both directly inside folder.
    void check_entry(const Json& record, const fs::path& folder) {
        for (const char* key : {"old_path", "new_path"}) {
            const std::string named = record.value(key, "");
            if (named.empty()) continue;
            const fs::path path = workspace_.at_text(named);
            if (!is_folder(path.parent_path(), folder) ||
                !utils::is_single_path_component(text::path_to_utf8(path.filename()))) {
                refuse(named);
            }
        }
    }

    void refuse(const std::string& path) {
        if (!untrusted_) untrusted_ = path;
    }

    const Workspace& workspace_;
    const Json& journal_;
    GameFolders folders_;
    std::optional<std::string> untrusted_;
};

// A journal of no operation this program knows (another version's, or edited): kept, not acted on.
struct UnknownOperation {};

std::string recover(const Workspace& workspace, const Json& journal) {
    const std::string operation = journal.value("operation", "");
    if (operation == "rename") return filesystem::recover_rename(workspace, journal);
    if (operation == "primary") return accounts::recover_primary_account(workspace, journal);
    if (operation == "quick_create") return accounts::recover_quick_create(workspace, journal);
    if (operation == "cover") return mods::recover_cover(workspace, journal);
    if (operation == "enable" || operation == "disable" || operation == "delete" || operation == "import") {
        return mods::recover_mod_operation(workspace, journal);
    }
    throw UnknownOperation();
}

}  // namespace

int remove_leftover_temporaries(const Workspace& workspace) {
    static const std::regex temporary_name(R"(.+\.[0-9a-f]{16}\.tmp)");
    int removed = 0;
    for (const fs::path& folder : {workspace.root(), workspace.at(constants::MOD_ROOT),
                                   workspace.at(constants::ONLINE_MOD_IMAGE_CACHE_DIR)}) {
        std::error_code ec;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            if (!it->is_regular_file(type_ec) || it->is_symlink(type_ec) ||
                !std::regex_match(text::path_to_utf8(it->path().filename()), temporary_name)) {
                continue;
            }
            std::error_code remove_ec;
            if (platform::remove_entry(it->path(), remove_ec)) ++removed;
        }
    }
    if (removed > 0) log()->info("已清理上次异常退出留下的 {} 个临时文件", removed);
    return removed;
}

std::vector<std::string> recover_unfinished_operation(const Workspace& workspace) {
    std::vector<std::string> notices;
    remove_leftover_temporaries(workspace);
    std::optional<Json> journal = journal::read(workspace);
    if (!journal) return notices;
    if (auto untrusted = JournalPaths(workspace, *journal).first_untrusted()) {
        // A damaged or copied journal: nothing it names is touched. It is logged whole and kept
        // aside as it is, like any journal this program cannot use.
        std::string notice = "上次未完成的操作记录指向工作文件夹和游戏文件夹以外的位置，已拒绝按其恢复: " + *untrusted;
        log()->error("{}；操作日志: {}", notice, json_io::display(*journal));
        journal::set_aside(workspace, notice);
        notices.push_back(std::move(notice));
        return notices;
    }
    try {
        std::string notice;
        try {
            notice = recover(workspace, *journal);
        } catch (const UnknownOperation&) {
            notices.push_back(journal::set_aside(workspace, "无法识别的操作"));
            return notices;
        }
        journal::remove(workspace);
        if (!notice.empty()) {
            log()->info("{}", notice);
            notices.push_back(std::move(notice));
        }
    } catch (const std::exception& error) {
        // What could not be put back stays recorded as it is on disk (a mod stays enabled, so a
        // disable finishes it); the journal goes, or the next operation's would replace it anyway.
        std::string notice = std::string("上次异常退出时未完成的操作未能完全恢复: ") + error.what();
        log()->error("{}", notice);
        notices.push_back(std::move(notice));
        std::error_code ec;
        platform::remove_entry(workspace.at(constants::OPERATION_JOURNAL_FILE), ec);
    }
    return notices;
}

}  // namespace morvik::recovery
