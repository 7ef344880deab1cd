#include "store_files.hpp"

#include <system_error>

#include "errors.hpp"
#include "logging_config.hpp"
#include "paths.hpp"
#include "platform/rename.hpp"
#include "text.hpp"

namespace fs = std::filesystem;

namespace morvik::store_files {
namespace {

Logger log() {
    static Logger instance = get_logger("store_files");
    return instance;
}

// The path as the player finds it: below the working folder when it is there.
std::string shown(const Workspace& workspace, const fs::path& file) {
    fs::path relative = file.lexically_relative(workspace.root());
    bool inside = !relative.empty() && *relative.begin() != "..";
    std::u8string generic = (inside ? relative : file).generic_u8string();
    return std::string(generic.begin(), generic.end());
}

// Why the file cannot be read as JSON; none when it reads.
std::optional<std::string> damage_of(const fs::path& file, std::optional<Json>& value) {
    try {
        value = json_io::read_file(file);
        return std::nullopt;
    } catch (const DecodeError&) {
        return "不是有效的 UTF-8 文本";
    } catch (const Json::parse_error& error) {
        // Never the text the reader stopped at: in the account book it may be a credential.
        std::string description = json_io::describe_parse_error(error);
        auto last_read = description.find("; last read: ");
        if (last_read == std::string::npos) return description;
        auto expected = description.rfind("; expected ");
        return description.substr(0, last_read) + (expected != std::string::npos && expected > last_read ? description.substr(expected) : "");
    }
}

}  // namespace

fs::path set_aside(const fs::path& file) {
    const std::string stem = text::path_to_utf8(file.filename()) + ".damaged-" + text::compact_timestamp_now();
    for (int attempt = 1;; ++attempt) {
        fs::path aside = file.parent_path() / text::utf8_to_path(attempt == 1 ? stem : stem + "-" + std::to_string(attempt));
        std::error_code ec = platform::rename_no_replace(file, aside);
        if (!ec) return aside;
        if (ec != std::errc::file_exists || attempt >= 100) throw fs::filesystem_error("cannot set aside", file, aside, ec);
    }
}

fs::path backup_of(const fs::path& file) { return fs::path(file).concat(".bak"); }

std::optional<Json> read(const Workspace& workspace, const fs::path& file, const DamageAdvice& advice) {
    if (!paths::entry_exists(file)) return std::nullopt;
    std::optional<Json> value;
    std::optional<std::string> damage = damage_of(file, value);
    if (!damage) return value;

    const fs::path aside = set_aside(file);
    log()->error("{} 无法读取（{}），已原样移到 {}", shown(workspace, file), *damage, shown(workspace, aside));
    std::string notice = "“" + shown(workspace, file) + "”已损坏，原文件已原样保存为“" + shown(workspace, aside) + "”";
    std::optional<Json> backup;
    const fs::path previous = backup_of(file);
    if (paths::exists(previous) && !damage_of(previous, backup)) {
        json_io::write_bytes_atomic(file, json_io::read_bytes(previous));
        log()->warn("已用 {} 恢复 {}", shown(workspace, previous), shown(workspace, file));
        workspace.add_notice({{"message", notice + "；已用上次保存的版本恢复，最近的一次修改可能需要重做"}});
        return backup;
    }
    Json told{{"message", advice.without_backup.empty() ? notice : notice + "；" + advice.without_backup}};
    if (!advice.action.empty()) told["action"] = advice.action;
    workspace.add_notice(std::move(told));
    return std::nullopt;
}

void write(const fs::path& file, const Json& value) {
    const fs::path previous = backup_of(file);
    std::error_code ec;
    if (fs::is_regular_file(fs::symlink_status(file, ec))) {
        // A second name for the version about to be replaced: the replacement is a new file, so
        // the old bytes stay as they are under this name. A copy where links are not possible.
        fs::remove(previous, ec);
        fs::create_hard_link(file, previous, ec);
        if (ec) fs::copy_file(file, previous, fs::copy_options::overwrite_existing, ec);
        if (ec) log()->warn("无法保留 {} 的上一个版本: {}", text::path_to_utf8(file.filename()), ec.message());
    }
    json_io::write_file(file, value);
}

}  // namespace morvik::store_files
