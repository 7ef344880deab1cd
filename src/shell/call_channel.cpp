/*
 * Carries calls from the page to their handlers and turns the answers into script text.
 * read_page_call checks a message and makes a PageCall; CallQueue hands such calls to one worker
 * thread, which runs them one at a time in the order submitted, through carry_call and then
 * deliver_. reply_script and progress_script build the text for the page. mutex_ guards the queue
 * and the closed flag.
 */
#include "call_channel.hpp"

#include <exception>
#include <stdexcept>

#include <fmt/format.h>

#include "morvik_core/logging_config.hpp"
#include "morvik_core/text.hpp"

namespace morvik::shell {
namespace {

Logger log() { return get_logger("shell"); }

CallOutcome refused(CallOutcome::Kind kind, std::string message) {
    log()->warn("拒绝前端调用: {}", message);
    return {kind, nullptr, std::move(message)};
}

// Text for the page: never throws on bytes that are not UTF-8.
std::string to_script_json(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

}  // namespace

CallOutcome carry_call(Workspace& workspace, const std::vector<handlers::CallEntry>& table, std::string_view name,
                       Json arguments) {
    const handlers::CallEntry* entry = nullptr;
    for (const auto& candidate : table) {
        // The loop runs on after a match: if two entries shared a name, the later one would be
        // used.
        if (candidate.name == name) entry = &candidate;
    }
    if (!entry) return refused(CallOutcome::Kind::unknown_call, fmt::format("未知的接口: {}", text::to_valid_utf8(name)));
    if (!arguments.is_array()) {
        return refused(CallOutcome::Kind::not_an_array, fmt::format("{} 的参数必须是一个 JSON 数组", entry->name));
    }
    std::vector<Json> bound;
    // Binding has a try of its own, so a mismatch reported here means that the handler has not
    // run.
    try {
        bound = handlers::bind_arguments(*entry, std::move(arguments));
    } catch (const handlers::ArgumentMismatch& mismatch) {
        return refused(CallOutcome::Kind::argument_mismatch, mismatch.what());
    }
    try {
        return {CallOutcome::Kind::answered, handlers::call_bound(workspace, *entry, bound), {}};
    } catch (...) {
        // handle_errors lets nothing escape; this guards the channel against a broken entry.
        std::string trace = logging_config::describe_trace(std::current_exception());
        log()->error("前端调用 {} 意外失败\n{}", entry->name, trace);
        return {CallOutcome::Kind::internal_failure, nullptr, fmt::format("{} 执行时发生内部错误", entry->name)};
    }
}

PageCall read_page_call(std::string message) {
    Json parsed;
    try {
        parsed = json_io::parse_owned(std::move(message));
    } catch (const std::exception&) {
        throw std::invalid_argument("消息不是有效的 JSON");
    }
    if (!parsed.is_object()) throw std::invalid_argument("消息必须是 JSON 对象");
    // The id goes back in the reply as it came, so 7 and "7" stay different; 1.5, null and a
    // missing id are refused.
    if (!parsed.contains("id") || !(parsed["id"].is_number_integer() || parsed["id"].is_string())) {
        throw std::invalid_argument("消息缺少有效的 id");
    }
    if (!parsed.contains("name") || !parsed["name"].is_string()) throw std::invalid_argument("消息缺少接口名称");
    PageCall call;
    call.id = parsed["id"];
    call.name = parsed["name"].get<std::string>();
    // Missing "args" means no arguments; any other non-list is left for carry_call to refuse.
    call.arguments = parsed.contains("args") ? std::move(parsed["args"]) : Json::array();
    return call;
}

// The reply carries either a result or an error: id 7 with result true gives
// _reply({"id":7,"result":true}). The leading window.morvik test makes the script do nothing on a
// page without that object.
std::string reply_script(const Json& id, const CallOutcome& outcome) {
    Json reply = {{"id", id}};
    if (outcome.kind == CallOutcome::Kind::answered) {
        reply["result"] = outcome.result;
    } else {
        reply["error"] = outcome.message;
    }
    return "window.morvik && window.morvik._reply(" + to_script_json(reply) + ");";
}

std::string progress_script(const Json& event) {
    return "window.morvik && window.morvik._emit(\"progress\", " + to_script_json(event) + ");";
}

// The worker starts during construction and uses the other members at once. Members are set up in
// declaration order, so worker_ must be declared after all that work() touches.
CallQueue::CallQueue(Workspace& workspace, const std::vector<handlers::CallEntry>& table, Deliver deliver)
    : workspace_(workspace), table_(table), deliver_(std::move(deliver)), worker_([this] { work(); }) {}

CallQueue::~CallQueue() { finish(); }

bool CallQueue::submit(PageCall call) {
    {
        std::lock_guard lock(mutex_);
        // Checked under the lock that finish takes to close the queue: an accepted call is queued
        // before closed_ is set, so the worker still runs it.
        if (closed_) return false;
        queue_.push_back(std::move(call));
    }
    ready_.notify_one();
    return true;
}

// Returns once the queued calls have run. It must not be called from a handler or from deliver_,
// because the worker would then try to join itself.
void CallQueue::finish() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
    }
    ready_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void CallQueue::work() {
    for (;;) {
        PageCall call;
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [this] { return closed_ || !queue_.empty(); });
            // An empty queue after the wait can only mean closed_, so the worker leaves with
            // nothing accepted left undone.
            if (queue_.empty()) return;
            call = std::move(queue_.front());
            queue_.pop_front();
        }
        // Runs without the lock, so submit does not wait for a call in progress. The arguments are
        // moved away here; deliver_ can still rely on the call's id and name.
        CallOutcome outcome = carry_call(workspace_, table_, call.name, std::move(call.arguments));
        // Without this catch, an exception from deliver_ would leave the thread function and end
        // the process through std::terminate.
        try {
            deliver_(call, std::move(outcome));
        } catch (const std::exception& error) {
            log()->error("无法将接口 {} 的结果交给页面: {}", call.name, error.what());
        }
    }
}

}  // namespace morvik::shell
