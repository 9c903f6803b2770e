#pragma once
// The certificate authority that the build's deployment trusts, for
// subscription downloads only, beside the system's. A demo build (whose
// service is the loopback fake service) carries the demo authority that signed
// the loopback subscription server's certificate; a build for a real
// deployment carries none, and nothing at run time can add one. The build
// writes the definition (cmake/deployment.cmake).

#include <string_view>

namespace quorvel {

// PEM text of the authority; empty for a real deployment.
std::string_view deployment_authority();

}  // namespace quorvel
