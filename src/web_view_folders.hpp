#pragma once
// Where the web view keeps its website data (local storage, where the session
// lives, and the engine's other stores) and its cache: folders of the
// application's own below the identifier, private to the user whatever modes
// the engine uses inside them.

#include <filesystem>
#include <string_view>

#include "common.hpp"

namespace quorvel {

struct WebViewFolders {
    std::filesystem::path data;
    std::filesystem::path cache;
};

// The folders below the per-user data and cache bases.
WebViewFolders web_view_folders(const std::filesystem::path& data_base, const std::filesystem::path& cache_base);

// Run before the web engine opens anything. Earlier versions left the engine's
// data under data_base/`legacy_name` and its cache under cache_base/
// `legacy_name` with the engine's own modes: the data moves to its new place
// once (so nobody is signed out by the update), the cache is dropped, and the
// old folders go. Creates both folders (and the identifier folders above them)
// 0700 and answers where the engine is to keep its things. Problems are logged
// and never stop the client: a data folder that cannot be moved is used where
// it is, made private, and moved at a later start; a folder that cannot be
// made is left to the engine.
WebViewFolders prepare_web_view_folders(const std::filesystem::path& data_base, const std::filesystem::path& cache_base,
                                        std::string_view legacy_name);

}  // namespace quorvel
