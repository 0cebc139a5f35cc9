#!/bin/sh
# dodori-load against a running server that checks access tickets: given the
# server's key in DODORI_ACCESS_KEY, it mints every member's ticket, for its own
# clients and for its crowd process, and everyone enters (exit 0).
#   running-server-test.sh DODORI_SERVER DODORI_LOAD
set -eu
server=$1
load=$2
dir=$(mktemp -d)
pid=
trap 'if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
DODORI_CENTRE_PASSWORD=$(head -c 16 /dev/urandom | base64 | head -c 22)
export DODORI_CENTRE_PASSWORD
key=$(head -c 32 /dev/urandom | base64)
DODORI_ACCESS_KEY=$key "$server" --local --centre-port 0 --store-port 0 --stat-port 0 >"$dir/out" 2>"$dir/err" &
pid=$!
for _ in $(seq 100); do
  grep -q '^ready centre ' "$dir/out" && break
  sleep 0.1
done
port=$(sed -n 's/^ready centre .*:\([0-9]*\)$/\1/p' "$dir/out")
if [ -z "$port" ]; then
  echo "running-server-test: $server did not start" >&2
  exit 1
fi
# The server is not open: a key is what lets the class in.
if grep -q 'no access_key' "$dir/err"; then
  echo "running-server-test: the server took no access key" >&2
  exit 1
fi
DODORI_ACCESS_KEY=$key "$load" --centre "$port" --viewers 30 --sample 10 --crowd-processes 1 --rate 20 --seconds 2 \
  --threads 2
