#include "recycle_bin.hpp"

namespace morvik::platform {

bool move_to_recycle_bin(const std::filesystem::path&, std::string& warning) {
    warning.clear();
    return false;
}

}  // namespace morvik::platform
