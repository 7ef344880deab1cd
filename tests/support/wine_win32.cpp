#include <windows.h>

#include "working_folder.hpp"

namespace morvik::test_support {

// Wine's ntdll has an export of its own.
bool running_under_wine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace morvik::test_support
