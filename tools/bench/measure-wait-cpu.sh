#!/usr/bin/env bash
# Measures the processor time that waiting for a slow FTP server costs. One file is uploaded to a
# throttled test server twice: by the upload session (tools/bench/uploaddriver.cpp, the real
# session and FTP component) and by curl -T for comparison. Prints user and system CPU seconds and
# the wall time of each, and fails when the session uses 10 % of one core or more.
#
#   tools/bench/measure-wait-cpu.sh [BUILD_DIR]        default build/dev (configure with tests enabled)
#
# SIZE (bytes, default 6000000) and RATE (bytes per second, default 1000000) change the upload.
set -euo pipefail
cd "$(dirname "$0")/../.."
. tools/bench/testserver.sh

build=${1:-build/dev}
driver="$build/tools/parcelup_uploaddriver"
size=${SIZE:-6000000}
rate=${RATE:-1000000}
limit_percent=10

if [ ! -x "$driver" ]; then
  echo "$driver is missing: cmake --preset dev && cmake --build --preset dev" >&2
  exit 2
fi
command -v curl >/dev/null || { echo "curl is missing" >&2; exit 2; }

work=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

mkdir "$work/root" "$work/local"
head -c "$size" /dev/urandom >"$work/local/upload.bin"
expected=$(sha256sum <"$work/local/upload.bin")

start_test_server "$work/server.out" --root "$work/root" --user tester --password secret \
  --throttle "$rate"

# Runs a command and prints "user system wall" in seconds, from the shell's own accounting of the
# child's resource usage.
measure() {
  local TIMEFORMAT='%3U %3S %3R'
  { time "$@" >"$work/out" 2>&1; } 2>"$work/times" || { cat "$work/out" >&2; return 1; }
  cat "$work/times"
}

check_upload() {
  [ "$(sha256sum <"$work/root/$1")" = "$expected" ] || { echo "$1 arrived damaged" >&2; exit 1; }
}

report() {
  local label=$1 user=$2 system=$3 wall=$4
  awk -v l="$label" -v u="$user" -v s="$system" -v w="$wall" 'BEGIN {
    printf "%-20s user %6.3f s  system %6.3f s  CPU %6.3f s  wall %6.2f s  %5.2f %% of one core\n",
           l, u, s, u + s, w, (u + s) / w * 100 }'
}

echo "Uploading $size bytes at $rate bytes/s to 127.0.0.1:$port"
read -r s_user s_system s_wall < <(measure "$driver" --host "127.0.0.1:$port" --user tester \
  --password secret --file "$work/local/upload.bin")
check_upload upload.bin
read -r c_user c_system c_wall < <(measure curl -sS -T "$work/local/upload.bin" \
  "ftp://tester:secret@127.0.0.1:$port/curl.bin")
check_upload curl.bin

report "parcelup session" "$s_user" "$s_system" "$s_wall"
report "curl -T" "$c_user" "$c_system" "$c_wall"

awk -v u="$s_user" -v s="$s_system" -v w="$s_wall" -v limit="$limit_percent" \
  'BEGIN { exit !((u + s) / w * 100 < limit) }' || {
  echo "The session used $limit_percent % of a core or more while waiting." >&2
  exit 1
}
