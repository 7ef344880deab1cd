/*
 * Turns the outcome of an operation into a CallResult, logging it on the way. handle_errors runs
 * the operation: a returned value becomes the data of a success, while an exception goes through
 * player_message for the reply and through describe_trace for the log. Arguments and results pass
 * through mask_credentials before they are logged; the reply itself carries the result unmasked.
 */
#include "decorators.hpp"

#include <exception>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "errors.hpp"
#include "platform/rename.hpp"

#include "text.hpp"
#include "workspace.hpp"

namespace morvik {

// Works on a copy, so this object keeps its data while the moving overload below empties the copy.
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

// Rebuilds the value recursively. Whatever stands under "key" is replaced whole by its masked
// display text, without descending into it; scalars elsewhere come back unchanged, so a bare
// string is not masked.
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

namespace {

bool has_chinese(std::string_view utf8) {
    // U+4E00 to U+9FFF start with the bytes E4 to E9 in UTF-8.
    for (unsigned char c : utf8) {
        // Continuation bytes lie in 0x80 to 0xBF, so in valid UTF-8 a match is a lead byte: 中 (E4
        // B8 AD) matches at its first.
        if (c >= 0xE4 && c <= 0xE9) return true;
    }
    return false;
}

std::string file_failure(const std::filesystem::filesystem_error& error) {
    const std::error_code code = error.code();
    // Stays empty when the error names no path, so the message then ends without a colon.
    const std::string where = error.path1().empty() ? "" : "：" + text::path_to_utf8(error.path1());
    if (platform::is_permission_refusal(code)) return "没有权限访问文件，文件可能正被游戏或其他程序占用" + where;
    if (code == std::errc::device_or_resource_busy) return "文件或文件夹正被其他程序占用，请关闭游戏后重试" + where;
    if (code == std::errc::no_such_file_or_directory) return "找不到文件或文件夹，它可能已被移动或删除" + where;
    if (code == std::errc::file_exists) return "同名的文件或文件夹已经存在" + where;
    if (code == std::errc::no_space_on_device) return "磁盘空间不足，请清理磁盘空间后重试";
    if (code == std::errc::filename_too_long) return "路径或文件名过长" + where;
    if (code == std::errc::directory_not_empty) return "文件夹里还有文件，无法完成操作" + where;
    if (code == std::errc::too_many_symbolic_link_levels || code == std::errc::not_a_directory) {
        return "路径中有链接或不是文件夹的部分，无法处理" + where;
    }
    return "文件操作失败，详细原因已写入程序日志" + where;
}

}  // namespace

// Rethrows the error to sort it by type, so error must hold an exception. The order of the
// handlers matters, as the first match wins: DecodeError derives from MorvikError, and the more
// specific types derive from std::exception.
std::string player_message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const DecodeError&) {
        return "文件内容不是有效的 UTF-8 文本，无法读取";
    } catch (const MorvikError& own) {
        return text::to_valid_utf8(own.what());
    } catch (const std::filesystem::filesystem_error& failure) {
        return file_failure(failure);
    } catch (const std::bad_alloc&) {
        return "内存不足，无法完成这个操作。请关闭其他程序后重试";
    } catch (const Json::exception&) {
        return "数据格式不正确，无法处理，详细原因已写入程序日志";
    } catch (const std::exception& other) {
        std::string said = text::to_valid_utf8(other.what());
        return has_chinese(said) ? said : "操作未能完成，详细原因已写入程序日志";
    } catch (...) {
        return "操作未能完成，详细原因已写入程序日志";
    }
}

CallResult handle_errors(std::string_view name, const Logger& logger, const Json& args_for_log,
                         const std::function<Json()>& operation) {
    try {
        if (logger->should_log(spdlog::level::debug)) {
            logger->debug("调用函数 {}，参数: {}, {{}}", name, json_io::display(mask_credentials(args_for_log)));
        }
        Json result = operation();
        // Logged before the move below, which may leave result without its content.
        if (logger->should_log(spdlog::level::debug)) {
            logger->debug("函数 {} 执行成功，返回: {}", name, json_io::display(mask_credentials(result)));
        }
        return CallResult::ok(std::move(result));
    } catch (const SimulatedCrash&) {
        throw;  // the crash seam stands for a killed process: no reply
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        std::string message = player_message(error);
        // A failure while logging is swallowed, so the caller still gets the reply.
        try {
            logger->error("函数 {} 执行出错: {}\n{}", name, message, logging_config::describe_trace(error));
        } catch (...) {
        }
        return CallResult::error(std::move(message));
    }
}

}  // namespace morvik
