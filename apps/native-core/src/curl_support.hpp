#pragma once
// What every libcurl user of the client shares: one global initialisation, and
// sockets opened close-on-exec so that a core started meanwhile inherits none.

#include <curl/curl.h>

namespace quorvel {

// Initialises libcurl once per process; false when that failed.
bool curl_ready();

// A CURLOPT_OPENSOCKETFUNCTION that opens the socket so that no child
// process (the core) inherits it.
curl_socket_t open_cloexec_socket(void* user, curlsocktype purpose, curl_sockaddr* address);

}  // namespace quorvel
