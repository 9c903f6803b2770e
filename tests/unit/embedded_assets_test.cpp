#include <algorithm>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include "embedded_assets.hpp"

using namespace quorvel;

namespace {

// A small table built the way the build packs the export.
struct Fixture {
    std::vector<std::string> keys;
    std::vector<AssetEntry> entries;
    std::string blob;

    explicit Fixture(std::vector<std::pair<std::string, std::string>> files) {
        std::sort(files.begin(), files.end());
        keys.reserve(files.size());
        for (auto& [key, data] : files) {
            std::size_t size = BrotliEncoderMaxCompressedSize(data.size()) + 16;
            std::string out(size, '\0');
            BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                                  reinterpret_cast<const uint8_t*>(data.data()), &size,
                                  reinterpret_cast<uint8_t*>(out.data()));
            out.resize(size);
            keys.push_back(key);
            entries.push_back({nullptr, static_cast<uint32_t>(blob.size()), static_cast<uint32_t>(size),
                               static_cast<uint32_t>(data.size())});
            blob += out;
        }
        for (std::size_t i = 0; i < keys.size(); ++i) entries[i].path = keys[i].c_str();
    }
    AssetTable table() const {
        return AssetTable(entries, reinterpret_cast<const unsigned char*>(blob.data()));
    }
};

const std::string kHtml = "<!DOCTYPE html><html><body>root</body></html>";

}  // namespace

TEST(AssetResolver, PathsResolveInTheDocumentedOrder) {
    Fixture f({{"/index.html", kHtml},
               {"/404.html", "<!DOCTYPE html>not found"},
               {"/dashboard/index.html", "<!DOCTYPE html>dash"},
               {"/login/index.html", "<!DOCTYPE html>login"},
               {"/login/index.txt", "1:I[\"payload\"]"},
               {"/windows-speed-island.html", "<!doctype html>island"},
               {"/flag/1x1/tr.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>"},
               {"/about.html", "<html>about"},
               {"/noext", "<html>sniffed"},
               {"/data.json", "{\"a\":1}"},
               {"/logo.png", std::string("\x89PNG\r\n\x1a\n....", 12)},
               {"/app.js", "console.log(1)"},
               {"/notes.md", "# Attribution"},
               {"/caf\xC3\xA9/index.html", "<html>utf8"}});
    auto t = f.table();
    struct Case { const char* path; const char* key; const char* type; };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"", "/index.html", "text/html"},
        {"/dashboard/", "/dashboard/index.html", "text/html"},
        {"/login", "/login/index.html", "text/html"},
        {"/login/", "/login/index.html", "text/html"},
        {"/login/index.txt", "/login/index.txt", "text/plain"},
        {"/windows-speed-island.html", "/windows-speed-island.html", "text/html"},
        {"/dashboard/no-such-page/", "/index.html", "text/html"},
        {"/flag/1x1/tr.svg", "/flag/1x1/tr.svg", "image/svg+xml"},
        {"/about", "/about.html", "text/html"},
        {"/404.html", "/404.html", "text/html"},
        {"/login%2Findex.txt", "/login/index.txt", "text/plain"},
        {"/data.json", "/data.json", "application/json"},
        {"/logo.png", "/logo.png", "image/png"},
        {"/app.js", "/app.js", "text/javascript"},
        {"/notes.md", "/notes.md", "text/html"},  // unknown extension
        {"/caf%C3%A9/", "/caf\xC3\xA9/index.html", "text/html"},
        {"/caf%E9/", "/index.html", "text/html"},  // invalid UTF-8 becomes U+FFFD, no file
    };
    for (const auto& c : cases) {
        auto r = resolve_asset_request(t, c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->key, c.key) << c.path;
        EXPECT_EQ(r->content_type, c.type) << c.path;
        EXPECT_EQ(r->status, 200) << c.path;
    }
    EXPECT_EQ(resolve_asset_request(t, "/login/index.txt")->body, "1:I[\"payload\"]");
}

TEST(AssetResolver, SvgIsNeverSniffedAndSignaturesBeatExtensions) {
    EXPECT_EQ(asset_content_type("/x.svg", "<html>"), "image/svg+xml");
    EXPECT_EQ(asset_content_type("/x.txt", "<!DOCTYPE html>"), "text/html");
    EXPECT_EQ(asset_content_type("/x.css", "body{}"), "text/css");
    EXPECT_EQ(asset_content_type("/pic.bin", std::string("RIFF\x10\x00\x00\x00WEBPVP8 ", 16)), "image/webp");
    EXPECT_EQ(asset_content_type("/pic", "\xFF\xD8\xFF\xE0"), "image/jpeg");
    EXPECT_EQ(asset_content_type("/cap/cap_wasm_bg.wasm", std::string("\x00" "asm\x01\x00\x00\x00", 8)), "application/wasm");
}

TEST(AssetResolver, EmptyTableAnswersNothing) {
    AssetTable empty({}, nullptr);
    EXPECT_FALSE(resolve_asset_request(empty, "/"));
    EXPECT_FALSE(empty.lookup("/index.html"));
}

// The table linked into the program, from the real export of the web UI.
TEST(EmbeddedAssets, RealExportResolves) {
    auto t = embedded_assets();
    if (t.size() == 0) GTEST_SKIP() << "built without a web UI export";
    struct Case { const char* path; const char* key; const char* type; };
    const Case cases[] = {
        {"/", "/index.html", "text/html"},
        {"/dashboard/", "/dashboard/index.html", "text/html"},
        {"/login", "/login/index.html", "text/html"},
        {"/login/index.txt", "/login/index.txt", "text/plain"},
        {"/dashboard/no-such-page/", "/index.html", "text/html"},
        {"/dashboard%2Fnodes/", "/dashboard/nodes/index.html", "text/html"},
        {"/404.html", "/404.html", "text/html"},
    };
    for (const auto& c : cases) {
        auto r = resolve_asset_request(t, c.path);
        ASSERT_TRUE(r) << c.path;
        EXPECT_EQ(r->key, c.key) << c.path;
        EXPECT_EQ(r->content_type, c.type) << c.path;
    }
    for (const auto& e : t.entries()) {
        ASSERT_TRUE(t.lookup(e.path)) << e.path;  // every stored stream decodes
    }
}
