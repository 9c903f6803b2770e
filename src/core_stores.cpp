#include "core_stores.hpp"

#include <system_error>

#include "platform/files.hpp"
#include "private_files.hpp"
#include "random.hpp"

namespace quorvel {

// Every store writes through the private file writer, so the files are 0600
// inside 0700 folders: profile.json holds the subscription's proxy
// credentials. A fresh name per save keeps two temporary files apart, and the
// flush before the rename means a power loss leaves the old or the new file,
// never a torn one.
Status replace_store(const std::filesystem::path& folder, const char* name, const Result<std::string>& bytes) {
    if (!bytes) return fail("Cannot serialize settings");
    return replace_file_atomically((folder / name).string(), uuid_v4() + ".tmp", *bytes, "Cannot save settings: {}");
}

namespace {

constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kProfileFile = "profile.json";

bool is_missing(const std::error_code& error) { return error == std::errc::no_such_file_or_directory; }


}  // namespace

Result<CoreSettings> load_core_settings(const std::filesystem::path& core_dir) {
    auto bytes = read_whole_file((core_dir / kSettingsFile).string());
    if (!bytes) {
        if (is_missing(bytes.error())) return default_core_settings();
        return fail("Cannot read core settings: " + os_error_text(bytes.error()));
    }
    auto settings = parse_core_settings_bytes(*bytes);
    if (!settings) return fail("Invalid core settings");
    return *settings;
}

Status save_core_settings(const std::filesystem::path& core_dir, const CoreSettings& settings) {
    return replace_store(core_dir, kSettingsFile, core_settings_to_json(settings));
}

Status save_subscription(const std::filesystem::path& core_dir, const Subscription& subscription) {
    return replace_store(core_dir, kProfileFile, subscription_to_json(subscription));
}

Status clear_subscription_profile(const std::filesystem::path& core_dir) {
    const std::error_code error = platform::remove_file((core_dir / kProfileFile).string());
    if (!error || is_missing(error)) return {};
    return fail("Cannot clear subscription profile: " + os_error_text(error));
}

std::optional<Subscription> read_stored_subscription(const std::filesystem::path& core_dir, std::string_view owner) {
    auto bytes = read_whole_file((core_dir / kProfileFile).string());
    if (!bytes) return std::nullopt;
    auto subscription = parse_subscription(*bytes);
    if (!subscription || subscription->owner != owner) return std::nullopt;
    return std::move(*subscription);
}

}  // namespace quorvel
