/*
 * Keeps one JSON file in the working folder that says what an unfinished operation was about to
 * do. A Scope writes it on construction, rewrites it on update and removes it at the end; read
 * gives back one left behind by a crash, or sets it aside with a notice when it cannot be used.
 */
#include "journal.hpp"

#include <system_error>

#include "constants.hpp"
#include "logging_config.hpp"
#include "paths.hpp"
#include "platform/file_io.hpp"
#include "store_files.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace morvik::journal {
namespace {

Logger log() {
    static Logger instance = get_logger("journal");
    return instance;
}

fs::path journal_file(const Workspace& workspace) { return workspace.at(constants::OPERATION_JOURNAL_FILE); }

}  // namespace

std::optional<Json> read(const Workspace& workspace) {
    const fs::path file = journal_file(workspace);
    if (!paths::entry_exists(file)) return std::nullopt;
    // Stands for valid JSON that is no object; a read or parse error replaces it.
    std::string why = "内容不是操作记录";
    try {
        Json intent = json_io::read_file(file);
        if (intent.is_object()) return intent;
    } catch (const std::exception& error) {
        why = error.what();
    }
    workspace.add_recovery_notice(set_aside(workspace, why));
    return std::nullopt;
}

std::string set_aside(const Workspace& workspace, const std::string& why) {
    const fs::path file = journal_file(workspace);
    fs::path aside;
    try {
        aside = store_files::set_aside(file);
    } catch (const fs::filesystem_error& error) {
        log()->error("操作日志 {} 无法使用（{}），也无法移开: {}", text::path_to_utf8(file), why, error.what());
        // The journal is still in its place here, so the text names no saved copy.
        return "上次未完成的操作留下的记录无法识别，没有据此改动任何文件";
    }
    log()->error("操作日志 {} 无法使用（{}），已原样移到 {}", text::path_to_utf8(file), why, text::path_to_utf8(aside));
    return "上次未完成的操作留下的记录无法识别，没有据此改动任何文件；记录已原样保存为“" +
           text::path_to_utf8(aside.filename()) + "”";
}

void write(const Workspace& workspace, const Json& intent) {
    json_io::write_file(journal_file(workspace), intent);
}

void remove(const Workspace& workspace) {
    std::error_code ec;
    platform::remove_entry(journal_file(workspace), ec);
    if (ec) throw fs::filesystem_error("cannot remove file", journal_file(workspace), ec);
    // A journal that comes back after a power cut would redo a finished operation at the next start.
    platform::flush_folder(workspace.root());
}

Scope::Scope(const Workspace& workspace, Json intent) : workspace_(workspace), intent_(std::move(intent)) {
    // If this throws, no Scope exists and the operation does not start.
    write(workspace_, intent_);
}

Scope::~Scope() {
    // After a simulated crash nothing may change any more: the journal stays, as after a kill.
    if (!open_ || workspace_.crashed()) return;
    std::error_code ec;
    platform::remove_entry(journal_file(workspace_), ec);
    // Only logged, since a destructor must not throw.
    if (ec) log()->warn("删除操作日志失败: {}", ec.message());
}

void Scope::update(const Json& changes) {
    // Replaces top-level keys whole and keeps the rest.
    for (auto item = changes.begin(); item != changes.end(); ++item) intent_[item.key()] = item.value();
    write(workspace_, intent_);
}

void Scope::finish() {
    remove(workspace_);
    // Set only after the removal succeeded; if that throws, the destructor tries once more.
    open_ = false;
}

}  // namespace morvik::journal
