#pragma once
// Folder trees listed once and copied file by file, keeping times and the read-only flag.
#include <filesystem>
#include <functional>
#include <mutex>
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

// Writes that must be on the disk before a later step relies on them: a store that says what
// they did, the journal's removal, the deletion of the backups they were restored from. Where
// the system flushes a whole volume, finish flushes the volume once; elsewhere each file is
// flushed as it is copied, and finish flushes each folder whose names changed. Several threads
// may use one.
class DurableWrites {
public:
    // volume: a folder on the volume the writes go to.
    explicit DurableWrites(std::filesystem::path volume) : volume_(std::move(volume)) {}
    // Copies keeping times (utils::copy_file_with_times), flushed now where finish cannot.
    void copy(const std::filesystem::path& from, const std::filesystem::path& to);
    // A file written some other way (moved in, unpacked); flushed now where finish cannot.
    void written(const std::filesystem::path& file);
    // An entry of this folder was made, renamed or removed.
    void names_changed_in(const std::filesystem::path& folder);
    // Makes folder with the missing folders above it, each new name made durable by finish.
    void make_folders(const std::filesystem::path& folder);
    // Everything so far is on the disk when it returns; raises filesystem_error.
    void finish();

private:
    std::filesystem::path volume_;
    std::mutex lock_;
    std::set<std::filesystem::path> folders_;
};

// Makes the folders below a root that files are about to be written to, each folder once.
class FolderMaker {
public:
    FolderMaker(std::filesystem::path root, DurableWrites& durable) : root_(std::move(root)), durable_(durable) {}
    // The folder that root / relative_file goes into, with the folders above it.
    void make_parent_of(const std::filesystem::path& relative_file);

private:
    std::filesystem::path root_;
    DurableWrites& durable_;
    std::set<std::filesystem::path> made_;
};

// Removes each listed folder below root (relative paths) that is empty by now, deepest first,
// so that a folder emptied by the removal of its empty sub-folders goes too. A folder that
// still holds something, is gone or is a link stays.
void remove_emptied_folders(const std::filesystem::path& root, const std::set<std::filesystem::path>& folders,
                            DurableWrites& durable);

// Calls work(i) for each i below count, in order, after asking the system to start reading the
// files that source_of(i) names (empty: nothing to read) a chunk at a time: copies of many small
// files that are not in memory then wait on the disk about once per chunk, not once per file.
void with_read_ahead(std::size_t count, const std::function<std::filesystem::path(std::size_t)>& source_of,
                     const std::function<void(std::size_t)>& work);

// Recreates the listed folders below `to` and copies every listed file over.
void copy_listing(const TreeListing& listing, const std::filesystem::path& from, const std::filesystem::path& to,
                  DurableWrites& durable);

// Runs work once for each account named in the list (a name listed twice once), several
// accounts at a time (one at a time, in list order, while the workspace's crash seam is armed).
// `started` receives every account whose work began, in list order; the first failure in list
// order is raised once every account has finished.
void for_each_account(const Workspace& workspace, const std::vector<std::string>& accounts, const std::function<void(const std::string&)>& work,
                      std::vector<std::string>& started);

// Lays every file of source over {local_data}/{account}/0000 of each account, several accounts
// at a time. `written` receives every account whose folder was touched, in list order; the
// first failure in list order is raised once every account has finished. What was laid over
// is on the disk when it returns without failure.
void overlay_accounts(const Workspace& workspace, const std::filesystem::path& source, const std::filesystem::path& local_data,
                      const std::vector<std::string>& accounts, std::vector<std::string>& written);

}  // namespace morvik::mods
