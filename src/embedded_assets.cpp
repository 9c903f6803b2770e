#include "embedded_assets.hpp"

#include <algorithm>
#include <cstring>

#include <brotli/decode.h>

#include "url.hpp"

namespace quorvel {

const AssetEntry* AssetTable::find(std::string_view key) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return std::string_view(e.path) < k; });
    if (it == entries_.end() || std::string_view(it->path) != key) return nullptr;
    return &*it;
}

bool AssetTable::contains(std::string_view key) const { return find(key) != nullptr; }

std::optional<std::string> AssetTable::lookup(std::string_view key) const {
    const AssetEntry* e = find(key);
    if (!e) return std::nullopt;
    std::string out(e->decoded_size, '\0');
    std::size_t decoded = out.size();
    auto r = BrotliDecoderDecompress(e->size, blob_ + e->offset, &decoded, reinterpret_cast<uint8_t*>(out.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != e->decoded_size) return std::nullopt;
    return out;
}

namespace {

// Replaces bytes that do not form valid UTF-8 by U+FFFD: each maximal prefix of
// a valid sequence that breaks off, or each stray byte, becomes one U+FFFD.
std::string utf8_lossy(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    std::size_t i = 0;
    while (i < in.size()) {
        unsigned char c = static_cast<unsigned char>(in[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        std::size_t need = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c >= 0xE0 && c <= 0xEF) { need = 2; if (c == 0xE0) lo = 0xA0; if (c == 0xED) hi = 0x9F; }
        else if (c >= 0xF0 && c <= 0xF4) { need = 3; if (c == 0xF0) lo = 0x90; if (c == 0xF4) hi = 0x8F; }
        std::size_t got = 0;
        while (got < need && i + 1 + got < in.size()) {
            unsigned char n = static_cast<unsigned char>(in[i + 1 + got]);
            bool ok = got == 0 ? (n >= lo && n <= hi) : (n >= 0x80 && n <= 0xBF);
            if (!ok) break;
            ++got;
        }
        if (need > 0 && got == need) {
            out.append(in.substr(i, need + 1));
        } else {
            out += "\xEF\xBF\xBD";
        }
        i += 1 + (need > 0 && got < need ? got : (need > 0 ? need : 0));
    }
    return out;
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != prefix[i]) return false;
    }
    return true;
}

// Recognises a body by its leading bytes. Empty when nothing is recognised.
std::string sniff(std::string_view b) {
    auto has = [&](std::size_t at, std::string_view sig) { return b.size() >= at + sig.size() && b.substr(at, sig.size()) == sig; };
    if (has(0, "\x89PNG\r\n\x1a\n")) return "image/png";
    if (has(0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (has(0, "GIF87a") || has(0, "GIF89a")) return "image/gif";
    if (has(0, "RIFF") && has(8, "WEBP")) return "image/webp";
    if (has(0, std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
    if (has(0, "%PDF-")) return "application/pdf";
    if (has(0, "wOFF")) return "font/woff";
    if (has(0, "wOF2")) return "font/woff2";
    if (has(4, "ftyp")) return "video/mp4";
    if (has(0, "PK\x03\x04")) return "application/zip";
    if (has(0, "\x1f\x8b")) return "application/gzip";
    // The captcha solver: a browser compiles WebAssembly streamed only under its own type.
    if (has(0, std::string_view("\x00" "asm", 4))) return "application/wasm";
    std::string_view t = b;
    if (t.size() >= 3 && t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    while (!t.empty() && (t[0] == ' ' || t[0] == '\t' || t[0] == '\n' || t[0] == '\r' || t[0] == '\f')) t.remove_prefix(1);
    for (std::string_view tag : {"<!doctype html", "<html", "<head", "<body", "<script", "<!--"}) {
        if (starts_with_ci(t, tag)) return "text/html";
    }
    return {};
}

}  // namespace

std::string asset_content_type(std::string_view request_path, std::string_view body) {
    bool svg = request_path.size() >= 4 && request_path.substr(request_path.size() - 4) == ".svg";
    if (!svg) {
        std::string sniffed = sniff(body);
        if (!sniffed.empty() && sniffed != "text/plain") return sniffed;
    }
    std::string_view name = request_path.substr(request_path.rfind('/') == std::string_view::npos ? 0 : request_path.rfind('/') + 1);
    std::size_t dot = name.rfind('.');
    std::string ext = dot == std::string_view::npos ? std::string() : std::string(name.substr(dot + 1));
    struct Row { const char* ext; const char* type; };
    static constexpr Row kTypes[] = {
        {"css", "text/css"}, {"less", "text/css"}, {"sass", "text/css"}, {"styl", "text/css"},
        {"csv", "text/csv"}, {"html", "text/html"}, {"ico", "image/vnd.microsoft.icon"},
        {"js", "text/javascript"}, {"mjs", "text/javascript"}, {"json", "application/json"},
        {"jsonld", "application/ld+json"}, {"mp4", "video/mp4"}, {"bin", "application/octet-stream"},
        {"rtf", "application/rtf"}, {"svg", "image/svg+xml"}, {"txt", "text/plain"},
    };
    for (const auto& row : kTypes) {
        if (ext == row.ext) return row.type;
    }
    return "text/html";
}

std::optional<AssetResponse> resolve_asset_request(const AssetTable& table, std::string_view url_path) {
    std::string_view p = url_path;
    if (!p.empty() && p.back() == '/') p.remove_suffix(1);
    std::string path = utf8_lossy(url::percent_decode(p));
    if (path.empty()) path = "index.html";
    else path.erase(0, 1);

    for (std::string key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html", std::string("/index.html")}) {
        auto body = table.lookup(key);
        if (!body) continue;
        AssetResponse r;
        r.content_type = asset_content_type(url_path, *body);
        r.key = std::move(key);
        r.body = std::move(*body);
        return r;
    }
    return std::nullopt;
}

}  // namespace quorvel
