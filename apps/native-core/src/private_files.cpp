#include "private_files.hpp"

#include "platform/os_error.hpp"

#include <filesystem>
#include <system_error>

#include "platform/files.hpp"

namespace quorvel {

namespace {
constexpr const char* kDirFailed = "无法创建私密运行目录";
constexpr const char* kCreateFailed = "无法创建运行文件";
constexpr const char* kWriteFailed = "无法保存运行文件";

// Creates and writes; on success the file stays open for the caller.
Result<platform::WriteFile> create_and_write(const std::string& path, std::string_view bytes) {
    auto file = platform::WriteFile::create_new(path);
    if (!file) return fail(kCreateFailed);
    if (file->write_all(bytes)) return fail(kWriteFailed);
    return std::move(*file);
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
        if (auto error = platform::create_private_folder(built.string());
            error && error != std::errc::file_exists) {
            return fail(kDirFailed);
        }
    }
    if (!std::filesystem::is_directory(p, ec)) return fail(kDirFailed);
    return {};
}

Status write_runtime_file(const std::string& path, std::string_view bytes) {
    auto file = create_and_write(path, bytes);
    if (!file) return std::unexpected(file.error());
    if (file->close()) return fail(kWriteFailed);
    return {};
}

Status replace_file_atomically(const std::string& target, const std::string& temp_name,
                               std::string_view bytes, const std::string& rename_error) {
    const std::string temp = (std::filesystem::path(target).parent_path() / temp_name).string();
    auto file = create_and_write(temp, bytes);
    if (!file) {
        if (file.error() == kWriteFailed) platform::remove_file(temp);
        return std::unexpected(file.error());
    }
    bool ok = !file->flush_to_disk();
    ok = !file->close() && ok;
    if (!ok) {
        platform::remove_file(temp);
        return fail(kWriteFailed);
    }
    if (auto error = platform::replace_file(temp, target)) {
        platform::remove_file(temp);
        std::string message = rename_error;
        if (auto at = message.find("{}"); at != std::string::npos) message.replace(at, 2, os_error_text(error));
        return fail(std::move(message));
    }
    return {};
}

std::expected<std::string, std::error_code> read_whole_file(const std::string& path) {
    return platform::read_file(path);
}

std::string os_error_text(const std::error_code& error) { return platform::os_error_text(error.value()); }

}  // namespace quorvel
