#include "monitor.hpp"

namespace quorvel {

// The diagnosis is not built yet; until it is, the operation answers as an
// operation the back end does not offer.
Result<nlohmann::json> exit_information(std::uint16_t) { return fail("Unsupported Windows core action"); }

}  // namespace quorvel
