#pragma once
// How a page's call reaches the call table and how its answer goes back: the same
// checks for the window and the bridge, and the one worker thread of the window.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "morvik_core/handlers.hpp"

namespace morvik::shell {

struct CallOutcome {
    enum class Kind {
        answered,           // result holds the CallResult
        unknown_call,       // no function of that name
        not_an_array,       // the arguments are not a JSON array
        argument_mismatch,  // too many, or a required one missing
        internal_failure,   // the transport itself failed; never an operation's error
    };
    Kind kind = Kind::answered;
    Json result;          // the CallResult, when answered
    std::string message;  // why the call was refused, otherwise
};

// Looks the name up, binds the arguments (defaults filled in) and runs the call on the
// workspace. A call that is refused never reaches its operation. Arguments moved in are not copied.
CallOutcome carry_call(Workspace& workspace, const std::vector<handlers::CallEntry>& table, std::string_view name,
                       Json arguments);

// One call as the page's client script posts it: {"id": ..., "name": ..., "args": [...]}.
struct PageCall {
    Json id;
    std::string name;
    Json arguments;
    std::uint64_t page_load = 0;  // which load of the page asked; a reload drops older answers
};

// Reads a posted message; raises std::invalid_argument with the reason when it is not a call.
// Takes the message over, so that a mod package in it is not copied.
PageCall read_page_call(std::string message);

// The script that hands an answer to the page: window.morvik._reply({id, result} or {id, error}).
std::string reply_script(const Json& id, const CallOutcome& outcome);

// The script that hands a progress event to the page: window.morvik._emit("progress", event).
std::string progress_script(const Json& event);

// Runs calls on one worker thread, one at a time, in arrival order. Each answer goes to
// deliver on the worker thread; the window backend posts it to its UI thread from there.
class CallQueue {
public:
    using Deliver = std::function<void(const PageCall& call, CallOutcome outcome)>;

    CallQueue(Workspace& workspace, const std::vector<handlers::CallEntry>& table, Deliver deliver);
    ~CallQueue();
    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    // Queues a call; false once the queue has finished.
    bool submit(PageCall call);
    // Stops taking calls, runs every call already received, then ends the worker.
    void finish();

private:
    void work();

    Workspace& workspace_;
    const std::vector<handlers::CallEntry>& table_;
    Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<PageCall> queue_;
    bool closed_ = false;
    std::thread worker_;
};

}  // namespace morvik::shell
