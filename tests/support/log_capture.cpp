#include "log_capture.hpp"

#include <utility>

namespace quorvel::test {

LogCapture::LogCapture(LogLevel level, std::string target) : level_(level), target_(std::move(target)) {
    old_ = set_log_sink([this](LogLevel l, std::string_view target, std::string_view message) {
        if (l != level_ || target != target_) return;
        std::lock_guard<std::mutex> lock(mutex_);
        seen_.emplace_back(message);
    });
}

LogCapture::~LogCapture() { set_log_sink(std::move(old_)); }

std::vector<std::string> LogCapture::seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

}  // namespace quorvel::test
