#pragma once
// Folder trees listed once and copied file by file, keeping times and the read-only flag.
#include <filesystem>
#include <functional>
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

// Recreates the listed folders below `to` and copies every listed file over; each step is a
// change noted with the workspace.
void copy_listing(const Workspace& workspace, const TreeListing& listing, const std::filesystem::path& from,
                  const std::filesystem::path& to);

// Lays every file of source over {local_data}/{account}/0000 of each account, several accounts
// at a time. `written` receives every account whose folder was touched, in list order; the
// first failure in list order is raised once every account has finished.
void overlay_accounts(const Workspace& workspace, const std::filesystem::path& source, const std::filesystem::path& local_data,
                      const std::vector<std::string>& accounts, std::vector<std::string>& written);

}  // namespace morvik::mods
