#pragma once
// The two file-system operations every store shares: creating a private run
// folder and creating a new file with its whole content.

#include <expected>
#include <string>
#include <string_view>
#include <system_error>

#include "common.hpp"

namespace quorvel {

// Creates the folder and its missing parents (0700: run folders hold the
// controller secret and proxy credentials). An existing folder is success.
// Failure: "无法创建私密运行目录".
Status create_private_runtime_dir(const std::string& path);

// Creates a new file (never opening anything that exists under the name, a
// dangling link included), mode 0600, and writes all of `bytes`.
// Failures: "无法创建运行文件" (create), "无法保存运行文件" (write). A partly
// written file is left in place; callers use fresh names.
Status write_runtime_file(const std::string& path, std::string_view bytes);

// Replaces `target` by writing `bytes` to a fresh temporary file beside it
// (`temp_name` in the same folder), flushing it to disk and renaming it over
// the target. The temporary file is deleted when anything after its creation
// fails. The flush means a power loss leaves the old or the new file, never an
// empty one. Errors are the messages of write_runtime_file, or `rename_error`
// when the move fails.
Status replace_file_atomically(const std::string& target, const std::string& temp_name,
                               std::string_view bytes, const std::string& rename_error);

// Reads a whole file. The error keeps the system's code so that callers can
// tell a missing file (std::errc::no_such_file_or_directory) from others.
std::expected<std::string, std::error_code> read_whole_file(const std::string& path);

// The system's text for an error code, trailing white space removed, then
// " (os error N)": the form in which messages end with a system error.
std::string os_error_text(const std::error_code& error);

}  // namespace quorvel
