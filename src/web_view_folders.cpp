#include "web_view_folders.hpp"

#include <system_error>

#include "app_context.hpp"
#include "log.hpp"
#include "private_files.hpp"

namespace quorvel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kTarget = "app_lib::windows";

bool is_real_directory(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::directory;
}

bool exists_at_all(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() != fs::file_type::not_found;
}

Status private_folder(const fs::path& p) {
    if (auto made = create_private_runtime_dir(p.string()); !made) return fail("Cannot create " + p.string());
    // An existing folder (the moved one among them) keeps its old mode
    // otherwise.
    std::error_code ec;
    fs::permissions(p, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) return fail("Cannot make " + p.string() + " private: " + os_error_text(ec));
    return {};
}

// Moves the old data folder to `to` (which does not exist yet): a rename, or
// on another file system a copy that removes the old folder only once whole.
Status move_folder(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (!ec) return {};
    if (ec != std::errc::cross_device_link) return fail("Cannot move " + from.string() + ": " + os_error_text(ec));
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove_all(to, ignored);
        return fail("Cannot copy " + from.string() + ": " + os_error_text(ec));
    }
    fs::remove_all(from, ec);
    return {};
}

}  // namespace

WebViewFolders web_view_folders(const fs::path& data_base, const fs::path& cache_base) {
    std::string id(kAppIdentifier);
    return {data_base / id / "webview", cache_base / id / "webview"};
}

WebViewFolders prepare_web_view_folders(const fs::path& data_base, const fs::path& cache_base,
                                        std::string_view legacy_name) {
    WebViewFolders folders = web_view_folders(data_base, cache_base);
    fs::path old_data = data_base / std::string(legacy_name);
    fs::path old_cache = cache_base / std::string(legacy_name);
    auto warn = [](const Status& status) {
        if (!status) log_warn(kTarget, status.error());
    };
    std::error_code ec;

    warn(private_folder(folders.data.parent_path()));
    warn(private_folder(folders.cache.parent_path()));
    if (!exists_at_all(folders.data) && is_real_directory(old_data)) {
        if (Status moved = move_folder(old_data, folders.data); !moved) {
            warn(moved);
            folders.data = old_data;
        }
    } else if (exists_at_all(old_data)) {
        // Moved by an earlier start: what is left there is stale.
        fs::remove_all(old_data, ec);
    }
    fs::remove_all(old_cache, ec);
    warn(private_folder(folders.data));
    warn(private_folder(folders.cache));
    return folders;
}

}  // namespace quorvel
