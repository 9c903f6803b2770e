#include "test_hooks.hpp"

#include <sched.h>
#include <sys/mount.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/system_proxy.hpp"
#include "private_files.hpp"
#include "system_proxy_apply.hpp"

namespace quorvel::harness {

namespace {

using platform::ProxySettings;

// Tells the switch from the restore by the recovery file that is on disk at
// the time of the write: the switch writes its `applied`, a restore its
// `before`.
class KillingBackend final : public platform::SystemProxyBackend {
public:
    KillingBackend(std::shared_ptr<platform::SystemProxyBackend> inner, std::string point, std::string recovery_file)
        : inner_(std::move(inner)), point_(std::move(point)), recovery_file_(std::move(recovery_file)) {}

    Result<ProxySettings> query(std::uint32_t option) override { return inner_->query(option); }
    Status set(const ProxySettings& settings) override {
        std::optional<Recovery> recovery;
        if (auto bytes = read_whole_file(recovery_file_)) {
            if (auto parsed = parse_recovery(*bytes)) recovery = *parsed;
        }
        const bool switching = recovery && settings == recovery->applied;
        const bool restoring = recovery && !switching && settings == recovery->before;
        if (point_ == "switch-before" && switching) std::raise(SIGKILL);
        auto result = inner_->set(settings);
        if (result && ((point_ == "switch-after" && switching) || (point_ == "restore-written" && restoring))) {
            std::raise(SIGKILL);
        }
        return result;
    }
    void announce() override { inner_->announce(); }
    bool still_applied(const ProxySettings& c, const ProxySettings& b, const ProxySettings& a) override {
        return inner_->still_applied(c, b, a);
    }

private:
    std::shared_ptr<platform::SystemProxyBackend> inner_;
    std::string point_;
    std::string recovery_file_;
};

std::string errno_text() { return std::strerror(errno); }

std::optional<std::string> mount_read_only(const std::string& folder) {
    if (::unshare(CLONE_NEWNS) != 0) return "Cannot make a private mount namespace: " + errno_text();
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return "Cannot make the mounts private: " + errno_text();
    }
    if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        ::mount(nullptr, folder.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        return "Cannot mount " + folder + " read-only: " + errno_text();
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> install_test_hooks(const std::filesystem::path& recovery_file) {
    if (const char* folder = std::getenv("QUORVEL_HARNESS_READ_ONLY"); folder && *folder) {
        if (auto failed = mount_read_only(folder)) return failed;
    }
    if (const char* point = std::getenv("QUORVEL_HARNESS_KILL_AT"); point && *point) {
        platform::set_system_proxy_backend(
            std::make_shared<KillingBackend>(platform::platform_system_proxy_backend(), point, recovery_file.string()));
    }
    return std::nullopt;
}

}  // namespace quorvel::harness
