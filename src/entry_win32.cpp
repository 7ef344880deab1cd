// The program's entry point on Windows (a window program, wide-character entry): it takes no
// arguments; where it runs from is asked of the system, never of the command line.
#include <windows.h>

int morvik_main();

// The installer and the uninstaller look for this name and refuse to replace a running program.
constexpr const wchar_t* RUNNING_MARK = L"Local\\morvik.exe";

int wmain() {
    // Held until the process ends; the system drops it with the process.
    CreateMutexW(nullptr, FALSE, RUNNING_MARK);
    return morvik_main();
}
