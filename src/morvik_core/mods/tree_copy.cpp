#include "tree_copy.hpp"

#include <algorithm>
#include <exception>
#include <set>
#include <system_error>

#include "../paths.hpp"
#include "../text.hpp"
#include "../thread_pool.hpp"
#include "../utils.hpp"

namespace fs = std::filesystem;

namespace morvik::mods {
namespace {

// Accounts copied at the same time: the copies wait on the disk as much as on the processor.
constexpr std::size_t MAX_OVERLAY_WORKERS = 4;

void list_folder(const fs::path& root, const fs::path& relative,
                 const std::function<bool(const fs::path&)>& skip, TreeListing& listing) {
    std::vector<fs::path> folders;
    for (const auto& item : fs::directory_iterator(root / relative)) {
        fs::path name = item.path().filename();
        if (skip && skip(name)) continue;
        auto status = item.symlink_status();
        if (fs::is_directory(status)) {
            folders.push_back(relative / name);
        } else if (fs::is_regular_file(status)) {
            listing.files.push_back(relative / name);
        }
    }
    for (auto& folder : folders) {
        listing.folders.push_back(folder);
        list_folder(root, folder, skip, listing);
    }
}

// The folders that hold files, each after its parent.
std::vector<fs::path> parents_of_files(const TreeListing& listing) {
    std::set<fs::path> parents;
    for (const auto& file : listing.files) {
        for (fs::path parent = file.parent_path(); !parent.empty(); parent = parent.parent_path()) {
            if (!parents.insert(parent).second) break;
        }
    }
    return {parents.begin(), parents.end()};  // a parent sorts before what it holds
}

void make_folder(const fs::path& folder) {
    std::error_code ec;
    if (fs::create_directory(folder, ec) || fs::is_directory(folder)) return;
    throw fs::filesystem_error("cannot create folder", folder,
                               ec ? ec : std::make_error_code(std::errc::file_exists));
}

// Makes the folders below `to`, then copies the files over, keeping their times.
void copy_files(const Workspace& workspace, const std::vector<fs::path>& folders, const std::vector<fs::path>& files,
                const fs::path& from, const fs::path& to) {
    workspace.note_change();
    fs::create_directories(to);
    for (const auto& folder : folders) {
        workspace.note_change();
        make_folder(to / folder);
    }
    for (const auto& file : files) {
        workspace.note_change();
        utils::copy_file_with_times(from / file, to / file);
    }
}

}  // namespace

TreeListing list_tree(const fs::path& root, const std::function<bool(const fs::path&)>& skip) {
    TreeListing listing;
    list_folder(root, {}, skip, listing);
    return listing;
}

void copy_listing(const Workspace& workspace, const TreeListing& listing, const fs::path& from, const fs::path& to) {
    copy_files(workspace, listing.folders, listing.files, from, to);
}

void overlay_accounts(const Workspace& workspace, const fs::path& source, const fs::path& local_data, const std::vector<std::string>& listed,
                      std::vector<std::string>& written) {
    // A name listed twice is one folder: two workers must never write it at once.
    std::vector<std::string> accounts;
    for (const auto& name : listed) {
        if (std::find(accounts.begin(), accounts.end(), name) == accounts.end()) accounts.push_back(name);
    }
    const TreeListing listing = list_tree(source);
    const std::vector<fs::path> folders = parents_of_files(listing);
    std::vector<std::exception_ptr> failures(accounts.size());
    std::vector<char> started(accounts.size(), 0);
    {
        ThreadPool pool(std::min(accounts.size(), MAX_OVERLAY_WORKERS));
        for (std::size_t i = 0; i < accounts.size(); ++i) {
            pool.submit([&, i] {
                started[i] = 1;
                try {
                    fs::path target = local_data / text::utf8_to_path(accounts[i]) / "0000";
                    // Only the folders that hold files: an account gets no empty folders.
                    copy_files(workspace, folders, listing.files, source, target);
                } catch (...) {
                    failures[i] = std::current_exception();
                }
            });
        }
        pool.finish();
    }
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        if (started[i]) written.push_back(accounts[i]);
    }
    for (const auto& failure : failures) {
        if (failure) std::rethrow_exception(failure);
    }
}

}  // namespace morvik::mods
