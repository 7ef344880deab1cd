#include "stop_requests.hpp"

#include <windows.h>

namespace morvik::platform {
namespace {

HANDLE stop_event() {
    static HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

BOOL WINAPI on_console_event(DWORD) {
    // Every console event (Ctrl+C, Ctrl+Break, close, log-off, shut-down) asks for a stop.
    SetEvent(stop_event());
    return TRUE;
}

}  // namespace

void take_stop_requests() {
    stop_event();
    SetConsoleCtrlHandler(on_console_event, TRUE);
}

void wait_for_stop_request() {
    WaitForSingleObject(stop_event(), INFINITE);
}

}  // namespace morvik::platform
