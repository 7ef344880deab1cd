#pragma once
// The log of the account-folder operations, shared by this module's files.
#include "../logging_config.hpp"

namespace morvik::accounts {

inline Logger accounts_logger() {
    static Logger instance = get_logger("accounts");
    return instance;
}

}  // namespace morvik::accounts
