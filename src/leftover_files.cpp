#include "leftover_files.hpp"

#include <initializer_list>
#include <string>
#include <string_view>
#include <system_error>

#include "log.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTarget = "app_lib::windows";
constexpr std::size_t kUuidLength = 36;

// The form uuid_v4 writes: 8-4-4-4-12 lower-case hexadecimal digits.
bool is_uuid(std::string_view text) {
    if (text.size() != kUuidLength) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (c != '-') return false;
        } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

// prefix + UUID + suffix.
bool named_with_uuid(std::string_view name, std::string_view prefix, std::string_view suffix) {
    if (name.size() != prefix.size() + kUuidLength + suffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return false;
    return is_uuid(name.substr(prefix.size(), kUuidLength));
}

struct Leftover {
    std::string_view prefix;
    std::string_view suffix;
    bool folder;  // a whole run folder; otherwise one file
};

// A store's temporary in its folder ("<uuid>.tmp"), as replace_store names it.
constexpr Leftover kStoreTemporary{"", ".tmp", false};
// A core configuration in its run folder, as the launcher names it.
constexpr Leftover kCoreConfiguration{"core-", ".yaml", false};
// The launcher's temporary when it replaces a run folder's country database.
constexpr Leftover kDatabaseTemporary{"Country-", ".tmp", false};

void remove_entry(const fs::path& path, bool folder) {
    std::error_code error;
    if (folder) {
        fs::remove_all(path, error);
    } else {
        fs::remove(path, error);
    }
    if (error) log_warn(kTarget, "Cannot remove " + path.string() + ": " + error.message());
}

// Removes the entries of `folder` that match one of `kinds`. A missing folder
// holds nothing; a link is removed itself, never what it points at.
void sweep(const fs::path& folder, std::initializer_list<Leftover> kinds) {
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        if (error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
            log_warn(kTarget, "Cannot list " + folder.string() + ": " + error.message());
        }
        return;
    }
    for (; it != fs::directory_iterator(); it.increment(error)) {
        const fs::path path = it->path();
        const std::string name = path.filename().string();
        const fs::file_type type = it->symlink_status(error).type();
        if (error) break;
        const bool link = type == fs::file_type::symlink;
        const bool is_folder = type == fs::file_type::directory;
        for (const Leftover& kind : kinds) {
            if (!named_with_uuid(name, kind.prefix, kind.suffix)) continue;
            if (!link && is_folder != kind.folder) continue;
            remove_entry(path, is_folder);
            break;
        }
    }
    if (error) log_warn(kTarget, "Cannot list " + folder.string() + ": " + error.message());
}

}  // namespace

void remove_leftover_files(const fs::path& app_data_dir) {
    // The desktop preferences at the top.
    sweep(app_data_dir, {kStoreTemporary});
    // The core data folder: settings and profile temporaries, and the two run
    // folders of the connection and of latency probes.
    const fs::path core = app_data_dir / "windows-core";
    sweep(core, {kStoreTemporary});
    sweep(core / "connection", {kCoreConfiguration, kDatabaseTemporary});
    sweep(core / "probe", {kCoreConfiguration, kDatabaseTemporary});
    // The API transport: the policy cache's and the flag file's temporaries,
    // the worker's run folder, and the transport tests' own run folders.
    const fs::path transport = app_data_dir / "api-transport";
    sweep(transport, {{"policy-", ".tmp", false}, {"enabled-", "", false}, {"probe-", "", true}});
    sweep(transport / "worker", {kCoreConfiguration, kDatabaseTemporary});
}

}  // namespace quorvel
