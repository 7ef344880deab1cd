/*
 * Sends the lines of its loggers through one shared distributing sink, so the destination and the
 * line format can change without touching loggers that callers already hold. A single process-wide
 * state, guarded by its mutex, keeps that sink, the threshold and the loggers made so far. Asking
 * for a logger or redirecting the output configures the sink first. Separately, captured
 * exceptions are turned into text, either as the message alone or with the chain of nested causes.
 */
#include "logging_config.hpp"

#include <mutex>
#include <typeinfo>
#include <vector>

#include <cxxabi.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "errors.hpp"

namespace morvik::logging_config {
namespace {

// spdlog names levels in lower case and says "warning"; the log shows "WARNING".
class UpperLevelFlag : public spdlog::custom_flag_formatter {
public:
    // Trace shares the DEBUG label; levels not listed, critical among them, come out as CRITICAL.
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name;
        switch (msg.level) {
            case spdlog::level::trace:
            case spdlog::level::debug: name = "DEBUG"; break;
            case spdlog::level::info: name = "INFO"; break;
            case spdlog::level::warn: name = "WARNING"; break;
            case spdlog::level::err: name = "ERROR"; break;
            default: name = "CRITICAL"; break;
        }
        dest.append(name.data(), name.data() + name.size());
    }
    // The distributing sink gives its inner sinks clones of the formatter, and cloning that copies
    // its custom flags through here. The flag has no state, so a fresh one is equal.
    std::unique_ptr<custom_flag_formatter> clone() const override {
        return std::make_unique<UpperLevelFlag>();
    }
};

struct State {
    std::mutex mutex;
    std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::shared_ptr<spdlog::sinks::sink> stdout_sink = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    spdlog::level::level_enum threshold = spdlog::level::info;
    std::vector<Logger> loggers;
    bool configured = false;
};

State& state() {
    static State* instance = new State();  // never destroyed: background threads may log at exit
    return *instance;
}

std::unique_ptr<spdlog::formatter> make_formatter() {
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::local, "\n");
    // The flag has to be registered before set_pattern, which compiles the pattern with the flags
    // known at that moment.
    formatter->add_flag<UpperLevelFlag>('*');
    formatter->set_pattern("%Y-%m-%d %H:%M:%S,%e - %* - %v");
    return formatter;
}

std::string type_name(const std::exception& error) {
    if (auto* ours = dynamic_cast<const MorvikError*>(&error)) return ours->kind();
    int status = 0;
    char* demangled = abi::__cxa_demangle(typeid(error).name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : typeid(error).name();
    // __cxa_demangle allocates its result with malloc, so it is released with free, which accepts
    // the null of a failed call.
    std::free(demangled);
    return name;
}

// Recurses once per nested cause, so an error A raised over B reads "A: message", then "caused by
// B: message" on the next line.
void describe_into(const std::exception_ptr& error, std::string& out) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        out += type_name(e) + ": " + e.what();
        try {
            std::rethrow_if_nested(e);
        } catch (...) {
            out += "\n  caused by ";
            describe_into(std::current_exception(), out);
        }
    } catch (...) {
        out += "unknown error";
    }
}

}  // namespace

void configure() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // get_logger comes through here each time; without this return it would undo a redirect.
    if (s.configured) return;
    s.configured = true;
    s.sink->set_sinks({s.stdout_sink});
    s.sink->set_formatter(make_formatter());
}

Logger get_logger(std::string_view name) {
    // Must come before the lock below: configure takes the same mutex, which is not recursive.
    configure();
    std::string full = name.empty() ? "morvik" : std::string(name);
    State& s = state();
    std::lock_guard lock(s.mutex);
    for (const auto& existing : s.loggers) {
        if (existing->name() == full) return existing;
    }
    auto created = std::make_shared<spdlog::logger>(full, s.sink);
    created->set_level(s.threshold);
    created->flush_on(spdlog::level::trace);
    s.loggers.push_back(created);
    return created;
}

void set_threshold(spdlog::level::level_enum level) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.threshold = level;
    for (auto& each : s.loggers) each->set_level(level);
}

void redirect_output(std::ostream* stream) {
    configure();
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (stream) {
        // The sink keeps a reference to the stream, so the stream must outlive the redirection.
        s.sink->set_sinks({std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream, true)});
    } else {
        s.sink->set_sinks({s.stdout_sink});
    }
    // Set again because set_sinks does not pass the formatter on, and a new sink starts with
    // spdlog's default pattern.
    s.sink->set_formatter(make_formatter());
}

std::string describe_trace(const std::exception_ptr& error) {
    std::string out;
    describe_into(error, out);
    return out;
}

std::string error_message(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "未知错误";
    }
}

}  // namespace morvik::logging_config

namespace morvik {
Logger logger() { return get_logger(); }
}  // namespace morvik
