// Writes the country database file at build time:
//   country-database <ipv4.csv> <ipv6.csv> <YYYYMMDDHH> <output>
// The date is the data's (it becomes the build epoch), so the same input
// always gives the same bytes.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "country_database_build.hpp"

namespace {

bool read_file(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream text;
    text << in.rdbuf();
    out = std::move(text).str();
    return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::cerr << "usage: country-database <ipv4.csv> <ipv6.csv> <YYYYMMDDHH> <output>\n";
        return 2;
    }
    std::string ipv4;
    std::string ipv6;
    for (auto [path, text] : {std::pair{argv[1], &ipv4}, std::pair{argv[2], &ipv6}}) {
        if (!read_file(path, *text)) {
            std::cerr << "country-database: cannot read " << path << "\n";
            return 1;
        }
    }
    auto epoch = quorvel::country_db::epoch_of_data_date(argv[3]);
    if (!epoch) {
        std::cerr << "country-database: " << epoch.error() << "\n";
        return 1;
    }
    auto database = quorvel::country_db::build_country_database(ipv4, ipv6, *epoch);
    if (!database) {
        std::cerr << "country-database: " << database.error() << "\n";
        return 1;
    }
    // Written beside the target and moved over it, so an interrupted build
    // never leaves a part of a database that looks finished.
    const std::string output = argv[4];
    const std::string temporary = output + ".partial";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(database->data(), static_cast<std::streamsize>(database->size()));
        out.close();
        if (!out) {
            std::cerr << "country-database: cannot write " << temporary << "\n";
            std::filesystem::remove(temporary);
            return 1;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, output, error);
    if (error) {
        std::cerr << "country-database: cannot move " << temporary << " to " << output << ": " << error.message() << "\n";
        std::filesystem::remove(temporary);
        return 1;
    }
    return 0;
}
