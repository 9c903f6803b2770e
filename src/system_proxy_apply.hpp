#pragma once
// The system proxy as the connection road uses it: pointing it at the core's
// mixed port, and putting the user's own settings back — also after a crash,
// from the recovery file that an earlier run left behind.

#include <cstdint>
#include <string>
#include <string_view>

#include "common.hpp"
#include "json_record.hpp"
#include "platform/system_proxy.hpp"

namespace quorvel {

using platform::ProxySettings;

struct Recovery {
    ProxySettings before;   // what the system had before the client changed it
    ProxySettings applied;  // what the client set
};

// The client's own values when it points the system at the core.
ProxySettings client_proxy_settings(std::uint16_t port);

}  // namespace quorvel

// Every field is required; unknown keys are skipped.
template <>
struct quorvel::json::Record<quorvel::platform::ProxySettings> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        using S = quorvel::platform::ProxySettings;
        return std::tuple{required("flags", &S::flags), required("server", &S::server), required("bypass", &S::bypass)};
    }
};
template <>
struct quorvel::json::Record<quorvel::Recovery> {
    static constexpr UnknownKeys unknown_keys = UnknownKeys::Skip;
    static constexpr auto fields() {
        using R = quorvel::Recovery;
        return std::tuple{required("before", &R::before), required("applied", &R::applied)};
    }
};

namespace quorvel {

std::string serialize_recovery(const Recovery& recovery);
// Reading error text is not shown to anyone; callers give their own message.
Result<Recovery> parse_recovery(std::string_view bytes);

Result<ProxySettings> query_windows_proxy(std::uint32_t flags_option);
Result<ProxySettings> current_windows_proxy();
Status set_windows_proxy(const ProxySettings& settings);

Status apply_windows_proxy(const std::string& recovery_path, std::uint16_t port);
Status restore_windows_proxy(const std::string& recovery_path);

}  // namespace quorvel
