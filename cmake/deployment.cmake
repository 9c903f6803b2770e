# Decides, on every build, which deployment the build is for, from the same
# environment variables that `next build` reads (web/next.config.ts): without
# QUORVEL_MIDDLEWARE_URL the build is the demo deployment of
# web/demo-deployment.json, else a real one.
#
# Writes into OUT (each file only when its content changes, so that nothing
# rebuilds when nothing changed):
# - deployment.stamp: a digest of the deployment settings; the web UI's export
#   depends on it, so a changed setting builds the export again;
# - demo-authority/: the demo's certificate authority (its certificate only)
#   and the certificate and key of the loopback subscription server it signed.
#   The authority's key is thrown away once it has signed, and the authority
#   is name-constrained to loopback addresses, so it can vouch for nothing but
#   this machine's loopback server;
# - demo_trust.cpp and real_trust.cpp: `deployment_authority()` of a demo and
#   of a real deployment, and deployment_trust.cpp, a copy of the one this
#   build is for. Only a demo build carries the authority's certificate.
#
# cmake -DOUT=<dir> -DSOURCE_DIR=<repository> -P deployment.cmake

function(write_if_changed path content)
  set(temporary "${path}.new")
  file(WRITE "${temporary}" "${content}")
  file(COPY_FILE "${temporary}" "${path}" ONLY_IF_DIFFERENT)
  file(REMOVE "${temporary}")
endfunction()

function(run_openssl dir)
  execute_process(COMMAND openssl ${ARGN} WORKING_DIRECTORY "${dir}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "openssl ${ARGN} failed: ${out}")
  endif()
endfunction()

set(settings "")
foreach(name QUORVEL_MIDDLEWARE_URL QUORVEL_MAP_TOKEN QUORVEL_SEED QUORVEL_ROUNDS QUORVEL_BLOCK_SIZE QUORVEL_DEMO_PORT)
  if(DEFINED ENV{${name}})
    string(APPEND settings "${name}=set:$ENV{${name}}\n")
  else()
    string(APPEND settings "${name}=unset\n")
  endif()
endforeach()
string(STRIP "$ENV{QUORVEL_MIDDLEWARE_URL}" middleware)
if(middleware STREQUAL "")
  set(demo TRUE)
else()
  set(demo FALSE)
endif()
file(MAKE_DIRECTORY "${OUT}")
# A digest, not the values: the map token has no business in the build folder.
string(SHA256 digest "${settings}")
write_if_changed("${OUT}/deployment.stamp" "demo=${demo}\n${digest}\n")

# The demo authority and the loopback server's certificate, made once per
# build folder and again when the server certificate is about to run out.
set(authority "${OUT}/demo-authority")
set(fresh FALSE)
if(EXISTS "${authority}/ca.pem" AND EXISTS "${authority}/server.pem" AND EXISTS "${authority}/server.key")
  execute_process(COMMAND openssl x509 -checkend 604800 -noout -in server.pem
    WORKING_DIRECTORY "${authority}" RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
  if(rc EQUAL 0)
    set(fresh TRUE)
  endif()
endif()
if(NOT fresh)
  file(REMOVE_RECURSE "${authority}")
  file(MAKE_DIRECTORY "${authority}")
  file(CHMOD "${authority}" DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  set(key -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  file(WRITE "${authority}/ca.cnf"
    "[req]\ndistinguished_name=dn\nprompt=no\n"
    "[dn]\nCN=Quorvel Apps demo authority (loopback only)\n"
    "[authority]\n"
    "basicConstraints=critical,CA:TRUE,pathlen:0\n"
    "keyUsage=critical,keyCertSign,cRLSign\n"
    "subjectKeyIdentifier=hash\n"
    "nameConstraints=critical,permitted;IP:127.0.0.0/255.0.0.0,permitted;DNS:localhost\n")
  run_openssl("${authority}" req -x509 ${key} -keyout ca.key -out ca.pem -days 3650
    -config ca.cnf -extensions authority)
  file(WRITE "${authority}/server.ext"
    "basicConstraints=critical,CA:FALSE\n"
    "keyUsage=critical,digitalSignature\n"
    "extendedKeyUsage=serverAuth\n"
    "subjectAltName=IP:127.0.0.1,DNS:localhost\n")
  run_openssl("${authority}" req ${key} -keyout server.key -out server.csr -subj "/CN=127.0.0.1")
  run_openssl("${authority}" x509 -req -in server.csr -CA ca.pem -CAkey ca.key -set_serial 1 -days 825
    -extfile server.ext -out server.pem)
  file(REMOVE "${authority}/ca.key" "${authority}/ca.cnf" "${authority}/server.csr" "${authority}/server.ext")
endif()

file(READ "${authority}/ca.pem" pem)
set(head "// Written by cmake/deployment.cmake; do not edit.\n#include \"deployment_trust.hpp\"\n\nnamespace quorvel {\n\n")
set(demo_source "${head}std::string_view deployment_authority() {\n    return R\"PEM(${pem})PEM\";\n}\n\n}  // namespace quorvel\n")
set(real_source "${head}std::string_view deployment_authority() { return {}; }\n\n}  // namespace quorvel\n")
write_if_changed("${OUT}/demo_trust.cpp" "${demo_source}")
write_if_changed("${OUT}/real_trust.cpp" "${real_source}")
if(demo)
  write_if_changed("${OUT}/deployment_trust.cpp" "${demo_source}")
else()
  write_if_changed("${OUT}/deployment_trust.cpp" "${real_source}")
endif()
