/*
 * Starts the desktop's opener with its standard streams on /dev/null and waits for it to exit; the
 * result tells only whether it could be started.
 */
#include "browser.hpp"

#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace morvik::platform {

bool open_in_browser(const std::string& address, std::string& failure) {
#ifdef __APPLE__
    const char* opener = "open";
#else
    const char* opener = "xdg-open";
#endif
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int stream : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, stream, "/dev/null", stream == 0 ? O_RDONLY : O_WRONLY, 0);
    }
    std::string program = opener;
    std::string argument = address;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t child = 0;
    int error = posix_spawnp(&child, opener, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself rather than setting errno.
    if (error != 0) {
        failure = std::strerror(error);
        return false;
    }
    int status = 0;
    // Collects the child's exit so that it does not stay behind as a zombie.
    waitpid(child, &status, 0);
    return true;
}

}  // namespace morvik::platform
