#pragma once
// The web UI carried inside the executable: a read-only table of the static
// export's files, each a brotli stream, and the rules that turn a request path
// of the application's origin into a file and a content type.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvel {

struct AssetEntry {
    const char* path;  // "/index.html", "/dashboard/nodes/index.html", ...
    std::uint32_t offset;
    std::uint32_t size;          // compressed
    std::uint32_t decoded_size;
};

class AssetTable {
public:
    AssetTable(std::span<const AssetEntry> entries, const unsigned char* blob)
        : entries_(entries), blob_(blob) {}

    // Exact-match lookup; decodes the stored stream afresh on every hit (nothing
    // is cached, so the table is never copied whole).
    std::optional<std::string> lookup(std::string_view key) const;
    bool contains(std::string_view key) const;
    std::size_t size() const { return entries_.size(); }
    std::span<const AssetEntry> entries() const { return entries_; }
    // An entry's stored (compressed) stream.
    std::span<const unsigned char> stored(const AssetEntry& entry) const {
        return {blob_ + entry.offset, entry.size};
    }

private:
    const AssetEntry* find(std::string_view key) const;
    std::span<const AssetEntry> entries_;
    const unsigned char* blob_;
};

// The table linked into this program from the web UI's export.
AssetTable embedded_assets();

struct AssetResponse {
    std::string key;           // the file that answered, e.g. "/index.html"
    std::string body;
    std::string content_type;
    int status = 200;
};

// Resolves a request's URL path (as the web view hands it over, still
// percent-encoded) to a file of the table; a path that names no file gets the
// root document. Empty only when the table has no root document either.
std::optional<AssetResponse> resolve_asset_request(const AssetTable& table, std::string_view url_path);

// The content type for a request path and its decoded body.
std::string asset_content_type(std::string_view request_path, std::string_view body);

}  // namespace quorvel
