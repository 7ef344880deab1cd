#include "stop_requests.hpp"

#include <csignal>

#include <pthread.h>

namespace morvik::platform {
namespace {

sigset_t stop_signals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

}  // namespace

void take_stop_requests() {
    // Blocked in every thread, the signals wait for the one thread that calls sigwait.
    sigset_t signals = stop_signals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

void wait_for_stop_request() {
    sigset_t signals = stop_signals();
    int received = 0;
    sigwait(&signals, &received);
}

}  // namespace morvik::platform
