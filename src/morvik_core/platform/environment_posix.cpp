/*
 * Reads and changes the process's environment through the C library, passing the bytes on
 * unconverted.
 */
#include "environment.hpp"

#include <cstdlib>

namespace morvik::platform {

const char* const TEMPORARY_FOLDER_VARIABLE = "TMPDIR";

std::optional<std::string> environment_variable(const char* name) {
    // Copied at once, since a later setenv may invalidate the pointer. A variable set to nothing
    // gives an empty string, not nullopt.
    if (const char* value = std::getenv(name)) return std::string(value);
    return std::nullopt;
}

void set_environment_variable(const char* name, const std::optional<std::string>& value) {
    if (value) {
        ::setenv(name, value->c_str(), 1);
    } else {
        ::unsetenv(name);
    }
}

}  // namespace morvik::platform
