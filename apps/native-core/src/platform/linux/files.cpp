#include "platform/files.hpp"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel::platform {

namespace {

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

std::expected<std::string, std::error_code> read_up_to(const std::string& path, std::size_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(last_error());
    std::string content;
    char buffer[65536];
    while (content.size() < limit) {
        const std::size_t want = std::min(sizeof buffer, limit - content.size());
        const ssize_t n = ::read(fd, buffer, want);
        if (n < 0) {
            if (errno == EINTR) continue;
            const std::error_code error = last_error();
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

}  // namespace

std::error_code create_private_folder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0) return last_error();
    return {};
}

std::expected<WriteFile, std::error_code> WriteFile::create_new(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(last_error());
    return WriteFile(fd);
}

std::expected<WriteFile, std::error_code> WriteFile::create_or_truncate(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(last_error());
    WriteFile file(fd);
    // The creation mode applies to new files only.
    if (::fchmod(fd, 0600) != 0) return std::unexpected(last_error());
    return file;
}

std::error_code WriteFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return last_error();
        }
        if (n == 0) return std::make_error_code(std::errc::io_error);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::error_code WriteFile::flush_to_disk() {
    if (::fsync(static_cast<int>(handle_)) != 0) return last_error();
    return {};
}

std::error_code WriteFile::close() {
    const int fd = static_cast<int>(std::exchange(handle_, -1));
    if (fd < 0) return {};
    if (::close(fd) != 0) return last_error();
    return {};
}

WriteFile::WriteFile(WriteFile&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

WriteFile& WriteFile::operator=(WriteFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

WriteFile::~WriteFile() { close(); }

std::error_code replace_file(const std::string& from, const std::string& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_error();
    return {};
}

std::error_code remove_file(const std::string& path) {
    if (::unlink(path.c_str()) != 0) return last_error();
    return {};
}

std::expected<std::string, std::error_code> read_file(const std::string& path) {
    return read_up_to(path, std::numeric_limits<std::size_t>::max());
}

std::expected<std::string, std::error_code> read_file_capped(const std::string& path, std::size_t cap) {
    return read_up_to(path, cap == std::numeric_limits<std::size_t>::max() ? cap : cap + 1);
}

std::expected<std::vector<std::string>, std::error_code> list_folder(const std::string& path) {
    std::error_code error;
    std::filesystem::directory_iterator it(path, error);
    if (error) return std::unexpected(error);
    std::vector<std::string> names;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    if (error) return std::unexpected(error);
    return names;
}

}  // namespace quorvel::platform
