// Merging one mod backup folder into another when an account folder is renamed onto a
// name that already has backups: the source's files win, and the source goes, unless a
// file of it could not be copied: that file is the only copy of a game file.
#include <system_error>
#include <vector>

#include "../accounts.hpp"
#include "logger.hpp"
#include "../platform/file_attributes.hpp"
#include "../platform/file_io.hpp"
#include "../platform/tree_removal.hpp"
#include "../text.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::accounts {
namespace {

bool same_folder(const fs::path& a, const fs::path& b) { return platform::same_entry(a, b); }

// Every file beneath folder (a link to a file counts), as paths relative to it.
std::vector<fs::path> files_beneath(const fs::path& folder) {
    std::vector<fs::path> files;
    std::vector<fs::path> stack{fs::path()};
    while (!stack.empty()) {
        fs::path relative = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        for (fs::directory_iterator it(folder / relative, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code type_ec;
            fs::file_status own = it->symlink_status(type_ec);
            fs::path child = relative / it->path().filename();
            if (fs::is_directory(own)) {
                stack.push_back(std::move(child));
            } else if (fs::is_regular_file(it->status(type_ec))) {
                files.push_back(std::move(child));
            }
        }
    }
    return files;
}

}  // namespace

void detail::_merge_backup_directories(const fs::path& source, const fs::path& target) {
    platform::create_folders(target / "0000");
    std::error_code ec;
    if (!fs::exists(source, ec) || same_folder(source, target)) return;
    bool all_copied = true;
    for (const auto& relative : files_beneath(source)) {
        fs::path from = source / relative;
        fs::path to = target / relative;
        try {
            utils::ensure_parent_dir(to);
            // Backups keep the game's read-only flag; such a file must still be overwritten.
            std::error_code writable_ec;
            if (fs::exists(to, writable_ec)) {
                fs::permissions(to, fs::perms::owner_write, fs::perm_options::add, writable_ec);
            }
            utils::copy_file_with_times(from, to);
        } catch (const std::exception& error) {
            all_copied = false;
            log()->warn("复制备份文件失败 {} -> {}: {}", text::path_to_utf8(from), text::path_to_utf8(to),
                        error.what());
        }
    }
    if (!all_copied) {
        log()->warn("备份文件夹 {} 中有文件未能合并，已保留该文件夹", text::path_to_utf8(source));
        return;
    }
    platform::remove_tree(source, ec);
    if (ec) log()->warn("合并后删除备份文件夹失败 {}: {}", text::path_to_utf8(source), ec.message());
}

}  // namespace morvik::accounts
