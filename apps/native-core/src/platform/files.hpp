#pragma once
// Files and folders as the client's stores use them: private folders, files
// created new or reused, replacement in one step, whole and capped reads,
// removal and folder listings. Every failure carries the system's code, so
// that callers can tell a missing file (std::errc::no_such_file_or_directory)
// from others and end their messages with the system's words.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvel::platform {

// Creates one folder that only the current user may enter. An existing name
// gives std::errc::file_exists; a missing parent is an error too.
std::error_code create_private_folder(const std::string& path);

// A file open for writing, closed when the object ends.
class WriteFile {
public:
    // A new file that only the current user may read or write. Nothing that
    // exists under the name is opened, a dangling link included.
    static std::expected<WriteFile, std::error_code> create_new(const std::string& path);
    // The file under the name, created or emptied, and given the private mode
    // again whatever mode an earlier writer left on it.
    static std::expected<WriteFile, std::error_code> create_or_truncate(const std::string& path);

    // Writes every byte; a write that makes no progress is an error.
    std::error_code write_all(std::string_view bytes);
    // Returns once the content is on the disk.
    std::error_code flush_to_disk();
    // Closes the file; a late write error shows here.
    std::error_code close();

    WriteFile(WriteFile&& other) noexcept;
    WriteFile& operator=(WriteFile&& other) noexcept;
    ~WriteFile();

private:
    explicit WriteFile(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_ = -1;
};

// Puts `from` in the place of `to` in one step: a reader sees the old file or
// the new one, never neither.
std::error_code replace_file(const std::string& from, const std::string& to);

// Removes a file (not a folder).
std::error_code remove_file(const std::string& path);

// The whole content of a file.
std::expected<std::string, std::error_code> read_file(const std::string& path);

// At most `cap` + 1 bytes of a file, so that an over-long file shows as such
// without being read to its end.
std::expected<std::string, std::error_code> read_file_capped(const std::string& path, std::size_t cap);

// The names of a folder's entries (no "." or ".."), in no particular order.
std::expected<std::vector<std::string>, std::error_code> list_folder(const std::string& path);

}  // namespace quorvel::platform
