#include "tree_removal.hpp"

namespace fs = std::filesystem;

namespace morvik::platform {

// The standard library already removes links here without following them.
void remove_tree(const fs::path& path, std::error_code& ec) { fs::remove_all(path, ec); }

void remove_tree(const fs::path& path) { fs::remove_all(path); }

}  // namespace morvik::platform
