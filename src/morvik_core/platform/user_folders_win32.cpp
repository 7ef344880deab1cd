/*
 * Prefers USERPROFILE, otherwise joins HOMEDRIVE and HOMEPATH, which count only as a pair: "C:"
 * and "\Users\a" give "C:\Users\a", while one alone gives an empty result.
 */
#include "user_folders.hpp"

#include "environment.hpp"

namespace morvik::platform {

std::string home_folder() {
    if (std::string profile = environment_variable("USERPROFILE").value_or(""); !profile.empty()) return profile;
    std::string drive = environment_variable("HOMEDRIVE").value_or("");
    std::string rest = environment_variable("HOMEPATH").value_or("");
    if (!drive.empty() && !rest.empty()) return drive + rest;
    return {};
}

std::string home_folder_of(const std::string&) { return {}; }

}  // namespace morvik::platform
