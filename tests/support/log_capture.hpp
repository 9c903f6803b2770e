#pragma once
// Collects the log records of one level and target while it lives, so a test
// can see what went to the log from any thread.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log.hpp"

namespace quorvel::test {

class LogCapture {
public:
    LogCapture(LogLevel level, std::string target);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> seen() const;

private:
    LogLevel level_;
    std::string target_;
    LogSink old_;
    mutable std::mutex mutex_;
    std::vector<std::string> seen_;
};

}  // namespace quorvel::test
