#pragma once
// The logging facade: records that have no caller to return to (tray actions,
// window events, quitting, background saves) go here under a target such as
// "app_lib::windows". The client installs no sink of its own, so by default the
// records are dropped; tests and development runs install one.

#include <functional>
#include <string>
#include <string_view>

namespace quorvel {

enum class LogLevel { Error, Warn, Info, Debug };

using LogSink = std::function<void(LogLevel, std::string_view target, std::string_view message)>;

// Replaces the sink (an empty function drops every record). Returns the old one.
LogSink set_log_sink(LogSink sink);

void log_record(LogLevel level, std::string_view target, std::string_view message);
inline void log_error(std::string_view target, std::string_view message) { log_record(LogLevel::Error, target, message); }
inline void log_warn(std::string_view target, std::string_view message) { log_record(LogLevel::Warn, target, message); }

// A sink that writes "LEVEL target: message" lines to standard error.
LogSink stderr_log_sink();

}  // namespace quorvel
