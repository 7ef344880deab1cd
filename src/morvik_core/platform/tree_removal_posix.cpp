#include "tree_removal.hpp"

#include "change_seam.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

// The standard library already removes links here without following them.
void remove_tree(const fs::path& path, std::error_code& ec) {
    ec.clear();
    if (!fs::exists(fs::symlink_status(path, ec))) {
        ec.clear();
        return;
    }
    change_seam::before_remove(path);
    fs::remove_all(path, ec);
}

void remove_tree(const fs::path& path) {
    std::error_code ec;
    remove_tree(path, ec);
    if (ec) throw fs::filesystem_error("cannot remove folder tree", path, ec);
}

}  // namespace morvik::platform
