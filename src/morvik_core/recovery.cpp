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
#include "text.hpp"

namespace fs = std::filesystem;

namespace morvik::recovery {
namespace {

Logger log() {
    static Logger instance = get_logger("recovery");
    return instance;
}

// A journal of no operation this program knows (another version's, or edited): kept, not acted on.
struct UnknownOperation {};

std::string recover(const Workspace& workspace, const Json& journal) {
    const std::string operation = journal.value("operation", "");
    if (operation == "rename") return filesystem::recover_rename(workspace, journal);
    if (operation == "primary") return accounts::recover_primary_account(workspace, journal);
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
            if (fs::remove(it->path(), remove_ec)) ++removed;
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
        fs::remove(workspace.at(constants::OPERATION_JOURNAL_FILE), ec);
    }
    return notices;
}

}  // namespace morvik::recovery
