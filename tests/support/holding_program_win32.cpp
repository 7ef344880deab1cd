/*
 * Starts the helper with CreateProcessW and an inherited pipe as its standard input. The
 * constructor keeps the process handle and the pipe's write end in Child; end() closes that write
 * end first, then waits for the process and releases its handle.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "holding_program.hpp"

namespace fs = std::filesystem;

namespace morvik::test_support {
struct HoldingProgram::Child {
    HANDLE process;
    HANDLE input;  // the write end of its standard input
};

// Built beside the test programs.
fs::path holding_program_path() {
    std::wstring own(32768, L'\0');
    // The call returns the number of characters copied, which trims the buffer to the path.
    own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
    return fs::path(own).parent_path() / "hold_file.exe";
}

namespace {

// Quotes keep a path with spaces together as one argument.
std::wstring quoted(const fs::path& path) { return L"\"" + path.wstring() + L"\""; }

}  // namespace

HoldingProgram::HoldingProgram(const fs::path& file) {
    const fs::path program = holding_program_path();
    const fs::path ready = detail::ready_file_path();
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!CreatePipe(&read_end, &write_end, &inherited, 0)) {
        ADD_FAILURE() << "CreatePipe failed: " << GetLastError();
        return;
    }
    // CreatePipe made both ends inheritable. If the child got the write end too, its input would
    // stay open after end() closes ours.
    SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = read_end;
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION started{};
    // Kept in a named string because CreateProcessW needs a command line it may write to.
    std::wstring command = quoted(program) + L" " + quoted(file) + L" " + quoted(ready);
    BOOL ok = CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                             &started);
    // The child has its own copy of the read end by now, so ours is closed whether or not the
    // start worked.
    CloseHandle(read_end);
    if (!ok) {
        CloseHandle(write_end);
        ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
        return;
    }
    CloseHandle(started.hThread);
    child_ = new Child{started.hProcess, write_end};
    detail::wait_until_ready(ready);
}

void HoldingProgram::end() {
    // Nothing to do after a failed start or an earlier call.
    if (child_ == nullptr) return;
    CloseHandle(child_->input);
    WaitForSingleObject(child_->process, 30000);
    CloseHandle(child_->process);
    delete child_;
    child_ = nullptr;
}

}  // namespace morvik::test_support
