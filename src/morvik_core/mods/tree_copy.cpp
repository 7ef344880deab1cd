/*
 * Lists a folder tree once and replays that listing into one destination, or into several account
 * folders in parallel. Copies go through a DurableWrites, which leaves flushing to one volume
 * flush at the end or flushes files as they land and remembers the folders whose names changed.
 * Its finish therefore has to follow the last write, once no worker is still copying; copy_listing
 * leaves that call to its caller, overlay_accounts makes it itself. Inside one account, files are
 * copied in listing order, with reads started ahead in chunks.
 */
#include "tree_copy.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

#include "../paths.hpp"
#include "../platform/file_io.hpp"
#include "../text.hpp"
#include "../thread_pool.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

// Accounts worked on at the same time: the copies wait on the disk as much as on the processor.
constexpr std::size_t MAX_ACCOUNT_WORKERS = 4;
// Files whose reads are started together; enough to keep a disk's queue full.
constexpr std::size_t READ_AHEAD_CHUNK = 64;

void list_folder(const fs::path& root, const fs::path& relative,
                 const std::function<bool(const fs::path&)>& skip, TreeListing& listing) {
    // Sub-folders wait here until the iterator below is closed, so however deep the tree is, one
    // directory stays open at a time.
    std::vector<fs::path> folders;
    for (const auto& item : fs::directory_iterator(root / relative)) {
        fs::path name = item.path().filename();
        if (skip && skip(name)) continue;
        // Asks about the entry itself, not its target: a symbolic link is then neither a folder
        // nor a regular file and drops out, and a link to a parent folder cannot cause endless
        // recursion.
        auto status = item.symlink_status();
        if (fs::is_directory(status)) {
            folders.push_back(relative / name);
        } else if (fs::is_regular_file(status)) {
            listing.files.push_back(relative / name);
        }
    }
    for (auto& folder : folders) {
        // Added before its contents are listed, which gives the parent-first order that copy_files
        // needs.
        listing.folders.push_back(folder);
        list_folder(root, folder, skip, listing);
    }
}

// The folders that hold files, each after its parent.
std::vector<fs::path> parents_of_files(const TreeListing& listing) {
    std::set<fs::path> parents;
    for (const auto& file : listing.files) {
        for (fs::path parent = file.parent_path(); !parent.empty(); parent = parent.parent_path()) {
            // A folder already in the set had its ancestors added with it, so the walk can stop.
            // After "a/b/c.txt" has added "a/b" and "a", "a/b/d.txt" ends at its first insert.
            if (!parents.insert(parent).second) break;
        }
    }
    return {parents.begin(), parents.end()};  // a parent sorts before what it holds
}

// Makes the folders below `to`, then copies the files over, keeping their times.
void copy_files(const std::vector<fs::path>& folders, const std::vector<fs::path>& files, const fs::path& from,
                const fs::path& to, DurableWrites& durable) {
    durable.make_folders(to);
    // The folders arrive parent first, so each call has just one level to make.
    for (const auto& folder : folders) {
        if (platform::create_folder(to / folder)) durable.names_changed_in((to / folder).parent_path());
    }
    with_read_ahead(
        files.size(), [&](std::size_t i) { return from / files[i]; },
        [&](std::size_t i) { durable.copy(from / files[i], to / files[i]); });
}

}  // namespace

void with_read_ahead(std::size_t count, const std::function<fs::path(std::size_t)>& source_of,
                     const std::function<void(std::size_t)>& work) {
    // Plain strings: a path object keeps every component apart, several times the memory.
    std::vector<fs::path::string_type> sources;
    // With 150 files the chunks are 0-63, 64-127 and 128-149; the work on one chunk ends before
    // the reads of the next are started.
    for (std::size_t begin = 0; begin < count; begin += READ_AHEAD_CHUNK) {
        const std::size_t end = std::min(count, begin + READ_AHEAD_CHUNK);
        sources.clear();
        for (std::size_t i = begin; i < end; ++i) sources.push_back(source_of(i).native());
        platform::read_ahead(sources);
        for (std::size_t i = begin; i < end; ++i) work(i);
    }
}

// After "a/b/c.txt", made_ holds "a/b", "a" and the empty path that stands for the root, so
// "a/d.txt" needs no disk access. Parents are noted after make_folders returns: if it throws, a
// later call tries again. made_ has no lock, so one maker must not be shared between threads.
void FolderMaker::make_parent_of(const fs::path& relative_file) {
    fs::path parent = relative_file.parent_path();
    if (made_.count(parent)) return;
    durable_.make_folders(root_ / parent);
    for (;; parent = parent.parent_path()) {
        if (!made_.insert(parent).second || parent.empty()) break;
    }
}

void DurableWrites::copy(const fs::path& from, const fs::path& to) {
    if (platform::FLUSHES_WHOLE_VOLUME) {
        utils::copy_file_with_times(from, to);
    } else {
        utils::copy_file_durably(from, to);
        names_changed_in(to.parent_path());
    }
}

