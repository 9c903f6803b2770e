#include "log.hpp"

#include <cstdio>
#include <mutex>

namespace quorvel {
namespace {

std::mutex& sink_mutex() {
    static std::mutex m;
    return m;
}

LogSink& sink() {
    static LogSink s;
    return s;
}

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Error: return "ERROR";
        case LogLevel::Warn: return "WARN";
        case LogLevel::Info: return "INFO";
        case LogLevel::Debug: return "DEBUG";
    }
    return "LOG";
}

}  // namespace

LogSink set_log_sink(LogSink next) {
    std::lock_guard<std::mutex> l(sink_mutex());
    LogSink old = std::move(sink());
    sink() = std::move(next);
    return old;
}

void log_record(LogLevel level, std::string_view target, std::string_view message) {
    std::lock_guard<std::mutex> l(sink_mutex());
    if (sink()) sink()(level, target, message);
}

LogSink stderr_log_sink() {
    return [](LogLevel level, std::string_view target, std::string_view message) {
        std::fprintf(stderr, "%s %.*s: %.*s\n", level_name(level), static_cast<int>(target.size()), target.data(),
                     static_cast<int>(message.size()), message.data());
    };
}

}  // namespace quorvel
