#pragma once
// The log of the account-folder operations, shared by this module's files.
#include "../logging_config.hpp"

namespace morvik::accounts {

inline Logger log() { return get_logger("accounts"); }

}  // namespace morvik::accounts
