// The size of account folder trees: a walk that takes sizes from the listing and never
// counts or follows links or junctions. Several trees are walked by a few workers sharing one
// queue of folders, so that one big tree keeps every worker busy.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "../accounts.hpp"
#include "logger.hpp"
#include "../platform/folder_listing.hpp"
#include "../text.hpp"

namespace fs = std::filesystem;

namespace morvik::accounts {
namespace {

void log_failure(platform::ListingFailure kind, const fs::path& path, const std::string& reason) {
    const char* what = kind == platform::ListingFailure::folder_unlisted ? "遍历目录失败" : "读取文件大小失败";
    log()->debug("{} {}: {}", what, text::path_to_utf8(path), reason);
}

// The folders still to list, each with the tree it belongs to. Done when the queue is empty
// and no worker is listing a folder (which could add more).
class FolderQueue {
public:
    struct Item {
        std::size_t tree;
        fs::path folder;
    };

    void add(std::size_t tree, fs::path folder) {
        std::lock_guard lock(mutex_);
        items_.push_back({tree, std::move(folder)});
    }

    // The next folder; false when the walk is over. `found` holds the sub-folders that the
    // caller's last folder (of tree `last_tree`) listed; they join the queue first.
    bool next(Item& item, std::size_t last_tree, std::vector<fs::path>& found, bool had_item) {
        std::unique_lock lock(mutex_);
        for (auto& folder : found) items_.push_back({last_tree, std::move(folder)});
        found.clear();
        if (had_item) --busy_;
        if (!items_.empty()) ready_.notify_all();
        ready_.wait(lock, [&] { return !items_.empty() || busy_ == 0; });
        if (items_.empty()) {
            ready_.notify_all();
            return false;
        }
        // Last in, first out: the walk stays deep and the queue short.
        item = std::move(items_.back());
        items_.pop_back();
        ++busy_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<Item> items_;
    std::size_t busy_ = 0;
};

}  // namespace

std::vector<std::uint64_t> detail::calculate_directory_sizes(const std::vector<fs::path>& folders, std::size_t max_workers) {
    std::vector<std::atomic<std::uint64_t>> totals(folders.size());
    std::vector<std::atomic<bool>> failed(folders.size());
    FolderQueue queue;
    for (std::size_t tree = 0; tree < folders.size(); ++tree) {
        if (platform::is_listed_folder(folders[tree])) queue.add(tree, folders[tree]);
    }
    auto work = [&] {
        FolderQueue::Item item;
        std::vector<fs::path> found;
        bool had_item = false;
        std::size_t tree = 0;
        while (queue.next(item, tree, found, had_item)) {
            had_item = true;
            tree = item.tree;
            try {
                totals[tree] += platform::measure_listing(item.folder, found, log_failure);
            } catch (const std::exception& error) {
                found.clear();
                if (!failed[tree].exchange(true)) {
                    log()->warn("计算文件夹大小失败 {}: {}", text::path_to_utf8(folders[tree]), error.what());
                }
            }
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t i = 1; i < std::max<std::size_t>(1, max_workers); ++i) workers.emplace_back(work);
    work();
    for (auto& worker : workers) worker.join();
    std::vector<std::uint64_t> sizes;
    // A tree whose walk failed counts nothing, as a folder that cannot be read.
    for (std::size_t tree = 0; tree < folders.size(); ++tree) sizes.push_back(failed[tree] ? 0 : totals[tree].load());
    return sizes;
}

std::uint64_t detail::_calculate_directory_size(const fs::path& folder) {
    return calculate_directory_sizes({folder}, 1)[0];
}

}  // namespace morvik::accounts
