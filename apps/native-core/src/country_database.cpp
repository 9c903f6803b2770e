#include "country_database.hpp"

#include <cstdint>
#include <filesystem>
#include <system_error>

#include "digest.hpp"
#include "private_files.hpp"

extern "C" const char quorvel_country_database_begin[];
extern "C" const char quorvel_country_database_end[];

namespace quorvel {

namespace {

// The database earlier releases carried: length in bytes and SHA-256.
constexpr std::uintmax_t kSupersededLength = 7841291;
constexpr std::string_view kSupersededSha256 = "c5f7c0e9bd6a6ccb5a2e9634764544a0d08bd0bd8788b8aedfac87bea184c652";

}  // namespace

std::string_view embedded_country_database() {
    return std::string_view(quorvel_country_database_begin,
                            static_cast<std::size_t>(quorvel_country_database_end -
                                                     quorvel_country_database_begin));
}

bool is_superseded_country_database(const std::string& path) {
    std::error_code error;
    // The length is checked first so that any other file is never read whole.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    if (std::filesystem::file_size(path, error) != kSupersededLength || error) return false;
    auto content = read_whole_file(path);
    return content && content->size() == kSupersededLength && sha256_hex(*content) == kSupersededSha256;
}

}  // namespace quorvel
