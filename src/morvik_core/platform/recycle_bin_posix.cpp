#include "recycle_bin.hpp"

namespace morvik::platform {

RecycleOutcome move_to_recycle_bin(const std::filesystem::path&) {
    RecycleOutcome outcome;
    outcome.kind = RecycleOutcome::Kind::no_recycle_bin;
    return outcome;
}

// Nothing here keeps another program's open file from being moved.
std::filesystem::path find_held_file(const std::filesystem::path&) { return {}; }

}  // namespace morvik::platform
