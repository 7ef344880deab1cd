/*
 * Takes HOME when set and non-empty, ahead of the password database; a named user is looked up in
 * that database alone.
 */
#include "user_folders.hpp"

#include <cstdlib>

#include <pwd.h>
#include <unistd.h>

namespace morvik::platform {

std::string home_folder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir;
    return {};
}

std::string home_folder_of(const std::string& user) {
    if (const passwd* entry = getpwnam(user.c_str())) return entry->pw_dir;
    return {};
}

}  // namespace morvik::platform
