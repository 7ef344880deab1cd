#pragma once
// A Windows handle closed exactly once.
#include <windows.h>

#include <memory>

namespace morvik::platform {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// The handle CreateFileW gave, owned; empty for INVALID_HANDLE_VALUE.
inline Handle own_handle(HANDLE handle) { return Handle(handle == INVALID_HANDLE_VALUE ? nullptr : handle); }

}  // namespace morvik::platform
