#pragma once
// One log configuration for every logger: standard output, INFO threshold,
// "%Y-%m-%d %H:%M:%S,%e - LEVEL - message", traces on the following lines.
#include <exception>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace morvik::logging_config {

using Logger = std::shared_ptr<spdlog::logger>;

// Called once, before any other line; later calls do nothing.
void configure();

// The logger of that name; an empty name gives the default logger "morvik".
Logger get_logger(std::string_view name = {});

// The threshold of every logger, present and future (INFO by default).
void set_threshold(spdlog::level::level_enum level);

// Sends every line to the stream instead of standard output (tests); nullptr restores it.
void redirect_output(std::ostream* stream);

// The trace of an error: its kind and message, then the chain of errors that caused it.
std::string describe_trace(const std::exception_ptr& error);

// The message of an error as it was raised; "未知错误" for one that is no std::exception.
std::string error_message(const std::exception_ptr& error);

}  // namespace morvik::logging_config

namespace morvik {
using logging_config::get_logger;
using logging_config::Logger;
// The default logger, used by the start-up code.
Logger logger();
}  // namespace morvik
