#include "system_proxy_apply.hpp"

#include <filesystem>

#include "json_record.hpp"
#include "platform/files.hpp"
#include "private_files.hpp"

namespace quorvel {

namespace {

constexpr const char* kBypass = "<local>;localhost;127.*;[::1]";

std::string temp_path_for(const std::string& recovery_path) {
    std::filesystem::path p(recovery_path);
    p.replace_extension("tmp");
    return p.string();
}

}  // namespace

ProxySettings client_proxy_settings(std::uint16_t port) {
    ProxySettings s;
    s.flags = platform::kProxyTypeDirect | platform::kProxyTypeProxy;
    s.server = platform::to_utf16("127.0.0.1:" + std::to_string(port));
    s.bypass = platform::to_utf16(kBypass);
    return s;
}

std::string serialize_recovery(const Recovery& recovery) {
    // Numbers and arrays of numbers only: writing cannot fail.
    return json::write_record(recovery).value_or(std::string());
}

Result<Recovery> parse_recovery(std::string_view bytes) {
    auto r = json::parse_record<Recovery>(bytes);
    if (!r) return fail(r.error().message());
    return *r;
}

Result<ProxySettings> query_windows_proxy(std::uint32_t flags_option) {
    return platform::system_proxy_backend().query(flags_option);
}

Result<ProxySettings> current_windows_proxy() {
    auto ui = query_windows_proxy(platform::kPerConnFlagsUi);
    if (ui) return ui;
    auto plain = query_windows_proxy(platform::kPerConnFlags);
    if (plain) return plain;
    return fail("Cannot read Windows proxy settings: " + plain.error());
}

Status set_windows_proxy(const ProxySettings& settings) {
    auto& backend = platform::system_proxy_backend();
    auto r = backend.set(settings);
    if (!r) return fail("Cannot update Windows proxy settings: " + r.error());
    backend.announce();
    return {};
}

Status apply_windows_proxy(const std::string& recovery_path, std::uint16_t port) {
    if (auto r = restore_windows_proxy(recovery_path); !r) return r;
    auto before = current_windows_proxy();
    if (!before) return std::unexpected(before.error());
    Recovery recovery{*before, client_proxy_settings(port)};
    std::string text = serialize_recovery(recovery);

    // A temporary file left by an earlier failed save is truncated and reused.
    std::string temp = temp_path_for(recovery_path);
    auto file = platform::WriteFile::create_or_truncate(temp);
    if (!file) return fail("Cannot save Windows proxy recovery: " + os_error_text(file.error()));
    std::error_code error = file->write_all(text);
    if (!error) error = file->flush_to_disk();
    if (error) return fail("Cannot save Windows proxy recovery: " + os_error_text(error));
    file->close();
    if (auto moved = platform::replace_file(temp, recovery_path)) {
        return fail("Cannot publish Windows proxy recovery: " + os_error_text(moved));
    }

    auto set = set_windows_proxy(recovery.applied);
    if (set) return {};
    if (set_windows_proxy(recovery.before)) platform::remove_file(recovery_path);
    return set;
}

Status restore_windows_proxy(const std::string& recovery_path) {
    auto bytes = read_whole_file(recovery_path);
    if (!bytes) {
        if (bytes.error() == std::errc::no_such_file_or_directory || bytes.error() == std::errc::not_a_directory) return {};
        return fail("Cannot read Windows proxy recovery: " + os_error_text(bytes.error()));
    }
    auto recovery = parse_recovery(*bytes);
    if (!recovery) return fail("Windows proxy recovery is invalid");
    auto current = current_windows_proxy();
    if (!current) return std::unexpected(current.error());
    // Only what the client itself set is undone; a change made meanwhile by the
    // user or another program is kept.
    if (platform::system_proxy_backend().still_applied(*current, recovery->before, recovery->applied)) {
        if (auto r = set_windows_proxy(recovery->before); !r) return r;
    }
    if (auto error = platform::remove_file(recovery_path); error && error != std::errc::no_such_file_or_directory) {
        return fail("Cannot clear Windows proxy recovery: " + os_error_text(error));
    }
    return {};
}

}  // namespace quorvel
