#pragma once
// What the page's calls share inside their module.
#include "../logging_config.hpp"

namespace morvik::page_calls {

inline Logger log() {
    static Logger instance = get_logger("page_calls");
    return instance;
}

}  // namespace morvik::page_calls
