#!/usr/bin/env bash
# The build's deployment follows the web UI's build settings: without
# QUORVEL_MIDDLEWARE_URL (or with only blanks in it) the build is the demo and
# carries the demo authority; with one it is a real deployment and carries
# none. A changed setting changes the stamp the web export depends on.
# Usage: choice.sh <repository>
set -euo pipefail
script="$1/cmake/deployment.cmake"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL $*" >&2; exit 1; }
choose() { env -u QUORVEL_MIDDLEWARE_URL -u QUORVEL_MAP_TOKEN "$@" cmake -DOUT="$out" -P "$script" >/dev/null; }

choose
cmp -s "$out/deployment_trust.cpp" "$out/demo_trust.cpp" || fail "an unset middleware gives no demo trust"
grep -q "BEGIN CERTIFICATE" "$out/deployment_trust.cpp" || fail "the demo trust carries no certificate"
[ ! -e "$out/demo-authority/ca.key" ] || fail "the demo authority's key was kept"
openssl verify -CAfile "$out/demo-authority/ca.pem" "$out/demo-authority/server.pem" >/dev/null ||
  fail "the loopback certificate is not the demo authority's"
demo_stamp=$(cat "$out/deployment.stamp")
authority=$(cat "$out/demo-authority/ca.pem")

choose QUORVEL_MIDDLEWARE_URL="   "
cmp -s "$out/deployment_trust.cpp" "$out/demo_trust.cpp" || fail "a blank middleware is not the demo"

choose QUORVEL_MIDDLEWARE_URL=https://service.example
cmp -s "$out/deployment_trust.cpp" "$out/real_trust.cpp" || fail "a real middleware still gives the demo trust"
! grep -q "CERTIFICATE" "$out/deployment_trust.cpp" || fail "a real deployment carries a certificate"
[ "$(cat "$out/deployment.stamp")" != "$demo_stamp" ] || fail "the stamp did not change with the deployment"
[ "$(cat "$out/demo-authority/ca.pem")" = "$authority" ] || fail "the demo authority was made again"

choose QUORVEL_MAP_TOKEN=other-token
[ "$(cat "$out/deployment.stamp")" != "$demo_stamp" ] || fail "the stamp did not follow the map token"
! grep -q other-token "$out/deployment.stamp" || fail "the stamp holds a setting's value"
echo "ok"
