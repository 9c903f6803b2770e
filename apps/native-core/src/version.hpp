#pragma once
namespace quorvel {
inline constexpr const char* kAppName = "Quorvel Apps";
inline constexpr const char* kAppVersion = "2.1.2";
}  // namespace quorvel
