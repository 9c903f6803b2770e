#pragma once
// The runtime's two JSON stores in the core data folder (windows-core):
// settings.json, read afresh whenever the settings are needed, and
// profile.json, the last prepared subscription profile.

#include <filesystem>
#include <optional>
#include <string_view>

#include "common.hpp"
#include "profile.hpp"
#include "settings.hpp"

namespace quorvel {

// Replaces folder/name with `bytes` through a fresh "<uuid>.tmp" beside it.
// Failures: "Cannot serialize settings" (when `bytes` is an error), the private
// file writer's messages, "Cannot save settings: {}" (the move).
Status replace_store(const std::filesystem::path& folder, const char* name, const Result<std::string>& bytes);

// The current settings, unchecked: the defaults when settings.json (or its
// folder) does not exist, "Cannot read core settings: {}" when it cannot be
// read, "Invalid core settings" when it does not read as a record.
Result<CoreSettings> load_core_settings(const std::filesystem::path& core_dir);

// Replaces settings.json. Failures: "Cannot serialize settings", the private
// file writer's messages, "Cannot save settings: {}".
Status save_core_settings(const std::filesystem::path& core_dir, const CoreSettings& settings);

// Replaces profile.json, with the same messages as the settings store.
Status save_subscription(const std::filesystem::path& core_dir, const Subscription& subscription);

// Deletes profile.json; a missing file is success. Failure: "Cannot clear
// subscription profile: {}".
Status clear_subscription_profile(const std::filesystem::path& core_dir);

// The stored profile of `owner`, as "prepare" reads it: none when the file is
// missing, unreadable, does not read as a record, or belongs to someone else.
// Nothing is reported and nothing is written or deleted.
std::optional<Subscription> read_stored_subscription(const std::filesystem::path& core_dir, std::string_view owner);

}  // namespace quorvel
