#!/usr/bin/env bash
# The demo's server must serve a distribution from a folder only its owner can read (a home
# folder on Debian 12 is 0700): the web server's workers used to get "Permission denied" there
# and answer 403, and the window said there was no Internet connection.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
ca=${SOLVARINE_TEST_CA_DIR:-/var/tmp/solvarine-test-ca}
[ -f "$ca/ca.crt" ] || { echo "run scripts/setup-test-ca.sh first"; exit 1; }
folder=$(mktemp -d) # 0700, this user's
trap 'kill "$(cat "$folder/nginx/nginx.pid" 2>/dev/null)" 2>/dev/null || true; rm -rf "$folder"' EXIT
chmod 0700 "$folder"
mkdir -p "$folder/distribution/files/software"
printf 'solVarine 2.04\n' > "$folder/distribution/files/software/Version"
# A port the system has just handed out, tried again should another test take it meanwhile.
served=
for _ in 1 2 3 4 5; do
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    if bash "$here/scripts/serve-distribution.sh" "$folder/distribution" "$port" "$folder/nginx" >/dev/null 2>&1; then
        served=1
        break
    fi
done
[ -n "$served" ] || { echo "nginx found no free port"; exit 1; }
status=$(curl --silent --output "$folder/got" --write-out '%{http_code}' --max-time 10 \
    --cacert "$ca/ca.crt" "https://localhost:$port/files/software/Version" || true)
if [ "$status" != 200 ] || ! cmp -s "$folder/got" "$folder/distribution/files/software/Version"; then
    echo "served from a folder only its owner can read: HTTP $status"
    cat "$folder/nginx/nginx-error.log" 2>/dev/null | tail -3
    exit 1
fi
echo "served from a 0700 folder: HTTP 200, the file whole"
