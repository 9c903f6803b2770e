#include "windows_proxy.hpp"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "platform/os_error.hpp"

namespace quorvel {

namespace {

constexpr const char* kBypass = "<local>;localhost;127.*;[::1]";

nlohmann::ordered_json settings_json(const ProxySettings& s) {
    nlohmann::ordered_json j;
    j["flags"] = s.flags;
    j["server"] = s.server;
    j["bypass"] = s.bypass;
    return j;
}

std::string temp_path_for(const std::string& recovery_path) {
    std::filesystem::path p(recovery_path);
    p.replace_extension("tmp");
    return p.string();
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

Result<std::string> read_whole(const std::string& path, bool& missing) {
    missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR) {
            missing = true;
            return std::string();
        }
        return fail(platform::os_error_text(errno));
    }
    std::string out;
    char buf[8192];
    while (true) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            ::close(fd);
            return fail(platform::os_error_text(e));
        }
        if (n == 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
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
    nlohmann::ordered_json j;
    j["before"] = settings_json(recovery.before);
    j["applied"] = settings_json(recovery.applied);
    return j.dump();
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
    int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail("Cannot save Windows proxy recovery: " + platform::os_error_text(errno));
    if (!write_all(fd, text) || ::fsync(fd) != 0) {
        int e = errno;
        ::close(fd);
        return fail("Cannot save Windows proxy recovery: " + platform::os_error_text(e));
    }
    ::close(fd);
    if (::rename(temp.c_str(), recovery_path.c_str()) != 0) {
        return fail("Cannot publish Windows proxy recovery: " + platform::os_error_text(errno));
    }

    auto set = set_windows_proxy(recovery.applied);
    if (set) return {};
    if (set_windows_proxy(recovery.before)) ::unlink(recovery_path.c_str());
    return set;
}

Status restore_windows_proxy(const std::string& recovery_path) {
    bool missing = false;
    auto bytes = read_whole(recovery_path, missing);
    if (!bytes) return fail("Cannot read Windows proxy recovery: " + bytes.error());
    if (missing) return {};
    auto recovery = parse_recovery(*bytes);
    if (!recovery) return fail("Windows proxy recovery is invalid");
    auto current = current_windows_proxy();
    if (!current) return std::unexpected(current.error());
    // Only what the client itself set is undone; a change made meanwhile by the
    // user or another program is kept.
    if (*current == recovery->applied) {
        if (auto r = set_windows_proxy(recovery->before); !r) return r;
    }
    if (::unlink(recovery_path.c_str()) != 0 && errno != ENOENT) {
        return fail("Cannot clear Windows proxy recovery: " + platform::os_error_text(errno));
    }
    return {};
}

}  // namespace quorvel
