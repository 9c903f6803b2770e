#include "platform/memory.hpp"

#include <cerrno>
#include <charconv>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

// The resident page count is the second field of /proc/<pid>/statm.
std::optional<std::uint64_t> resident_bytes(const std::string& statm_path) {
    int fd = ::open(statm_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    char buffer[256];
    ssize_t n;
    do {
        n = ::read(fd, buffer, sizeof buffer - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0) return std::nullopt;
    const char* p = buffer;
    const char* end = buffer + n;
    std::uint64_t size = 0, resident = 0;
    auto first = std::from_chars(p, end, size);
    if (first.ec != std::errc() || first.ptr == end || *first.ptr != ' ') return std::nullopt;
    auto second = std::from_chars(first.ptr + 1, end, resident);
    if (second.ec != std::errc()) return std::nullopt;
    long page = ::sysconf(_SC_PAGESIZE);
    if (page <= 0) return std::nullopt;
    return resident * static_cast<std::uint64_t>(page);
}

}  // namespace

std::optional<std::uint64_t> current_process_working_set() {
    return resident_bytes("/proc/self/statm");
}

std::optional<std::uint64_t> process_working_set(ProcessId pid) {
    return resident_bytes("/proc/" + std::to_string(pid) + "/statm");
}

}  // namespace quorvel::platform
