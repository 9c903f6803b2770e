#pragma once
// What a client that ended without its clean-up (killed, crashed, power lost)
// leaves in its folders: the cores' configurations, which hold the controller
// secret and the proxy passwords; the run folders of transport test cores; and
// the temporaries of the stores, some holding a whole profile with passwords,
// and of the run folders' country databases.
// Nothing else ever removes them, so each start does, once the single-instance
// lock is held and nothing found belongs to a running client.
//
// Names alone decide: the folders are listed and what the client names with a
// fresh UUID is removed; no file is opened or read. The stores, each run
// folder's Country.mmdb and provider caches, and the recovery file with its
// temporary stay, whatever their state.

#include <filesystem>

namespace quorvel {

// Removes the leftovers under the application data folder. Never fails: what
// cannot be listed or removed is logged and left.
void remove_leftover_files(const std::filesystem::path& app_data_dir);

}  // namespace quorvel
