/*
 * Starts the helper with fork and execl and keeps the write end of a pipe that serves as its
 * standard input. Closing that end tells it to finish, and waitpid then collects it.
 */
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "holding_program.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
// Built beside the test programs.
fs::path holding_program_path() { return fs::read_symlink("/proc/self/exe").parent_path() / "hold_file"; }

struct HoldingProgram::Child {
    pid_t pid;
    int input;  // the write end of its standard input
};

HoldingProgram::HoldingProgram(const fs::path& file) {
    const fs::path program = holding_program_path();
    const fs::path ready = detail::ready_file_path();
    int input[2];
    if (pipe(input) != 0) {
        ADD_FAILURE() << "pipe failed";
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        dup2(input[0], STDIN_FILENO);
        close(input[0]);
        // The child must drop its own copy of the write end, or its input would never reach end of
        // file.
        close(input[1]);
        execl(program.c_str(), program.c_str(), file.c_str(), ready.c_str(), static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers copied from the test
        // program.
        _exit(127);
    }
    close(input[0]);
    if (pid < 0) {
        close(input[1]);
        ADD_FAILURE() << "fork failed";
        return;
    }
    child_ = new Child{pid, input[1]};
    detail::wait_until_ready(ready);
}

void HoldingProgram::end() {
    // Covers a failed start and a second call, as the destructor calls this too.
    if (child_ == nullptr) return;
    close(child_->input);
    int status = 0;
    waitpid(child_->pid, &status, 0);
    delete child_;
    child_ = nullptr;
}

}  // namespace morvik::test_support
