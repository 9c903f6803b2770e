#include "private_files.hpp"

#include "platform/os_error.hpp"

#include <cerrno>
#include <filesystem>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

namespace {
constexpr const char* kDirFailed = "无法创建私密运行目录";
constexpr const char* kCreateFailed = "无法创建运行文件";
constexpr const char* kWriteFailed = "无法保存运行文件";

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Creates and writes; on success the descriptor stays open for the caller.
Result<int> create_and_write(const std::string& path, std::string_view bytes) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(kCreateFailed);
    if (!write_all(fd, bytes)) {
        ::close(fd);
        return fail(kWriteFailed);
    }
    return fd;
}
}  // namespace

Status create_private_runtime_dir(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p(path);
    if (std::filesystem::is_directory(p, ec)) return {};
    // Parents are made one by one so every new folder gets the private mode.
    std::filesystem::path built;
    for (const auto& part : p) {
        built /= part;
        if (built.empty() || std::filesystem::is_directory(built, ec)) continue;
        if (::mkdir(built.c_str(), 0700) != 0 && errno != EEXIST) return fail(kDirFailed);
    }
    if (!std::filesystem::is_directory(p, ec)) return fail(kDirFailed);
    return {};
}

Status write_runtime_file(const std::string& path, std::string_view bytes) {
    auto fd = create_and_write(path, bytes);
    if (!fd) return std::unexpected(fd.error());
    if (::close(*fd) != 0) return fail(kWriteFailed);
    return {};
}

Status replace_file_atomically(const std::string& target, const std::string& temp_name,
                               std::string_view bytes, const std::string& rename_error) {
    std::filesystem::path temp = std::filesystem::path(target).parent_path() / temp_name;
    auto fd = create_and_write(temp.string(), bytes);
    if (!fd) {
        if (fd.error() == kWriteFailed) ::unlink(temp.c_str());
        return std::unexpected(fd.error());
    }
    bool ok = ::fsync(*fd) == 0;
    ok = (::close(*fd) == 0) && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(kWriteFailed);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        std::error_code error(errno, std::system_category());
        ::unlink(temp.c_str());
        std::string message = rename_error;
        if (auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, os_error_text(error));
        return fail(std::move(message));
    }
    return {};
}

std::expected<std::string, std::error_code> read_whole_file(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::unexpected(std::error_code(errno, std::system_category()));
    std::string content;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::error_code error(errno, std::system_category());
            ::close(fd);
            return std::unexpected(error);
        }
        if (n == 0) break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return content;
}

std::string os_error_text(const std::error_code& error) { return platform::os_error_text(error.value()); }

}  // namespace quorvel