void DurableWrites::written(const fs::path& file) {
    if (platform::FLUSHES_WHOLE_VOLUME) return;
    platform::flush_file(file);
    names_changed_in(file.parent_path());
}

void DurableWrites::names_changed_in(const fs::path& folder) {
    if (platform::FLUSHES_WHOLE_VOLUME) return;
    // Account workers share one DurableWrites. The set keeps a folder once, however many files
    // land in it.
    std::lock_guard guard(lock_);
    folders_.insert(folder);
}

void DurableWrites::make_folders(const fs::path& folder) {
    // A new name is an entry of the folder above it, so the parent is what needs the flush: making
    // "x/a/b" where only "x" exists records "x" and "x/a".
    for (const auto& made : platform::create_folders(folder)) names_changed_in(made.parent_path());
}

void DurableWrites::finish() {
    if (platform::FLUSHES_WHOLE_VOLUME) {
        platform::flush_volume(volume_);
        return;
    }
    std::lock_guard guard(lock_);
    for (const auto& folder : folders_) platform::flush_folder(folder);
    // Cleared after the last flush: if one throws, the set stays whole and another finish covers
    // all of it again.
    folders_.clear();
}

void remove_emptied_folders(const fs::path& root, const std::set<fs::path>& folders, DurableWrites& durable) {
    std::vector<fs::path> deepest_first(folders.begin(), folders.end());
    auto depth = [](const fs::path& path) { return std::distance(path.begin(), path.end()); };
    // Depth is the number of path components, so "a/b/c" goes before "a/b" and "a/b" before "a";
    // by its turn a parent has lost its emptied children.
    std::stable_sort(deepest_first.begin(), deepest_first.end(),
                     [&](const fs::path& a, const fs::path& b) { return depth(a) > depth(b); });
    for (const auto& relative : deepest_first) {
        const fs::path folder = root / relative;
        std::error_code ec;
        if (!fs::is_directory(fs::symlink_status(folder, ec))) continue;
        fs::directory_iterator listing(folder, ec);
        if (ec) {
            // The folder may vanish between the status check and the listing; that is the wanted
            // result, not a failure.
            if (ec == std::errc::no_such_file_or_directory) continue;
            throw fs::filesystem_error("cannot list folder", folder, ec);
        }
        if (listing != fs::directory_iterator()) continue;
        // A folder that someone else removed first is no error either, and its parent is still
        // recorded as changed.
        if (!platform::remove_entry(folder, ec) && ec && ec != std::errc::no_such_file_or_directory) {
            throw fs::filesystem_error("cannot remove folder", folder, ec);
        }
        durable.names_changed_in(folder.parent_path());
    }
}

TreeListing list_tree(const fs::path& root, const std::function<bool(const fs::path&)>& skip) {
    TreeListing listing;
    list_folder(root, {}, skip, listing);
    return listing;
}

void copy_listing(const TreeListing& listing, const fs::path& from, const fs::path& to, DurableWrites& durable) {
    copy_files(listing.folders, listing.files, from, to, durable);
}

void for_each_account(const Workspace& workspace, const std::vector<std::string>& listed, const std::function<void(const std::string&)>& work,
                      std::vector<std::string>& started_accounts) {
    // A name listed twice is one folder: two workers must never write it at once.
    std::vector<std::string> accounts;
    for (const auto& name : listed) {
        if (std::find(accounts.begin(), accounts.end(), name) == accounts.end()) accounts.push_back(name);
    }
    std::vector<std::exception_ptr> failures(accounts.size());
    // One slot per account lets workers write without a lock. It is char and not bool because
    // vector<bool> packs neighbours into one byte, and writing them from two threads would be a
    // data race.
    std::vector<char> started(accounts.size(), 0);
    {
        ThreadPool pool(workspace.crash_armed() ? 1 : std::min(accounts.size(), MAX_ACCOUNT_WORKERS));
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            pool.submit([&, i] {
                // Set before the work, so an account that fails halfway is still reported as
                // touched.
                started[i] = 1;
                try {
                    work(accounts[i]);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        }
        pool.finish();
    }
    // Filled before anything is raised, so the caller learns which accounts were touched even on
    // failure. If B of A, B and C fails, it receives all three names and then B's exception.
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (started[i]) started_accounts.push_back(accounts[i]);
    }
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

void overlay_accounts(const Workspace& workspace, const fs::path& source, const fs::path& local_data,
                      const std::vector<std::string>& accounts, std::vector<std::string>& written) {
    // Listed once and then only read, so the workers can share it without a lock.
    const TreeListing listing = list_tree(source);
    const std::vector<fs::path> folders = parents_of_files(listing);
    DurableWrites durable(local_data);
    for_each_account(
        workspace, accounts,
        [&](const std::string& account) {
            // Only the folders that hold files: an account gets no empty folders.
            copy_files(folders, listing.files, source, local_data / text::utf8_to_path(account) / "0000", durable);
        },
        written);
    // Reached only when no account failed, since for_each_account raises otherwise.
    durable.finish();
}

}  // namespace morvik::mods
