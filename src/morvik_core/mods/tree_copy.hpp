#pragma once
// Folder trees listed once and copied file by file, keeping times and the read-only flag.
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../workspace.hpp"

namespace morvik::mods {

struct TreeListing {
    std::vector<std::filesystem::path> folders;  // relative, each after its parent
    std::vector<std::filesystem::path> files;    // relative; regular files only
};

// Everything below root; entries whose name `skip` accepts are left out with all they hold.
// Links are neither followed nor listed.
TreeListing list_tree(const std::filesystem::path& root,
                      const std::function<bool(const std::filesystem::path& name)>& skip = {});

// Makes the folders below a root that files are about to be written to, each folder once.
class FolderMaker {
public:
    explicit FolderMaker(std::filesystem::path root) : root_(std::move(root)) {}
    // The folder that root / relative_file goes into, with the folders above it.
    void make_parent_of(const std::filesystem::path& relative_file);

private:
    std::filesystem::path root_;
    std::set<std::filesystem::path> made_;
};

// Removes each listed folder below root (relative paths) that is empty by now, deepest first,
// so that a folder emptied by the removal of its empty sub-folders goes too. A folder that
// still holds something, is gone or is a link stays; each removal is a change noted with the
// workspace.
void remove_emptied_folders(const Workspace& workspace, const std::filesystem::path& root,
                            const std::set<std::filesystem::path>& folders);

// Calls work(i) for each i below count, in order, after asking the system to start reading the
// files that source_of(i) names (empty: nothing to read) a chunk at a time: copies of many small
// files that are not in memory then wait on the disk about once per chunk, not once per file.
void with_read_ahead(std::size_t count, const std::function<std::filesystem::path(std::size_t)>& source_of,
                     const std::function<void(std::size_t)>& work);

// Recreates the listed folders below `to` and copies every listed file over; each step is a
// change noted with the workspace.
void copy_listing(const Workspace& workspace, const TreeListing& listing, const std::filesystem::path& from,
                  const std::filesystem::path& to);

// Runs work once for each account named in the list (a name listed twice once), several
// accounts at a time (one at a time, in list order, while the workspace's crash seam is armed).
// `started` receives every account whose work began, in list order; the first failure in list
// order is raised once every account has finished.
void for_each_account(const Workspace& workspace, const std::vector<std::string>& accounts, const std::function<void(const std::string&)>& work,
                      std::vector<std::string>& started);

// Lays every file of source over {local_data}/{account}/0000 of each account, several accounts
// at a time. `written` receives every account whose folder was touched, in list order; the
// first failure in list order is raised once every account has finished.
void overlay_accounts(const Workspace& workspace, const std::filesystem::path& source, const std::filesystem::path& local_data,
                      const std::vector<std::string>& accounts, std::vector<std::string>& written);

}  // namespace morvik::mods
