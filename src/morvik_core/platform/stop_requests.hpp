#pragma once
// The operating system's requests that a console program stop: SIGTERM and SIGINT on POSIX;
// Ctrl+C, Ctrl+Break, the console closed, log-off and shut-down on Windows.
namespace morvik::platform {

// Takes those requests from their default handling (which ends the process at once). Call it
// before any other thread starts, so that every thread leaves them to wait_for_stop_request.
void take_stop_requests();

// Returns once a stop is requested.
void wait_for_stop_request();

}  // namespace morvik::platform
