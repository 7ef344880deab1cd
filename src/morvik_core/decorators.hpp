#pragma once
// CallResult and handle_errors: the one boundary where failures become replies.
#include <functional>
#include <string>
#include <string_view>

#include "json_io.hpp"
#include "logging_config.hpp"

namespace morvik {

// {"status": "success", "data": ...} or {"status": "error", "message": ...}
struct CallResult {
    bool success = true;
    Json data;
    std::string message;

    static CallResult ok(Json data) { return {true, std::move(data), {}}; }
    static CallResult error(std::string message) { return {false, nullptr, std::move(message)}; }
    Json to_json() const&;
    Json to_json() &&;
};

// A credential of any kind, even a hand-written number, as one "*" per character; null stays null.
Json mask_credential(const Json& key);
// Every "key" value inside objects of the value masked by mask_credential.
Json mask_credentials(const Json& value);

// What the player reads for a failure: our own failures say it in their words already; the
// system's (files, memory, JSON, anything in English) are put in words of the same kind, and the
// raw text stays in the log with the trace.
std::string player_message(const std::exception_ptr& error);

// Runs operation: logs DEBUG "调用函数" with args_for_log, DEBUG "执行成功" with the
// result (credentials masked), or ERROR "执行出错" with the trace; never throws.
CallResult handle_errors(std::string_view name, const Logger& logger, const Json& args_for_log,
                         const std::function<Json()>& operation);

}  // namespace morvik
