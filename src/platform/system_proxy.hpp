#pragma once
// The operating system's proxy settings, seen as the per-connection triple the
// client works with: flags, server text and bypass text. Everything above this
// seam (the recovery file, the comparison with what the client set, the restore
// at start-up) is the same on every platform; only the backend differs.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common.hpp"

namespace quorvel::platform {

// Flag bits of the triple.
inline constexpr std::uint32_t kProxyTypeDirect = 1;
inline constexpr std::uint32_t kProxyTypeProxy = 2;
inline constexpr std::uint32_t kProxyTypeAutoProxyUrl = 4;
inline constexpr std::uint32_t kProxyTypeAutoDetect = 8;

// Option numbers under which the flags may be asked for.
inline constexpr std::uint32_t kPerConnFlags = 1;
inline constexpr std::uint32_t kPerConnFlagsUi = 10;

struct ProxySettings {
    std::uint32_t flags = 0;
    std::vector<std::uint16_t> server;  // UTF-16 code units, no terminator
    std::vector<std::uint16_t> bypass;
    bool operator==(const ProxySettings&) const = default;
};

std::vector<std::uint16_t> to_utf16(const std::string& utf8);
std::string from_utf16(const std::vector<std::uint16_t>& units);

// A backend answers with the system's error text (already formatted with
// " (os error N)" where the system gives a code) on failure.
class SystemProxyBackend {
public:
    virtual ~SystemProxyBackend() = default;
    virtual Result<ProxySettings> query(std::uint32_t flags_option) = 0;
    virtual Status set(const ProxySettings& settings) = 0;
    // Tells running programs that the settings changed; results are ignored.
    virtual void announce() = 0;
    // Whether `current` still is what the client set (`applied`), so that a
    // restore may put `before` back. Exact by default. A backend whose triple
    // folds several system settings into one text judges each setting on its
    // own: every one holding either its `before` or its `applied` value means
    // that only the client touched them (a switch cut short by a crash), while
    // one holding a third value is a change by the user, which is kept.
    virtual bool still_applied(const ProxySettings& current, const ProxySettings& before,
                               const ProxySettings& applied) {
        (void)before;
        return current == applied;
    }
};

// The backend in use: the platform's own unless a test replaced it.
SystemProxyBackend& system_proxy_backend();
// Replaces the backend (tests inject failures this way); null restores the
// platform's own. Not thread-safe: call before the runtime starts.
void set_system_proxy_backend(std::shared_ptr<SystemProxyBackend> backend);
// The platform's own backend, for decorators that wrap it.
std::shared_ptr<SystemProxyBackend> platform_system_proxy_backend();

}  // namespace quorvel::platform
