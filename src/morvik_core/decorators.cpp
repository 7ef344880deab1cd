#include "decorators.hpp"

#include <exception>

#include "text.hpp"
#include "workspace.hpp"

namespace morvik {

Json CallResult::to_json() const& { return CallResult(*this).to_json(); }

Json CallResult::to_json() && {
    if (!success) return Json{{"status", "error"}, {"message", message}};
    // The data is moved in after the braces: a value in them would be copied, and a reply
    // may carry a long list.
    Json reply{{"status", "success"}};
    reply["data"] = std::move(data);
    return reply;
}

Json mask_credential(const Json& key) {
    if (key.is_null()) return key;
    return text::mask_secret(json_io::display(key));
}

Json mask_credentials(const Json& value) {
    if (value.is_array()) {
        Json out = Json::array();
        for (const auto& item : value) out.push_back(mask_credentials(item));
        return out;
    }
    if (!value.is_object()) return value;
    Json out = Json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (it.key() == "key") {
            out[it.key()] = mask_credential(it.value());
        } else {
            out[it.key()] = mask_credentials(it.value());
        }
    }
    return out;
}

CallResult handle_errors(std::string_view name, const Logger& logger, const Json& args_for_log,
                         const std::function<Json()>& operation) {
    try {
        if (logger->should_log(spdlog::level::debug)) {
            logger->debug("调用函数 {}，参数: {}, {{}}", name, json_io::display(mask_credentials(args_for_log)));
        }
        Json result = operation();
        if (logger->should_log(spdlog::level::debug)) {
            logger->debug("函数 {} 执行成功，返回: {}", name, json_io::display(mask_credentials(result)));
        }
        return CallResult::ok(std::move(result));
    } catch (const SimulatedCrash&) {
        throw;  // the crash seam stands for a killed process: no reply
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        std::string message = text::to_valid_utf8(logging_config::error_message(error));
        try {
            logger->error("函数 {} 执行出错: {}\n{}", name, message, logging_config::describe_trace(error));
        } catch (...) {
        }
        return CallResult::error(std::move(message));
    }
}

}  // namespace morvik
