#include "country_database.hpp"

extern "C" const char quorvel_country_database_begin[];
extern "C" const char quorvel_country_database_end[];

namespace quorvel {

std::string_view embedded_country_database() {
    return std::string_view(quorvel_country_database_begin,
                            static_cast<std::size_t>(quorvel_country_database_end -
                                                     quorvel_country_database_begin));
}

}  // namespace quorvel
