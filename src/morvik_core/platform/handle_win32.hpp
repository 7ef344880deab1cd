#pragma once
// A Windows handle closed exactly once, and calls retried past a virus scanner's brief hold.
#include <windows.h>

#include <functional>
#include <memory>

namespace morvik::platform {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The handle CreateFileW gave, owned; empty for INVALID_HANDLE_VALUE.
inline Handle own_handle(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

// Runs step (a call that sets the last error when it returns FALSE) again while it meets the
// short refusals a virus scanner causes on a file just written; 0, or the last error.
DWORD retry_while_scanned(const std::function<BOOL()>& step);

}  // namespace morvik::platform
